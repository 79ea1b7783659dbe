// Which server addresses TUN mode may route past the tunnel. Every server
// address becomes a bypass (it leaves through the physical interface and
// the kill switch lets it through), so a subscription must not be able to
// name a destination on the local network, the machine itself or the
// tunnel's own resolver that way.
#pragma once

#include <QString>
#include <QStringList>

namespace ServerAddress {
// Empty when the address may be a bypass; otherwise what it is ("private",
// "loopback", "link-local", "multicast", "unspecified", "the tunnel's DNS
// server", "not an IP address").
QString refusal(const QString& address, const QStringList& tunnelDns);
}  // namespace ServerAddress
