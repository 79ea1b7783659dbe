// The desktop service end to end: a share link as a subscription carries it,
// built into a configuration, run by the proxy core in proxy mode against a
// real server program on loopback, with an HTTP target behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "service_harness.h"

using namespace E2e;
using ::testing::HasSubstr;

namespace {

constexpr int kBodySize = 64 * 1024;

// ---- one row per protocol and server implementation

Json v2rayInbound(const char* protocol, Json settings, Json stream = Json{{"network", "tcp"}}) {
    return Json{{"protocol", protocol},
                {"settings", std::move(settings)},
                {"streamSettings", std::move(stream)}};
}

const std::vector<PeerCase> kPeerCases = {
    {"v2ray_vmess",
     [](quint16) {
         return startV2ray(
             v2rayInbound("vmess", {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}}));
     },
     [](quint16 port) { return vmessLink(port, "VMess e2e"); }},
    {"v2ray_vless_tcp",
     [](quint16) {
         return startV2ray(v2rayInbound(
             "vless", {{"clients", Json::array({{{"id", kUuid}}})}, {"decryption", "none"}}));
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=tcp&security=none&encryption=none#VLESS";
     }},
    {"v2ray_vless_ws",
     [](quint16) {
         return startV2ray(v2rayInbound(
             "vless", {{"clients", Json::array({{{"id", kUuid}}})}, {"decryption", "none"}},
             {{"network", "ws"}, {"wsSettings", {{"path", "/e2e-ws"}}}}));
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=ws&path=%2Fe2e-ws&host=" + kServerName +
                "&security=none&encryption=none#VLESS%20WS";
     }},
    {"v2ray_trojan_tls",
     [](quint16) {
         return startV2ray(
             v2rayInbound("trojan", {{"clients", Json::array({{{"password", kTrojanPassword}}})}},
                          v2rayTlsStream()));
     },
     [](quint16 port) {
         return "trojan://" + std::string(kTrojanPassword) + at(port) +
                "?security=tls&sni=" + kServerName + "&type=tcp#Trojan";
     }},
    {"v2ray_shadowsocks_aes_256_gcm",
     [](quint16) {
         return startV2ray(v2rayInbound(
             "shadowsocks",
             {{"method", "aes-256-gcm"}, {"password", kPassword}, {"network", "tcp"}}));
     },
     [](quint16 port) {
         return "ss://" + base64(std::string("aes-256-gcm:") + kPassword) + at(port) + "#SS";
     }},
    {"v2ray_shadowsocks_chacha20",
     [](quint16) {
         return startV2ray(v2rayInbound(
             "shadowsocks",
             {{"method", "chacha20-ietf-poly1305"}, {"password", kPassword}, {"network", "tcp"}}));
     },
     // SIP002 with the credentials in plain text.
     [](quint16 port) {
         return "ss://chacha20-ietf-poly1305:correct%20horse" + at(port) + "#SS%20plain";
     }},
    {"v2ray_socks_auth",
     [](quint16) {
         return startV2ray(v2rayInbound(
             "socks", {{"auth", "password"},
                       {"accounts", Json::array({{{"user", "e2e"}, {"pass", "s3cret"}}})}}));
     },
     [](quint16 port) { return "socks://" + base64("e2e:s3cret") + at(port) + "#SOCKS"; }},
    {"v2ray_http_auth",
     [](quint16) {
         return startV2ray(v2rayInbound(
             "http", {{"accounts", Json::array({{{"user", "e2e"}, {"pass", "s3cret"}}})}}));
     },
     [](quint16 port) { return "http://e2e:s3cret" + at(port) + "#HTTP"; }},
    {"ss_libev_aes_256_gcm", [](quint16) { return startSsServer("aes-256-gcm", kPassword); },
     [](quint16 port) {
         return "ss://" + base64(std::string("aes-256-gcm:") + kPassword) + at(port) + "#libev";
     }},
    {"ss_libev_chacha20",
     [](quint16) { return startSsServer("chacha20-ietf-poly1305", kPassword); },
     [](quint16 port) {
         return "ss://" + base64(std::string("chacha20-ietf-poly1305:") + kPassword) + at(port) +
                "#libev";
     }},
    {"microsocks_noauth", [](quint16) { return startMicrosocks(); },
     [](quint16 port) { return "socks://127.0.0.1:" + std::to_string(port) + "#micro"; }},
    {"trojan_gfw_tls", [](quint16 target) { return startTrojan(kTrojanPassword, target); },
     [](quint16 port) {
         return "trojan://" + std::string(kTrojanPassword) + at(port) +
                "?security=tls&sni=" + kServerName + "#trojan-gfw";
     }},
};

}  // namespace

// Every table of servers runs this body (see xray_e2e_test.cpp for the
// engine's own servers).
TEST_P(ProxyMode, CarriesTrafficCountsItMeasuresDelayAndFreesPorts) {
    CoreTest::HttpTarget target;
    const std::string host = GetParam().targetHost;
    CoreTest::useProbeUrl("http://" + host + ":" + std::to_string(target.port()) + "/generate_204");
    const auto peer = GetParam().start(target.port());
    const XrayBuiltConfig built = buildOne(target, GetParam().link(peer->port()));
    ASSERT_EQ(built.serverAddresses, std::vector<std::string>{"127.0.0.1"});

    RecordedService service;
    service.start(built);
    ASSERT_TRUE(service->isRunning()) << testing::PrintToString(service.logs);
    ASSERT_EQ(service.count(ConnectionState::connected), 1);
    const quint16 socksPort = service->socksPort();
    const quint16 httpPort = service->httpPort();
    EXPECT_NE(socksPort, httpPort);

    const std::string path = "/bytes/" + std::to_string(kBodySize);
    const QByteArray viaSocks = CoreTest::getThroughSocks(socksPort, target.port(), path, host);
    EXPECT_EQ(okBody(viaSocks), QByteArray(kBodySize, 'x')) << viaSocks.left(200).toStdString();
    const QByteArray viaHttp = getThroughHttpProxy(httpPort, target.port(), path, host);
    EXPECT_EQ(okBody(viaHttp), QByteArray(kBodySize, 'x')) << viaHttp.left(200).toStdString();
    EXPECT_EQ(target.hits(), 2) << "server output: " << peer->process->output();

    // The inbound counters see both answers in full and at least the HTTP
    // proxy request (the SOCKS inbound's request is counted as well, but its
    // exact size depends on the client's handshake).
    const qint64 moved = viaSocks.size() + viaHttp.size();
    const qint64 sent = httpProxyRequest(target.port(), path, host).size();
    ASSERT_TRUE(spinUntil(
        [&] {
            const V2rayStatus* poll = service.lastPoll();
            return poll && poll->totalDownload >= moved && poll->totalUpload >= sent;
        },
        5000))
        << "last poll: " << (service.lastPoll() ? service.lastPoll()->toString() : "none")
        << ", moved " << moved;

    EXPECT_GT(serverDelay(built.configJson()), 0);
    const XrayBuiltConfig dead = buildOne(target, GetParam().link(CoreTest::freePort()));
    EXPECT_LE(serverDelay(dead.configJson()), 0);

    service.stop();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service.events.back().state, ConnectionState::disconnected);
    EXPECT_FALSE(CoreTest::isListening(socksPort));
    EXPECT_FALSE(CoreTest::isListening(httpPort));
}

INSTANTIATE_TEST_SUITE_P(Peers, ProxyMode, testing::ValuesIn(kPeerCases), peerCaseName);

namespace {

// ---- connect, disconnect, connect again: the same service object serves a
// second session on fresh ports.

TEST_F(CoreReady, ReconnectsAfterStop) {
    CoreTest::HttpTarget target;
    const auto peer = startV2ray(
        v2rayInbound("vmess", {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}}));
    const XrayBuiltConfig built = buildOne(target, vmessLink(peer->port(), "again"));
    RecordedService service;
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        service.start(built);
        ASSERT_TRUE(service->isRunning()) << testing::PrintToString(service.logs);
        EXPECT_EQ(
            okBody(CoreTest::getThroughSocks(service->socksPort(), target.port(), "/bytes/300")),
            QByteArray(300, 'x'));
        service.stop();
        EXPECT_FALSE(CoreTest::isListening(service->socksPort()));
    }
    EXPECT_EQ(service.count(ConnectionState::connected), 2);
    EXPECT_EQ(service.count(ConnectionState::disconnected), 2);
    EXPECT_EQ(target.hits(), 2);
}

// ---- certificate verification is on: a name the certificate does not carry
// fails, both for the running core and for a delay probe.

TEST_F(CoreReady, TrojanRefusesACertificateIssuedForAnotherName) {
    CoreTest::HttpTarget target;
    CoreTest::useProbeUrl(target.url("/generate_204"));
    const auto peer = startV2ray(v2rayInbound(
        "trojan", {{"clients", Json::array({{{"password", kTrojanPassword}}})}}, v2rayTlsStream()));
    const XrayBuiltConfig built =
        buildOne(target, "trojan://" + std::string(kTrojanPassword) + at(peer->port()) +
                             "?security=tls&sni=other.orvel.test#wrong%20name");

    EXPECT_LE(serverDelay(built.configJson()), 0);
    RecordedService service;
    service.start(built);
    ASSERT_TRUE(service->isRunning());
    EXPECT_TRUE(okBody(CoreTest::getThroughSocks(service->socksPort(), target.port(), "/bytes/10"))
                    .isEmpty());
    EXPECT_EQ(target.hits(), 0);
    service.stop();
}

// ---- configurations the core refuses

struct RefusedCase {
    const char* name;
    std::string link;
    const char* reason;
};

// What the engine cannot run is refused by name; what it cannot read fails
// with the engine's own reason.
const std::vector<RefusedCase> kRefusedCases = {
    {"vless_http2_transport",
     "vless://" + std::string(kUuid) + "@127.0.0.1:9443?type=h2&path=%2Fh2&host=" + kServerName +
         "&security=tls&sni=" + kServerName + "&encryption=none#H2",
     "HTTP/2 transport"},
    {"vmess_quic_transport", vmessLink(9443, "QUIC", {{"net", "quic"}}), "QUIC transport"},
    {"hysteria_faketcp",
     "hysteria://127.0.0.1:9443?auth=pw&peer=" + std::string(kServerName) +
         "&upmbps=10&downmbps=50&protocol=faketcp#Hysteria",
     "Hysteria over \"faketcp\""},
    {"trojan_legacy_xtls",
     "trojan://pw@127.0.0.1:9443?security=xtls&flow=xtls-rprx-direct&sni=" +
         std::string(kServerName),
     "legacy XTLS"},
    {"vless_reality_malformed_public_key",
     "vless://" + std::string(kUuid) +
         "@127.0.0.1:9443?type=tcp&security=reality&pbk=Zf1Xq8&sid=6ba85179&fp=firefox&sni=" +
         kServerName + "#Reality",
     "invalid \"password\": Zf1Xq8"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedByCore : public CoreReady, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedByCore, ReportsStartCoreFailedAndDisconnected) {
    CoreTest::HttpTarget target;
    const XrayBuiltConfig built = buildOne(target, GetParam().link);
    RecordedService service;
    service.start(built);

    EXPECT_FALSE(service->isRunning());
    ASSERT_EQ(service.events.size(), 1u);
    EXPECT_EQ(service.events[0].state, ConnectionState::disconnected);
    ASSERT_FALSE(service.logs.empty());
    EXPECT_THAT(service.logs.back(), testing::StartsWith("StartCore failed: "));
    EXPECT_THAT(service.logs.back(), HasSubstr(GetParam().reason));
    EXPECT_FALSE(CoreTest::isListening(service->socksPort()));
    EXPECT_FALSE(CoreTest::isListening(service->httpPort()));
}

INSTANTIATE_TEST_SUITE_P(Links, RefusedByCore, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return info.param.name;
                         });

}  // namespace
