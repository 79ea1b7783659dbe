// The running connection as both front ends hold it: a proxy connection
// through the real core to a v2ray server on loopback, watched and stopped
// through the hub.
#include <gtest/gtest.h>

#include <QObject>

#include <optional>

#include "core/libcore_desktop_service.h"
#include "core/v2ray_status.h"
#include "core_fixture.h"
#include "session/connection_hub.h"
#include "session_fixture.h"
#include "store/task_wait.h"

namespace {

class HubConnection : public SessionTest {
protected:
    static void SetUpTestSuite() { LibcoreDesktopService::initialize(); }
};

TEST_F(HubConnection, ReportsTheConnectionAndItsStopEndsIt) {
    CoreTest::HttpTarget target;
    CoreTest::V2rayServer v2ray;
    ConnectionHub hub;
    int changes = 0;
    QObject::connect(&hub, &ConnectionHub::statusChanged, [&changes] { ++changes; });

    LibcoreDesktopService& service = hub.service();
    TaskWait::wait(service.startVPN(CoreTest::clientConfig(CoreTest::freePort(), v2ray.port()),
                                    ConnectionType::proxy, std::nullopt, {}));
    ASSERT_TRUE(service.isRunning());
    EXPECT_EQ(hub.lastStatus().state, ConnectionState::connected);
    EXPECT_GT(changes, 0);
    const int socks = service.socksPort();
    EXPECT_TRUE(CoreTest::getThroughSocks(socks, target.port(), "/generate_204").contains("204"));

    const int before = changes;
    TaskWait::wait(hub.stop());
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(hub.lastStatus().state, ConnectionState::disconnected);
    EXPECT_GT(changes, before);
    EXPECT_FALSE(CoreTest::isListening(socks)) << "the core's inbound closed with the stop";
    EXPECT_FALSE(hub.trafficBlocked());

    // A second stop (the window closing after the user stopped) is harmless.
    TaskWait::wait(hub.stop());
    EXPECT_EQ(hub.lastStatus().state, ConnectionState::disconnected);
}

}  // namespace
