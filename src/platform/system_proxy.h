// Points the desktop's proxy settings at the core's local inbounds, and back.
#pragma once

#include <QString>
#include <QCoro/QCoroTask>
#include <memory>

class CommandRunner;

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // httpUrl "http://127.0.0.1:PORT", socksUrl "socks5://127.0.0.1:PORT".
    // An empty or unreadable URL clears instead. Throws when the desktop's
    // proxy settings cannot be changed at all.
    virtual QCoro::Task<void> set(QString httpUrl, QString socksUrl) = 0;
    virtual QCoro::Task<void> clear() = 0;

    // The backend of the system the client runs on.
    static std::unique_ptr<SystemProxy> createForThisSystem(CommandRunner& runner);
};
