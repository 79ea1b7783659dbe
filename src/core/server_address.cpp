#include "core/server_address.h"

#include <QHostAddress>
#include <QPair>

namespace ServerAddress {

QString refusal(const QString& address, const QStringList& tunnelDns) {
    QHostAddress ip;
    if (!ip.setAddress(address.trimmed())) return QStringLiteral("not an IP address");
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is judged as IPv4.
    bool mapped = false;
    const quint32 v4 = ip.toIPv4Address(&mapped);
    if (mapped) ip = QHostAddress(v4);
    for (const QString& dns : tunnelDns) {
        if (ip.isEqual(QHostAddress(dns), QHostAddress::TolerantConversion))
            return QStringLiteral("the tunnel's DNS server");
    }
    if (ip.isNull() || ip == QHostAddress(QHostAddress::AnyIPv4) ||
        ip == QHostAddress(QHostAddress::AnyIPv6))
        return QStringLiteral("unspecified");
    if (ip.isLoopback()) return QStringLiteral("loopback");
    if (ip.isLinkLocal()) return QStringLiteral("link-local");
    if (ip.isMulticast()) return QStringLiteral("multicast");
    static const QPair<QHostAddress, int> kPrivate[] = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        // "This network" (0.0.0.0/8) and the broadcast address.
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("255.255.255.255/32")),
    };
    for (const auto& subnet : kPrivate) {
        if (ip.isInSubnet(subnet)) return QStringLiteral("private");
    }
    return {};
}

}  // namespace ServerAddress
