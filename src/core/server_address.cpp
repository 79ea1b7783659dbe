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
    // The well-known NAT64 prefix carries an IPv4 address in its last 32
    // bits: a gateway turns it into that address, so it is judged as one.
    static const auto kNat64 = QHostAddress::parseSubnet(QStringLiteral("64:ff9b::/96"));
    if (ip.protocol() == QHostAddress::IPv6Protocol && ip.isInSubnet(kNat64)) {
        const Q_IPV6ADDR bytes = ip.toIPv6Address();
        const quint32 embedded = (quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) |
                                 (quint32(bytes[14]) << 8) | quint32(bytes[15]);
        const QString inner = refusal(QHostAddress(embedded).toString(), tunnelDns);
        if (!inner.isEmpty()) return inner;
    }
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
        // "This network" (0.0.0.0/8), the reserved block with the broadcast
        // address, and the benchmarking network the tunnel itself uses.
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("240.0.0.0/4")),
        QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15")),
        // Deprecated site-local IPv6, and local-use NAT64 (whose embedded
        // address cannot be read without the local prefix length).
        QHostAddress::parseSubnet(QStringLiteral("fec0::/10")),
        QHostAddress::parseSubnet(QStringLiteral("64:ff9b:1::/48")),
    };
    for (const auto& subnet : kPrivate) {
        if (ip.isInSubnet(subnet)) return QStringLiteral("private");
    }
    return {};
}

}  // namespace ServerAddress
