// Points the desktop's proxy settings at the core's local inbounds, and back.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

class CommandRunner;

// What the desktop's proxy setting says right now.
struct SystemProxyReading {
    enum class Mode {
        unavailable,  // this desktop has no proxy setting at all
        none,         // no proxy in force
        manual,       // fixed proxy addresses (the ones below)
        other,        // something else, e.g. an automatic configuration
    };
    Mode mode = Mode::none;
    // "host:port" of the HTTP and SOCKS proxies; empty when not set.
    QString httpAddress;
    QString socksAddress;
    bool operator==(const SystemProxyReading&) const = default;
};

// Which backend changed the desktop's setting. The recovery mark records
// it, so a start after a crash undoes the change through the same backend
// even when it runs in another desktop session than the one that crashed.
enum class SystemProxyBackend {
    unknown,  // not recorded (marks of earlier versions, test doubles)
    windows,
    gnome,
    kde,
};

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // httpUrl "http://127.0.0.1:PORT", socksUrl "socks5://127.0.0.1:PORT".
    // An empty or unreadable URL clears instead. Throws when the desktop's
    // proxy settings cannot be changed at all.
    virtual QCoro::Task<void> set(QString httpUrl, QString socksUrl) = 0;
    virtual QCoro::Task<void> clear() = 0;
    // Reads the setting without changing it. Throws when it cannot be read
    // (the tool does not start, or fails).
    virtual QCoro::Task<SystemProxyReading> read() = 0;

    virtual SystemProxyBackend backend() const { return SystemProxyBackend::unknown; }

    // The backend of the system the client runs on.
    static std::unique_ptr<SystemProxy> createForThisSystem(CommandRunner& runner);
    // The backend that undoes what a previous run changed: the recorded one
    // where this system has it, else the one the store holds kept settings
    // of, else this session's.
    static std::unique_ptr<SystemProxy> createForRecovery(CommandRunner& runner,
                                                          SystemProxyBackend recorded);
};
