#include "core/libcore_desktop_service.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <charconv>
#include <exception>
#include <stdexcept>

#include "common/json.h"
#include "common/uri.h"
#include "core/libcore_ffi.h"
#include "platform/command_runner.h"
#include "platform/system_proxy.h"
#include "platform/system_proxy_recovery.h"
#include "platform/tun_controller.h"

namespace {

QString errorText(std::exception_ptr error) {
    return QString::fromStdString(errorMessage(error));
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds ms) {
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
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

}  // namespace

std::string LibcoreCoreApi::startCore(const std::string& config) {
    return LibcoreFfi::startCore(QString::fromStdString(config)).toStdString();
}
void LibcoreCoreApi::stopCore() {
    LibcoreFfi::stopCore();
}
std::string LibcoreCoreApi::getTraffic() {
    return LibcoreFfi::getTraffic().toStdString();
}
QCoro::Task<qint64> LibcoreCoreApi::measureOutboundDelay(std::string config) {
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
    if (!deps_.resolver) deps_.resolver = &LibcoreDesktopService::systemResolve;
    deps_.tun->setLostHandler([this](const QString& reason) { onTunnelLost(reason); });
}

void LibcoreDesktopService::setKillSwitch(bool on) {
    deps_.tun->setKillSwitch(on);
}

void LibcoreDesktopService::onTunnelLost(const QString& reason) {
    log(QStringLiteral("ZiroDer stopped unexpectedly: ") + reason);
    if (!isRunning_ || connectionType_ != ConnectionType::vpn) return;
    // Runs on by itself: stopVPN removes what the tunnel left, stops the
    // core and reports "disconnected".
    [](LibcoreDesktopService* self, QString why) -> QCoro::Task<void> {
        co_await self->stopVPN();
        if (self->onTunnelLost_) self->onTunnelLost_(why);
    }(this, reason);
}

LibcoreDesktopService::~LibcoreDesktopService() {
    if (deps_.tun) deps_.tun->setLostHandler(nullptr);
}

void LibcoreDesktopService::initialize() {
    LibcoreFfi::init();
    LibcoreFfi::setMemoryLimit();
    // The core looks for its rule sets beside itself.
    LibcoreFfi::initEnv(QFileInfo(LibcoreFfi::libraryPath()).absolutePath());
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
// Kept out of the coroutine: g++ 12 mis-compiles capturing a coroutine's
// by-value parameters in a lambda.
QFuture<QHostInfo> lookUp(const QString& host) {
    return QtConcurrent::run([host] { return QHostInfo::fromName(host); });
}
}  // namespace

QCoro::Task<QStringList> LibcoreDesktopService::systemResolve(QString host) {
    const QHostInfo info = co_await lookUp(host);
    QStringList out;
    if (info.error() != QHostInfo::NoError) co_return out;
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) out << a.toString();
    }
    co_return out;
}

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
    if (comma == std::string::npos) return {readInteger(text), 0};
    std::string_view rest(text);
    rest.remove_prefix(comma + 1);
    // Only the second part counts; anything after a further comma is ignored.
    const auto next = rest.find(',');
    return {readInteger(std::string_view(text).substr(0, comma)),
            readInteger(rest.substr(0, next))};
}

void LibcoreDesktopService::startTrafficPolling() {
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
        emitStatus(ConnectionState::connected,
                   std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - startTime_),
                   down, up);
    } catch (const std::exception& e) {
        log(QStringLiteral("Traffic poll error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> LibcoreDesktopService::startVPN(Json config, ConnectionType type,
                                                  std::optional<QString> primaryHost,
                                                  QStringList serverHosts) {
    if (isRunning_) {
        log(QStringLiteral("Already running, stop first"));
        co_return;
    }
    connectionType_ = type;
    startTime_ = std::chrono::steady_clock::now();
    bool coreStarted = false;
    std::exception_ptr failure;

    try {
        const PreferredPorts preferred = preferredPorts;
        socksPort_ = co_await findPortNonUse(preferred.socks);
        httpPort_ = co_await findPortNonUse(preferred.http > 0 && socksPort_ == preferred.http
                                                ? preferred.http + 1
                                                : preferred.http);
        // Two choices of the kernel in a row may name the same port.
        while (httpPort_ == socksPort_) httpPort_ = co_await findPortNonUse(0);

        QStringList addresses;
        QHash<QString, QString> resolvedHosts;
        QStringList unresolvedHosts;

        auto resolveTarget = [&](QString host) -> QCoro::Task<QStringList> {
            const QString trimmed = host.trimmed();
            if (trimmed.isEmpty()) co_return QStringList();
            QStringList found;
            try {
                found = co_await deps_.resolver(trimmed);
            } catch (...) {
                co_return QStringList();
            }
            if (!found.isEmpty()) resolvedHosts.insert(trimmed.toLower(), found.first());
            for (const auto& a : found) {
                if (!addresses.contains(a)) addresses << a;
            }
            co_return found;
        };

        // All server names at once; each lookup records its result as it lands.
        std::vector<QCoro::Task<QStringList>> lookups;
        lookups.reserve(static_cast<size_t>(serverHosts.size()));
        for (const auto& host : serverHosts) lookups.push_back(resolveTarget(host));
        for (qsizetype i = 0; i < serverHosts.size(); ++i) {
            const QStringList found = co_await std::move(lookups[static_cast<size_t>(i)]);
            if (found.isEmpty() && !unresolvedHosts.contains(serverHosts[i]))
                unresolvedHosts << serverHosts[i];
        }

        if (type == ConnectionType::vpn && primaryHost && !primaryHost->isEmpty()) {
            co_await resolveTarget(*primaryHost);
        }
        if (type == ConnectionType::vpn && !unresolvedHosts.isEmpty()) {
            throw std::runtime_error("Cannot resolve VPS endpoints: " +
                                     unresolvedHosts.join(QStringLiteral(", ")).toStdString());
        }
        if (type == ConnectionType::vpn) {
            try {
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
                }
            } catch (const std::exception& e) {
                log(QStringLiteral("Failed to resolve VPS IPs: ") + QString::fromUtf8(e.what()));
            }
            if (addresses.isEmpty()) {
                throw std::runtime_error(
                    "DNS resolution failed for VPS. Cannot setup VPN routes safely.");
            }
        }
        if (!addresses.isEmpty()) {
            log(QStringLiteral("Bypass IPs: ") + addresses.join(QStringLiteral(", ")));
            bypassIps_ = addresses;
        }

        QString iface;
        if (type == ConnectionType::vpn && usesDirectRouting(config)) {
            iface = co_await deps_.tun->physicalInterface();
            if (iface.isEmpty()) {
                throw std::runtime_error(
                    "Cannot resolve the physical network interface for optimized routing.");
            }
            log(QStringLiteral("Direct outbound interface: ") + iface);
        }

        config = injectPortAndIp(config, socksPort_, httpPort_, resolvedHosts, iface);
        log(QStringLiteral("Starting xray-core on port ") + QString::number(socksPort_) +
            QStringLiteral("..."));

        const std::string error = deps_.core->startCore(coreText(config));
        if (!error.empty()) {
            log(QStringLiteral("StartCore failed: ") + QString::fromStdString(error));
            emitStatus(ConnectionState::disconnected);
            co_return;
        }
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
            if (!started) throw std::runtime_error("TUN mode needs administrator rights");
            log(QStringLiteral("ZiroDer started"));
        } else if (type == ConnectionType::systemProxy) {
            log(QStringLiteral("Setting system proxy..."));
            co_await deps_.systemProxy->set(httpUrl, socksUrl);
            // Remembered so that a start after a crash can put it back.
            const bool recorded = co_await SystemProxyRecovery::markSet(httpUrl, socksUrl);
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
        failure = std::current_exception();
    }
    if (!failure) co_return;

    log(QStringLiteral("startVPN error: ") + errorText(failure));
    isRunning_ = false;
    stopTrafficPolling();
    if (coreStarted) {
        // The system step failed after the core came up: take both down again
        // so nothing keeps running behind a "disconnected" state.
        co_await undoSystemStep(type);
        try {
            deps_.core->stopCore();
        } catch (...) {
        }
        log(QStringLiteral("xray-core stopped"));
    }
    emitStatus(ConnectionState::disconnected);
}

QCoro::Task<void> LibcoreDesktopService::undoSystemStep(ConnectionType type) {
    try {
        if (type == ConnectionType::vpn) {
            co_await deps_.tun->stopTun(QStringList(bypassIps_));
        } else if (type == ConnectionType::systemProxy) {
            co_await deps_.systemProxy->clear();
            co_await SystemProxyRecovery::markCleared();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("stopVPN error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> LibcoreDesktopService::stopVPN() {
    co_await undoSystemStep(connectionType_);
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

QCoro::Task<qint64> LibcoreDesktopService::getServerDelay(QString config) {
    co_return co_await deps_.core->measureOutboundDelay(config.toStdString());
}

QCoro::Task<qint64> LibcoreDesktopService::getConnectedDelay() {
    co_return co_await deps_.core->measureDelay();
}
