// One way out past the tunnel: the address, protocol and port (or port range)
// the core dials for one server, and nothing else.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct BypassTarget {
    enum class Protocol { tcp, udp };
    Protocol protocol = Protocol::tcp;
    QString address;  // an IP literal
    int firstPort = 0;
    int lastPort = 0;  // equal to firstPort for a single port

    // "tcp,203.0.113.5,443" or "udp,2001:db8::1,20000-30000": the tunnel
    // program's --bypass form.
    QString argument() const;
    // The addresses of a list, each once, in order.
    static QStringList addresses(const QList<BypassTarget>& targets);

    friend bool operator==(const BypassTarget&, const BypassTarget&) = default;
};
