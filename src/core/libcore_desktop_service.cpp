/*
 * Brings a proxy connection up, watches it and takes it down, in TUN mode, with the system proxy,
 * or with the core alone. startVPN picks ports, resolves server names, rewrites the configuration,
 * starts the core and then makes the system step, with the kill switch's block placed before the
 * core. While connected, a timer reads the traffic; in TUN mode a failed read or the tunnel's lost
 * handler leads to stopAfterLoss, while stopVPN is the wanted end. These paths share isRunning_,
 * connectionType_, blocked_ and handlingLoss_, and each has to leave them consistent for the next
 * start.
 */
#include "core/libcore_desktop_service.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QPromise>
#include <QSet>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "common/json.h"
#include "common/uri.h"
#include "core/bypass_plan.h"
#include "core/libcore_ffi.h"
#include "core/secure_resolver.h"
#include "core/server_address.h"
#include "i18n/l10n.h"
#include "platform/command_runner.h"
#include "platform/system_proxy.h"
#include "platform/system_proxy_recovery.h"
#include "platform/tun_controller.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "xray/dns_presets.h"

namespace {

QString errorText(std::exception_ptr error) {
    return QString::fromStdString(errorMessage(error));
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds ms) {
    // Zero or less returns without going through the event loop, so a delay of 0 in the
    // dependencies skips the wait.
    if (ms.count() <= 0) co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Dart-like int.tryParse: optional sign, decimal digits, surrounding blanks.
int64_t readInteger(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, and a value beyond 64 bits is refused too: "12x" and
    // "99999999999999999999" both read as 0, the same as an empty text.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

}  // namespace

QCoro::Task<void> LibcoreCoreApi::load() {
    co_await LibcoreDesktopService::initializeAsync();
}
std::string LibcoreCoreApi::startCore(const std::string& config) {
    return LibcoreFfi::startCore(QString::fromStdString(config)).toStdString();
}
void LibcoreCoreApi::stopCore() {
    // A core that was never loaded has nothing running.
    if (!LibcoreFfi::isInitialized()) return;
    LibcoreFfi::stopCore();
}
std::string LibcoreCoreApi::getTraffic() {
    return LibcoreFfi::getTraffic().toStdString();
}
QCoro::Task<qint64> LibcoreCoreApi::measureOutboundDelay(std::string config) {
    // The probe opens the library in its worker; the memory limit and the
    // rule sets' directory are set first, by the one load.
    co_await LibcoreDesktopService::initializeAsync();
    co_return co_await LibcoreFfi::measureOutboundDelayAsync(QString::fromStdString(config));
}
QCoro::Task<qint64> LibcoreCoreApi::measureDelay() {
    co_return co_await LibcoreFfi::measureDelayAsync();
}

LibcoreDesktopService::LibcoreDesktopService(LogCallback onLog, StatusCallback onStatus)
    : LibcoreDesktopService(std::move(onLog), std::move(onStatus), Dependencies{}) {}

LibcoreDesktopService::LibcoreDesktopService(LogCallback onLog, StatusCallback onStatus,
                                             Dependencies dependencies)
    : onLog_(std::move(onLog)), onStatus_(std::move(onStatus)), deps_(std::move(dependencies)) {
    // A dependency left empty is built here and kept in an owned member, with deps_ holding a
    // plain pointer to it. One that was passed in is only borrowed, so it must live as long as the
    // service. Later code goes through deps_ and need not know which case it has.
    if (!deps_.core) {
        ownedCore_ = std::make_unique<LibcoreCoreApi>();
        deps_.core = ownedCore_.get();
    }
    if (!deps_.systemProxy || !deps_.tun) ownedRunner_ = std::make_unique<ProcessCommandRunner>();
    if (!deps_.systemProxy) {
        ownedProxy_ = SystemProxy::createForThisSystem(*ownedRunner_);
        deps_.systemProxy = ownedProxy_.get();
    }
    if (!deps_.tun) {
        ownedTun_ = TunController::createForThisSystem(*ownedRunner_);
        deps_.tun = ownedTun_.get();
    }
    if (!deps_.resolver) {
        deps_.resolver = [](QString host) { return systemResolve(std::move(host)); };
    }
    if (!deps_.secureResolver) {
        deps_.secureResolver = [](QString host) {
            SecureResolver::Options options;
            // The DNS preset is read on every lookup, not once in the constructor, so a changed
            // setting counts from the next name on.
            for (const std::string& server :
                 DnsPreset::fromNumber(Utils::selectedDnsCustom()).servers)
                options.servers << QString::fromStdString(server);
            options.timeout = kSecureResolveTimeout;
            return SecureResolver::resolve(std::move(host), std::move(options));
        };
    }
    // The handler captures this, which is why the destructor takes it off again: a tunnel
    // controller that was passed in can live longer than the service.
    deps_.tun->setLostHandler([this](const QString& reason) { onTunnelLost(reason); });
}

void LibcoreDesktopService::setKillSwitch(bool on) {
    // killSwitch_ is what the next start will use. A running connection keeps the copy that
    // startVPN took in activeKillSwitch_, and stopAfterLoss goes by that copy.
    killSwitch_ = on;
    deps_.tun->setKillSwitch(on);
}

void LibcoreDesktopService::onTunnelLost(const QString& reason) {
    log(QStringLiteral("ZiroDer stopped unexpectedly: ") + reason);
    onConnectionLost(reason);
}

void LibcoreDesktopService::onConnectionLost(const QString& reason) {
    // The tunnel's handler and a failed traffic poll may both report the same loss; handlingLoss_
    // lets the first through and drops the others until stopAfterLoss has finished. The other
    // connection types have no tunnel to lose, so a report is ignored for them.
    if (!isRunning_ || connectionType_ != ConnectionType::vpn || handlingLoss_) return;
    handlingLoss_ = true;
    // Runs on by itself; nothing waits for it.
    stopAfterLoss(reason);
}

// Ends a TUN connection that broke. Unlike stopVPN, which takes the block away, it tells
// abandonTun whether the block has to stay. The caller must have set handlingLoss_ beforehand; it
// is cleared here once the core has been told to stop.
QCoro::Task<void> LibcoreDesktopService::stopAfterLoss(QString reason) {
    // The service may be destroyed while the tunnel is being cleaned up. The weak pointer lives in
    // the coroutine's own frame, so it can still be asked after the await, and no member may be
    // touched once it has expired.
    const std::weak_ptr<bool> alive = alive_;
    const bool keepBlock = activeKillSwitch_;
    stopTrafficPolling();
    bool removed = false;
    try {
        removed = co_await deps_.tun->abandonTun(keepBlock);
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        log(QStringLiteral("stopVPN error: ") + QString::fromUtf8(e.what()));
    }
    if (alive.expired()) co_return;
    if (!removed) {
        log(QStringLiteral(
            "TUN mode: what the lost tunnel left could not all be removed; the next start "
            "tries again"));
    }
    try {
        // A core that fails to stop is only logged, because the state below has to become
        // disconnected either way.
        deps_.core->stopCore();
    } catch (const std::exception& e) {
        log(QStringLiteral("stopVPN error: ") + QString::fromUtf8(e.what()));
    }
    isRunning_ = false;
    handlingLoss_ = false;
    blocked_ = keepBlock;
    emitStatus(ConnectionState::disconnected);
    log(keepBlock ? QStringLiteral("Connection lost; the kill switch keeps blocking all traffic "
                                   "until the next connection or a disconnect")
                  : QStringLiteral("VPN stopped"));
    // Called last, when isRunning_ and handlingLoss_ are already false, so that a handler can
    // start the next connection at once without running into "Already running".
    if (onTunnelLost_) onTunnelLost_(reason, keepBlock);
}

// Ends a connection on request but, in TUN mode, in the manner of a lost one: with the kill switch
// on the block stays, and the reason reaches onTunnelLost_. The other types have no block to keep
// and take the ordinary stop. If a loss is already being handled, it returns without waiting for
// that to finish.
QCoro::Task<void> LibcoreDesktopService::hangUp(QString reason) {
    if (!isRunning_) co_return;
    if (connectionType_ != ConnectionType::vpn) {
        co_await stopVPN();
        co_return;
    }
    if (handlingLoss_) co_return;
    handlingLoss_ = true;
    co_await stopAfterLoss(std::move(reason));
}

bool LibcoreDesktopService::trafficBlocked() const {
    if (isRunning_) return false;
    if (blocked_) return true;
    if (!CacheUtil::isOpen()) return false;
    // blocked_ knows only about this run of the program; the stored mark is what tells of a block
    // left by an earlier one. Without an open store the answer is no.
    const std::optional<Utils::TunMark> mark = Utils::getTunMark();
    return mark && mark->blocked;
}

QCoro::Task<bool> LibcoreDesktopService::removeBlock() {
    const std::weak_ptr<bool> alive = alive_;
    blockError_.clear();
    if (isRunning_) {
        co_await stopVPN();
        if (alive.expired()) co_return false;
    }
    // Starts as failed, so that a throwing removeLeftovers ends in the failure branch below, with
    // the exception's text in why.
    TunCleanup result = TunCleanup::failed;
    QString why;
    try {
        result = co_await deps_.tun->removeLeftovers(false);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    if (alive.expired()) co_return false;
    if (result == TunCleanup::clean) {
        blocked_ = false;
        if (CacheUtil::isOpen()) {
            QFuture<bool> dropped = Utils::removeTunMark();
            co_await dropped;
            // The block is already gone at this point, so the answer stays true even when the
            // service went away during the wait; only the log line is skipped.
            if (alive.expired()) co_return true;
        }
        log(
            QStringLiteral("TUN mode: removed what the last connection left (block, routes, "
                           "resolver)"));
        co_return true;
    }
    blockError_ = result == TunCleanup::busy
                      ? QStringLiteral(
                            "a tunnel is running (a connection of this or another client); "
                            "disconnect it there first")
                      : QStringLiteral(
                            "the tunnel program could not remove it (the rights were refused "
                            "or it failed)") +
                            (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    log(QStringLiteral("TUN mode: ") + blockError_);
    co_return false;
}

LibcoreDesktopService::~LibcoreDesktopService() {
    if (deps_.tun) deps_.tun->setLostHandler(nullptr);
}

namespace {

std::mutex gInitializeMutex;
std::atomic<bool> gInitialized{false};

// One worker, kept for the life of the process: the load runs there once,
// and callers that ask while it runs wait their turn and find it done.
QThreadPool& loadPool() {
    // The pool is never deleted: its destructor would wait for a load still under way and hold up
    // the program's exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

}  // namespace

void LibcoreDesktopService::initialize() {
    // The flag is tested without the lock first and again under it, because another thread may
    // have finished the load while this one waited. It is set only after the last step, so a throw
    // from an earlier one leaves it false and the next call tries again.
    if (gInitialized.load(std::memory_order_acquire)) return;
    std::lock_guard lock(gInitializeMutex);
    if (gInitialized.load(std::memory_order_relaxed)) return;
    QElapsedTimer clock;
    clock.start();
    LibcoreFfi::init();
    LibcoreFfi::setMemoryLimit();
    // The core looks for its rule sets beside itself.
    LibcoreFfi::initEnv(QFileInfo(LibcoreFfi::libraryPath()).absolutePath());
    gInitialized.store(true, std::memory_order_release);
    qCDebug(lcCore) << "the core is ready after" << clock.elapsed() << "ms";
}

bool LibcoreDesktopService::isInitialized() {
    return gInitialized.load(std::memory_order_acquire);
}

namespace {

// Outside the coroutine below: g++ 12 mishandles a lambda made inside one.
QFuture<std::exception_ptr> startLoad() {
    // The exception travels as the task's result and is rethrown by initializeAsync, so the
    // awaiting side gets the original type and not Qt's wrapper for foreign exceptions.
    return QtConcurrent::run(&loadPool(), []() -> std::exception_ptr {
        try {
            LibcoreDesktopService::initialize();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

}  // namespace

QCoro::Task<void> LibcoreDesktopService::initializeAsync() {
    if (isInitialized()) co_return;
    const std::exception_ptr failure = co_await startLoad();
    if (failure) std::rethrow_exception(failure);
}

void LibcoreDesktopService::log(const QString& line) const {
    if (onLog_) onLog_(line);
}

void LibcoreDesktopService::emitStatus(ConnectionState state, std::chrono::microseconds duration,
                                       int64_t down, int64_t up) const {
    if (!onStatus_) return;
    V2rayStatus status;
    status.duration = duration;
    status.state = state;
    status.totalDownload = down;
    status.totalUpload = up;
    onStatus_(status);
}

QCoro::Task<bool> LibcoreDesktopService::isPortAvailable(int port) {
    QTcpServer server;
    const bool ok =
        server.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    server.close();
    co_return ok;
}

namespace {
LibcoreDesktopService::PreferredPorts preferredPorts;
}  // namespace

void LibcoreDesktopService::setPreferredPorts(PreferredPorts ports) {
    preferredPorts = ports;
}

QCoro::Task<int> LibcoreDesktopService::findPortNonUse(int port) {
    // Zero or a negative number means no preference. In that case, or when the wanted port is
    // taken, listening on port 0 lets the system choose a free one, which serverPort then reports.
    if (port > 0 && co_await isPortAvailable(port)) co_return port;
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        throw std::runtime_error("no free local port: " + server.errorString().toStdString());
    }
    const int assigned = server.serverPort();
    server.close();
    co_return assigned;
}

namespace {

// The IPv4 addresses of a name (in ASCII form) from the system resolver;
// blocks for as long as the resolver takes. Empty when it has none.
QStringList addressesOf(const std::string& name) {
    QStringList out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type. Only IPv4
    // is asked for, so a name that has just IPv6 addresses gives an empty list.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
            const QString address = QString::fromLatin1(text);
            if (!out.contains(address)) out << address;
        }
    }
    ::freeaddrinfo(found);
    return out;
}

// One name lookup with a deadline. The system resolver gives up on a server
// that does not answer only after its own time-outs and retries (10 s and
// more); past the deadline the answer is no longer waited for. The lookup
// runs on a thread of its own that nothing waits for (Qt's lookup threads
// are waited for when the program ends, which would hold up its exit for as
// long as the resolver stays silent) and that touches nothing of Qt's but
// the answer it posts. Lives until it has answered.
class PendingLookup : public QObject {
public:
    // What the lookup thread shares with this object: it answers only while
    // this object lives.
    struct Link {
        std::mutex mutex;
        PendingLookup* target = nullptr;
    };

    PendingLookup() : link(std::make_shared<Link>()) { link->target = this; }
    ~PendingLookup() override {
        // The destructor waits for the lock, so this object cannot go away while the lookup thread
        // is posting to it. Afterwards the thread finds null and drops its answer.
        std::lock_guard lock(link->mutex);
        link->target = nullptr;
    }

    void answer(std::optional<QStringList> addresses) {
        // The deadline and the posted answer both run on this object's own thread, so a plain bool
        // is enough to decide which came first. The later one returns here, and the promise is not
        // finished twice.
        if (answered_) return;
        answered_ = true;
        deadline.stop();
        promise.addResult(std::move(addresses));
        promise.finish();
        deleteLater();
    }

    QPromise<std::optional<QStringList>> promise;
    QTimer deadline;
    std::shared_ptr<Link> link;

private:
    bool answered_ = false;
};

// Kept out of the coroutine: g++ 12 mis-compiles capturing a coroutine's
// by-value parameters in a lambda. None when the deadline passed first.
QFuture<std::optional<QStringList>> lookUpWithin(const QString& host,
                                                 std::chrono::milliseconds deadline) {
    auto* pending = new PendingLookup;
    pending->promise.start();
    // Taken before anything can answer, because answer schedules the object's deletion and pending
    // must not be relied on after that.
    QFuture<std::optional<QStringList>> future = pending->promise.future();
    pending->deadline.setSingleShot(true);
    QObject::connect(&pending->deadline, &QTimer::timeout, pending,
                     [pending] { pending->answer(std::nullopt); });
    pending->deadline.start(deadline);
    // International names go to the resolver in their ASCII form.
    const QByteArray ace = QUrl::toAce(host);
    // A name without an ASCII form is not valid. It gets an empty list at once, meaning no
    // addresses; nullopt is kept for a passed deadline, which systemResolve turns into an
    // exception.
    if (ace.isEmpty()) {
        pending->answer(QStringList());
        return future;
    }
    // The thread owns a copy of the name and a share of the link. It holds no direct pointer to
    // pending, since that object may be gone before getaddrinfo returns.
    std::thread([name = ace.toStdString(), link = pending->link] {
        QStringList addresses = addressesOf(name);
        std::lock_guard lock(link->mutex);
        // Posted while the target cannot go away; an event still queued
        // when it is deleted goes with it.
        if (PendingLookup* target = link->target) {
            // The queued call moves the answer to the target's own thread, where its timer and
            // promise are used.
            QMetaObject::invokeMethod(
                target, [target, addresses = std::move(addresses)] { target->answer(addresses); },
                Qt::QueuedConnection);
        }
    }).detach();
    return future;
}

}  // namespace

QCoro::Task<QStringList> LibcoreDesktopService::systemResolve(QString host,
                                                              std::chrono::milliseconds deadline) {
    QStringList out;
    // An address is used as it is, without asking any resolver: it may not
    // answer (in TUN mode with the kill switch's block, it cannot), and it
    // would learn the server.
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        // An IPv6 literal gives an empty list, in line with addressesOf, which yields IPv4
        // addresses only.
        if (literal.protocol() == QAbstractSocket::IPv4Protocol) out << literal.toString();
        co_return out;
    }
    std::optional<QStringList> found = co_await lookUpWithin(host, deadline);
    if (!found) {
        throw std::runtime_error("no answer from the DNS resolver within " +
                                 std::to_string(deadline.count() / 1000) + " s");
    }
    co_return std::move(*found);
}

// Tells startVPN whether some rule sends traffic to the outbound tagged "direct", compared
// exactly, case included. Only then does TUN mode need the name of the physical interface. A part
// of the wrong shape counts as no such rule.
bool LibcoreDesktopService::usesDirectRouting(const Json& doc) {
    if (!doc.is_object()) return false;
    auto routing = doc.find("routing");
    if (routing == doc.end() || !routing->is_object()) return false;
    auto rules = routing->find("rules");
    if (rules == routing->end() || !rules->is_array()) return false;
    for (const auto& rule : *rules) {
        if (!rule.is_object()) continue;
        auto tag = rule.find("outboundTag");
        if (tag != rule.end() && tag->is_string() && tag->get<std::string>() == "direct")
            return true;
    }
    return false;
}

std::string LibcoreDesktopService::coreText(const Json& config) {
    return JsonText::pretty(config, 1);
}

Json LibcoreDesktopService::injectPortAndIp(const Json& config, int socksPort, int httpPort,
                                            const QHash<QString, QString>& resolvedHosts,
                                            const QString& iface) {
    try {
        if (!config.is_object()) return config;
        // The edits go to this copy, so an exception on the way, such as the one for settings that
        // are not an object, hands back config as it came, not with half of the changes made.
        Json doc = config;
        Json& inbounds = doc["inbounds"];
        if (!inbounds.is_array()) inbounds = Json::array();
        bool hasHttp = false;
        for (auto& inbound : inbounds) {
            if (!inbound.is_object()) continue;
            auto p = inbound.find("protocol");
            const std::string protocol =
                (p != inbound.end() && p->is_string()) ? p->get<std::string>() : "";
            if (protocol == "socks") {
                // The port that was found free replaces the one written in the configuration,
                // because startVPN points the tunnel or the system proxy at socksPort_ and
                // httpPort_ afterwards. UDP is switched on so that datagrams can pass through this
                // inbound as well.
                inbound["port"] = socksPort;
                Json& settings = inbound["settings"];
                if (!settings.is_object()) settings = Json::object();
                settings["udp"] = true;
            } else if (protocol == "http") {
                hasHttp = true;
                inbound["listen"] = "127.0.0.1";
                inbound["port"] = httpPort;
            }
        }
        // startVPN gives the system proxy an HTTP address, so an HTTP inbound is added when the
        // configuration brings none.
        if (!hasHttp) {
            Json http = Json::object();
            http["tag"] = "http_proxy";
            http["listen"] = "127.0.0.1";
            http["port"] = httpPort;
            http["protocol"] = "http";
            http["settings"] = Json{{"allowTransparent", false}};
            inbounds.push_back(std::move(http));
        }

        auto resolved = [&](const std::string& host) -> std::optional<std::string> {
            // The keys are lower case, as resolveTarget stores them, so "Example.COM" finds
            // "example.com". A host without an entry keeps its name.
            auto it = resolvedHosts.find(QString::fromStdString(host).toLower());
            if (it == resolvedHosts.end()) return std::nullopt;
            return it->toStdString();
        };
        auto replaceAddress = [&](Json& obj) {
            auto a = obj.find("address");
            if (a == obj.end() || !a->is_string()) return;
            if (auto ip = resolved(a->get<std::string>())) *a = *ip;
        };

        auto outbounds = doc.find("outbounds");
        if (outbounds != doc.end() && outbounds->is_array()) {
            for (auto& outbound : *outbounds) {
                if (!outbound.is_object()) continue;
                auto settingsIt = outbound.find("settings");
                if (settingsIt == outbound.end() || settingsIt->is_null()) continue;
                if (!settingsIt->is_object())
                    throw std::runtime_error("outbound settings is not an object");
                Json& settings = *settingsIt;
                for (const char* key : {"vnext", "servers"}) {
                    auto list = settings.find(key);
                    if (list == settings.end() || !list->is_array()) continue;
                    for (auto& entry : *list) {
                        if (entry.is_object()) replaceAddress(entry);
                    }
                }
                replaceAddress(settings);
                auto peers = settings.find("peers");
                if (peers != settings.end() && peers->is_array()) {
                    for (auto& peer : *peers) {
                        if (!peer.is_object()) continue;
                        auto endpoint = peer.find("endpoint");
                        if (endpoint == peer.end() || !endpoint->is_string() ||
                            endpoint->get<std::string>().empty())
                            continue;
                        auto uri = Uri::parse("udp://" + endpoint->get<std::string>());
                        if (!uri || uri->host.empty()) continue;
                        if (auto ip = resolved(uri->host)) {
                            *endpoint = uri->port ? *ip + ":" + std::to_string(*uri->port) : *ip;
                        }
                    }
                }
            }
            // Direct traffic is tied to the physical interface, because in TUN mode the system's
            // routes lead into the tunnel and a direct packet would come back to the core.
            // startVPN leaves iface empty for the other types and when no rule uses "direct", and
            // the step is then skipped.
            if (!iface.isEmpty()) {
                for (auto& outbound : *outbounds) {
                    if (!outbound.is_object()) continue;
                    auto p = outbound.find("protocol");
                    if (p == outbound.end() || !p->is_string() ||
                        p->get<std::string>() != "freedom")
                        continue;
                    Json& stream = outbound["streamSettings"];
                    if (!stream.is_object()) stream = Json::object();
                    Json& sockopt = stream["sockopt"];
                    if (!sockopt.is_object()) sockopt = Json::object();
                    sockopt["interface"] = iface.toStdString();
                }
            }
        }
        return doc;
    } catch (const std::exception&) {
        return config;
    }
}

std::pair<int64_t, int64_t> LibcoreDesktopService::parseTraffic(const std::string& text) {
    const auto comma = text.find(',');
    // A text without a comma counts as download only: "120" gives {120, 0}, "120,45" gives {120,
    // 45}, and so does "120,45,7".
    if (comma == std::string::npos) return {readInteger(text), 0};
    std::string_view rest(text);
    rest.remove_prefix(comma + 1);
    // Only the second part counts; anything after a further comma is ignored.
    const auto next = rest.find(',');
    return {readInteger(std::string_view(text).substr(0, comma)),
            readInteger(rest.substr(0, next))};
}

void LibcoreDesktopService::startTrafficPolling() {
    // An earlier timer is removed first, so that no two poll side by side. The connection made
    // below has no receiver object; it ends with the timer, which the service owns.
    stopTrafficPolling();
    trafficTimer_ = std::make_unique<QTimer>();
    trafficTimer_->setInterval(deps_.pollInterval);
    QObject::connect(trafficTimer_.get(), &QTimer::timeout, [this] { pollTraffic(); });
    trafficTimer_->start();
}

void LibcoreDesktopService::stopTrafficPolling() {
    if (trafficTimer_) trafficTimer_->stop();
    trafficTimer_.reset();
}

void LibcoreDesktopService::pollTraffic() {
    if (!isRunning_) return;
    try {
        const auto [down, up] = parseTraffic(deps_.core->getTraffic());
        // Each successful poll doubles as a status update: the totals come from the core, and the
        // duration runs from the beginning of startVPN, on a clock that changes of the system time
        // do not move.
        emitStatus(ConnectionState::connected,
                   std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - startTime_),
                   down, up);
    } catch (const std::exception& e) {
        log(QStringLiteral("Traffic poll error: ") + QString::fromUtf8(e.what()));
        // In TUN mode a core that cannot answer carries nothing: the
        // connection is lost, as when the tunnel program ends.
        if (connectionType_ == ConnectionType::vpn) {
            log(QStringLiteral("xray-core stopped unexpectedly: ") + QString::fromUtf8(e.what()));
            onConnectionLost(QStringLiteral("the proxy core stopped: ") +
                             QString::fromUtf8(e.what()));
        }
    }
}

// A failed start is reported through the log and a disconnected status, not by an exception. The
// order of steps matters: names are resolved before a new block is placed, the block stands before
// the core dials, and the tunnel or system proxy comes last, when the core is already serving the
// local ports.
QCoro::Task<void> LibcoreDesktopService::startVPN(Json config, ConnectionType type,
                                                  std::optional<QString> primaryHost,
                                                  QStringList serverHosts) {
    if (isRunning_) {
        log(QStringLiteral("Already running, stop first"));
        co_return;
    }
    connectionType_ = type;
    startTime_ = std::chrono::steady_clock::now();
    activeKillSwitch_ = killSwitch_ && type == ConnectionType::vpn;
    // A start from a lost connection's block keeps it when it fails.
    const bool wasBlocked = type == ConnectionType::vpn && trafficBlocked();
    bool coreStarted = false;
    bool blockPlaced = false;
    bool coreRefused = false;
    std::exception_ptr failure;

    try {
        // The first connection loads the core (off this thread).
        co_await deps_.core->load();
        // Copied once, so that a call of setPreferredPorts during the awaits cannot mix two
        // choices.
        const PreferredPorts preferred = preferredPorts;
        socksPort_ = co_await findPortNonUse(preferred.socks);
        // Nothing listens on the socks port yet, so a second probe would call it free again. With
        // both preferences at 2080, socks gets 2080 and http asks for 2081.
        httpPort_ = co_await findPortNonUse(preferred.http > 0 && socksPort_ == preferred.http
                                                ? preferred.http + 1
                                                : preferred.http);
        // Two choices of the kernel in a row may name the same port.
        while (httpPort_ == socksPort_) httpPort_ = co_await findPortNonUse(0);

        QStringList addresses;
        QHash<QString, QString> resolvedHosts;
        QHash<QString, QStringList> hostAddresses;
        QStringList unresolvedHosts;
        // Each name is asked for once per start; why a lookup gave nothing.
        QHash<QString, QStringList> looked;
        QHash<QString, QString> whyUnresolved;

        // TUN mode: a name's answer decides what goes past the tunnel, so it
        // is asked over encrypted DNS; the local network's resolver (which
        // can forge it) only without the kill switch, and said so; while a
        // block stands, the addresses of the last connection that came up.
        const bool tunMode = type == ConnectionType::vpn;
        // Filled only in TUN mode and with the store open; otherwise tunLookup has no earlier
        // address to fall back on.
        const auto lastGood = tunMode && CacheUtil::isOpen()
                                  ? Utils::getTunServerAddresses()
                                  : std::map<std::string, std::vector<std::string>>{};
        std::map<std::string, std::vector<std::string>> answeredSecurely;
        auto tunLookup = [&](QString name) -> QCoro::Task<QStringList> {
            const QString key = name.toLower();
            QString secureError;
            try {
                QStringList found = co_await deps_.secureResolver(name);
                if (!found.isEmpty() && QHostAddress(name).isNull()) {
                    std::vector<std::string>& kept = answeredSecurely[key.toStdString()];
                    for (const QString& a : found) kept.push_back(a.toStdString());
                }
                co_return found;
            } catch (const std::exception& e) {
                // co_await is not allowed inside a catch block, so the error is kept as text and
                // the fallback is awaited after the handler.
                secureError = QString::fromUtf8(e.what());
            }
            // wasBlocked counts even when the kill switch is off by now: the old block is still in
            // place at this point, so the addresses of the last connection are tried and the local
            // resolver is left alone.
            if (!activeKillSwitch_ && !wasBlocked) {
                log(QStringLiteral("TUN mode: ") + name +
                    QStringLiteral(" could not be looked up over encrypted DNS (") + secureError +
                    QStringLiteral("); the local network's resolver was asked instead"));
                co_return co_await deps_.resolver(name);
            }
            if (auto known = lastGood.find(key.toStdString()); known != lastGood.end()) {
                QStringList found;
                for (const std::string& a : known->second) found << QString::fromStdString(a);
                log(QStringLiteral("TUN mode: ") + name +
                    QStringLiteral(" could not be looked up (") + secureError +
                    QStringLiteral("); the address it had at the last connection is used: ") +
                    found.join(QStringLiteral(", ")));
                co_return found;
            }
            // Caught in resolveTarget, which logs the text and keeps it in whyUnresolved for the
            // message that startVPN fails with.
            throw std::runtime_error("it could not be looked up over encrypted DNS (" +
                                     secureError.toStdString() +
                                     "), and with the kill switch no other resolver is asked");
        };

        auto resolveTarget = [&](QString host) -> QCoro::Task<QStringList> {
            const QString trimmed = host.trimmed();
            if (trimmed.isEmpty()) co_return QStringList();
            const QString key = trimmed.toLower();
            // A finished lookup is reused, even one that gave nothing. The entry appears only once
            // the answer is in, so two calls under way for the same name would both ask; this is
            // why the hosts are made distinct before they are started together.
            if (auto done = looked.constFind(key); done != looked.constEnd()) co_return *done;
            QStringList found;
            try {
                if (tunMode) {
                    found = co_await tunLookup(trimmed);
                } else {
                    found = co_await deps_.resolver(trimmed);
                }
            } catch (const std::exception& e) {
                whyUnresolved.insert(key, QString::fromUtf8(e.what()));
                log(trimmed + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            } catch (...) {
            }
            looked.insert(key, found);
            if (!found.isEmpty()) {
                // The first address is what replaces the name in the configuration. All of them
                // stay in hostAddresses, so that dropUnroutableServers can pick a later one when
                // the first cannot be routed.
                resolvedHosts.insert(trimmed.toLower(), found.first());
                hostAddresses.insert(trimmed.toLower(), found);
            }
            for (const auto& a : found) {
                if (!addresses.contains(a)) addresses << a;
            }
            co_return found;
        };

        // All server names at once, each once (so every wait is bounded by
        // one lookup's); each lookup records its result as it lands.
        QStringList distinctHosts;
        QSet<QString> seen;
        for (const auto& host : serverHosts) {
            if (!seen.contains(host.trimmed().toLower())) {
                seen.insert(host.trimmed().toLower());
                distinctHosts << host;
            }
        }
        std::vector<QCoro::Task<QStringList>> lookups;
        lookups.reserve(static_cast<size_t>(distinctHosts.size()));
        // A QCoro task starts running when it is created, so this loop sets off all lookups and
        // the next one collects the answers. Three names that need 1, 2 and 4 seconds take about 4
        // seconds together, not 7.
        for (const auto& host : distinctHosts) lookups.push_back(resolveTarget(host));
        for (qsizetype i = 0; i < distinctHosts.size(); ++i) {
            const QStringList found = co_await std::move(lookups[static_cast<size_t>(i)]);
            if (found.isEmpty()) unresolvedHosts << distinctHosts[i];
        }

        // A primary host without an answer is not added to unresolvedHosts, so it does not fail
        // the start by itself.
        if (type == ConnectionType::vpn && primaryHost && !primaryHost->isEmpty()) {
            co_await resolveTarget(*primaryHost);
        }
        if (type == ConnectionType::vpn && !unresolvedHosts.isEmpty()) {
            QStringList named;
            for (const QString& host : unresolvedHosts) {
                const QString why = whyUnresolved.value(host.trimmed().toLower());
                named << (why.isEmpty() ? host : host + QStringLiteral(" (") + why + u')');
            }
            throw std::runtime_error("Cannot resolve VPS endpoints: " +
                                     named.join(QStringLiteral(", ")).toStdString());
        }
        if (type == ConnectionType::vpn) {
            try {
                // Names that the caller left out of serverHosts are picked up here, while those
                // already asked come from looked. A configuration without "outbounds" makes at
                // throw; that is logged, and the checks further down decide whether enough is left
                // to go on.
                const Json& outbounds = config.at("outbounds");
                for (const auto& outbound : outbounds) {
                    if (!outbound.is_object()) continue;
                    auto settings = outbound.find("settings");
                    if (settings == outbound.end() || !settings->is_object()) continue;
                    for (const char* key : {"vnext", "servers"}) {
                        auto list = settings->find(key);
                        if (list == settings->end() || !list->is_array()) continue;
                        for (const auto& entry : *list) {
                            if (!entry.is_object()) continue;
                            auto a = entry.find("address");
                            if (a != entry.end() && a->is_string())
                                co_await resolveTarget(
                                    QString::fromStdString(a->get<std::string>()));
                        }
                    }
                    // A server written directly in settings.
                    auto direct = settings->find("address");
                    if (direct != settings->end() && direct->is_string())
                        co_await resolveTarget(QString::fromStdString(direct->get<std::string>()));
                }
            } catch (const std::exception& e) {
                log(QStringLiteral("Failed to resolve VPS IPs: ") + QString::fromUtf8(e.what()));
            }
            // This call corrects resolvedHosts and addresses along with config, so it has to run
            // before injectPortAndIp writes the addresses into the configuration.
            config =
                dropUnroutableServers(std::move(config), resolvedHosts, hostAddresses, addresses);
            if (addresses.isEmpty()) {
                throw std::runtime_error(
                    "DNS resolution failed for VPS. Cannot setup VPN routes safely.");
            }
        }
        // TUN mode says its exact bypasses below, once the configuration
        // names the addresses the core dials.
        if (!addresses.isEmpty() && type != ConnectionType::vpn) {
            log(QStringLiteral("Bypass IPs: ") + addresses.join(QStringLiteral(", ")));
            bypassIps_ = addresses;
        }

        QString iface;
        if (type == ConnectionType::vpn && usesDirectRouting(config)) {
            iface = co_await deps_.tun->physicalInterface();
            // Without the name, direct outbounds would stay unbound and their traffic would head
            // back into the tunnel, so the start fails instead.
            if (iface.isEmpty()) {
                throw std::runtime_error(
                    "Cannot resolve the physical network interface for optimized routing.");
            }
            log(QStringLiteral("Direct outbound interface: ") + iface);
        }

        config = injectPortAndIp(config, socksPort_, httpPort_, resolvedHosts, iface);

        if (type == ConnectionType::vpn) {
            // Only the address, protocol and port each server is dialled on
            // go past the tunnel: every other address an answer held stays
            // inside it.
            const QStringList dns = deps_.tun->tunnelDns();
            QList<BypassTarget> targets;
            // This has to follow injectPortAndIp: BypassPlan accepts literal addresses only, and a
            // server still under its name would get no way out. The refusal check is needed again
            // because the scan of the outbounds above does not visit peers, so a peer's literal
            // endpoint may be examined here for the first time.
            for (const BypassTarget& t : BypassPlan::fromConfig(config)) {
                if (ServerAddress::refusal(t.address, dns).isEmpty()) targets << t;
            }
            if (targets.isEmpty()) {
                throw std::runtime_error(
                    "DNS resolution failed for VPS. Cannot setup VPN routes safely.");
            }
            QStringList shown;
            for (const BypassTarget& t : targets) shown << t.argument();
            log(QStringLiteral("Bypass: ") + shown.join(QStringLiteral(" ")));
            bypassIps_ = BypassTarget::addresses(targets);
            deps_.tun->setBypassTargets(targets);
        }

        if (activeKillSwitch_) {
            // Nothing leaves but to the servers from here until the tunnel
            // replaces this block with its own.
            log(QStringLiteral("TUN mode: kill switch on"));
            co_await deps_.tun->block(QStringList(bypassIps_));
            blockPlaced = true;
        } else if (wasBlocked) {
            // The kill switch was turned off since a lost connection left its
            // block: a tunnel without the kill switch does not replace it.
            const TunCleanup removed = co_await deps_.tun->removeLeftovers(false);
            if (removed == TunCleanup::busy) throw TunnelBusyError();
            if (removed != TunCleanup::clean)
                throw std::runtime_error("the block a lost connection left could not be removed");
            if (CacheUtil::isOpen()) Utils::removeTunMark();
            blocked_ = false;
        }

        log(QStringLiteral("Starting xray-core on port ") + QString::number(socksPort_) +
            QStringLiteral("..."));
        const std::string error = deps_.core->startCore(coreText(config));
        if (!error.empty()) {
            // A server the core cannot run is named in the user's language.
            const auto refusal = S::current().coreRefusal(error);
            log(QStringLiteral("StartCore failed: ") +
                refusal.value_or(QString::fromStdString(error)));
            // The reason is already logged, so this flag keeps the general error line below from
            // repeating it.
            coreRefused = true;
            throw std::runtime_error(error);
        }
        // Tells the failure path that the core has to be stopped and the system step taken back.
        coreStarted = true;
        isRunning_ = true;
        log(QStringLiteral("xray-core started"));
        startTrafficPolling();

        const QString socksUrl =
            QStringLiteral("socks5://127.0.0.1:") + QString::number(socksPort_);
        const QString httpUrl = QStringLiteral("http://127.0.0.1:") + QString::number(httpPort_);
        if (type == ConnectionType::vpn) {
            log(QStringLiteral("Starting ZiroDer..."));
            co_await sleepFor(deps_.tunStartDelay);
            const bool started = co_await deps_.tun->startTun(socksUrl, QStringList(bypassIps_));
            // A false answer is turned into an exception, so that refused rights go through the
            // same handling below as other failures.
            if (!started) throw std::runtime_error("TUN mode needs administrator rights");
            blocked_ = false;  // the tunnel replaced any earlier block
            log(QStringLiteral("ZiroDer started"));
            // What encrypted DNS answered is what a reconnect under the
            // kill switch's block may use.
            if (!answeredSecurely.empty() && CacheUtil::isOpen()) {
                auto known = Utils::getTunServerAddresses();
                // Merged into the stored map, so servers that are not part of this start keep
                // their addresses. A name answered now has its old list replaced.
                for (auto& [name, addresses] : answeredSecurely) known[name] = addresses;
                Utils::setTunServerAddresses(known);
            }
        } else if (type == ConnectionType::systemProxy) {
            log(QStringLiteral("Setting system proxy..."));
            co_await deps_.systemProxy->set(httpUrl, socksUrl);
            // Remembered so that a start after a crash can put it back.
            const bool recorded = co_await SystemProxyRecovery::markSet(
                httpUrl, socksUrl, deps_.systemProxy->backend());
            // Not a reason to fail the start: the proxy is set and works, and what is missing is
            // the record for putting it back after a crash.
            if (!recorded) {
                log(QStringLiteral(
                    "System proxy: could not record the setting in the settings store"));
            }
            log(QStringLiteral("System proxy set"));
        } else {
            log(QStringLiteral("Pure proxy mode — no system changes"));
        }
        emitStatus(ConnectionState::connected);
    } catch (...) {
        // Carried out of the handler, because the steps that take things back have to be awaited
        // and that is only possible outside it.
        failure = std::current_exception();
    }
    if (!failure) co_return;

    bool busy = false;
    try {
        // Rethrown only to learn its type. With TunnelBusyError the running tunnel belongs to
        // another connection, so it must not be stopped here.
        std::rethrow_exception(failure);
    } catch (const TunnelBusyError&) {
        busy = true;
    } catch (...) {
    }
    if (!coreRefused) log(QStringLiteral("startVPN error: ") + errorText(failure));
    // Set before the awaits below, so that onConnectionLost ignores a loss reported while this
    // start is being taken back.
    isRunning_ = false;
    stopTrafficPolling();
    // A failure before either flag is set, such as a name that could not be resolved, skips this
    // part, so an earlier connection's block stays as it was.
    if (type == ConnectionType::vpn && !busy && (blockPlaced || coreStarted)) {
        // A refused tunnel changed nothing; any other failure takes back what
        // this start set up. A start from a lost connection's block leaves
        // it, as the connection it replaces would have.
        if (wasBlocked && activeKillSwitch_) {
            try {
                // True asks for the block to be kept, so a failed reconnect does not open the
                // network that the kill switch holds shut.
                co_await deps_.tun->abandonTun(true);
            } catch (const std::exception& e) {
                log(QStringLiteral("stopVPN error: ") + QString::fromUtf8(e.what()));
            }
            blocked_ = true;
        } else {
            co_await undoSystemStep(type);
        }
    } else if (coreStarted && type != ConnectionType::vpn) {
        co_await undoSystemStep(type);
    }
    if (coreStarted) {
        // The system step failed after the core came up: take both down again
        // so nothing keeps running behind a "disconnected" state.
        try {
            // An error here is swallowed: the failure that led to this point is already logged,
            // and the disconnected status still has to go out.
            deps_.core->stopCore();
        } catch (...) {
        }
        log(QStringLiteral("xray-core stopped"));
    }
    emitStatus(ConnectionState::disconnected);
}

QCoro::Task<void> LibcoreDesktopService::undoSystemStep(ConnectionType type) {
    // Standard exceptions end in this function, so stopVPN and the failed start go on to stop the
    // core even when the system step could not be undone.
    try {
        if (type == ConnectionType::vpn) {
            co_await deps_.tun->stopTun(QStringList(bypassIps_));
        } else if (type == ConnectionType::systemProxy) {
            // The record is cleared only after the proxy setting itself. If clear throws, the
            // record stays, and a later start still knows that there is something to put back.
            co_await deps_.systemProxy->clear();
            co_await SystemProxyRecovery::markCleared();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("stopVPN error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> LibcoreDesktopService::stopVPN() {
    // The system is led away from the local ports before the core that serves them stops, so
    // programs are not left pointing at a dead proxy. connectionType_ still holds the type of the
    // last start, which decides what is undone.
    co_await undoSystemStep(connectionType_);
    // A stop asked for takes the kill switch's block with it.
    if (connectionType_ == ConnectionType::vpn) blocked_ = false;
    try {
        deps_.core->stopCore();
    } catch (const std::exception& e) {
        log(QStringLiteral("stopVPN error: ") + QString::fromUtf8(e.what()));
    }
    isRunning_ = false;
    stopTrafficPolling();
    emitStatus(ConnectionState::disconnected);
    log(QStringLiteral("VPN stopped"));
}

// Removes servers whose addresses cannot go past the tunnel. It sorts the addresses into usable
// and refused, picks the first usable one for each host, and then takes hosts that have none out
// of the outbounds. resolvedHosts and addresses are corrected in place, while the configuration is
// returned changed. It throws when servers were refused and none is left.
Json LibcoreDesktopService::dropUnroutableServers(Json config,
                                                  QHash<QString, QString>& resolvedHosts,
                                                  const QHash<QString, QStringList>& hostAddresses,
                                                  QStringList& addresses) const {
    const QStringList dns = deps_.tun->tunnelDns();
    QSet<QString> refused;
    QSet<QString> usable;
    QStringList reasons;
    for (const QString& a : addresses) {
        if (ServerAddress::refusal(a, dns).isEmpty()) usable.insert(a);
    }
    for (auto it = hostAddresses.cbegin(); it != hostAddresses.cend(); ++it) {
        QString kept;
        for (const QString& a : it.value()) {
            if (usable.contains(a)) {
                kept = a;
                break;
            }
        }
        if (!kept.isEmpty()) {
            resolvedHosts.insert(it.key(), kept);
            continue;
        }
        const QString first = it.value().value(0);
        const QString what = ServerAddress::refusal(first, dns);
        const QString named = first.compare(it.key(), Qt::CaseInsensitive) == 0
                                  ? it.key()
                                  : it.key() + QStringLiteral(" (") + first + QLatin1Char(')');
        log(QStringLiteral("TUN mode: the server ") + named +
            QStringLiteral(" is not used: its address is ") + what +
            QStringLiteral(" and cannot be routed past the tunnel"));
        refused.insert(it.key());
        resolvedHosts.remove(it.key());
        reasons << named + QStringLiteral(": ") + what;
    }
    QStringList left;
    for (const QString& a : addresses) {
        if (usable.contains(a)) left << a;
    }
    addresses = left;
    // With nothing refused, the configuration goes back as it came, and the check for remaining
    // servers is not reached.
    if (refused.isEmpty() || !config.is_object()) return config;

    const auto isRefused = [&refused](const std::string& host) {
        return refused.contains(QString::fromStdString(host).trimmed().toLower());
    };
    auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) return config;
    Json kept = Json::array();
    QSet<QString> droppedTags;
    int servers = 0;
    for (Json& outbound : *outbounds) {
        bool isServer = false;
        bool drop = false;
        auto settings = outbound.is_object() ? outbound.find("settings") : outbound.end();
        if (outbound.is_object() && settings != outbound.end() && settings->is_object()) {
            for (const char* key : {"vnext", "servers"}) {
                auto list = settings->find(key);
                if (list == settings->end() || !list->is_array()) continue;
                isServer = true;
                Json entries = Json::array();
                for (Json& entry : *list) {
                    // For an entry that is not an object, end() takes the place of the search
                    // result, and the object test in the condition comes first so that it is not
                    // looked into. Such entries are kept as they are.
                    auto a = entry.is_object() ? entry.find("address") : entry.end();
                    if (entry.is_object() && a != entry.end() && a->is_string() &&
                        isRefused(a->get<std::string>()))
                        continue;
                    entries.push_back(std::move(entry));
                }
                // An outbound whose list is empty has nobody to dial and is dropped whole, also
                // when the list came empty. With one of two servers refused, the other stays and
                // so does the outbound.
                if (entries.empty()) drop = true;
                *list = std::move(entries);
            }
            // A server written directly in settings (the engine prefers it).
            auto direct = settings->find("address");
            if (direct != settings->end() && direct->is_string()) {
                isServer = true;
                if (isRefused(direct->get<std::string>())) drop = true;
            }
            auto peers = settings->find("peers");
            if (peers != settings->end() && peers->is_array()) {
                isServer = true;
                Json entries = Json::array();
                for (Json& peer : *peers) {
                    auto endpoint = peer.is_object() ? peer.find("endpoint") : peer.end();
                    if (peer.is_object() && endpoint != peer.end() && endpoint->is_string()) {
                        const auto uri = Uri::parse("udp://" + endpoint->get<std::string>());
                        if (uri && isRefused(uri->host)) continue;
                    }
                    entries.push_back(std::move(peer));
                }
                if (entries.empty()) drop = true;
                *peers = std::move(entries);
            }
        }
        if (drop) {
            auto tag = outbound.find("tag");
            if (tag != outbound.end() && tag->is_string())
                droppedTags.insert(QString::fromStdString(tag->get<std::string>()));
            continue;
        }
        // Counts only kept outbounds that name a server. Others, such as a plain freedom outbound,
        // are kept uncounted, so a configuration left with nothing but these fails below and does
        // not connect without a server.
        if (isServer) ++servers;
        kept.push_back(std::move(outbound));
    }
    if (servers == 0) {
        throw std::runtime_error("TUN mode cannot use " +
                                 reasons.join(QStringLiteral(", ")).toStdString() +
                                 " (only public addresses are routed past the tunnel)");
    }
    *outbounds = std::move(kept);
    // A balancer whose fallback was dropped falls back on a server that is left.
    auto routing = config.find("routing");
    if (routing != config.end() && routing->is_object()) {
        auto balancers = routing->find("balancers");
        if (balancers != routing->end() && balancers->is_array()) {
            for (Json& balancer : *balancers) {
                if (!balancer.is_object()) continue;
                auto fallback = balancer.find("fallbackTag");
                if (fallback == balancer.end() || !fallback->is_string() ||
                    !droppedTags.contains(QString::fromStdString(fallback->get<std::string>())))
                    continue;
                // The first selector serves as a tag prefix, and the first kept outbound whose tag
                // starts with it becomes the new fallback: with the selector "proxy" and "proxy-1"
                // dropped, "proxy-2" takes over. fallbackTag is set to null before the search and
                // stays null when no tag matches.
                std::string prefix;
                auto selector = balancer.find("selector");
                if (selector != balancer.end() && selector->is_array() && !selector->empty() &&
                    selector->front().is_string())
                    prefix = selector->front().get<std::string>();
                *fallback = nullptr;
                for (const Json& outbound : *outbounds) {
                    auto tag = outbound.is_object() ? outbound.find("tag") : outbound.end();
                    if (outbound.is_object() && tag != outbound.end() && tag->is_string() &&
                        tag->get<std::string>().starts_with(prefix)) {
                        *fallback = *tag;
                        break;
                    }
                }
            }
        }
    }
    return config;
}

QCoro::Task<qint64> LibcoreDesktopService::getServerDelay(QString config) {
    // The text is passed by value, so the probe has its own copy for as long as it runs.
    co_return co_await deps_.core->measureOutboundDelay(config.toStdString());
}

QCoro::Task<qint64> LibcoreDesktopService::getConnectedDelay() {
    co_return co_await deps_.core->measureDelay();
}
