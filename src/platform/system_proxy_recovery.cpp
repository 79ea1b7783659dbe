#include "platform/system_proxy_recovery.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <exception>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/uri.h"
#include "platform/command_runner.h"
#include "platform/system_proxy.h"
#include "store/cache_util.h"
#include "store/settings.h"

namespace {

QString describe(const QString& http, const QString& socks) {
    return QStringLiteral("http ") + (http.isEmpty() ? QStringLiteral("-") : http) +
           QStringLiteral(", socks ") + (socks.isEmpty() ? QStringLiteral("-") : socks);
}

// The backend's name in the mark.
const std::pair<SystemProxyBackend, const char*> kBackendNames[] = {
    {SystemProxyBackend::windows, "windows"},
    {SystemProxyBackend::gnome, "gnome"},
    {SystemProxyBackend::kde, "kde"},
};

std::string nameOf(SystemProxyBackend backend) {
    for (const auto& [value, name] : kBackendNames) {
        if (value == backend) return name;
    }
    return {};
}

SystemProxyBackend backendNamed(const std::string& text) {
    for (const auto& [value, name] : kBackendNames) {
        if (text == name) return value;
    }
    return SystemProxyBackend::unknown;
}

}  // namespace

SystemProxyRecovery::SystemProxyRecovery(SystemProxy& proxy, LogCallback log, ListenProbe probe)
    : proxy_(proxy), log_(std::move(log)), probe_(std::move(probe)) {
    if (!probe_) probe_ = &SystemProxyRecovery::isListening;
}

void SystemProxyRecovery::log(const QString& line) const {
    if (log_) log_(line);
}

QString SystemProxyRecovery::addressOf(const QString& url) {
    if (url.isEmpty()) return {};
    const auto uri = Uri::parse(url.toStdString());
    if (!uri || uri->host.empty() || !uri->port) return {};
    return QString::fromStdString(uri->host) + QLatin1Char(':') + QString::number(*uri->port);
}

QCoro::Task<bool> SystemProxyRecovery::isListening(QString host, int port) {
    // Loopback answers a closed port at once, so a short blocking connect
    // is enough here and keeps start-up free of extra event-loop turns.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(host, static_cast<quint16>(port));
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    co_return connected;
}

QCoro::Task<bool> SystemProxyRecovery::markSet(QString httpUrl, QString socksUrl,
                                               SystemProxyBackend backend) {
    if (!CacheUtil::isOpen()) co_return true;
    Utils::SystemProxyMark mark{httpUrl.toStdString(), socksUrl.toStdString(), nameOf(backend)};
    QFuture<bool> written = Utils::setSystemProxyMark(mark);
    co_return co_await written;
}

QCoro::Task<bool> SystemProxyRecovery::markCleared() {
    if (!CacheUtil::isOpen()) co_return true;
    QFuture<bool> written = Utils::removeSystemProxyMark();
    co_return co_await written;
}

QCoro::Task<SystemProxyRecovery::Outcome> SystemProxyRecovery::clearStaleOnStartup() {
    const std::optional<Utils::SystemProxyMark> mark =
        CacheUtil::isOpen() ? Utils::getSystemProxyMark() : std::nullopt;
    if (!mark) co_return Outcome::nothingMarked;

    const QString http = addressOf(QString::fromStdString(mark->httpUrl));
    const QString socks = addressOf(QString::fromStdString(mark->socksUrl));
    const QString ours = describe(http, socks);

    SystemProxyReading reading;
    std::optional<QString> readError;
    try {
        reading = co_await proxy_.read();
    } catch (...) {
        readError = QString::fromStdString(errorMessage(std::current_exception()));
    }
    if (readError) {
        log(QStringLiteral("System proxy: a previous run set it to ") + ours +
            QStringLiteral(", but the current setting could not be read (") + *readError +
            QStringLiteral("); checking again at the next start"));
        co_return Outcome::readFailed;
    }

    Outcome outcome = Outcome::changedElsewhere;
    if (reading.mode == SystemProxyReading::Mode::unavailable) {
        outcome = Outcome::noProxySetting;
        log(QStringLiteral("System proxy: a previous run set it to ") + ours +
            QStringLiteral(", but this desktop has no proxy setting now; nothing to clear"));
    } else if (reading.mode == SystemProxyReading::Mode::none) {
        outcome = Outcome::alreadyOff;
        log(QStringLiteral("System proxy: a previous run set it to ") + ours +
            QStringLiteral(", and it is already off; nothing to clear"));
    } else if (http.isEmpty() || socks.isEmpty() ||
               reading.mode != SystemProxyReading::Mode::manual || reading.httpAddress != http ||
               reading.socksAddress != socks) {
        outcome = Outcome::changedElsewhere;
        const QString now = reading.mode == SystemProxyReading::Mode::manual
                                ? describe(reading.httpAddress, reading.socksAddress)
                                : QStringLiteral("not a manual proxy");
        log(QStringLiteral("System proxy: a previous run set it to ") + ours +
            QStringLiteral(", but it was changed since (now ") + now +
            QStringLiteral("); left as it is"));
    } else {
        // Still ours. Clear it only when nothing serves those addresses: a
        // second instance of the client that is still connected owns it.
        const QString host = http.left(http.lastIndexOf(QLatin1Char(':')));
        const int port = http.mid(http.lastIndexOf(QLatin1Char(':')) + 1).toInt();
        const bool inUse = co_await probe_(host, port);
        if (inUse) {
            log(QStringLiteral("System proxy: set to ") + ours +
                QStringLiteral(
                    ", which a running instance of this client still serves; left as it is"));
            co_return Outcome::stillInUse;
        }
        std::optional<QString> clearError;
        try {
            co_await proxy_.clear();
        } catch (...) {
            clearError = QString::fromStdString(errorMessage(std::current_exception()));
        }
        if (clearError) {
            log(QStringLiteral("System proxy: could not clear the stale setting ") + ours +
                QStringLiteral(" left by a previous run (") + *clearError +
                QStringLiteral("); trying again at the next start"));
            co_return Outcome::clearFailed;
        }
        outcome = Outcome::cleared;
        log(QStringLiteral("System proxy: cleared the stale setting ") + ours +
            QStringLiteral(" left by a previous run that ended without clearing it"));
    }

    const bool dropped = co_await markCleared();
    if (!dropped) log(QStringLiteral("System proxy: could not update the settings store"));
    co_return outcome;
}

QCoro::Task<SystemProxyRecovery::Outcome> SystemProxyRecovery::runForThisSystem(LogCallback log,
                                                                                ListenProbe probe) {
    const std::optional<Utils::SystemProxyMark> mark =
        CacheUtil::isOpen() ? Utils::getSystemProxyMark() : std::nullopt;
    if (!mark) co_return Outcome::nothingMarked;
    // The desktop of this session may not be the one that crashed (KDE
    // then, GNOME now): the change is undone where it was made.
    ProcessCommandRunner runner;
    std::unique_ptr<SystemProxy> proxy =
        SystemProxy::createForRecovery(runner, backendNamed(mark->backend));
    SystemProxyRecovery recovery(*proxy, std::move(log), std::move(probe));
    co_return co_await recovery.clearStaleOnStartup();
}
