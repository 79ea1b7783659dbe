// Puts the desktop's proxy setting back after a client that had set it ended
// without clearing it (crash, kill, power loss): the setting would still
// point at the dead local inbounds and nothing would reach the network.
// Front ends run it once at start-up, before anything else touches the
// system proxy.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

#include "platform/system_proxy.h"

class SystemProxyRecovery {
public:
    using LogCallback = std::function<void(const QString&)>;
    // True when something accepts connections at host:port.
    using ListenProbe = std::function<QCoro::Task<bool>(QString host, int port)>;

    enum class Outcome {
        nothingMarked,     // no mark in the store: nothing was read or run
        cleared,           // the setting still pointed at our addresses: cleared, mark dropped
        alreadyOff,        // no proxy in force any more: mark dropped
        changedElsewhere,  // someone else's setting now: left alone, mark dropped
        noProxySetting,    // the desktop has no proxy setting at all: mark dropped
        stillInUse,        // our addresses still answer (another instance runs): left, mark kept
        readFailed,        // the setting could not be read: mark kept for the next start
        clearFailed,       // ours, but clearing failed: mark kept for the next start
    };

    // An empty probe means a TCP connect to the address.
    SystemProxyRecovery(SystemProxy& proxy, LogCallback log, ListenProbe probe = {});

    // Never throws; every outcome but nothingMarked logs one line.
    QCoro::Task<Outcome> clearStaleOnStartup();

    // clearStaleOnStartup() with the backend that made the marked change
    // (SystemProxy::createForRecovery), created only when a mark is stored.
    // The store must be open.
    static QCoro::Task<Outcome> runForThisSystem(LogCallback log, ListenProbe probe = {});

    // The mark: written right after the system proxy was set to these
    // addresses by that backend, dropped right after it was cleared.
    // No-ops (true) while no store is open. Complete once the store file
    // holds the change.
    static QCoro::Task<bool> markSet(QString httpUrl, QString socksUrl, SystemProxyBackend backend);
    static QCoro::Task<bool> markCleared();

    // "host:port" of a URL, or empty when it has no host or no port.
    static QString addressOf(const QString& url);
    static QCoro::Task<bool> isListening(QString host, int port);

private:
    void log(const QString& line) const;

    SystemProxy& proxy_;
    LogCallback log_;
    ListenProbe probe_;
};
