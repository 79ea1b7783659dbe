// One server text to a whole configuration: the golden texts of every link
// kind (written by hand from the configuration tables), and JSON server texts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "links/link_utils.h"
#include "links/v2ray_links.h"
#include "test_support.h"

using linktest::caseName;

namespace {

std::string readGolden(const std::string& file) {
    std::ifstream in(std::string(ORVEL_LINKS_GOLDEN_DIR) + "/" + file, std::ios::binary);
    if (!in) throw std::runtime_error("missing golden file " + file);
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    if (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
}

// The "port": null inside shows that null removal reaches the DNS section too.
Json goldenDns() {
    return Json::parse(R"({"servers": ["1.1.1.1",
        {"address": "8.8.8.8", "domains": ["geosite:google"], "port": null}]})");
}

struct GoldenCase {
    std::string name;
    std::string link;
    std::string file;
};

const GoldenCase kGolden[] = {
    {"vmess",
     linktest::vmessLink(
         R"({"v":"2","ps":"VN 01","add":"vm.example.com","port":"8443",)"
         R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","scy":"auto","net":"ws",)"
         R"("type":"none","host":"cdn.example.com","path":"/ws","tls":"tls","sni":"",)"
         R"("alpn":"h2,http/1.1","fp":""})"),
     "vmess.json"},
    {"vless",
     "vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.7:443?type=tcp&security=reality"
     "&pbk=Zf1Xq8&sid=6ba85179&fp=firefox&sni=www.example.org&flow=xtls-rprx-vision"
     "&encryption=none#Reality%20node",
     "vless.json"},
    {"trojan",
     "trojan://p%40ss@tr.example.com:8443?type=grpc&serviceName=gun&mode=multi"
     "&host=front.example.com#Tro",
     "trojan.json"},
    {"shadowsocks", "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS", "ss.json"},
    {"socks", "socks://dXNlcjpwYXNz@127.0.0.1:1080#S", "socks.json"},
    {"http", "http://proxy.example.com#H", "http.json"},
    {"wireguard",
     "wireguard://cHJpdmF0ZQ%3D%3D@[2001:db8::1]:51820?publickey=cHVibGlj%253D"
     "&address=10.0.0.2%2F32&mtu=1280&reserved=1,2,3&keepalive=25&presharedkey=cHNr#WG",
     "wireguard.json"},
    {"hysteria2",
     "hysteria2://letmein:pw@hy2.example.com:8443?sni=real.example.com&obfs=salamander"
     "&obfs-password=cry&insecure=1&alpn=h3,%20h2#HY2",
     "hysteria2.json"},
    {"hysteria",
     "hysteria://hy1.example.com:36712?down=100&up=50&obfs=xplus&obfsParam=secret"
     "&pcs=AB%3ACD#H1",
     "hysteria.json"},
};

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, WholeConfigurationText) {
    EXPECT_EQ(Utils::parseConfigV2RaySync(GetParam().link, goldenDns()),
              readGolden(GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Conversion, Golden, testing::ValuesIn(kGolden), caseName);

TEST(Conversion, FullConfigurationKeepsNullsUntilOutput) {
    const auto link = V2rayLinks::parseFromURL("vless://id@h:443");
    const Json raw = link->fullConfiguration();
    EXPECT_TRUE(raw.at("outbounds").at(0).at("proxySettings").is_null());
    EXPECT_FALSE(
        Json::parse(link->getFullConfiguration()).at("outbounds").at(0).contains("proxySettings"));
}

TEST(Conversion, JsonServerTextOnlyGetsItsDnsReplaced) {
    const std::string text = R"({"outbounds":[{"tag":"proxy","x":null}],"dns":{"old":1},"z":[]})";
    const std::string expected = R"({
  "outbounds": [
    {
      "tag": "proxy",
      "x": null
    }
  ],
  "dns": {
    "servers": [
      "9.9.9.9"
    ]
  },
  "z": []
})";
    EXPECT_EQ(Utils::parseConfigV2RaySync(text, Json{{"servers", {"9.9.9.9"}}}), expected);
}

TEST(Conversion, JsonServerTextWithoutDnsGetsItAppended) {
    EXPECT_EQ(Utils::parseConfigV2RaySync(" {\"b\":1,\"a\":2} ", Json::object()),
              "{\n  \"b\": 1,\n  \"a\": 2,\n  \"dns\": {}\n}");
}

// Whether a text is read as JSON is decided by its first token, after a
// byte order mark (only at the very start) and JSON white space: a JSON value
// that is not a map is a malformed server text, anything else is a link.
struct FirstTokenCase {
    std::string name;
    std::string text;
    enum { kDocument, kFormatError, kNotALink } outcome;
};

const FirstTokenCase kFirstToken[] = {
    {"bom_then_map", "\xEF\xBB\xBF{\"a\":1}", FirstTokenCase::kDocument},
    {"white_space_then_map", "\r\n\t {\"a\":1}", FirstTokenCase::kDocument},
    {"list", "[1]", FirstTokenCase::kFormatError},
    {"literal_true", "true", FirstTokenCase::kFormatError},
    {"spaced_null", " null", FirstTokenCase::kFormatError},
    {"number", "-1", FirstTokenCase::kFormatError},
    {"string", "\"s\"", FirstTokenCase::kFormatError},
    {"bom_after_space", " \xEF\xBB\xBF{\"a\":1}", FirstTokenCase::kNotALink},
    {"half_bom", "\xEF\xBB{\"a\":1}", FirstTokenCase::kNotALink},
    {"cut_literal", "tru", FirstTokenCase::kNotALink},
    {"longer_literal", "truex", FirstTokenCase::kNotALink},
    {"map_then_text", "{\"a\":1} x", FirstTokenCase::kNotALink},
};

class FirstToken : public testing::TestWithParam<FirstTokenCase> {};

TEST_P(FirstToken, DecidesBetweenJsonAndLink) {
    const auto& c = GetParam();
    switch (c.outcome) {
        case FirstTokenCase::kDocument:
            EXPECT_EQ(Utils::parseConfigV2RaySync(c.text, Json::object()),
                      "{\n  \"a\": 1,\n  \"dns\": {}\n}");
            EXPECT_TRUE(Utils::parseServerV2Ray(c.text, Json::object()).isDocument);
            break;
        case FirstTokenCase::kFormatError:
            EXPECT_THROW(Utils::parseConfigV2RaySync(c.text, Json::object()), FormatError);
            EXPECT_THROW(Utils::parseServerV2Ray(c.text, Json::object()), FormatError);
            break;
        case FirstTokenCase::kNotALink:
            EXPECT_THROW(Utils::parseConfigV2RaySync(c.text, Json::object()),
                         std::invalid_argument);
            EXPECT_THROW(Utils::parseServerV2Ray(c.text, Json::object()), std::invalid_argument);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Conversion, FirstToken, testing::ValuesIn(kFirstToken), caseName);

TEST(Conversion, LinkStartingLikeALiteralIsStillALink) {
    // "t" may start "true": the link is read as a link all the same.
    const Json outbound =
        Utils::parseServerV2Ray("trojan://pw@h.example:443#T", Json::object()).value;
    EXPECT_EQ(outbound.at("protocol"), "trojan");
    EXPECT_EQ(outbound.at("settings").at("servers").at(0).at("address"), "h.example");
}

TEST(Conversion, JsonDuplicateKeysKeepFirstPlaceAndLastValue) {
    EXPECT_EQ(Utils::parseConfigV2RaySync(R"({"a":1,"b":2,"a":3})", Json::object()),
              "{\n  \"a\": 3,\n  \"b\": 2,\n  \"dns\": {}\n}");
}

TEST(Conversion, JsonObjectWithVeryManyKeysIsReadInLinearTime) {
    // An ordered map searching its keys linearly would need minutes here.
    constexpr int kKeys = 100000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"dns\":0}";
    const auto start = std::chrono::steady_clock::now();
    const std::string config = Utils::parseConfigV2RaySync(text, "replaced");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Checked with the unordered reader, which has no such cost.
    const auto result = nlohmann::json::parse(config);
    EXPECT_EQ(result.size(), static_cast<std::size_t>(kKeys) + 1);
    EXPECT_EQ(result.at("dns"), "replaced");
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// Texts from a hostile subscription: each must end in a result or one of the
// two documented error kinds, never anything else.
struct HostileCase {
    std::string name;
    std::string text;
};

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const HostileCase kHostile[] = {
    {"scheme_only", "vless://"},
    {"truncated_ipv6", "trojan://pw@[2001:db8"},
    {"truncated_escape", "ss://aes-128-gcm:pw@h:1#%E1%BB"},
    {"nul_bytes", std::string("vless://id\0@h\0:443?type=ws\0", 28)},
    {"nul_in_vmess_json", linktest::vmessLink(std::string("{\"add\":\"h\0\",\"id\":\"x\"}", 21))},
    {"escaped_nul_in_vmess_json", linktest::vmessLink(R"({"add":"h\u0000","id":"x"})")},
    {"huge_link", "vless://id@h:443?path=" + std::string(4 << 20, 'a')},
    {"huge_vmess_body", "vmess://" + std::string(3 << 20, 'A')},
    {"many_query_items", "vless://id@h:443?" + repeated("a=1&", 200000)},
    {"deep_vmess_json", linktest::vmessLink(std::string(100000, '['))},
    {"vmess_numbers_at_limits",
     linktest::vmessLink(R"({"add":"h","id":"x","port":1e999,"aid":-9223372036854775809,)"
                         R"("level":18446744073709551616})")},
    {"wireguard_huge_reserved", "wireguard://k@h?publickey=p&reserved=" + repeated("9,", 100000)},
    {"only_separators", "://"},
    {"invalid_utf8_scheme", "\xFF\xFE://x"},
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsInAResultOrADocumentedError) {
    try {
        const std::string config = Utils::parseConfigV2RaySync(GetParam().text, Json::object());
        EXPECT_FALSE(config.empty());
    } catch (const std::invalid_argument&) {
    } catch (const FormatError&) {
    }
    // Anything else (nlohmann errors, std::out_of_range, …) escapes and fails.
}

INSTANTIATE_TEST_SUITE_P(Conversion, Hostile, testing::ValuesIn(kHostile), caseName);

}  // namespace
