// Which parser a text reaches, and every way a text is refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeindex>

#include "common/errors.h"
#include "links/h1_xray_url.h"
#include "links/h2_xray_url.h"
#include "links/http_url.h"
#include "links/link_utils.h"
#include "links/shadowsocks_url.h"
#include "links/socks_url.h"
#include "links/trojan_url.h"
#include "links/tuic_url.h"
#include "links/v2ray_links.h"
#include "links/vless_url.h"
#include "links/vmess_url.h"
#include "links/wireguard_url.h"
#include "test_support.h"

using linktest::caseName;
using linktest::vmessLink;

namespace {

const std::string kVmessBody =
    R"({"v":"2","ps":"n","add":"vm.example","port":"443","id":"0b5ee9d5-3c4b-4d42-9a37-f3c12b5d6d0e"})";

struct DispatchCase {
    std::string name;
    std::string link;
    std::type_index parser;
};

const DispatchCase kDispatch[] = {
    {"vmess", vmessLink(kVmessBody), typeid(VmessURL)},
    {"vless", "vless://id@h:443", typeid(VlessURL)},
    {"trojan", "trojan://pw@h:443", typeid(TrojanURL)},
    {"shadowsocks", "ss://aes-128-gcm:pw@h:443", typeid(ShadowSocksURL)},
    {"socks", "socks://h:1080", typeid(SocksURL)},
    {"http", "http://h:8080", typeid(HttpURL)},
    {"wireguard", "wireguard://priv@h:51820?publickey=pub", typeid(WireGuardURL)},
    {"hysteria2_is_not_hysteria", "hysteria2://h:443", typeid(H2XrayURL)},
    {"hysteria", "hysteria://h:443", typeid(H1XrayURL)},
    {"tuic", "tuic://u:p@h:443", typeid(TuicURL)},
};

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, PicksTheParserByScheme) {
    const auto link = V2rayLinks::parseFromURL(GetParam().link);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(std::type_index(typeid(*link)), GetParam().parser);
    EXPECT_EQ(link->url, GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(Links, Dispatch, testing::ValuesIn(kDispatch), caseName);

enum class Kind { InvalidArgument, Format };

struct RefusalCase {
    std::string name;
    std::string text;
    Kind kind;
    std::string message;  // empty: any message of that kind
};

std::string vmessMissing(const char* key) {
    Json body = Json::parse(kVmessBody);
    body[key] = "";
    return vmessLink(body.dump());
}

const RefusalCase kRefusals[] = {
    // dispatcher
    {"unknown_scheme", "ftp://h", Kind::InvalidArgument, "url is invalid - ftp"},
    {"unknown_scheme_lower_cased", "FTP://h", Kind::InvalidArgument, "url is invalid - ftp"},
    // Without a scheme the text itself is never repeated (it may be a
    // secret): its length only.
    {"no_separator_is_measured", "Just Text", Kind::InvalidArgument,
     "url is invalid - (no scheme, 9 characters)"},
    {"empty_text", "", Kind::InvalidArgument, "url is invalid - (no scheme, 0 characters)"},
    {"scheme_without_slashes", "vless:6a1c2d3e-secret@h", Kind::InvalidArgument,
     "url is invalid - (no scheme, 23 characters)"},
    {"secret_before_the_separator", "6a1c2d3e-0000 secret@h://x", Kind::InvalidArgument,
     "url is invalid - (no scheme, 26 characters)"},
    {"deep_json_is_not_json", std::string(600, '[') + std::string(600, ']'), Kind::InvalidArgument,
     "url is invalid - (no scheme, 1200 characters)"},
    // prefixes are case-sensitive in the parsers
    {"vmess_capitals", "VMESS://" + linktest::base64(kVmessBody), Kind::InvalidArgument,
     "url is invalid"},
    {"vless_capitals", "Vless://id@h:443", Kind::InvalidArgument, "url is invalid"},
    {"trojan_capitals", "TROJAN://pw@h", Kind::InvalidArgument, "url is invalid"},
    {"ss_capitals", "SS://aes-128-gcm:pw@h", Kind::InvalidArgument, "url is invalid"},
    {"socks_capitals", "Socks://h", Kind::InvalidArgument, "url is invalid"},
    {"http_capitals", "HTTP://h", Kind::InvalidArgument, "url is invalid"},
    {"wireguard_capitals", "WireGuard://k@h?publickey=p", Kind::InvalidArgument, "url is invalid"},
    {"hysteria_capitals", "Hysteria://h", Kind::InvalidArgument, "url is invalid"},
    {"hysteria2_capitals", "HYSTERIA2://h", Kind::InvalidArgument, "url is invalid"},
    // VMess
    {"vmess_not_base64", "vmess://!!!!", Kind::InvalidArgument, "url is invalid"},
    {"vmess_remainder_one", "vmess://" + linktest::base64(kVmessBody) + "A", Kind::InvalidArgument,
     "url is invalid"},
    {"vmess_not_utf8", "vmess://" + linktest::base64("{\"ps\":\"\xC0\xAF\"}"),
     Kind::InvalidArgument, "url is invalid"},
    {"vmess_not_json", vmessLink("add=h;id=x"), Kind::InvalidArgument, "url is invalid"},
    {"vmess_json_array", vmessLink(R"(["add","id"])"), Kind::InvalidArgument, "url is invalid"},
    {"vmess_empty_body", "vmess://", Kind::InvalidArgument, "url is invalid"},
    {"vmess_empty_add", vmessMissing("add"), Kind::InvalidArgument,
     "url is invalid: vmess missing address or id"},
    {"vmess_empty_id", vmessMissing("id"), Kind::InvalidArgument,
     "url is invalid: vmess missing address or id"},
    {"vmess_absent_id", vmessLink(R"({"add":"h"})"), Kind::InvalidArgument,
     "url is invalid: vmess missing address or id"},
    {"vmess_null_add", vmessLink(R"({"add":null,"id":"x"})"), Kind::InvalidArgument,
     "url is invalid: vmess missing address or id"},
    // VLESS
    {"vless_bad_port", "vless://id@h:70000", Kind::InvalidArgument, "url is invalid"},
    {"vless_unclosed_ipv6", "vless://id@[::1:443", Kind::InvalidArgument, "url is invalid"},
    {"vless_without_user_info", "vless://h:443", Kind::InvalidArgument,
     "url is invalid: vless missing host or id"},
    {"vless_empty_user_info", "vless://@h:443", Kind::InvalidArgument,
     "url is invalid: vless missing host or id"},
    {"vless_without_host", "vless://id@:443", Kind::InvalidArgument,
     "url is invalid: vless missing host or id"},
    {"vless_bad_query_escape", "vless://id@h:443?path=%zz", Kind::Format, ""},
    // Trojan
    {"trojan_without_password", "trojan://h:443", Kind::InvalidArgument,
     "url is invalid: trojan missing host or password"},
    {"trojan_without_host", "trojan://pw@:443", Kind::InvalidArgument,
     "url is invalid: trojan missing host or password"},
    {"trojan_space_in_host", "trojan://pw@a b:443", Kind::InvalidArgument, "url is invalid"},
    // Shadowsocks
    {"ss_plain_unknown_cipher", "ss://rc5:pw@h:8388", Kind::InvalidArgument,
     "url is invalid: shadowsocks missing host/method/password"},
    {"ss_cipher_case_sensitive", "ss://AES-128-GCM:pw@h:8388", Kind::InvalidArgument,
     "url is invalid: shadowsocks missing host/method/password"},
    {"ss_base64_unknown_cipher", "ss://" + linktest::base64("rc5:pw", true) + "@h:8388",
     Kind::InvalidArgument, "url is invalid: shadowsocks missing host/method/password"},
    {"ss_empty_password", "ss://aes-128-gcm:@h:8388", Kind::InvalidArgument,
     "url is invalid: shadowsocks missing host/method/password"},
    {"ss_without_host", "ss://aes-128-gcm:pw@:8388", Kind::InvalidArgument,
     "url is invalid: shadowsocks missing host/method/password"},
    {"ss_bad_user_info_escape", "ss://aes-128-gcm:p%zz@h:8388", Kind::Format, ""},
    // SOCKS and HTTP
    {"socks_without_host", "socks://", Kind::InvalidArgument, "url is invalid: missing host"},
    {"socks_user_info_without_host", "socks://u:p@:1080", Kind::InvalidArgument,
     "url is invalid: missing host"},
    {"socks_empty_username", "socks://:pass@h:1080", Kind::InvalidArgument,
     "url is invalid: socks credentials"},
    {"socks_base64_without_colon", "socks://" + linktest::base64("user", true) + "@h:1080",
     Kind::InvalidArgument, "url is invalid: socks credentials"},
    {"socks_user_info_not_base64", "socks://us!er@h:1080", Kind::Format, ""},
    {"http_without_host", "http://:8080", Kind::InvalidArgument, "url is invalid: missing host"},
    {"http_empty_username", "http://:pass@h:8080", Kind::InvalidArgument,
     "url is invalid: http credentials"},
    // WireGuard
    {"wireguard_without_private_key", "wireguard://h:51820?publickey=pub", Kind::InvalidArgument,
     "url is invalid: wireguard missing host/private/public key"},
    {"wireguard_without_public_key", "wireguard://priv@h:51820", Kind::InvalidArgument,
     "url is invalid: wireguard missing host/private/public key"},
    {"wireguard_blank_public_key", "wireguard://priv@h:51820?publickey=%20+", Kind::InvalidArgument,
     "url is invalid: wireguard missing host/private/public key"},
    {"wireguard_blank_private_key", "wireguard://%20@h:51820?publickey=pub", Kind::InvalidArgument,
     "url is invalid: wireguard missing host/private/public key"},
    {"wireguard_without_host", "wireguard://priv@:51820?publickey=pub", Kind::InvalidArgument,
     "url is invalid: wireguard missing host/private/public key"},
    {"wireguard_bad_second_decoding", "wireguard://priv@h?publickey=ab%25zz", Kind::Format, ""},
    {"wireguard_bad_private_key_escape", "wireguard://pr%4@h?publickey=pub", Kind::Format, ""},
    // Hysteria
    {"hysteria_without_host", "hysteria://auth@:443", Kind::InvalidArgument,
     "url is invalid: hysteria missing host"},
    {"hysteria2_without_host", "hysteria2://auth@:443", Kind::InvalidArgument,
     "url is invalid: hysteria2 missing host"},
    {"tuic_without_host", "tuic://u:p@:443", Kind::InvalidArgument,
     "url is invalid: tuic missing host"},
    {"tuic_without_uuid", "tuic://h:443", Kind::InvalidArgument,
     "url is invalid: tuic missing uuid"},
    {"hysteria2_bad_port", "hysteria2://h:port", Kind::InvalidArgument, "url is invalid"},
    // JSON server texts
    {"json_number", "42", Kind::Format, "JSON cấu hình Xray không hợp lệ"},
    {"json_array", R"([{"outbounds": []}])", Kind::Format, "JSON cấu hình Xray không hợp lệ"},
    {"json_string", R"("vless://id@h:443")", Kind::Format, "JSON cấu hình Xray không hợp lệ"},
    {"json_null", "null", Kind::Format, "JSON cấu hình Xray không hợp lệ"},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ThrowsTheDocumentedError) {
    const auto& c = GetParam();
    try {
        Utils::parseConfigV2RaySync(c.text, Json::object());
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(c.kind, Kind::InvalidArgument) << error.what();
        if (!c.message.empty()) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    } catch (const FormatError& error) {
        EXPECT_EQ(c.kind, Kind::Format) << error.what();
        if (!c.message.empty()) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, Refusal, testing::ValuesIn(kRefusals), caseName);

TEST(Links, RemarkWithBadEscapeIsAFormatError) {
    const auto link = V2rayLinks::parseFromURL("trojan://pw@h:443#50%off");
    EXPECT_THROW(link->remark(), FormatError);
}

}  // namespace
