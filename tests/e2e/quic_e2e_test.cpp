// Hysteria (version 1) and TUIC through orvelvpn-cli against servers this
// project did not write: tools/quic-peer (sing-quic) on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>

#include "core_fixture.h"
#include "peers.h"
#include "store/deployment.h"

#ifndef ORVEL_PEER_QUIC
#define ORVEL_PEER_QUIC "quic-peer"
#endif

using namespace E2e;
using ::testing::HasSubstr;

namespace {

// The test server: it prints "ready <certificate SHA-256> <address>".
class QuicPeer {
public:
    explicit QuicPeer(const QStringList& args) {
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(tool("ORVEL_QUIC_PEER", ORVEL_PEER_QUIC), args);
        const QDeadlineTimer deadline(15000);
        while (!process_.canReadLine() && !deadline.hasExpired() &&
               process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(200);
        const QStringList fields =
            QString::fromUtf8(process_.readLine()).trimmed().split(QLatin1Char(' '));
        if (fields.size() == 3 && fields[0] == QLatin1String("ready")) {
            pin = fields[1].toStdString();
            port = fields[2].section(QLatin1Char(':'), -1).toUShort();
        }
    }
    ~QuicPeer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    std::string pin;
    quint16 port = 0;

private:
    QProcess process_;
};

struct StoreDir {
    QTemporaryDir dir;
};
class CliRun : private StoreDir, public CliProcess {
public:
    explicit CliRun(const QStringList& args)
        : CliProcess(dir.filePath(QStringLiteral("store.json")), args) {}
};

std::string hysteriaLink(const QuicPeer& peer, const std::string& extra) {
    return "hysteria://127.0.0.1:" + std::to_string(peer.port) +
           "?auth=secret&peer=peer.test&upmbps=100&downmbps=100&pcs=" + peer.pin + extra + "#hy1";
}

// Connects with the CLI in proxy mode; the SOCKS port, or 0.
quint16 connectCli(CliRun& cli) {
    const auto starting = cli.waitForLine(
        QRegularExpression(QStringLiteral("^Starting xray-core on port (\\d+)\\.\\.\\.$")), 30000);
    if (!starting.hasMatch()) return 0;
    if (!cli.waitForLine(QRegularExpression(QStringLiteral("^Pure proxy mode")), 10000).hasMatch())
        return 0;
    return starting.captured(1).toUShort();
}

// A UDP echo on loopback, answering on its own thread.
class UdpEcho {
public:
    UdpEcho() {
        socket_.bind(QHostAddress::LocalHost, 0);
        port = socket_.localPort();
        thread_ = std::thread([this] {
            char buf[65536];
            while (!stop_) {
                if (!socket_.waitForReadyRead(100)) continue;
                QHostAddress from;
                quint16 fromPort = 0;
                const qint64 n = socket_.readDatagram(buf, sizeof buf, &from, &fromPort);
                if (n >= 0) socket_.writeDatagram(buf, n, from, fromPort);
            }
        });
    }
    ~UdpEcho() {
        stop_ = true;
        thread_.join();
    }
    quint16 port = 0;

private:
    QUdpSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One datagram to 127.0.0.1:targetPort through the SOCKS5 inbound's UDP
// association; what came back (empty after a few lost tries).
QByteArray udpThroughSocks(quint16 socksPort, quint16 targetPort, const QByteArray& payload) {
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, socksPort);
    if (!control.waitForConnected(3000)) return {};
    control.write(QByteArray::fromHex("050100"));
    if (!control.waitForReadyRead(3000) || control.read(2) != QByteArray::fromHex("0500"))
        return {};
    control.write(QByteArray::fromHex("05030001000000000000"));
    QByteArray reply;
    while (reply.size() < 10 && control.waitForReadyRead(3000)) reply += control.readAll();
    if (reply.size() < 10 || reply[1] != 0) return {};
    const quint16 relayPort = qFromBigEndian<quint16>(reply.constData() + 8);

    QUdpSocket udp;
    udp.bind(QHostAddress::LocalHost, 0);
    QByteArray packet = QByteArray::fromHex("000000017f000001");
    packet.append(char(targetPort >> 8)).append(char(targetPort & 0xff)).append(payload);
    for (int attempt = 0; attempt < 5; ++attempt) {
        udp.writeDatagram(packet, QHostAddress::LocalHost, relayPort);
        if (!udp.waitForReadyRead(2000)) continue;
        QByteArray answer(65536, Qt::Uninitialized);
        answer.resize(udp.readDatagram(answer.data(), answer.size()));
        if (answer.size() >= 10) return answer.mid(10);
    }
    return {};
}

QByteArray randomBytes(int n) {
    std::mt19937 gen(n);
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b) c = char(gen());
    return b;
}

}  // namespace

std::string tuicLink(const QuicPeer& peer, const std::string& extra) {
    return "tuic://b831381d-6324-4d53-ad4f-8cda48b30811:secret@127.0.0.1:" +
           std::to_string(peer.port) + "?sni=peer.test&alpn=h3&pcs=" + peer.pin + extra + "#tuic";
}

TEST(QuicCli, CarriesTcpAndLargeDatagrams) {
    const struct {
        const char* name;
        QStringList peerArgs;
        std::function<std::string(const QuicPeer&)> link;
    } cases[] = {
        {"hysteria", {}, [](const QuicPeer& p) { return hysteriaLink(p, ""); }},
        {"hysteria xplus",
         {QStringLiteral("-obfs"), QStringLiteral("s3cret")},
         [](const QuicPeer& p) { return hysteriaLink(p, "&obfs=xplus&obfsParam=s3cret"); }},
        {"tuic native",
         {QStringLiteral("-proto"), QStringLiteral("tuic")},
         [](const QuicPeer& p) {
             return tuicLink(p, "&congestion_control=bbr&udp_relay_mode=native");
         }},
        {"tuic quic relay",
         {QStringLiteral("-proto"), QStringLiteral("tuic")},
         [](const QuicPeer& p) {
             return tuicLink(p, "&congestion_control=cubic&udp_relay_mode=quic");
         }},
    };
    CoreTest::HttpTarget target;
    UdpEcho echo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuicPeer peer(c.peerArgs);
        ASSERT_NE(peer.port, 0) << "the test server did not start";
        CliRun cli({QStringLiteral("connect"), QStringLiteral("--socks-port"), QStringLiteral("0"),
                    QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--type"),
                    QStringLiteral("proxy"), QStringLiteral("--no-optimize"),
                    QString::fromStdString(c.link(peer))});
        const quint16 socks = connectCli(cli);
        ASSERT_NE(socks, 0) << cli.output() << cli.errors();

        const QByteArray answer =
            CoreTest::getThroughSocks(socks, target.port(), "/bytes/" + std::to_string(4 << 20));
        EXPECT_EQ(okBody(answer), QByteArray(4 << 20, 'x'));
        for (const int size : {100, 1400, 3000}) {
            const QByteArray payload = randomBytes(size);
            EXPECT_EQ(udpThroughSocks(socks, echo.port, payload), payload) << size << " bytes";
        }
        cli.signal(SIGTERM);
        EXPECT_EQ(cli.finish(15000), 0) << cli.output() << cli.errors();
    }
}

// The latency run: the live server gets a figure; a wrong password and a
// certificate that is not the pinned one are failures, each within the
// probe's deadline.
TEST(QuicCli, DelayTellsALiveHysteriaServerFromAWrongOne) {
    CoreTest::HttpTarget target;
    QuicPeer peer({});
    QuicPeer other({});
    ASSERT_NE(peer.port, 0);
    ASSERT_NE(other.port, 0);
    QTemporaryDir dir;
    Json deployment = Json::parse(Deployment::builtInText());
    deployment["probeUrl"] = target.url("/generate_204");
    const QString deploymentFile = dir.filePath(QStringLiteral("deployment.json"));
    std::ofstream(deploymentFile.toStdString()) << deployment.dump();

    std::string wrongPassword = hysteriaLink(peer, "");
    wrongPassword.replace(wrongPassword.find("auth=secret"), 11, "auth=wrong1");
    std::string wrongPin = hysteriaLink(peer, "");
    wrongPin.replace(wrongPin.find(peer.pin), peer.pin.size(), other.pin);

    QDeadlineTimer took;
    CliRun cli({QStringLiteral("--deployment"), deploymentFile, QStringLiteral("delay"),
                QString::fromStdString(hysteriaLink(peer, "")),
                QString::fromStdString(wrongPassword), QString::fromStdString(wrongPin)});
    EXPECT_EQ(cli.finish(60000), 0) << cli.errors();
    const QStringList lines =
        QString::fromStdString(cli.output()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << cli.output();
    const auto live = QRegularExpression(QStringLiteral("^1\\thy1\\t(\\d+)$")).match(lines[0]);
    ASSERT_TRUE(live.hasMatch()) << cli.output();
    EXPECT_GT(live.captured(1).toLongLong(), 0);
    EXPECT_THAT(lines[1].toStdString(), ::testing::StartsWith("2\thy1\t"));
    EXPECT_THAT(lines[1].toStdString(), ::testing::Not(::testing::MatchesRegex("2\thy1\t[0-9]+")));
    EXPECT_THAT(lines[2].toStdString(), ::testing::StartsWith("3\thy1\t"));
    EXPECT_THAT(lines[2].toStdString(), ::testing::Not(::testing::MatchesRegex("3\thy1\t[0-9]+")));
    EXPECT_EQ(target.hits(), 1);
}

// A balanced group of a Hysteria v1, a TUIC and a VMess server: with the
// VMess server gone (the one leastPing prefers here), then the Hysteria one
// too, the group carries every request through those left once the
// observatory has seen it (it probes every 30 s); in the end the TUIC server
// carries alone. Without the wait for the observatory, requests fail.
TEST(QuicCli, ABalancedGroupOfHysteriaTuicAndVmessOutlivesTwoOfThem) {
    CoreTest::HttpTarget target;
    QTemporaryDir dir;
    Json deployment = Json::parse(Deployment::builtInText());
    deployment["probeUrl"] = target.url("/generate_204");
    const QString deploymentFile = dir.filePath(QStringLiteral("deployment.json"));
    std::ofstream(deploymentFile.toStdString()) << deployment.dump();
    const auto carried = [&](quint16 socks) {
        int n = 0;
        for (int i = 0; i < 12; ++i)
            n += okBody(CoreTest::getThroughSocks(socks, target.port(), "/bytes/1000")) ==
                         QByteArray(1000, 'x')
                     ? 1
                     : 0;
        return n;
    };
    auto hysteria = std::make_unique<QuicPeer>(QStringList{});
    auto tuic =
        std::make_unique<QuicPeer>(QStringList{QStringLiteral("-proto"), QStringLiteral("tuic")});
    auto vmess =
        startV2ray(Json{{"protocol", "vmess"},
                        {"settings", {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}}},
                        {"streamSettings", {{"network", "tcp"}}}});
    ASSERT_NE(hysteria->port, 0);
    ASSERT_NE(tuic->port, 0);
    CliRun cli({QStringLiteral("--deployment"), deploymentFile, QStringLiteral("connect"),
                QStringLiteral("--socks-port"), QStringLiteral("0"), QStringLiteral("--http-port"),
                QStringLiteral("0"), QStringLiteral("--type"), QStringLiteral("proxy"),
                QStringLiteral("--no-optimize"), QStringLiteral("--balanced"),
                QStringLiteral("--strategy"), QStringLiteral("leastPing"),
                QString::fromStdString(hysteriaLink(*hysteria, "")),
                QString::fromStdString(tuicLink(*tuic, "&congestion_control=bbr")),
                QString::fromStdString(vmessLink(vmess->port(), "vmess"))});
    const quint16 socks = connectCli(cli);
    ASSERT_NE(socks, 0) << cli.output() << cli.errors();
    // Positive control: all three live.
    EXPECT_EQ(carried(socks), 12) << cli.errors();

    vmess.reset();
    QThread::msleep(35000);
    EXPECT_EQ(carried(socks), 12) << "after the VMess server died: " << cli.errors();
    hysteria.reset();
    QThread::msleep(35000);
    EXPECT_EQ(carried(socks), 12) << "after the Hysteria server died too: " << cli.errors();
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.finish(15000), 0) << cli.errors();
}
