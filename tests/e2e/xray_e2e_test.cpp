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
#include <stdexcept>
#include <vector>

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

}  // namespace
