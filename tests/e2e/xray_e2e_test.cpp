// The link kinds the engine brought, end to end against the engine's own
// server (the Xray command built from the module the core runs): the same
// proxy-mode body as the other server programs, one row per link kind. And a
// balanced group of such servers with one member down and one slow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "i18n/l10n.h"
#include "service_harness.h"

using namespace E2e;

namespace {

Json inbound(const char* protocol, Json settings, Json stream) {
    return Json{{"protocol", protocol},
                {"settings", std::move(settings)},
                {"streamSettings", std::move(stream)}};
}

// stream over TLS with the test certificate.
Json withTls(const Json& stream) {
    Json tls = v2rayTlsStream();
    tls.update(stream);
    return tls;
}

Json vlessClients(const char* flow = "") {
    return {{"clients", Json::array({{{"id", kUuid}, {"flow", flow}}})}, {"decryption", "none"}};
}

std::string percentEncoded(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// Keys made once per run by the Xray command, as a server operator makes
// them.
const KeyPair& realityKeys() {
    static const KeyPair keys = xrayKeyPair("x25519");
    return keys;
}
const KeyPair& wireGuardServerKeys() {
    static const KeyPair keys = xrayKeyPair("wg");
    return keys;
}
const KeyPair& wireGuardClientKeys() {
    static const KeyPair keys = xrayKeyPair("wg");
    return keys;
}

constexpr const char* kShortId = "6ba85179e30d4fc2";
constexpr const char* kHysteriaAuth = "hy2-e2e-auth";
constexpr const char* kSalamanderPassword = "salt and pepper";
// The server's address inside the WireGuard tunnel.
constexpr const char* kWireGuardServerAddress = "10.0.0.1";

// A 2022-blake3-aes-128-gcm key whose Base64 form carries "+", "/" and "=",
// the characters a link must escape.
std::string ss2022Key() {
    return QByteArray::fromHex("fbffbf00112233445566778899fbffbf").toBase64().toStdString();
}

Json hysteriaStream(const Json& finalmask = nullptr) {
    Json stream = withTls({{"network", "hysteria"}, {"hysteriaSettings", {{"version", 2}}}});
    stream["tlsSettings"]["alpn"] = Json::array({"h3"});
    if (!finalmask.is_null()) stream["finalmask"] = finalmask;
    return stream;
}

std::unique_ptr<Peer> startHysteria(const Json& finalmask = nullptr) {
    return startXray(
        inbound("hysteria", {{"version", 2}, {"clients", Json::array({{{"auth", kHysteriaAuth}}})}},
                hysteriaStream(finalmask)));
}

const std::vector<PeerCase> kXrayCases = {
    // A REALITY server measures its target as it starts, through TLS
    // handshakes that verify the target's certificate, and holds its first
    // client until the measurement is over, looking every five seconds. With
    // the test CA trusted, the measurement waits five seconds for records
    // after a handshake, and the first client waits five or ten seconds:
    // a race with the client's ten. The server runs without the test CA, so
    // the measurement ends at the certificate within milliseconds, and the
    // first client waits five seconds at most.
    {"vless_reality_vision",
     [](quint16 target) {
         auto site = startTls13Site(target);
         QProcessEnvironment withoutTestCa = QProcessEnvironment::systemEnvironment();
         withoutTestCa.remove(QStringLiteral("SSL_CERT_FILE"));
         auto peer = startXray(inbound("vless", vlessClients("xtls-rprx-vision"),
                                       {{"network", "tcp"},
                                        {"security", "reality"},
                                        {"realitySettings",
                                         {{"target", "127.0.0.1:" + std::to_string(site->port())},
                                          {"serverNames", Json::array({kServerName})},
                                          {"privateKey", realityKeys().privateKey},
                                          {"shortIds", Json::array({kShortId})}}}}),
                               Json::object(), withoutTestCa);
         peer->behind.push_back(std::move(site));
         return peer;
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=tcp&security=reality&flow=xtls-rprx-vision&encryption=none&pbk=" +
                realityKeys().publicKey + "&sid=" + kShortId + "&sni=" + kServerName +
                "&fp=chrome&spx=%2F#REALITY%20Vision";
     }},
    {"vless_xhttp_tls",
     [](quint16) {
         return startXray(
             inbound("vless", vlessClients(),
                     withTls({{"network", "xhttp"}, {"xhttpSettings", {{"path", "/e2e-xhttp"}}}})));
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=xhttp&path=%2Fe2e-xhttp&mode=auto&security=tls&sni=" + kServerName +
                "&encryption=none#XHTTP";
     }},
    {"vmess_grpc_tls",
     [](quint16) {
         return startXray(inbound(
             "vmess", {{"clients", Json::array({{{"id", kUuid}}})}},
             withTls({{"network", "grpc"}, {"grpcSettings", {{"serviceName", "e2e.grpc"}}}})));
     },
     [](quint16 port) {
         return vmessLink(port, "VMess gRPC",
                          {{"net", "grpc"},
                           {"type", "gun"},
                           {"path", "e2e.grpc"},
                           {"tls", "tls"},
                           {"sni", kServerName}});
     }},
    {"trojan_ws_tls",
     [](quint16) {
         return startXray(
             inbound("trojan", {{"clients", Json::array({{{"password", kTrojanPassword}}})}},
                     withTls({{"network", "ws"}, {"wsSettings", {{"path", "/e2e-ws"}}}})));
     },
     [](quint16 port) {
         return "trojan://" + std::string(kTrojanPassword) + at(port) +
                "?security=tls&sni=" + kServerName + "&type=ws&path=%2Fe2e-ws&host=" + kServerName +
                "#Trojan%20WS";
     }},
    {"vless_httpupgrade",
     [](quint16) {
         return startXray(inbound(
             "vless", vlessClients(),
             {{"network", "httpupgrade"}, {"httpupgradeSettings", {{"path", "/e2e-upgrade"}}}}));
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=httpupgrade&path=%2Fe2e-upgrade&host=" + kServerName +
                "&security=none&encryption=none#HTTPUpgrade";
     }},
    {"shadowsocks_2022_aes_128",
     [](quint16) {
         return startXray(inbound("shadowsocks",
                                  {{"method", "2022-blake3-aes-128-gcm"},
                                   {"password", ss2022Key()},
                                   {"network", "tcp,udp"}},
                                  {{"network", "tcp"}}));
     },
     // SIP002: a 2022 method and its key in plain text, percent-encoded.
     [](quint16 port) {
         return "ss://2022-blake3-aes-128-gcm:" + percentEncoded(ss2022Key()) + at(port) +
                "#SS2022";
     }},
    {"hysteria2_tls", [](quint16) { return startHysteria(); },
     [](quint16 port) {
         return "hysteria2://" + std::string(kHysteriaAuth) + at(port) + "?sni=" + kServerName +
                "#Hysteria2";
     }},
    {"hysteria2_salamander",
     [](quint16) {
         return startHysteria(
             {{"udp", Json::array({{{"type", "salamander"},
                                    {"settings", {{"password", kSalamanderPassword}}}}})}});
     },
     [](quint16 port) {
         return "hysteria2://" + std::string(kHysteriaAuth) + at(port) + "?sni=" + kServerName +
                "&obfs=salamander&obfs-password=" + percentEncoded(kSalamanderPassword) +
                "#Hysteria2%20obfs";
     }},
    // The engine's WireGuard server drops what arrives through the tunnel for
    // 127.0.0.0/8 (gVisor counts it a martian packet), as a kernel would, so
    // the client asks for the target at the server's own tunnel address and
    // the server's freedom outbound takes it to loopback.
    {"wireguard",
     [](quint16) {
         return startXray(
             Json{{"protocol", "wireguard"},
                  {"settings",
                   {{"secretKey", wireGuardServerKeys().privateKey},
                    {"address", Json::array({kWireGuardServerAddress})},
                    {"peers", Json::array({{{"publicKey", wireGuardClientKeys().publicKey},
                                            {"allowedIPs", Json::array({"10.0.0.2/32"})}}})}}}},
             {{"redirect", "127.0.0.1:0"}});
     },
     [](quint16 port) {
         return "wireguard://" + percentEncoded(wireGuardClientKeys().privateKey) + at(port) +
                "?publickey=" + percentEncoded(wireGuardServerKeys().publicKey) +
                "&address=10.0.0.2%2F32&mtu=1420#WireGuard";
     },
     kWireGuardServerAddress},
    // Servers the engine used to refuse with its own message. mKCP with a
    // header and a seed, on a server written as the engine's documentation
    // writes it now (finalmask UDP masks, the header outermost).
    {"vless_mkcp_wechat_seed",
     [](quint16) {
         return startXray(
             inbound("vless", vlessClients(),
                     {{"network", "kcp"},
                      {"finalmask",
                       {{"udp", Json::array({{{"type", "header-wechat"}},
                                             {{"type", "mkcp-aes128gcm"},
                                              {"settings", {{"password", "e2e-seed"}}}}})}}}}));
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=kcp&headerType=wechat-video&seed=e2e-seed&encryption=none#mKCP";
     }},
    // "encryption=" written with no value.
    {"vless_empty_encryption",
     [](quint16) {
         return startXray(inbound("vless", vlessClients(), {{"network", "tcp"}}));
     },
     [](quint16 port) {
         return "vless://" + std::string(kUuid) + at(port) +
                "?type=tcp&security=none&encryption=#VLESS%20empty%20encryption";
     }},
    // Rates without a unit (Mbps), and one under what Brutal takes.
    {"hysteria2_bare_rates", [](quint16) { return startHysteria(); },
     [](quint16 port) {
         return "hysteria2://" + std::string(kHysteriaAuth) + at(port) + "?sni=" + kServerName +
                "&up=20&down=0.1#Hysteria2%20rates";
     }},
    // The usual dual-stack address list.
    {"wireguard_dual_stack",
     [](quint16) {
         return startXray(
             Json{{"protocol", "wireguard"},
                  {"settings",
                   {{"secretKey", wireGuardServerKeys().privateKey},
                    {"address", Json::array({kWireGuardServerAddress, "fd00::1"})},
                    {"peers", Json::array({{{"publicKey", wireGuardClientKeys().publicKey},
                                            {"allowedIPs",
                                             Json::array({"10.0.0.2/32", "fd00::2/128"})}}})}}}},
             {{"redirect", "127.0.0.1:0"}});
     },
     [](quint16 port) {
         return "wireguard://" + percentEncoded(wireGuardClientKeys().privateKey) + at(port) +
                "?publickey=" + percentEncoded(wireGuardServerKeys().publicKey) +
                "&address=10.0.0.2%2F32%2Cfd00%3A%3A2%2F128&mtu=1420#WireGuard%20dual%20stack";
     },
     kWireGuardServerAddress},
    // A JSON server text in the engine's current form: the server written
    // directly in the outbound's settings.
    {"json_vless_direct_settings",
     [](quint16) {
         return startXray(inbound("vless", vlessClients(), {{"network", "tcp"}}));
     },
     [](quint16 port) {
         return Json{{"stats", Json::object()},
                     {"policy",
                      {{"system", {{"statsInboundUplink", true}, {"statsInboundDownlink", true}}}}},
                     {"inbounds", Json::array({{{"tag", "in_proxy"},
                                                {"port", 10809},
                                                {"listen", "127.0.0.1"},
                                                {"protocol", "socks"},
                                                {"settings", {{"auth", "noauth"}, {"udp", true}}}},
                                               {{"tag", "in_http"},
                                                {"port", 10808},
                                                {"listen", "127.0.0.1"},
                                                {"protocol", "http"},
                                                {"settings", Json::object()}}})},
                     {"outbounds", Json::array({{{"tag", "proxy"},
                                                 {"protocol", "vless"},
                                                 {"settings",
                                                  {{"address", "127.0.0.1"},
                                                   {"port", port},
                                                   {"id", kUuid},
                                                   {"encryption", "none"}}},
                                                 {"streamSettings", {{"network", "tcp"}}}}})}}
             .dump();
     }},
};

INSTANTIATE_TEST_SUITE_P(Xray, ProxyMode, testing::ValuesIn(kXrayCases), peerCaseName);

// ---- a balanced group: one member down, one slow

// A TCP relay on loopback that holds every chunk, in either direction, for a
// fixed delay before passing it on, and counts the connections it accepted.
// It runs on its own thread, like the HTTP target.
class DelayingRelay {
public:
    DelayingRelay(quint16 upstreamPort, std::chrono::milliseconds delay) {
        auto* context = new QObject;
        context->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context, &QObject::deleteLater);
        thread_.start();
        QMetaObject::invokeMethod(
            context,
            [this, context, upstreamPort, delay] {
                auto* server = new QTcpServer(context);
                if (!server->listen(QHostAddress::LocalHost, 0)) return;
                port_ = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, server,
                                 [this, server, upstreamPort, delay] {
                                     while (QTcpSocket* client = server->nextPendingConnection()) {
                                         ++connections_;
                                         relay(server, client, upstreamPort, delay);
                                     }
                                 });
            },
            Qt::BlockingQueuedConnection);
        if (port_ == 0) throw std::runtime_error("the relay could not listen");
    }
    ~DelayingRelay() {
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    static void relay(QObject* parent, QTcpSocket* client, quint16 upstreamPort,
                      std::chrono::milliseconds delay) {
        auto* pipe = new QObject(parent);
        client->setParent(pipe);
        auto* upstream = new QTcpSocket(pipe);
        // Timers of equal interval fire in the order they were started, so
        // the chunks and the final close keep their order.
        const auto forward = [pipe, delay](QTcpSocket* from, QTcpSocket* to) {
            const auto pass = [pipe, delay, from, to] {
                const QByteArray chunk = from->readAll();
                if (!chunk.isEmpty())
                    QTimer::singleShot(delay, pipe, [to, chunk] { to->write(chunk); });
            };
            QObject::connect(from, &QTcpSocket::readyRead, pipe, pass);
            QObject::connect(from, &QTcpSocket::disconnected, pipe, [pipe, delay, to, pass] {
                pass();
                QTimer::singleShot(delay, pipe, [pipe, to] {
                    QObject::connect(to, &QTcpSocket::disconnected, pipe, &QObject::deleteLater);
                    to->disconnectFromHost();
                    if (to->state() == QAbstractSocket::UnconnectedState) pipe->deleteLater();
                });
            });
        };
        forward(client, upstream);
        forward(upstream, client);
        // An upstream that cannot be reached takes the client down with it.
        QObject::connect(upstream, &QTcpSocket::errorOccurred, pipe,
                         [pipe, upstream](QAbstractSocket::SocketError error) {
                             if (error != QAbstractSocket::RemoteHostClosedError &&
                                 upstream->state() == QAbstractSocket::UnconnectedState)
                                 pipe->deleteLater();
                         });
        upstream->connectToHost(QHostAddress::LocalHost, upstreamPort);
    }

    QThread thread_;
    quint16 port_ = 0;
    std::atomic<int> connections_{0};
};

TEST_F(CoreReady, BalancedGroupHealsAroundADeadMemberAndAvoidsASlowOne) {
    CoreTest::HttpTarget target;
    const Json vlessTcp = inbound("vless", vlessClients(), {{"network", "tcp"}});
    std::vector<std::unique_ptr<Peer>> servers;
    std::vector<std::unique_ptr<DelayingRelay>> relays;
    using namespace std::chrono_literals;
    // Each live member reaches its server through a relay of its own, which
    // tells how many connections the member carried.
    for (const auto delay : {150ms, 0ms, 0ms}) {
        servers.push_back(startXray(vlessTcp));
        relays.push_back(std::make_unique<DelayingRelay>(servers.back()->port(), delay));
    }
    DelayingRelay& slow = *relays[0];
    const auto vlessLink = [](quint16 port, const std::string& name) {
        return "vless://" + std::string(kUuid) + at(port) +
               "?type=tcp&security=none&encryption=none#" + name;
    };
    // The dead member comes first: it is the group's fallback until the first
    // health probes are in.
    const XrayBuiltConfig built = XrayConfigBuilder::buildWith(
        loopbackInputs(target), LoadBalancingStrategy::leastPing, true, false,
        {"down", "slow", "one", "two"},
        {vlessLink(CoreTest::freePort(), "down"), vlessLink(slow.port(), "slow"),
         vlessLink(relays[1]->port(), "one"), vlessLink(relays[2]->port(), "two")});
    ASSERT_TRUE(built.isBalanced);
    ASSERT_EQ(built.skippedCount, 0);

    RecordedService service;
    QElapsedTimer sinceStart;
    sinceStart.start();
    service.start(built);
    ASSERT_TRUE(service->isRunning()) << testing::PrintToString(service.logs);

    // The first probe round: each live member fetches the probe address from
    // the target once, through its relay, as soon as the core is up. The
    // group is healed once the result of a live member is in, which the
    // first request to get through shows.
    ASSERT_TRUE(spinUntil([&] { return target.hits() >= 3; }, 10000))
        << "probe requests seen: " << target.hits();
    int attempts = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            ++attempts;
            return !okBody(CoreTest::getThroughSocks(service->socksPort(), target.port(),
                                                     "/bytes/100"))
                        .isEmpty();
        },
        10000));
    const qint64 healedAfterMs = sinceStart.elapsed();
    RecordProperty("healed_after_ms", int(healedAfterMs));
    RecordProperty("attempts_until_healed", attempts);
    EXPECT_EQ(target.hits(), 3 + 1);

    std::vector<int> before;
    for (const auto& relay : relays) before.push_back(relay->connections());
    constexpr int kConnections = 100;
    int delivered = 0;
    for (int i = 0; i < kConnections; ++i) {
        delivered += okBody(CoreTest::getThroughSocks(service->socksPort(), target.port(),
                                                      "/bytes/1000")) == QByteArray(1000, 'x');
    }
    EXPECT_EQ(delivered, kConnections);
    EXPECT_EQ(target.hits(), 3 + 1 + kConnections);

    std::vector<int> carried;
    for (size_t i = 0; i < relays.size(); ++i)
        carried.push_back(relays[i]->connections() - before[i]);
    EXPECT_EQ(carried[0], 0) << "the slow member carried traffic";
    EXPECT_EQ(carried[1] + carried[2], kConnections);
    // The slow member was alive: its probe went through.
    EXPECT_EQ(slow.connections(), 1);
    service.stop();
}

// ---- a corpus of share links and JSON server texts

// Each entry through the readers, the builder and the service into the real
// engine, as the user connects to it (a closed port: proxy mode starts
// without reaching the server). Each one starts, or is refused in a sentence
// that names what it needs; none fails with the engine's own message.
struct CorpusEntry {
    const char* name;
    std::string link;
    const char* refusal;  // empty: it starts; else a part of the sentence
};

std::vector<CorpusEntry> linkCorpus() {
    const std::string server = "@127.0.0.1:9";
    const std::string uuid = kUuid;
    const std::string pin = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const auto json = [](Json outbound) {
        outbound["tag"] = "proxy";
        return Json{{"outbounds", Json::array({std::move(outbound)})}}.dump();
    };
    return {
        {"vmess_tcp", vmessLink(9, "a"), ""},
        {"vmess_ws_tls", vmessLink(9, "b", {{"net", "ws"}, {"path", "/w"}, {"tls", "tls"}}), ""},
        {"vmess_tcp_http_header",
         vmessLink(9, "c", {{"net", "tcp"}, {"type", "http"}, {"host", "a.test"}}), ""},
        {"vmess_kcp_wechat_seed",
         vmessLink(9, "d", {{"net", "kcp"}, {"type", "wechat-video"}, {"path", "s"}}), ""},
        {"vmess_kcp_srtp", vmessLink(9, "e", {{"net", "kcp"}, {"type", "srtp"}}), ""},
        {"vmess_kcp_plain", vmessLink(9, "f", {{"net", "kcp"}}), ""},
        {"vmess_h2", vmessLink(9, "g", {{"net", "h2"}, {"tls", "tls"}}), "HTTP/2"},
        {"vmess_quic", vmessLink(9, "h", {{"net", "quic"}}), "QUIC"},
        {"vless_reality_vision",
         "vless://" + uuid + server +
             "?type=tcp&security=reality&flow=xtls-rprx-vision&pbk="
             "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179&sni=a.test&fp=chrome",
         ""},
        {"vless_empty_encryption", "vless://" + uuid + server + "?type=tcp&encryption=", ""},
        {"vless_xhttp", "vless://" + uuid + server + "?type=xhttp&path=%2Fx&mode=auto", ""},
        {"vless_grpc", "vless://" + uuid + server + "?type=grpc&serviceName=g&security=tls", ""},
        {"vless_kcp_dtls_seed",
         "vless://" + uuid + server + "?type=kcp&headerType=dtls&seed=s33d&encryption=none", ""},
        {"vless_kcp_dns", "vless://" + uuid + server + "?type=kcp&headerType=dns", ""},
        // Only the Hysteria readers pass "insecure" on; the others verify.
        {"vless_insecure_ignored", "vless://" + uuid + server + "?type=ws&security=tls&insecure=1",
         ""},
        {"vless_insecure_pinned",
         "vless://" + uuid + server + "?type=ws&security=tls&insecure=1&pcs=" + pin, ""},
        {"trojan_tls", "trojan://pw" + server + "?security=tls&sni=a.test", ""},
        {"trojan_ws", "trojan://pw" + server + "?security=tls&type=ws&path=%2Fw", ""},
        {"trojan_flow", "trojan://pw" + server + "?security=tls&flow=xtls-rprx-direct",
         "Trojan with the flow xtls-rprx-direct"},
        {"ss_sip002", "ss://" + QByteArray("aes-128-gcm:pw").toBase64().toStdString() + server, ""},
        {"ss_2022", "ss://2022-blake3-aes-128-gcm:" + percentEncoded(ss2022Key()) + server, ""},
        {"socks", "socks://u:p" + server, ""},
        {"http", "http://u:p" + server, ""},
        {"wireguard_dual_stack",
         "wireguard://" + percentEncoded(wireGuardClientKeys().privateKey) + server +
             "?publickey=" + percentEncoded(wireGuardServerKeys().publicKey) +
             "&address=10.0.0.2%2F32%2Cfd00%3A%3A2%2F128",
         ""},
        {"hysteria2", "hysteria2://pw" + server + "?sni=a.test", ""},
        {"hysteria2_bare_rates", "hysteria2://pw" + server + "?up=20&down=100", ""},
        {"hysteria2_tiny_rate", "hysteria2://pw" + server + "?up=0.1&down=10%20kbps", ""},
        {"hysteria2_salamander", "hysteria2://pw" + server + "?obfs=salamander&obfs-password=s",
         ""},
        {"hysteria2_pinned", "hysteria2://pw" + server + "?insecure=1&pcs=" + pin, ""},
        {"hysteria2_insecure", "hysteria2://pw" + server + "?insecure=1",
         "TLS without certificate checks"},
        {"hysteria_v1", "hysteria://127.0.0.1:9?auth=a&upmbps=10&downmbps=50", ""},
        {"hysteria_v1_xplus_port_range",
         "hysteria://a" + server + "?mport=20000-20010&obfs=xplus&obfsParam=o&protocol=udp", ""},
        {"hysteria_v1_insecure", "hysteria://a" + server + "?insecure=1",
         "TLS without certificate checks"},
        {"hysteria_v1_faketcp", "hysteria://a" + server + "?protocol=faketcp", "faketcp"},
        {"tuic", "tuic://" + uuid + ":p" + server + "?congestion_control=bbr&udp_relay_mode=quic",
         ""},
        {"tuic_pinned", "tuic://" + uuid + ":p" + server + "?allow_insecure=1&pcs=" + pin, ""},
        {"tuic_insecure", "tuic://" + uuid + ":p" + server + "?allow_insecure=1",
         "TLS without certificate checks"},
        {"json_vless_direct",
         json({{"protocol", "vless"},
               {"settings",
                {{"address", "127.0.0.1"}, {"port", 9}, {"id", uuid}, {"encryption", ""}}}}),
         ""},
        {"json_trojan_direct",
         json({{"protocol", "trojan"},
               {"settings", {{"address", "127.0.0.1"}, {"port", 9}, {"password", "pw"}}}}),
         ""},
        {"json_ss_direct",
         json({{"protocol", "shadowsocks"},
               {"settings",
                {{"address", "127.0.0.1"},
                 {"port", 9},
                 {"method", "chacha20-ietf-poly1305"},
                 {"password", "pw"}}}}),
         ""},
        {"json_trojan_insecure",
         json({{"protocol", "trojan"},
               {"settings", {{"address", "127.0.0.1"}, {"port", 9}, {"password", "pw"}}},
               {"streamSettings",
                {{"security", "tls"}, {"tlsSettings", {{"allowInsecure", true}}}}}}),
         "TLS without certificate checks"},
        {"json_trojan_insecure_pinned",
         json({{"protocol", "trojan"},
               {"settings", {{"address", "127.0.0.1"}, {"port", 9}, {"password", "pw"}}},
               {"streamSettings",
                {{"security", "tls"},
                 {"tlsSettings", {{"allowInsecure", true}, {"pinnedPeerCertSha256", pin}}}}}}),
         ""},
        {"json_vmess_vnext",
         json({{"protocol", "vmess"},
               {"settings",
                {{"vnext", Json::array({{{"address", "127.0.0.1"},
                                         {"port", 9},
                                         {"users", Json::array({{{"id", uuid}}})}}})}}}}),
         ""},
    };
}

TEST_F(CoreReady, LinkCorpusStartsOrIsRefusedInWordsAPersonReads) {
    S::load(Locale("en", "US"));
    CoreTest::HttpTarget target;
    int started = 0;
    int refused = 0;
    const auto corpus = linkCorpus();
    for (const auto& entry : corpus) {
        SCOPED_TRACE(entry.name);
        XrayBuiltConfig built;
        try {
            built = buildOne(target, entry.link);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the builder refused it: " << e.what();
            continue;
        }
        RecordedService service;
        service.start(built);
        if (service->isRunning()) {
            EXPECT_STREQ(entry.refusal, "") << "started although it should be refused";
            started += *entry.refusal == 0;
            service.stop();
            continue;
        }
        const std::string last = service.logs.empty() ? "" : service.logs.back();
        EXPECT_THAT(last, testing::StartsWith("StartCore failed: This server needs "));
        EXPECT_THAT(last, testing::HasSubstr("Your provider can offer you another server."));
        if (*entry.refusal == 0) {
            ADD_FAILURE() << "refused: " << last;
        } else {
            EXPECT_THAT(last, testing::HasSubstr(entry.refusal));
            refused += last.find(entry.refusal) != std::string::npos;
        }
    }
    RecordProperty("started", started);
    RecordProperty("refused_by_name", refused);
    std::cout << "link corpus: " << corpus.size() << " entries, " << started << " started, "
              << refused << " refused by name" << std::endl;
}

}  // namespace
