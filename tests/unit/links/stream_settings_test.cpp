// The shared transport and TLS builders of the link base class, and null
// removal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "links/v2ray_url.h"
#include "test_support.h"

using linktest::caseName;

namespace {

// A link with nothing of its own, so the builders can be driven directly.
class BareLink : public V2RayURL {
public:
    BareLink() : V2RayURL("bare://") {}
    Json outbound1() const override { return Json{{"tag", "proxy"}}; }
    std::string remark() const override { return ""; }
    std::string address() const override { return ""; }
    std::int64_t port() const override { return 0; }
};

using Opt = std::optional<std::string>;

struct TransportArgs {
    Opt headerType, host, key, mode, path, quicSecurity, seed, serviceName;
    std::string network;
};

struct TransportCase {
    std::string name;
    TransportArgs args;
    Json streamSetting;  // after null removal
    std::string fallback;
};

const TransportCase kTransport[] = {
    {"tcp_plain_returns_trimmed_host",
     {.host = " a.example ", .network = "tcp"},
     {{"network", "tcp"}, {"tcpSettings", {{"header", {{"type", "none"}}}}}},
     "a.example"},
    {"tcp_header_other_than_http",
     {.headerType = "srtp", .network = "tcp"},
     {{"network", "tcp"}, {"tcpSettings", {{"header", {{"type", "none"}}}}}},
     ""},
    {"tcp_http_two_hosts_two_paths",
     {.headerType = "http", .host = "a.example,b.example", .path = "/x,/y", .network = "tcp"},
     Json::parse(R"({"network": "tcp", "tcpSettings": {"header": {"type": "http", "request": {
        "path": ["/x", "/y"],
        "headers": {"Host": ["a.example", "b.example"], "User-Agent": ["Mozilla/5.0"]},
        "version": "1.1", "method": "GET"}}}})"),
     "a.example"},
    {"tcp_http_nothing_given",
     {.headerType = "http", .network = "tcp"},
     Json::parse(R"({"network": "tcp", "tcpSettings": {"header": {"type": "http", "request": {
        "path": ["/"], "headers": {"Host": [], "User-Agent": ["Mozilla/5.0"]},
        "version": "1.1", "method": "GET"}}}})"),
     ""},
    {"kcp_defaults",
     {.host = "h", .network = "kcp"},
     Json::parse(R"({"network": "kcp", "kcpSettings": {"mtu": 1350, "tti": 50,
        "uplinkCapacity": 12, "downlinkCapacity": 100, "congestion": false,
        "header": {"type": "none"}}})"),
     ""},
    {"kcp_header_and_seed",
     {.headerType = "wechat-video", .seed = "s33d", .network = "kcp"},
     Json::parse(R"({"network": "kcp", "kcpSettings": {"mtu": 1350, "tti": 50,
        "uplinkCapacity": 12, "downlinkCapacity": 100, "congestion": false,
        "header": {"type": "wechat-video"}, "seed": "s33d"}})"),
     ""},
    {"kcp_empty_seed_and_type_passed_through",
     {.headerType = "", .seed = "", .network = "kcp"},
     Json::parse(R"({"network": "kcp", "kcpSettings": {"mtu": 1350, "tti": 50,
        "uplinkCapacity": 12, "downlinkCapacity": 100, "congestion": false,
        "header": {"type": ""}}})"),
     ""},
    {"ws_empty_host",
     {.host = "", .network = "ws"},
     {{"network", "ws"}, {"wsSettings", {{"path", "/"}, {"headers", Json::object()}}}},
     ""},
    {"ws_trimmed_host_and_path",
     {.host = " cdn.example ", .path = "\t/ws ", .network = "ws"},
     {{"network", "ws"}, {"wsSettings", {{"path", "/ws"}, {"headers", {{"Host", "cdn.example"}}}}}},
     "cdn.example"},
    {"h2_becomes_http",
     {.host = "a.example,b.example", .network = "h2"},
     {{"network", "http"}, {"httpSettings", {{"host", {"a.example", "b.example"}}, {"path", "/"}}}},
     "a.example"},
    {"http_without_host",
     {.path = "/p", .network = "http"},
     {{"network", "http"}, {"httpSettings", {{"host", Json::array()}, {"path", "/p"}}}},
     ""},
    {"quic_defaults",
     {.host = "h", .network = "quic"},
     {{"network", "quic"},
      {"quicSettings", {{"security", "none"}, {"key", ""}, {"header", {{"type", "none"}}}}}},
     ""},
    {"quic_values",
     {.headerType = "srtp", .key = "k", .quicSecurity = "aes-128-gcm", .network = "quic"},
     {{"network", "quic"},
      {"quicSettings",
       {{"security", "aes-128-gcm"}, {"key", "k"}, {"header", {{"type", "srtp"}}}}}},
     ""},
    {"grpc_multi",
     {.host = "h", .mode = "multi", .serviceName = "svc", .network = "grpc"},
     {{"network", "grpc"}, {"grpcSettings", {{"serviceName", "svc"}, {"multiMode", true}}}},
     "h"},
    {"grpc_other_mode",
     {.mode = "gun", .network = "grpc"},
     {{"network", "grpc"}, {"grpcSettings", {{"serviceName", ""}, {"multiMode", false}}}},
     ""},
    {"httpupgrade",
     {.host = "up.example", .network = "httpupgrade"},
     {{"network", "httpupgrade"},
      {"httpupgradeSettings",
       {{"path", "/"}, {"host", "up.example"}, {"headers", {{"Host", "up.example"}}}}}},
     "up.example"},
    {"splithttp_without_host",
     {.path = "/s", .network = "splithttp"},
     {{"network", "splithttp"},
      {"splithttpSettings", {{"path", "/s"}, {"host", ""}, {"headers", Json::object()}}}},
     ""},
    {"xhttp_default_mode",
     {.host = "x.example", .network = "xhttp"},
     {{"network", "xhttp"},
      {"xhttpSettings", {{"path", "/"}, {"host", "x.example"}, {"mode", "auto"}}}},
     "x.example"},
    {"xhttp_mode",
     {.mode = "packet-up", .path = "/x", .network = "xhttp"},
     {{"network", "xhttp"},
      {"xhttpSettings", {{"path", "/x"}, {"host", ""}, {"mode", "packet-up"}}}},
     ""},
    {"network_is_case_sensitive", {.host = "h", .network = "WS"}, {{"network", "WS"}}, ""},
};

class Transport : public testing::TestWithParam<TransportCase> {};

TEST_P(Transport, WritesSettingsAndReturnsFallback) {
    const auto& c = GetParam();
    BareLink link;
    const std::string fallback = link.populateTransportSettings(
        c.args.headerType, c.args.host, c.args.key, c.args.mode, c.args.path, c.args.quicSecurity,
        c.args.seed, c.args.serviceName, c.args.network);
    EXPECT_EQ(fallback, c.fallback);
    EXPECT_EQ(V2RayURL::removeNulls(link.streamSetting), c.streamSetting);
}

INSTANTIATE_TEST_SUITE_P(StreamSettings, Transport, testing::ValuesIn(kTransport), caseName);

TEST(StreamSettings, TransportReplacesThePreviousOne) {
    BareLink link;
    link.populateTransportSettings({}, "h", {}, {}, "/a", {}, {}, {}, "ws");
    link.populateTransportSettings({}, {}, {}, {}, {}, {}, {}, "svc", "grpc");
    EXPECT_EQ(V2RayURL::removeNulls(link.streamSetting),
              (Json{{"network", "grpc"},
                    {"grpcSettings", {{"serviceName", "svc"}, {"multiMode", false}}}}));
}

struct TlsArgs {
    bool allowInsecure = false;
    Opt alpn, fingerprint, pinnedCert;
    std::string publicKey, shortId, serverName, spiderX, security;
};

struct TlsCase {
    std::string name;
    TlsArgs args;
    Json streamSetting;  // after null removal
};

const TlsCase kTls[] = {
    {"no_security",
     {.serverName = "s", .security = ""},
     {{"network", "tcp"}, {"security", "none"}}},
    {"tls_without_server_name",
     {.security = "tls"},
     {{"network", "tcp"},
      {"security", "tls"},
      {"tlsSettings", {{"allowInsecure", false}, {"fingerprint", "chrome"}, {"show", false}}}}},
    {"tls_everything",
     {.allowInsecure = true,
      .alpn = "h2,http/1.1",
      .fingerprint = "firefox",
      .serverName = "sni.example",
      .security = "tls"},
     {{"network", "tcp"},
      {"security", "tls"},
      {"tlsSettings",
       {{"serverName", "sni.example"},
        {"allowInsecure", true},
        {"fingerprint", "firefox"},
        {"alpn", {"h2", "http/1.1"}},
        {"show", false}}}}},
    {"tls_pin_replaces_allow_insecure",
     {.allowInsecure = true, .pinnedCert = "c0ffee", .serverName = "s", .security = "tls"},
     {{"network", "tcp"},
      {"security", "tls"},
      {"tlsSettings",
       {{"serverName", "s"},
        {"pinnedPeerCertSha256", "c0ffee"},
        {"fingerprint", "chrome"},
        {"show", false}}}}},
    {"tls_empty_pin_and_alpn_count_as_absent",
     {.alpn = "", .fingerprint = "", .pinnedCert = "", .security = "tls"},
     {{"network", "tcp"},
      {"security", "tls"},
      {"tlsSettings", {{"allowInsecure", false}, {"fingerprint", ""}, {"show", false}}}}},
    {"reality_keeps_empty_server_name",
     {.publicKey = "pk", .shortId = "ab", .security = "reality"},
     {{"network", "tcp"},
      {"security", "reality"},
      {"realitySettings",
       {{"serverName", ""},
        {"fingerprint", "chrome"},
        {"publicKey", "pk"},
        {"shortId", "ab"},
        {"spiderX", ""},
        {"show", false}}}}},
    {"reality_values",
     {.fingerprint = "safari",
      .publicKey = "pk",
      .shortId = "ab",
      .serverName = "www.example.org",
      .spiderX = "/spx",
      .security = "reality"},
     {{"network", "tcp"},
      {"security", "reality"},
      {"realitySettings",
       {{"serverName", "www.example.org"},
        {"fingerprint", "safari"},
        {"publicKey", "pk"},
        {"shortId", "ab"},
        {"spiderX", "/spx"},
        {"show", false}}}}},
    {"other_security_only_named",
     {.serverName = "s", .security = "xtls"},
     {{"network", "tcp"}, {"security", "xtls"}}},
    {"literal_none",
     {.serverName = "s", .security = "none"},
     {{"network", "tcp"}, {"security", "none"}}},
};

class Tls : public testing::TestWithParam<TlsCase> {};

TEST_P(Tls, WritesSecurity) {
    const auto& a = GetParam().args;
    BareLink link;
    link.populateTlsSettings(a.allowInsecure, a.alpn, a.fingerprint, a.pinnedCert, a.publicKey,
                             a.shortId, a.serverName, a.spiderX, a.security);
    EXPECT_EQ(V2RayURL::removeNulls(link.streamSetting), GetParam().streamSetting);
}

INSTANTIATE_TEST_SUITE_P(StreamSettings, Tls, testing::ValuesIn(kTls), caseName);

TEST(StreamSettings, SecurityReplacesThePreviousOne) {
    BareLink link;
    link.populateTlsSettings(false, {}, {}, {}, "", "", "s", "", "tls");
    link.populateTlsSettings(false, {}, {}, {}, "", "", "s", "", "");
    EXPECT_EQ(V2RayURL::removeNulls(link.streamSetting),
              (Json{{"network", "tcp"}, {"security", "none"}}));
}

TEST(StreamSettings, BaseLinksNeverAllowInsecure) {
    EXPECT_FALSE(BareLink().allowInsecure());
}

TEST(RemoveNulls, DropsNullsAtEveryDepthAndKeepsOrderAndEmptyContainers) {
    const Json input = Json::parse(R"({
        "z": null, "b": {"x": null, "y": [null, 1, {"k": null}, []], "e": {}},
        "a": [null], "c": 0, "d": false, "s": ""})");
    const Json expected = Json::parse(R"({
        "b": {"y": [1, {}, []], "e": {}}, "a": [], "c": 0, "d": false, "s": ""})");
    const Json cleaned = V2RayURL::removeNulls(input);
    EXPECT_EQ(cleaned, expected);
    EXPECT_EQ(cleaned.dump(), expected.dump());  // same key order
    EXPECT_TRUE(V2RayURL::removeNulls(Json()).is_null());
}

}  // namespace
