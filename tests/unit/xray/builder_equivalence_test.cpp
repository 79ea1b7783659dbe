// The conversion and the builder against the implementation they replaced
// (bench/baseline): over the link corpora of the tests and generated server
// lists, both must write the same bytes, collect the same addresses and fail
// with the same messages. The balanced build converts large lists on several
// threads; its order must still be the input order.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "baseline/links/link_utils.h"
#include "baseline/xray/xray_config_builder.h"
#include "common/base64.h"
#include "common/json.h"
#include "links/link_utils.h"
#include "links/pretty_json.h"
#include "xray/dns_presets.h"
#include "xray/xray_config_builder.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimNewline(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string vmess(const std::string& body) {
    return "vmess://" + Base64::encode(body);
}

// Every server text the tests keep as files, and texts that reach the
// corners of the conversion: white space the builder trims, values that must
// be escaped, numbers of every kind and nulls in JSON texts, broken links.
std::vector<std::string> corpus() {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(fs::path(ORVEL_SEEDS_DIR) / "links"))
        texts.push_back(trimNewline(readFile(entry.path())));
    // The builder's seeds: a mode byte, then NAME<TAB>TEXT lines.
    for (const auto& entry : fs::directory_iterator(fs::path(ORVEL_SEEDS_DIR) / "builder")) {
        std::istringstream lines(readFile(entry.path()).substr(1));
        for (std::string line; std::getline(lines, line);)
            texts.push_back(line.substr(line.find('\t') + 1));
    }
    const std::vector<std::string> more = {
        "  vless://id@h.example:443?type=ws&host=a.example&path=%2Fp#pad  ",
        "\u3000trojan://pw@t.example:8443#ideographic-space\u00a0",
        "vless://id@h.example:443?type=grpc&serviceName=s\xE2\x80",
        "vless://id@[2001:db8::7]:443?type=http&host=a.example,b.example&security=tls&alpn=h2",
        "vless://id@h.example?type=tcp&headerType=http&host=a.example,b.example&path=%2Fa,%2Fb",
        "vless://id@h.example:443?type=kcp&headerType=wechat-video&seed=s33d",
        "vless://id@h.example:443?type=quic&quicSecurity=aes-128-gcm&key=k",
        "vless://id@h.example:443?type=httpupgrade&host=u.example&path=%2Fup",
        "vless://id@h.example:443?type=splithttp&path=%2Fsh",
        "vless://id@h.example:443?type=carrier-pigeon&security=tls&sni=x.example",
        "trojan://pw@t.example:443?security=none&flow=xtls-rprx-direct&level=3",
        "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example:8388?type=ws&host=cdn.example&security=tls",
        "ss://none:@plain.example:8388#none",
        "socks://dXNlcjpwYXNz@[::1]:1080#v6",
        "http://proxy.example:3128",
        "wireguard://a2V5@wg.example:51820?publickey=cHVi&address=10.0.0.2%2F32,fd00%3A%3A2%2F128"
        "&allowedips=0.0.0.0%2F0,%3A%3A%2F0&presharedkey=cHNr",
        "hysteria2://pw@hy.example:443?obfs=salamander&alpn=&pcs=AB",
        "hysteria://hy.example:443?up=10&down=50&obfs-password=p&obfsParam=q&insecure=true",
        vmess(R"({"v":"2","ps":"Ünïcode \u0001 tab\t","add":"vm.example","port":"443",)"
              R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":0,"net":"ws",)"
              R"("host":"ẞ.example","path":"/\"quoted\\\u007f","tls":"tls","alpn":["h2","h3"]})"),
        vmess(R"({"add":"vm.example","port":"x","id":"i","net":"grpc","path":"svc",)"
              R"("tls":"reality","pbk":"k","sid":"1","spx":"/","fp":"safari","level":"4"})"),
        vmess(R"({"add":"vm.example","id":"unknown-1"})"),
        vmess(R"({"add":"","id":"i"})"),
        R"({"outbounds":[{"protocol":"vmess","tag":"mine","settings":{"vnext":[{"address":)"
        R"(" 10.1.1.1 ","port":1.5e2,"users":[{"id":"i","alterId":-3}]}]},"mux":null}],)"
        R"("dns":{"servers":[]},"ключ":[1.0,0.1,18446744073709551615,-9223372036854775808,)"
        R"(true,false,null,{},[]],"observatory":{"old":1}})",
        R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"t.example",)"
        R"("password":"unknown-password"}]}}]})",
        R"({"outbounds":[{"protocol":" Freedom "},{"protocol":"blackhole","tag":"b"},)"
        R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"s.example",)"
        R"("method":"aes-128-gcm","password":"p"}]}}]})",
        R"({"outbounds":[{"protocol":"freedom","tag":"direct"}]})",
        "[1,2,3]",
        "42",
        "",
        "   ",
        "VMESS://abc",
        "gopher://h.example",
        "not a link at all",
        "vless://h.example:443",
        "ss://bm90LWEtbWV0aG9kOnB3@h.example:1",
        "trojan://pw@h.example:99999",
        "vless://id@h.example:443?path=%ZZ",
    };
    texts.insert(texts.end(), more.begin(), more.end());
    // Deliberate changes since the baseline: Hysteria version 1 links also
    // read the protocol's own names and default to its ALPN "hysteria", and
    // TUIC (links and JSON texts) is new. Those are held by their own tests.
    std::erase_if(texts, [](const std::string& text) {
        std::string lower;
        for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto start = lower.find_first_not_of(" \t\r\n");
        const std::string head = start == std::string::npos ? "" : lower.substr(start);
        return head.starts_with("hysteria://") || head.starts_with("tuic://") ||
               lower.find("\"tuic\"") != std::string::npos;
    });
    return texts;
}

// DNS sections the conversion is given: presets, and ones with nulls.
std::vector<Json> dnsBlocks() {
    return {Utils::dnsBlockFor(0),
            Utils::dnsBlockFor(3),
            Json::object(),
            Json::parse(R"({"servers":["1.1.1.1",null],"tag":null,"hosts":{"a":null}})"),
            Json(nullptr),
            Json::parse("[1.25,null]"),
            Json("text")};
}

// The outcome of a call as one comparable text: what it returned, or the
// kind and message of what it threw.
std::string outcome(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}

// The text writer against nlohmann's, which wrote every configuration before:
// the values it copies itself and the ones it hands back to nlohmann.
TEST(ConversionEquivalence, WriterMatchesTheLibrarysTwoSpaceText) {
    Json binary = Json::binary({1, 2, 3}, 7);
    const std::vector<Json> values = {
        Json(),
        Json::object(),
        Json::array(),
        Json::parse(R"({"a":{"b":[[],{},[{}],{"c":[1,[2,[3]]]}]},"":"","~\u007f":"\u007f"})"),
        Json("plain ASCII ~!@#$%^&*()"),
        Json("C:\\only\\backslashes"),
        Json("only \"quotes\""),
        Json::object({{"key\\with\\backslash", 1}, {"key\twith tab", 2}}),
        Json("quote \" backslash \\ slash / controls \b\f\n\r\t \u0001 \u001f"),
        Json("tiếng Việt, 中文, emoji \U0001F600"),
        Json(std::string("bad \xC3\x28 \xE2\x82 \xFF tail \xF0\x9F")),
        Json(std::string("\xE2\x80")),
        Json::parse(R"({"ключ ✓":{"\u0000":0}})"),
        Json(0),
        Json(-0.0),
        Json(1.0),
        Json(0.1),
        Json(1e300),
        Json(-2.5e-8),
        Json(std::numeric_limits<double>::quiet_NaN()),
        Json(std::numeric_limits<std::int64_t>::min()),
        Json(std::numeric_limits<std::uint64_t>::max()),
        Json(true),
        Json::array({false, nullptr, 3u, -4, "x", Json::object({{"k", Json::array()}})}),
        Json::object({{"bytes", binary}, {"list", Json::array({binary})}}),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump(-1, ' ', true, Json::error_handler_t::replace));
        EXPECT_EQ(PrettyJson::text(value), JsonText::pretty(value));
        // In the middle of a document, at the indentation of its line.
        std::string embedded = "x";
        PrettyJson::append(value, embedded, 8);
        const std::string reference = JsonText::pretty(
            Json::array({Json::array({Json::array({Json::object({{"k", value}})})})}));
        const std::string line = "        \"k\": ";
        const auto from = reference.find(line) + line.size();
        const auto to = reference.rfind("\n      }");
        EXPECT_EQ(embedded, "x" + reference.substr(from, to - from));
    }
}

TEST(ConversionEquivalence, SameTextAndObjectForEveryCorpusTextAndDnsSection) {
    const auto texts = corpus();
    ASSERT_GT(texts.size(), 40u);
    for (const auto& text : texts) {
        for (const auto& dns : dnsBlocks()) {
            SCOPED_TRACE(text + " | dns " + dns.dump());
            EXPECT_EQ(outcome([&] { return Utils::parseConfigV2RaySync(text, dns); }),
                      outcome([&] { return baseline::Utils::parseConfigV2RaySync(text, dns); }));
            EXPECT_EQ(
                outcome([&] { return Utils::parseConfigV2RayObject(text, dns).dump(); }),
                outcome([&] { return baseline::Utils::parseConfigV2RayObject(text, dns).dump(); }));
        }
    }
}

std::string describe(const XrayBuiltConfig& built) {
    std::string text = built.configJson() + "\naddresses:";
    for (const auto& a : built.serverAddresses) text += " " + a;
    text += "\nbalanced: " + std::to_string(built.isBalanced) +
            "\nskipped: " + std::to_string(built.skippedCount) + "\nwarnings:";
    for (const auto& w : built.warnings) text += "\n" + w;
    return text;
}

std::string describe(const baseline::XrayBuiltConfig& built) {
    std::string text = built.configJson() + "\naddresses:";
    for (const auto& a : built.serverAddresses) text += " " + a;
    text += "\nbalanced: " + std::to_string(built.isBalanced) +
            "\nskipped: " + std::to_string(built.skippedCount) + "\nwarnings:";
    for (const auto& w : built.warnings) text += "\n" + w;
    return text;
}

struct Build {
    LoadBalancingStrategy strategy;
    bool balanced;
    bool optimizeRouting;
    bool throughTunnel;
};

// Both builders on the same servers; their outcomes as text.
std::pair<std::string, std::string> bothBuilds(const Build& b,
                                               const std::vector<std::string>& names,
                                               const std::vector<std::string>& links) {
    const std::vector<std::string> direct{"domain:ru", "domain:example.ru"};
    const XrayBuildInputs now{Utils::dnsBlockFor(1), "http://127.0.0.1:9/204", direct,
                              b.throughTunnel};
    const baseline::XrayBuildInputs before{Utils::dnsBlockFor(1), "http://127.0.0.1:9/204", direct,
                                           b.throughTunnel};
    const auto current = [&]() -> std::string {
        try {
            return describe(XrayConfigBuilder::buildWith(now, b.strategy, b.balanced,
                                                         b.optimizeRouting, names, links));
        } catch (const XrayConfigBuildException& e) {
            return "failed: " + e.message;
        }
    };
    const auto old = [&]() -> std::string {
        try {
            return describe(baseline::XrayConfigBuilder::buildWith(
                before, b.strategy, b.balanced, b.optimizeRouting, names, links));
        } catch (const baseline::XrayConfigBuildException& e) {
            return "failed: " + e.message;
        }
    };
    return {current(), old()};
}

const std::vector<Build> kBuilds = {
    {LoadBalancingStrategy::leastPing, true, true, false},
    {LoadBalancingStrategy::leastLoad, true, false, false},
    {LoadBalancingStrategy::roundRobin, true, true, true},
    {LoadBalancingStrategy::leastPing, false, true, false},
    {LoadBalancingStrategy::leastPing, false, false, true},
};

// Names as the callers pass them: most set, some blank, some too long, and
// the list shorter than the links.
std::vector<std::string> namesFor(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < count; ++i) {
        if (i % 7 == 3)
            names.emplace_back("  ");
        else if (i % 11 == 5)
            names.push_back(std::string(70, 'n') + std::to_string(i));
        else
            names.push_back("Server " + std::to_string(i));
    }
    return names;
}

TEST(BuilderEquivalence, CorpusAsOneGroupAndEachServerAlone) {
    const auto links = corpus();
    const auto names = namesFor(links.size());
    for (const auto& b : kBuilds) {
        SCOPED_TRACE("strategy " + std::string(toString(b.strategy)) + " balanced " +
                     std::to_string(b.balanced) + " optimize " + std::to_string(b.optimizeRouting));
        const auto [current, old] = bothBuilds(b, names, links);
        EXPECT_EQ(current, old);
    }
    for (size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i]);
        for (const auto& b : kBuilds) {
            const auto [current, old] =
                bothBuilds(b, {names.size() > i ? names[i] : ""}, {links[i]});
            EXPECT_EQ(current, old);
        }
    }
}

// Lists long enough to be converted on several threads: working and broken
// servers interleaved, the first working one deep in the list, every kind.
TEST(BuilderEquivalence, LargeListsKeepTheirOrder) {
    const auto kinds = corpus();
    std::vector<std::string> links;
    for (size_t i = 0; i < 1200; ++i) {
        const std::string host = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        switch (i % 5) {
            case 0: links.push_back("vless://id-" + std::to_string(i) + "@" + host + ":443"); break;
            case 1:
                links.push_back("trojan://pw" + std::to_string(i) + "@" + host + ":8443");
                break;
            case 2: links.push_back(kinds[i % kinds.size()]); break;
            case 3: links.push_back("broken-" + std::to_string(i)); break;
            default: links.push_back("socks://" + host + ":1080"); break;
        }
    }
    for (size_t i = 0; i < 70; ++i) links[i] = "   ";
    const auto names = namesFor(links.size());
    for (const auto& b : kBuilds) {
        const auto [current, old] = bothBuilds(b, names, links);
        EXPECT_EQ(current, old);
    }
    // The same list again gives the same bytes.
    EXPECT_EQ(bothBuilds(kBuilds[0], names, links).first,
              bothBuilds(kBuilds[0], names, links).first);

    std::vector<std::string> broken(300, "gopher://nowhere");
    broken[123] = "";
    const auto [current, old] = bothBuilds(kBuilds[0], namesFor(300), broken);
    EXPECT_EQ(current, old);
    EXPECT_EQ(current.rfind("failed: ", 0), 0u);
}

}  // namespace
