// Which exact ways out (address, protocol, port) a configuration's proxy
// outbounds dial, once their server names were replaced by the addresses
// resolved for them. TUN mode lets only these past the tunnel.
#pragma once

#include <QList>

#include "common/json.h"
#include "platform/bypass_target.h"

namespace BypassPlan {
// Outbounds that reach their server through another outbound (dialerProxy,
// proxySettings) and the built-in ones (freedom, blackhole, dns, loopback)
// need no way out of their own. A server still named by a host name is left
// out: only an address can be let past.
QList<BypassTarget> fromConfig(const Json& config);
}  // namespace BypassPlan
