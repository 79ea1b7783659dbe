// The desktop service as the end-to-end tests drive it: a configuration built
// from share links, the service running it with every event it reports
// recorded, and the table row type of the proxy-mode suite, whose test body
// (service_e2e_test.cpp) runs the rows of every table that instantiates it.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/libcore_desktop_service.h"
#include "core_fixture.h"
#include "peers.h"
#include "store/task_wait.h"
#include "xray/xray_config_builder.h"

namespace E2e {

// Nothing in these tests resolves a name; should the engine try, the query
// stays on loopback. The probe address is the target's /generate_204.
XrayBuildInputs loopbackInputs(const CoreTest::HttpTarget& target);

// One server, not balanced, as the user picks it.
XrayBuiltConfig buildOne(const CoreTest::HttpTarget& target, const std::string& link);

// One service with everything it reports recorded.
class RecordedService {
public:
    RecordedService()
        : service_([this](const QString& line) { logs.push_back(line.toStdString()); },
                   [this](const V2rayStatus& status) { events.push_back(status); }, fastPoll()) {}

    LibcoreDesktopService& operator*() { return service_; }
    LibcoreDesktopService* operator->() { return &service_; }

    void start(const XrayBuiltConfig& built) {
        QStringList hosts;
        for (const auto& h : built.serverAddresses) hosts << QString::fromStdString(h);
        std::optional<QString> primary;
        if (!built.isBalanced && !hosts.isEmpty()) primary = hosts.first();
        TaskWait::wait(service_.startVPN(built.config, ConnectionType::proxy, primary, hosts));
    }
    void stop() { TaskWait::wait(service_.stopVPN()); }

    int count(ConnectionState state) const {
        int n = 0;
        for (const auto& e : events) n += e.state == state;
        return n;
    }
    // The latest totals a poll event reported.
    const V2rayStatus* lastPoll() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->state == ConnectionState::connected && it->duration.count() > 0) return &*it;
        return nullptr;
    }

    std::vector<std::string> logs;
    std::vector<V2rayStatus> events;

private:
    static LibcoreDesktopService::Dependencies fastPoll() {
        LibcoreDesktopService::Dependencies deps;
        deps.pollInterval = std::chrono::milliseconds(100);
        return deps;
    }
    LibcoreDesktopService service_;
};

// A delay probe of one configuration, as the server list runs it.
qint64 serverDelay(const std::string& config);

class CoreReady : public testing::Test {
protected:
    static void SetUpTestSuite() { LibcoreDesktopService::initialize(); }
};

// "@127.0.0.1:port", the server part of a URI link.
std::string at(quint16 port);

// One server program and the share link that reaches it.
struct PeerCase {
    const char* name;
    std::function<std::unique_ptr<Peer>(quint16 targetPort)> start;
    std::function<std::string(quint16 port)> link;
    // The address the client asks for the HTTP target by: loopback, unless
    // the server reaches the target under another one.
    const char* targetHost = kLoopback;
};

void PrintTo(const PeerCase& c, std::ostream* os);
std::string peerCaseName(const testing::TestParamInfo<PeerCase>& info);

// Share link, builder, service and core against a live server and a dead
// port.
class ProxyMode : public CoreReady, public testing::WithParamInterface<PeerCase> {};

}  // namespace E2e
