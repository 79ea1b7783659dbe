// Runs a built configuration as the machine's connection: free local ports,
// resolved server addresses, the core started in process, the traffic poll,
// and the system proxy or TUN mode. Reports through a log and a status
// callback and never throws to its caller.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/json.h"
#include "common/local_ports.h"
#include "core/core_api.h"
#include "core/v2ray_status.h"

class SystemProxy;
class TunController;

class LibcoreDesktopService {
public:
    using LogCallback = std::function<void(const QString&)>;
    using StatusCallback = std::function<void(const V2rayStatus&)>;
    // Host name to its IPv4 addresses; empty when there are none, or an
    // exception whose text says why the name could not be looked up.
    using Resolver = std::function<QCoro::Task<QStringList>(QString)>;

    struct Dependencies {
        CoreApi* core = nullptr;             // default: libcore
        SystemProxy* systemProxy = nullptr;  // default: this system's backend
        TunController* tun = nullptr;        // default: this system's backend
        Resolver resolver;                   // default: the system resolver
        // TUN mode looks server names up here first: encrypted DNS to the
        // chosen DNS preset (default); the system resolver is the fallback
        // only without the kill switch.
        Resolver secureResolver;
        std::chrono::milliseconds tunStartDelay{2000};
        std::chrono::milliseconds pollInterval{1000};
    };

    LibcoreDesktopService(LogCallback onLog, StatusCallback onStatus);
    LibcoreDesktopService(LogCallback onLog, StatusCallback onStatus, Dependencies dependencies);
    ~LibcoreDesktopService();

    // Loads the core library, sets its memory limit and environment, once
    // per process (later calls return at once). Safe from any thread. Throws;
    // a call after a failure tries again.
    static void initialize();
    // initialize() on a worker thread: the Go runtime starts while the
    // calling thread's event loop goes on. Nothing is loaded before the
    // first connection or measurement asks for it.
    static QCoro::Task<void> initializeAsync();
    static bool isInitialized();

    // Starts the core on `config` (a JSON object; it becomes text once, for
    // the core) and the connection type's system step.
    QCoro::Task<void> startVPN(Json config, ConnectionType type, std::optional<QString> primaryHost,
                               QStringList serverHosts);
    QCoro::Task<void> stopVPN();
    QCoro::Task<qint64> getServerDelay(QString config);
    QCoro::Task<qint64> getConnectedDelay();

    // The port itself when it is free, else one the kernel assigns; 0 asks
    // the kernel straight away.
    static QCoro::Task<int> findPortNonUse(int port);
    // The ports the local inbounds try first: SOCKS 10809, HTTP 10810 (10811
    // when the SOCKS inbound got 10810). The engine listens with
    // SO_REUSEPORT, so two cores that find the same port free in the same
    // instant both take it and then share each other's connections; test
    // programs that run side by side set 0 here and let the kernel choose.
    struct PreferredPorts {
        int socks = LocalPorts::kSocks;
        int http = LocalPorts::kHttp;
    };
    static void setPreferredPorts(PreferredPorts ports);
    static QCoro::Task<bool> isPortAvailable(int port);
    // Local inbounds, resolved addresses and the direct interface written
    // into the configuration; the configuration unchanged when it is not
    // one that can be read.
    static Json injectPortAndIp(const Json& config, int socksPort, int httpPort,
                                const QHash<QString, QString>& resolvedHosts, const QString& iface);
    // The text the core is given: one space per indentation level.
    static std::string coreText(const Json& config);
    static bool usesDirectRouting(const Json& config);
    // How long the system resolver may take for a server's name.
    static constexpr std::chrono::milliseconds kResolveDeadline{6000};
    // Each encrypted DNS server's time for an answer in TUN mode.
    static constexpr std::chrono::milliseconds kSecureResolveTimeout{2500};
    // An address as it is (IPv4) or nothing (IPv6), without asking any
    // resolver; a name through the system resolver, which throws when it
    // gives no answer within the deadline.
    static QCoro::Task<QStringList> systemResolve(
        QString host, std::chrono::milliseconds deadline = kResolveDeadline);
    // "download,upload" as the poll reads it.
    static std::pair<int64_t, int64_t> parseTraffic(const std::string& text);

    // TUN mode: drop what would leave outside the tunnel (from the next
    // start). With it on, the block is in place before the core starts, and
    // stays when the connection is lost until the user connects or
    // disconnects.
    void setKillSwitch(bool on);
    // Told when the tunnel or the core ended on its own in TUN mode and the
    // connection was stopped; blocked: the kill switch's block stays (the
    // routes and the resolver are gone), and all traffic is dropped.
    using TunnelLostCallback = std::function<void(const QString& reason, bool blocked)>;
    void setTunnelLostCallback(TunnelLostCallback callback) { onTunnelLost_ = std::move(callback); }
    // Whether a kill switch's block stays from a lost connection, of this
    // run or of an earlier one (recorded in the store).
    bool trafficBlocked() const;
    // Removes everything a lost or crashed connection left (block, routes,
    // resolver) with the tunnel program's rights, and clears the store's
    // mark. A connection that runs is stopped first. False when something
    // may be left; blockError() then says why.
    QCoro::Task<bool> removeBlock();
    // Ends the connection as a lost one ends (the terminal it ran in was
    // closed, say): in TUN mode with the kill switch the block stays and is
    // reported through the lost callback; otherwise it is a plain stop.
    QCoro::Task<void> hangUp(QString reason);
    const QString& blockError() const { return blockError_; }

    bool isRunning() const { return isRunning_; }
    ConnectionType connectionType() const { return connectionType_; }
    int socksPort() const { return socksPort_; }
    int httpPort() const { return httpPort_; }
    const QStringList& bypassIps() const { return bypassIps_; }

private:
    void log(const QString& line) const;
    void emitStatus(ConnectionState state, std::chrono::microseconds duration = {},
                    int64_t down = 0, int64_t up = 0) const;
    void startTrafficPolling();
    void stopTrafficPolling();
    void pollTraffic();
    QCoro::Task<void> undoSystemStep(ConnectionType type);
    void onTunnelLost(const QString& reason);
    // The connection ended on its own (the tunnel or the core).
    void onConnectionLost(const QString& reason);
    QCoro::Task<void> stopAfterLoss(QString reason);
    // TUN mode: the servers whose addresses may not be routed past the
    // tunnel leave the configuration; throws when none is left.
    Json dropUnroutableServers(Json config, QHash<QString, QString>& resolvedHosts,
                               const QHash<QString, QStringList>& hostAddresses,
                               QStringList& addresses) const;

    LogCallback onLog_;
    StatusCallback onStatus_;
    TunnelLostCallback onTunnelLost_;
    Dependencies deps_;
    std::unique_ptr<CoreApi> ownedCore_;
    std::unique_ptr<class CommandRunner> ownedRunner_;
    std::unique_ptr<SystemProxy> ownedProxy_;
    std::unique_ptr<TunController> ownedTun_;

    std::unique_ptr<QTimer> trafficTimer_;
    bool isRunning_ = false;
    ConnectionType connectionType_ = ConnectionType::vpn;
    std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
    int socksPort_ = LocalPorts::kSocks;
    int httpPort_ = LocalPorts::kHttp;
    QStringList bypassIps_;
    bool killSwitch_ = false;
    // The kill switch as the running connection started with it.
    bool activeKillSwitch_ = false;
    bool blocked_ = false;
    bool handlingLoss_ = false;
    QString blockError_;
    // Coroutines that outlive a call check it after each wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
