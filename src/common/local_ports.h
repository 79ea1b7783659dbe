// The local proxy ports: the inbounds try these first, and a configuration
// is written with them before the real ports are known.
#pragma once

namespace LocalPorts {
inline constexpr int kSocks = 10809;
inline constexpr int kHttp = 10810;
}  // namespace LocalPorts
