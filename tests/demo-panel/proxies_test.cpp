// The demo servers: a real v2ray behind the listed links, gone with the
// panel however the panel ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdlib>

#include "links/v2ray_links.h"
#include "panel_client.h"

using namespace paneltest;
using ::testing::HasSubstr;

namespace {

// A listed server, reduced to what the tests need. The remark tells which protocol or state it
// stands for; the link's host is not kept, since the checks dial the loopback address.
struct Endpoint {
    std::string remark;
    quint16 port;
};

// True when a TCP connection to the loopback port completes within two seconds. Nothing is sent,
// so this proves a listener and says nothing about its protocol.
bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

// Polls until one whole pass finds no open port. The deadline is checked between passes, so a pass
// begun in time may end after it.
bool closedWithin(const std::vector<Endpoint>& endpoints, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        bool anyOpen = false;
        // Once a port has answered, the rest of the pass skips its connects, because one open port
        // already settles the result.
        for (const auto& e : endpoints) anyOpen = anyOpen || accepts(e.port);
        if (!anyOpen) return true;
        QThread::msleep(100);
    }
    return false;
}

// GET `path` from the panel through a SOCKS5 server without authentication;
// the whole answer, or empty when a step failed.
QByteArray getThroughSocks(quint16 socksPort, quint16 targetPort, const QByteArray& path) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), socksPort);
    if (!s.waitForConnected(3000)) return {};
    // Sends one handshake message and reads until answerSize bytes are in. After three seconds of
    // silence or a closed connection it returns what has come so far.
    const auto exchange = [&s](const QByteArray& out, qsizetype answerSize) {
        s.write(out);
        QByteArray in;
        while (in.size() < answerSize && s.waitForReadyRead(3000)) in += s.readAll();
        return in;
    };
    // The greeting is version 5, one method offered, and method 0 for no authentication. The
    // server has to pick that method.
    if (exchange(QByteArray::fromHex("050100"), 2) != QByteArray::fromHex("0500")) return {};
    QByteArray connect = QByteArray::fromHex("050100017f000001");
    // The port goes high byte first: 8080 is 0x1F90 and is sent as 1F 90.
    connect.append(char(targetPort >> 8)).append(char(targetPort & 0xff));
    // A reply with an IPv4 address takes 10 bytes: four of head, four of address, two of port.
    // They are read here so that they don't end up in front of the HTTP answer.
    if (!exchange(connect, 10).startsWith(QByteArray::fromHex("0500"))) return {};
    // Connection: close makes the server end the stream, which ends the read loop below without a
    // three-second wait.
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (s.waitForReadyRead(3000)) answer += s.readAll();
    return answer;
}

// Starts a fresh panel for each test, fetches its subscription, and sorts the listed links into
// live and dead by the word "offline" in the remark.
class DemoPanelProxies : public ::testing::Test {
protected:
    void SetUp() override {
        const QString stateFile = dir.filePath(QStringLiteral("state.json"));
        // The state has to be on disk before the panel is started with its path. The token is the
        // one the request below sends.
        writeFile(stateFile,
                  Json{{"users", Json::array({Json{{"id", 1},
                                                   {"email", "proxy@orvelvpn.local"},
                                                   {"password", "password8"}}})},
                       {"subscriptions", Json::array({Json{{"id", 1},
                                                           {"user_id", 1},
                                                           {"plan_id", 1},
                                                           {"token", "sub-plain"},
                                                           {"encoding", Json::array()}}})}}
                      .dump());
        QStringList args;
        if (const char* v2ray = std::getenv("ORVEL_V2RAY"); v2ray && *v2ray)
            args << QStringLiteral("--v2ray") << QString::fromLocal8Bit(v2ray);
        panel = std::make_unique<DemoPanelProcess>(DemoPanelProcess::programFromEnvironment(), args,
                                                   stateFile);
        Client client(panel->port());
        const Answer list = client.get("/api/v1/client/subscribe?token=sub-plain");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // unread list.
        ASSERT_EQ(list.status, 200) << list.text;
        std::size_t start = 0;
        // Splits at newlines. For "a\nb", size 3, the pieces end at 1 and 3; start then becomes 4
        // and the loop stops.
        while (start <= list.text.size()) {
            const auto end = std::min(list.text.find('\n', start), list.text.size());
            const auto link = V2rayLinks::parseFromURL(list.text.substr(start, end - start));
            (link->remark().find("offline") == std::string::npos ? live : dead)
                .push_back(Endpoint{link->remark(), static_cast<quint16>(link->port())});
            start = end + 1;
        }
    }

    // Declared before panel, so the directory is removed only after the panel object has been
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<DemoPanelProcess> panel;
    std::vector<Endpoint> live;
    std::vector<Endpoint> dead;
};

}  // namespace

TEST_F(DemoPanelProxies, LiveServersListenAndCarryTrafficTheOfflineOneDoesNot) {
    ASSERT_EQ(live.size(), 6u);
    // Fatal because dead[0] is read below.
    ASSERT_EQ(dead.size(), 1u);
    for (const auto& e : live) EXPECT_TRUE(accepts(e.port)) << e.remark;
    EXPECT_FALSE(accepts(dead[0].port));

    // The HTTP and SOCKS inbounds relay to the panel itself through v2ray's
    // freedom outbound.
    const auto find = [this](const char* word) {
        const auto it = std::find_if(live.begin(), live.end(), [word](const Endpoint& e) {
            return e.remark.find(word) != std::string::npos;
        });
        // Without a match the port is 0, so the request fails and reports it instead of reading
        // past the end of the list.
        return it == live.end() ? quint16(0) : it->port;
    };
    httplib::Client viaHttp("127.0.0.1", panel->port());
    viaHttp.set_proxy("127.0.0.1", find("HTTP"));
    const auto ip = viaHttp.Get("/api/v3/ip");
    ASSERT_TRUE(ip) << httplib::to_string(ip.error());
    EXPECT_EQ(ip->status, 200);
    EXPECT_THAT(ip->body, HasSubstr("\"city\":\"Localhost\""));

    const QByteArray answer = getThroughSocks(find("SOCKS"), panel->port(), "/api/v3/ip");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"country\":\"Loopback\"")) << answer.toStdString();
    EXPECT_TRUE(
        panel->waitForLog(QRegularExpression(QStringLiteral("^v2ray: .*started"))).hasMatch())
        << panel->log().toStdString();
}

TEST_F(DemoPanelProxies, SigtermStopsV2rayAndExitsZero) {
    // closedWithin() is true at once for an empty list, so the test would pass without having
    // checked a port.
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(panel->stop(), 0) << panel->log().toStdString();
    EXPECT_TRUE(closedWithin(live, 3000));
}

TEST_F(DemoPanelProxies, V2rayDiesWithAKilledPanel) {
    ASSERT_FALSE(live.empty());
    // SIGKILL can't be caught, so the panel gets no chance to stop v2ray itself. The ports must
    // close all the same.
    ASSERT_EQ(::kill(static_cast<pid_t>(panel->processId()), SIGKILL), 0);
    EXPECT_TRUE(closedWithin(live, 5000));
}
