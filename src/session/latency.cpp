#include "session/latency.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <coroutine>
#include <exception>
#include <memory>

#include "core/libcore_desktop_service.h"
#include "links/v2ray_links.h"
#include "service/redact.h"
#include "session/log.h"
#include "store/settings.h"
#include "xray/convert.h"

namespace {

constexpr int kConnectTimeoutMs = 3000;

// Starts the connection and resumes the awaiting coroutine once it is open,
// has failed, or the time-out has passed. The elapsed time is taken when the
// socket reports, not when the coroutine gets to run again.
class ConnectAttempt {
public:
    ConnectAttempt(QTcpSocket* socket, QString host, quint16 port)
        : socket_(socket), host_(std::move(host)), port_(port) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        timer_.setSingleShot(true);
        QObject::connect(socket_, &QTcpSocket::connected, &context_, [this] { finish(true); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, &context_, [this] { finish(false); });
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { finish(false); });
        clock_.start();
        timer_.start(kConnectTimeoutMs);
        socket_->connectToHost(host_, port_);
    }

    // Elapsed whole milliseconds, or -1.
    int await_resume() const noexcept { return connected_ ? int(elapsedMs_) : -1; }

private:
    void finish(bool connected) {
        if (done_) return;
        done_ = true;
        connected_ = connected;
        elapsedMs_ = clock_.elapsed();
        timer_.stop();
        QObject::disconnect(socket_, nullptr, &context_, nullptr);
        // Resume outside the socket's own signal, so the coroutine may close
        // and destroy it.
        const std::coroutine_handle<> handle = handle_;
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }

    QTcpSocket* socket_;
    QString host_;
    quint16 port_;
    QObject context_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::coroutine_handle<> handle_;
    bool done_ = false;
    bool connected_ = false;
    qint64 elapsedMs_ = -1;
};

// What co_await takes (by value): a handle on the attempt.
struct AwaitConnect {
    ConnectAttempt* attempt;
    bool await_ready() const noexcept { return attempt->await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) { attempt->await_suspend(handle); }
    int await_resume() const noexcept { return attempt->await_resume(); }
};

// Outside the coroutines: g++ 12 cannot expand the logging macros inside one.
void logLoadFailure(const std::exception& e) {
    qCWarning(lcSession) << "latency: the proxy core could not be loaded:" << e.what();
}

// The first measurement through the core loads it, on a worker thread: the
// list keeps drawing while the Go runtime starts.
QCoro::Task<bool> coreLoaded() {
    try {
        co_await LibcoreDesktopService::initializeAsync();
        co_return true;
    } catch (const std::exception& e) {
        logLoadFailure(e);
        co_return false;
    }
}

// Outside the coroutines: g++ 12 cannot expand the logging macros inside one.
void logMeasurementFailure(const std::exception& e) {
    qCDebug(lcSession).noquote() << "latency: measurement failed:"
                                 << Redact::secrets(QString::fromUtf8(e.what()));
}

}  // namespace

namespace Latency {

int displayValue(std::optional<qint64> measured) {
    if (!measured || *measured <= 0) return -1;
    return int(std::lround(double(*measured) / 5.0));
}

QCoro::Task<int> tcpPing(QString host, int port) {
    if (port <= 0 || port > 65535 || host.isEmpty()) co_return -1;
    QTcpSocket socket;
    ConnectAttempt attempt(&socket, host, quint16(port));
    AwaitConnect connecting{&attempt};
    const int elapsed = co_await connecting;
    socket.abort();
    co_return elapsed;
}

QCoro::Task<int> coreDelay(QString config) {
    if (!co_await coreLoaded()) co_return -1;
    // A throwaway service: the measurement needs no log or status.
    LibcoreDesktopService service(nullptr, nullptr);
    std::optional<qint64> measured;
    try {
        QCoro::Task<qint64> delay = service.getServerDelay(config);
        measured = co_await std::move(delay);
    } catch (const std::exception& e) {
        logMeasurementFailure(e);
        measured.reset();
    }
    co_return displayValue(measured);
}

QCoro::Task<int> pingCustom(QString link, bool connected, std::optional<std::string> parsedConfig) {
    if (Utils::getPingUsed() == 0) {
        QString host;
        int port = 0;
        try {
            const std::unique_ptr<V2RayURL> server = V2rayLinks::parseFromURL(link.toStdString());
            host = QString::fromStdString(server->address());
            port = int(server->port());
        } catch (const std::exception& e) {
            qCDebug(lcSession).noquote()
                << "latency: link not readable:" << Redact::secrets(QString::fromUtf8(e.what()));
            co_return -1;
        }
        QCoro::Task<int> ping = tcpPing(host, port);
        co_return co_await std::move(ping);
    }

    if (!connected) {
        std::string config;
        if (parsedConfig) {
            config = *parsedConfig;
        } else {
            try {
                QCoro::Task<std::string> converting = Utils::parseConfigV2Ray(link.toStdString());
                config = co_await std::move(converting);
            } catch (const std::exception& e) {
                logMeasurementFailure(e);
                co_return -1;
            }
        }
        QCoro::Task<int> delay = coreDelay(QString::fromStdString(config));
        co_return co_await std::move(delay);
    }

    if (!co_await coreLoaded()) co_return -1;
    // A throwaway service: the measurement needs no log or status.
    LibcoreDesktopService service(nullptr, nullptr);
    std::optional<qint64> measured;
    try {
        QCoro::Task<qint64> delay = service.getConnectedDelay();
        measured = co_await std::move(delay);
    } catch (const std::exception& e) {
        logMeasurementFailure(e);
        measured.reset();
    }
    co_return displayValue(measured);
}

}  // namespace Latency
