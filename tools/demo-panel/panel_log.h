// Line log on stdout, flushed per line and safe from any thread. Lines
// written before start() are held back, so that the "listening on" line is
// always the first line a supervising process reads.
#pragma once

#include <string>

namespace PanelLog {

void line(const std::string& text);
// Writes `first`, then every held-back line; later lines go out at once.
void start(const std::string& first);
// Writes the held-back lines to stdout and `error` to stderr (a failed start).
void fail(const std::string& error);

}  // namespace PanelLog
