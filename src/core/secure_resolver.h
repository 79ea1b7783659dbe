// Server names looked up over DNS over HTTPS, straight to the addresses of the
// DNS preset the user chose, with the resolver's certificate checked for that
// address: a resolver on the local network can neither see nor forge the
// answer that decides what goes past the tunnel.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <chrono>

namespace SecureResolver {

struct Options {
    QStringList servers;  // IP literals, tried in order
    int port = 443;
    std::chrono::milliseconds timeout{5000};  // per server
    // Certificate authorities trusted besides the system's (tests).
    QList<QSslCertificate> extraAuthorities;
};

// The IPv4 addresses of `host` (empty when the name does not exist). An
// address is answered as it is. Throws std::runtime_error saying why when no
// server gave a valid answer.
QCoro::Task<QStringList> resolve(QString host, Options options);

}  // namespace SecureResolver
