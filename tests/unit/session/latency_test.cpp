// Latency: a TCP connection's time, and the core's delay through a real v2ray
// server on loopback.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <string>

#include "common/base64.h"
#include "core/libcore_desktop_service.h"
#include "core_fixture.h"
#include "session/latency.h"
#include "session_fixture.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

std::string vmessLink(quint16 port, const std::string& remark) {
    const Json body{{"v", "2"},
                    {"ps", remark},
                    {"add", "127.0.0.1"},
                    {"port", std::to_string(port)},
                    {"id", CoreTest::kUserId},
                    {"aid", "0"},
                    {"scy", "auto"},
                    {"net", "tcp"},
                    {"type", "none"},
                    {"tls", ""}};
    return "vmess://" + Base64::encode(body.dump());
}

class LatencyProbe : public SessionTest {};

TEST_F(LatencyProbe, TcpPingTimesAConnectionAndFailsOnADeadPort) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const int live =
        TaskWait::wait(Latency::tcpPing(QStringLiteral("127.0.0.1"), listener.serverPort()));
    EXPECT_GE(live, 0);
    EXPECT_LT(live, 1000);
    EXPECT_TRUE(listener.hasPendingConnections() || listener.waitForNewConnection(1000));

    const quint16 dead = CoreTest::freePort();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(TaskWait::wait(Latency::tcpPing(QStringLiteral("127.0.0.1"), dead)), -1);
    EXPECT_LT(clock.elapsed(), 2000) << "a refused connection does not wait for the time-out";
    EXPECT_EQ(TaskWait::wait(Latency::tcpPing(QStringLiteral("127.0.0.1"), 0)), -1);
}

TEST_F(LatencyProbe, TcpMethodMeasuresTheLinksAddress) {
    Utils::setPingUsed(0).waitForFinished();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString live = QString::fromStdString(vmessLink(listener.serverPort(), "live"));
    const QString dead = QString::fromStdString(vmessLink(CoreTest::freePort(), "dead"));
    EXPECT_GE(TaskWait::wait(Latency::pingCustom(live)), 0);
    EXPECT_EQ(TaskWait::wait(Latency::pingCustom(dead)), -1);
    EXPECT_EQ(TaskWait::wait(Latency::pingCustom(QStringLiteral("not a link"))), -1);
}

// The core method through a real v2ray server: the probe answers after
// 100 ms, so the shown value (a fifth of the measurement) is at least 20.
class CoreLatency : public SessionTest {
protected:
    static void SetUpTestSuite() {
        LibcoreDesktopService::initialize();
        target_ = new CoreTest::HttpTarget;
        CoreTest::useProbeUrl(target_->url("/delay/100"));
    }
    static void TearDownTestSuite() {
        delete target_;
        target_ = nullptr;
    }
    static CoreTest::HttpTarget* target_;
};
CoreTest::HttpTarget* CoreLatency::target_ = nullptr;

TEST_F(CoreLatency, ALiveServerGivesAPositiveValueAndADeadPortFails) {
    CoreTest::V2rayServer v2ray;
    Utils::setPingUsed(1).waitForFinished();
    const QString live = QString::fromStdString(vmessLink(v2ray.port(), "live"));
    const int shown = TaskWait::wait(Latency::pingCustom(live));
    EXPECT_GE(shown, 20);
    EXPECT_LT(shown, 2000);
    const QString dead = QString::fromStdString(vmessLink(CoreTest::freePort(), "dead"));
    EXPECT_EQ(TaskWait::wait(Latency::pingCustom(dead)), -1);
}

}  // namespace
