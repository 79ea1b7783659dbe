// The tunnel description (configTun.yaml) the tunnel program reads: the same
// text on every platform, written by each platform's TUN controller.
#pragma once

#include <QString>
#include <utility>

namespace TunYaml {
// Address and port of the local SOCKS5 inbound from its URL or "host:port".
std::pair<QString, QString> socksAddress(const QString& socksUrl);
// The description for a tunnel into the SOCKS5 inbound at socksUrl.
QString text(const QString& socksUrl);
}  // namespace TunYaml
