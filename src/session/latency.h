// Latency of a stored server, as the server list shows it: the TCP connect
// time, or the delay of a request through the proxy core.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>

namespace Latency {

// Display value of a core measurement: round(v / 5), halves away from zero,
// for a positive v; -1 for anything else.
int displayValue(std::optional<qint64> measured);

// Milliseconds to open a TCP connection to host:port (3 s at most), -1 on
// any failure. Never blocks the calling thread; call it on a thread with an
// event loop.
QCoro::Task<int> tcpPing(QString host, int port);

// The delay of a request through a temporary instance of the core running
// `config` (a configuration text), as the list shows it; -1 on failure.
// The core is loaded first (off the calling thread) if it has not been.
QCoro::Task<int> coreDelay(QString config);

// The latency the list shows for a share link; -1 on failure. With
// "ping_used_connect" 0 it is tcpPing of the link's address; otherwise the
// core measures it, through the running connection when `connected`, else
// through a temporary instance of `parsedConfig` (converted from the link
// when none is given); the core is loaded first if it has not been.
QCoro::Task<int> pingCustom(QString link, bool connected = false,
                            std::optional<std::string> parsedConfig = std::nullopt);

}  // namespace Latency
