// How each link kind maps its values into the proxy outbound: defaults,
// fallbacks and the edge cases of every kind, one row per behaviour.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "links/shadowsocks_url.h"
#include "links/v2ray_links.h"
#include "links/vmess_url.h"
#include "test_support.h"

using linktest::caseName;
using linktest::vmessLink;

namespace {

constexpr const char* kId = "0b5ee9d5-3c4b-4d42-9a37-f3c12b5d6d0e";

// A VMess link with the required fields plus `extra` members ("k":v,...).
std::string vmess(const std::string& extra) {
    std::string body = std::string(R"({"add":"vm.example","id":")") + kId + "\"";
    if (!extra.empty()) body += "," + extra;
    return vmessLink(body + "}");
}

struct FieldCase {
    std::string name;
    std::string link;
    std::string pointer;           // into the emitted outbound
    std::optional<Json> expected;  // nullopt: the key must be absent
};

const Json kNone = Json::object({{"type", "none"}});

const FieldCase kFields[] = {
    // VMess
    {"vmess_port_as_number", vmess(R"("port":8443)"), "/settings/vnext/0/port", 8443},
    {"vmess_port_as_text", vmess(R"("port":" 8443 ")"), "/settings/vnext/0/port", 8443},
    {"vmess_port_not_a_number", vmess(R"("port":"84x")"), "/settings/vnext/0/port", 443},
    {"vmess_port_fraction", vmess(R"("port":8443.0)"), "/settings/vnext/0/port", 443},
    {"vmess_port_absent", vmess(""), "/settings/vnext/0/port", 443},
    {"vmess_user_defaults", vmess(""), "/settings/vnext/0/users/0",
     Json{{"id", kId}, {"alterId", 0}, {"security", "auto"}, {"level", 8}}},
    {"vmess_user_values", vmess(R"("aid":"64","scy":"aes-128-gcm","level":2)"),
     "/settings/vnext/0/users/0",
     Json{{"id", kId}, {"alterId", 64}, {"security", "aes-128-gcm"}, {"level", 2}}},
    {"vmess_aid_not_a_number", vmess(R"("aid":"x")"), "/settings/vnext/0/users/0/alterId", 0},
    {"vmess_no_net_is_plain_tcp", vmess(""), "/streamSettings",
     Json{{"network", "tcp"}, {"security", "none"}, {"tcpSettings", {{"header", kNone}}}}},
    {"vmess_tls_in_capitals_is_no_tls", vmess(R"("tls":"TLS","sni":"s")"), "/streamSettings",
     Json{{"network", "tcp"}, {"security", "none"}, {"tcpSettings", {{"header", kNone}}}}},
    {"vmess_grpc_service_name_from_path", vmess(R"("net":"grpc","path":"svc","tls":"tls")"),
     "/streamSettings/grpcSettings", Json{{"serviceName", "svc"}, {"multiMode", false}}},
    {"vmess_alpn_list", vmess(R"("tls":"tls","alpn":["h2","http/1.1"])"),
     "/streamSettings/tlsSettings/alpn", Json{"h2", "http/1.1"}},
    {"vmess_empty_fp_is_chrome", vmess(R"("tls":"tls","fp":"")"),
     "/streamSettings/tlsSettings/fingerprint", "chrome"},
    {"vmess_sni_falls_back_to_ws_host", vmess(R"("tls":"tls","net":"ws","host":" cdn.example ")"),
     "/streamSettings/tlsSettings/serverName", "cdn.example"},
    {"vmess_pin_replaces_allow_insecure", vmess(R"("tls":"tls","pcs":"ab12")"),
     "/streamSettings/tlsSettings",
     Json{{"pinnedPeerCertSha256", "ab12"}, {"fingerprint", "chrome"}, {"show", false}}},
    {"vmess_kcp_type_absent_is_empty", vmess(R"("net":"kcp")"),
     "/streamSettings/kcpSettings/header/type", ""},
    {"vmess_quic_without_key", vmess(R"("net":"quic","type":"srtp")"),
     "/streamSettings/quicSettings",
     Json{{"security", "none"}, {"key", ""}, {"header", {{"type", "srtp"}}}}},
    {"vmess_reality", vmess(R"("tls":"reality","sni":"r.example","pbk":"pk","sid":"01","spx":"/")"),
     "/streamSettings/realitySettings",
     Json{{"serverName", "r.example"},
          {"fingerprint", "chrome"},
          {"publicKey", "pk"},
          {"shortId", "01"},
          {"spiderX", "/"},
          {"show", false}}},
    {"vmess_has_no_mux", vmess(""), "/mux", std::nullopt},
    // VLESS
    {"vless_reality_server_name_from_host",
     "vless://id@h:443?security=reality&pbk=pk&sid=01&host=front.example",
     "/streamSettings/realitySettings/serverName", "front.example"},
    {"vless_reality_without_sni_or_host", "vless://id@h:443?security=reality&pbk=pk&sid=01",
     "/streamSettings/realitySettings/serverName", ""},
    {"vless_reality_user_security", "vless://id@h:443?security=reality&pbk=pk",
     "/settings/vnext/0/users/0/security", "reality"},
    {"vless_empty_sni_omits_server_name", "vless://id@h:443?security=tls&sni=&host=front.example",
     "/streamSettings/tlsSettings/serverName", std::nullopt},
    {"vless_empty_fp_stays_empty",
     "vless://id@h:443?security=tls&fp=", "/streamSettings/tlsSettings/fingerprint", ""},
    {"vless_h2_is_http", "vless://id@h:443?type=h2&host=a.example", "/streamSettings/network",
     "http"},
    {"vless_user_defaults", "vless://id@h:443?level=high", "/settings/vnext/0/users/0",
     Json{{"id", "id"}, {"level", 8}, {"security", "auto"}, {"encryption", "none"}, {"flow", ""}}},
    {"vless_user_values",
     "vless://id@h:443?level=3&security=tls&encryption=none&flow=xtls-rprx-vision",
     "/settings/vnext/0/users/0",
     Json{{"id", "id"},
          {"level", 3},
          {"security", "tls"},
          {"encryption", "none"},
          {"flow", "xtls-rprx-vision"}}},
    {"vless_user_info_not_decoded", "vless://a%2Db@h:443", "/settings/vnext/0/users/0/id", "a%2Db"},
    {"vless_no_security_is_none", "vless://id@h:443", "/streamSettings",
     Json{{"network", "tcp"}, {"security", "none"}, {"tcpSettings", {{"header", kNone}}}}},
    {"vless_query_plus_is_space", "vless://id@h:443?type=ws&path=/a+b%2Bc",
     "/streamSettings/wsSettings/path", "/a b+c"},
    {"vless_insecure_not_read", "vless://id@h:443?security=tls&insecure=1",
     "/streamSettings/tlsSettings/allowInsecure", false},
    {"vless_grpc_multi", "vless://id@h:443?type=grpc&serviceName=svc&mode=multi",
     "/streamSettings/grpcSettings", Json{{"serviceName", "svc"}, {"multiMode", true}}},
    // Trojan
    {"trojan_tls_by_default_sni_from_host", "trojan://pw@h:443?host=front.example",
     "/streamSettings",
     Json{{"network", "tcp"},
          {"security", "tls"},
          {"tlsSettings",
           {{"serverName", "front.example"},
            {"allowInsecure", false},
            {"fingerprint", "chrome"},
            {"show", false}}},
          {"tcpSettings", {{"header", kNone}}}}},
    {"trojan_sni_wins_over_host", "trojan://pw@h:443?host=front.example&sni=sni.example",
     "/streamSettings/tlsSettings/serverName", "sni.example"},
    {"trojan_no_sni_no_host", "trojan://pw@h:443", "/streamSettings/tlsSettings/serverName",
     std::nullopt},
    {"trojan_security_none", "trojan://pw@h:443?security=none", "/streamSettings",
     Json{{"network", "tcp"}, {"security", "none"}, {"tcpSettings", {{"header", kNone}}}}},
    {"trojan_server_defaults", "trojan://p%40ss@h:8443", "/settings/servers/0",
     Json{{"address", "h"}, {"port", 8443}, {"password", "p%40ss"}, {"level", 8}}},
    {"trojan_flow_and_level", "trojan://pw@h?flow=xtls-rprx-direct&level=1", "/settings/servers/0",
     Json{{"address", "h"},
          {"port", 443},
          {"password", "pw"},
          {"level", 1},
          {"flow", "xtls-rprx-direct"}}},
    // Shadowsocks
    {"ss_sip002_url_safe_unpadded",
     "ss://" + linktest::base64("chacha20-ietf-poly1305:p?ss>w", true) + "@h:8388",
     "/settings/servers/0",
     Json{{"address", "h"},
          {"method", "chacha20-ietf-poly1305"},
          {"password", "p?ss>w"},
          {"port", 8388},
          {"level", 8}}},
    {"ss_base64_percent_encoded_padding", "ss://YWVzLTEyOC1nY206cHc%3D@h:8388",
     "/settings/servers/0/password", "pw"},
    {"ss_plain_2022_key_with_colon", "ss://2022-blake3-aes-256-gcm:a2V5:bW9yZQ@h:8388",
     "/settings/servers/0",
     Json{{"address", "h"},
          {"method", "2022-blake3-aes-256-gcm"},
          {"password", "a2V5:bW9yZQ"},
          {"port", 8388},
          {"level", 8}}},
    {"ss_plain_user_info_percent_decoded", "ss://aes-128-gcm:p%40ss@h:8388",
     "/settings/servers/0/password", "p@ss"},
    {"ss_without_user_info", "ss://h:8388", "/settings/servers/0",
     Json{{"address", "h"}, {"method", "none"}, {"password", ""}, {"port", 8388}, {"level", 8}}},
    {"ss_undecodable_user_info_is_none", "ss://garbage!@h:8388", "/settings/servers/0/method",
     "none"},
    {"ss_plain_without_password", "ss://plain:@h:8388", "/settings/servers/0/method", "plain"},
    {"ss_without_query_keeps_initial_stream", "ss://aes-128-gcm:pw@h:8388", "/streamSettings",
     Json{{"network", "tcp"}, {"security", ""}}},
    {"ss_websocket", "ss://aes-128-gcm:pw@h:8388?type=ws&host=cdn.example", "/streamSettings",
     Json{{"network", "ws"},
          {"security", "none"},
          {"wsSettings", {{"path", "/"}, {"headers", {{"Host", "cdn.example"}}}}}}},
    // SOCKS and HTTP
    {"socks_without_user_info", "socks://h:1080", "",
     Json{{"protocol", "socks"},
          {"settings", {{"servers", {{{"address", "h"}, {"level", 8}, {"port", 1080}}}}}},
          {"streamSettings", {{"network", "tcp"}}},
          {"tag", "proxy"}}},
    {"socks_user_and_password", "socks://us%40r:pw@h:1080", "/settings/servers/0/users",
     Json::array({Json{{"level", 8}, {"user", "us@r"}, {"pass", "pw"}}})},
    {"socks_empty_password_has_no_users", "socks://user:@h:1080", "/settings/servers/0/users",
     std::nullopt},
    {"socks_base64_credentials", "socks://" + linktest::base64("user:pa:ss") + "@h:1080",
     "/settings/servers/0/users/0", Json{{"level", 8}, {"user", "user"}, {"pass", "pa:ss"}}},
    {"http_protocol_and_default_port", "http://u:p@proxy.example", "/settings/servers/0",
     Json{{"address", "proxy.example"},
          {"level", 8},
          {"port", 443},
          {"users", {{{"level", 8}, {"user", "u"}, {"pass", "p"}}}}}},
    {"http_query_ignored", "http://h:8080?security=tls&type=ws", "/streamSettings",
     Json{{"network", "tcp"}}},
    // WireGuard
    {"wireguard_defaults", "wireguard://priv@h:51820?publickey=pub", "",
     Json{{"protocol", "wireguard"},
          {"settings",
           {{"address", {"172.16.0.2/32"}},
            {"mtu", 1420},
            {"peers",
             {{{"endpoint", "h:51820"},
               {"publicKey", "pub"},
               {"allowedIPs", {"0.0.0.0/0", "::/0"}}}}},
            {"reserved", {0, 0, 0}},
            {"secretKey", "priv"}}},
          {"tag", "proxy"}}},
    {"wireguard_single_reserved_value", "wireguard://k@h?publickey=p&reserved=5",
     "/settings/reserved", Json{0, 0, 0}},
    {"wireguard_reserved_trimmed_and_lenient", "wireguard://k@h?publickey=p&reserved=1,%202%20,x",
     "/settings/reserved", Json{1, 2, 0}},
    {"wireguard_mtu_not_a_number", "wireguard://k@h?publickey=p&mtu=auto", "/settings/mtu",
     std::nullopt},
    {"wireguard_ipv6_endpoint_without_brackets", "wireguard://k@[2001:db8::1]:51820?publickey=p",
     "/settings/peers/0/endpoint", "2001:db8::1:51820"},
    {"wireguard_values_decoded_twice",
     "wireguard://a%2Bb%3D@h?publickey=c%252Bd%253D&address=10.0.0.2%252F32&presharedkey=e%253D",
     "/settings",
     Json{{"address", {"10.0.0.2/32"}},
          {"mtu", 1420},
          {"peers",
           {{{"endpoint", "h:443"},
             {"publicKey", "c+d="},
             {"preSharedKey", "e="},
             {"allowedIPs", {"0.0.0.0/0", "::/0"}}}}},
          {"reserved", {0, 0, 0}},
          {"secretKey", "a+b="}}},
    {"wireguard_plus_in_query_is_space", "wireguard://k@h?publickey=a+b",
     "/settings/peers/0/publicKey", "a b"},
    {"wireguard_allowed_ips_not_trimmed",
     "wireguard://k@h?publickey=p&allowedips=10.0.0.0/8,%20::/0", "/settings/peers/0/allowedIPs",
     Json{"10.0.0.0/8", " ::/0"}},
    {"wireguard_keepalive", "wireguard://k@h?publickey=p&keepalive=25",
     "/settings/peers/0/keepAlive", 25},
    {"wireguard_keepalive_zero_omitted", "wireguard://k@h?publickey=p&keepalive=0",
     "/settings/peers/0/keepAlive", std::nullopt},
    {"wireguard_empty_presharedkey_omitted",
     "wireguard://k@h?publickey=p&presharedkey=", "/settings/peers/0/preSharedKey", std::nullopt},
    // The usual dual-stack form: each prefix its own element, as the engine
    // parses one prefix per text.
    {"wireguard_several_addresses_split",
     "wireguard://k@h?publickey=p&address=10.0.0.2/32,fd00::2/128", "/settings/address",
     Json{"10.0.0.2/32", "fd00::2/128"}},
    {"wireguard_addresses_trimmed_empty_parts_dropped",
     "wireguard://k@h?publickey=p&address=%2010.0.0.2/32%20,,fd00::2/128,", "/settings/address",
     Json{"10.0.0.2/32", "fd00::2/128"}},
    // Hysteria and Hysteria2
    {"hysteria2_auth_is_user_name_only", "hysteria2://user:pass@h:443",
     "/streamSettings/hysteriaSettings",
     Json{{"auth", "user"}, {"down", ""}, {"up", ""}, {"version", 2}}},
    {"hysteria2_defaults_tls_from_host", "hysteria2://pw@hy.example:8443",
     "/streamSettings/tlsSettings",
     Json{{"allowInsecure", false},
          {"fingerprint", "chrome"},
          {"alpn", {"h3"}},
          {"serverName", "hy.example"},
          {"show", false}}},
    {"hysteria2_alpn_trimmed", "hysteria2://h?alpn=h3,%20h2", "/streamSettings/tlsSettings/alpn",
     Json{"h3", "h2"}},
    {"hysteria2_alpn_only_comma", "hysteria2://h?alpn=,", "/streamSettings/tlsSettings/alpn",
     Json::array()},
    {"hysteria2_alpn_blank", "hysteria2://h?alpn=%20", "/streamSettings/tlsSettings/alpn",
     Json{"h3"}},
    {"hysteria2_insecure_1", "hysteria2://h?insecure=1",
     "/streamSettings/tlsSettings/allowInsecure", true},
    {"hysteria2_insecure_true_any_case", "hysteria2://h?insecure=TrUe",
     "/streamSettings/tlsSettings/allowInsecure", true},
    {"hysteria2_insecure_other", "hysteria2://h?insecure=yes",
     "/streamSettings/tlsSettings/allowInsecure", false},
    {"hysteria2_pin_replaces_insecure", "hysteria2://h?insecure=1&pcs=ab:cd",
     "/streamSettings/tlsSettings",
     Json{{"pinnedPeerCertSha256", "ab:cd"},
          {"fingerprint", "chrome"},
          {"alpn", {"h3"}},
          {"serverName", "h"},
          {"show", false}}},
    {"hysteria2_sni_and_fp", "hysteria2://h?sni=s.example&fp=", "/streamSettings/tlsSettings",
     Json{{"allowInsecure", false},
          {"fingerprint", ""},
          {"alpn", {"h3"}},
          {"serverName", "s.example"},
          {"show", false}}},
    {"hysteria2_obfs_without_password", "hysteria2://h?obfs=salamander",
     "/streamSettings/hysteriaSettings/obfs", Json{{"type", "salamander"}}},
    {"hysteria2_obfs_password_needs_type", "hysteria2://h?obfs-password=x",
     "/streamSettings/hysteriaSettings/obfs", std::nullopt},
    {"hysteria_obfs_and_obfs_param", "hysteria://h?obfs=xplus&obfsParam=p1&down=100&up=50",
     "/streamSettings/hysteriaSettings",
     Json{{"auth", ""},
          {"down", "100"},
          {"up", "50"},
          {"obfs", "xplus"},
          {"obfsParam", "p1"},
          {"version", 1}}},
    {"hysteria_obfs_password_wins", "hysteria://h?obfs=xplus&obfsParam=p1&obfs-password=p2",
     "/streamSettings/hysteriaSettings/obfsParam", "p2"},
    {"hysteria_whole_outbound", "hysteria://a:b@[2001:db8::2]", "",
     Json{{"protocol", "hysteria"},
          {"settings", {{"address", "2001:db8::2"}, {"port", 443}, {"version", 1}}},
          {"streamSettings",
           {{"hysteriaSettings", {{"auth", "a"}, {"down", ""}, {"up", ""}, {"version", 1}}},
            {"network", "hysteria"},
            {"security", "tls"},
            {"sockopt",
             {{"domainStrategy", "UseIP"},
              {"happyEyeballs",
               {{"interleave", 2},
                {"maxConcurrentTry", 4},
                {"prioritizeIPv6", false},
                {"tryDelayMs", 250}}}}},
            {"tlsSettings",
             {{"allowInsecure", false},
              {"fingerprint", "chrome"},
              {"alpn", {"hysteria"}},
              {"serverName", "2001:db8::2"},
              {"show", false}}}}},
          {"tag", "proxy"}}},
    // The names the protocol's own version 1 links use, where ours are absent.
    {"hysteria_own_names",
     "hysteria://h:9?auth=a1&peer=p.example&upmbps=10&downmbps=50&protocol=wechat-video", "",
     Json{{"protocol", "hysteria"},
          {"settings", {{"address", "h"}, {"port", 9}, {"version", 1}}},
          {"streamSettings",
           {{"hysteriaSettings",
             {{"auth", "a1"},
              {"down", "50"},
              {"up", "10"},
              {"protocol", "wechat-video"},
              {"version", 1}}},
            {"network", "hysteria"},
            {"security", "tls"},
            {"sockopt",
             {{"domainStrategy", "UseIP"},
              {"happyEyeballs",
               {{"interleave", 2},
                {"maxConcurrentTry", 4},
                {"prioritizeIPv6", false},
                {"tryDelayMs", 250}}}}},
            {"tlsSettings",
             {{"allowInsecure", false},
              {"fingerprint", "chrome"},
              {"alpn", {"hysteria"}},
              {"serverName", "p.example"},
              {"show", false}}}}},
          {"tag", "proxy"}}},
    {"hysteria_auth_str", "hysteria://h?auth_str=s1", "/streamSettings/hysteriaSettings/auth",
     "s1"},
    {"hysteria_user_info_wins", "hysteria://u1@h?auth=a1&auth_str=s1",
     "/streamSettings/hysteriaSettings/auth", "u1"},
    {"hysteria_up_wins", "hysteria://h?up=1&upmbps=2", "/streamSettings/hysteriaSettings/up", "1"},
    {"hysteria_sni_wins", "hysteria://h?sni=s&peer=p", "/streamSettings/tlsSettings/serverName",
     "s"},
    {"hysteria_faketcp_reaches_the_core", "hysteria://h?protocol=faketcp",
     "/streamSettings/hysteriaSettings/protocol", "faketcp"},
    {"hysteria_port_range", "hysteria://h:443?mport=20000-30000", "/settings/port", "20000-30000"},
    {"hysteria_alpn_given", "hysteria://h?alpn=h3", "/streamSettings/tlsSettings/alpn", Json{"h3"}},
    // Version 2 links keep to their own names.
    {"hysteria2_ignores_peer", "hysteria2://h?peer=p", "/streamSettings/tlsSettings/serverName",
     "h"},
    {"hysteria2_ignores_upmbps", "hysteria2://h?upmbps=9", "/streamSettings/hysteriaSettings/up",
     ""},
    {"hysteria2_ignores_auth", "hysteria2://h?auth=a", "/streamSettings/hysteriaSettings/auth", ""},
    {"hysteria2_ignores_protocol", "hysteria2://h?protocol=faketcp",
     "/streamSettings/hysteriaSettings/protocol", std::nullopt},
    {"tuic_whole_outbound",
     "tuic://b831381d-6324-4d53-ad4f-8cda48b30811:p%40ss@t.example:8443?congestion_control=bbr"
     "&udp_relay_mode=quic&alpn=h3&sni=s.example&pcs=ab:cd#T",
     "",
     Json{{"protocol", "tuic"},
          {"settings",
           {{"address", "t.example"},
            {"port", 8443},
            {"uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"},
            {"password", "p@ss"},
            {"congestion_control", "bbr"},
            {"udp_relay_mode", "quic"}}},
          {"streamSettings",
           {{"network", "raw"},
            {"security", "tls"},
            {"sockopt", {{"domainStrategy", "UseIP"}}},
            {"tlsSettings",
             {{"pinnedPeerCertSha256", "ab:cd"},
              {"alpn", {"h3"}},
              {"serverName", "s.example"},
              {"show", false}}}}},
          {"tag", "proxy"}}},
    {"tuic_allow_insecure", "tuic://u:p@h?allow_insecure=1",
     "/streamSettings/tlsSettings/allowInsecure", true},
    {"tuic_defaults", "tuic://u:p@h", "/streamSettings/tlsSettings",
     Json{{"allowInsecure", false}, {"alpn", {"h3"}}, {"serverName", "h"}, {"show", false}}},
    {"tuic_no_relay_mode", "tuic://u:p@h", "/settings/udp_relay_mode", std::nullopt},
    {"hysteria2_ignores_mport", "hysteria2://h:8443?mport=1-2", "/settings/port", 8443},
};

class OutboundField : public testing::TestWithParam<FieldCase> {};

TEST_P(OutboundField, HasTheExpectedValue) {
    const auto& c = GetParam();
    const Json outbound = linktest::emittedOutbound(c.link);
    const Json::json_pointer pointer(c.pointer);
    if (!c.expected) {
        EXPECT_FALSE(outbound.contains(pointer)) << outbound.dump(2);
        return;
    }
    ASSERT_TRUE(outbound.contains(pointer)) << outbound.dump(2);
    EXPECT_EQ(outbound.at(pointer), *c.expected) << outbound.at(pointer).dump(2);
}

INSTANTIATE_TEST_SUITE_P(Links, OutboundField, testing::ValuesIn(kFields), caseName);

struct IdentityCase {
    std::string name;
    std::string link;
    std::string remark;
    std::string address;
    std::int64_t port;
};

const IdentityCase kIdentity[] = {
    {"fragment_plus_and_escaped_space", "trojan://pw@h:1#A+B%20C", "A B C", "h", 1},
    {"fragment_escaped_plus", "vless://id@h:2#1%2B1", "1+1", "h", 2},
    {"fragment_utf8", "ss://aes-128-gcm:pw@h:3#Vi%E1%BB%87t%20Nam", "Vi\xE1\xBB\x87t Nam", "h", 3},
    {"no_fragment", "hysteria2://h:4", "", "h", 4},
    {"no_port", "http://proxy.example", "", "proxy.example", 443},
    {"ipv6_host_lower_cased", "socks://[2001:DB8::A]:1080#x", "x", "2001:db8::a", 1080},
    {"reg_name_lower_cased", "wireguard://k@VPN.Example.COM?publickey=p", "", "vpn.example.com",
     443},
    {"vmess_fields", vmessLink(R"({"ps":"VN 1","add":"Vm.Example","port":"8443","id":"x"})"),
     "VN 1", "Vm.Example", 8443},
    {"vmess_defaults", vmessLink(R"({"add":"a","id":"x","port":"none"})"), "", "a", 443},
};

class Identity : public testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, RemarkAddressPort) {
    const auto link = V2rayLinks::parseFromURL(GetParam().link);
    EXPECT_EQ(link->remark(), GetParam().remark);
    EXPECT_EQ(link->address(), GetParam().address);
    EXPECT_EQ(link->port(), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Links, Identity, testing::ValuesIn(kIdentity), caseName);

TEST(VmessBody, UrlSafeUnpaddedBodyWithSurroundingWhitespace) {
    // Runs of '?' put '/' into standard Base64, so the URL-safe form differs.
    const std::string body = std::string(R"({"ps":"????","add":"h","id":")") + kId + "\"}";
    const std::string encoded = linktest::base64(body, true);
    ASSERT_NE(encoded.find_first_of("-_"), std::string::npos);
    ASSERT_NE(encoded.size() % 4, 0u);
    const auto link = V2rayLinks::parseFromURL("vmess:// \t" + encoded + " \n");
    EXPECT_EQ(link->remark(), "????");
    EXPECT_EQ(link->address(), "h");
}

TEST(VmessBody, UnknownKeysAreIgnoredAndKeptInRawConfig) {
    const VmessURL link(vmess(R"("v":"2","extra":{"a":[1,2]})"));
    EXPECT_EQ(link.rawConfig.at("v"), "2");
    EXPECT_EQ(link.outbound1().at("protocol"), "vmess");
}

struct StringValueCase {
    std::string name;
    Json value;
    std::string fallback;
    std::string text;
};

const StringValueCase kStringValues[] = {
    {"null_gives_fallback", Json(), "fb", "fb"},
    {"empty_text_gives_fallback", "", "fb", "fb"},
    {"text", "abc", "fb", "abc"},
    {"integer", 8443, "", "8443"},
    {"negative", -2, "", "-2"},
    {"float", 1.5, "", "1.5"},
    {"bool", true, "", "true"},
    {"list_joined", Json{"h2", "http/1.1"}, "", "h2,http/1.1"},
    {"list_of_numbers", Json{1, 2}, "", "1,2"},
    {"empty_list_gives_fallback", Json::array(), "fb", "fb"},
};

class StringValue : public testing::TestWithParam<StringValueCase> {};

TEST_P(StringValue, TextForm) {
    EXPECT_EQ(VmessURL::stringValue(GetParam().value, GetParam().fallback), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(VmessURL, StringValue, testing::ValuesIn(kStringValues), caseName);

TEST(ShadowSocks, AcceptsExactlyTheEighteenCiphers) {
    const char* accepted[] = {"aes-128-gcm",
                              "aes-256-gcm",
                              "chacha20-ietf-poly1305",
                              "xchacha20-ietf-poly1305",
                              "none",
                              "plain",
                              "2022-blake3-aes-128-gcm",
                              "2022-blake3-aes-256-gcm",
                              "2022-blake3-chacha20-poly1305",
                              "aes-128-cfb",
                              "aes-192-cfb",
                              "aes-256-cfb",
                              "aes-128-ctr",
                              "aes-192-ctr",
                              "aes-256-ctr",
                              "rc4-md5",
                              "chacha20-ietf",
                              "chacha20"};
    for (const char* name : accepted) EXPECT_TRUE(ShadowSocksURL::isValidMethod(name)) << name;
    for (const char* name : {"", "AES-128-GCM", "aes-128-gcm ", "rc4", "chacha20-poly1305"})
        EXPECT_FALSE(ShadowSocksURL::isValidMethod(name)) << name;
}

}  // namespace
