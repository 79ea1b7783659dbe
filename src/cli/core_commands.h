// Commands that drive the proxy core: connect, disconnect, delay and
// core-version.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Cli {
int connectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int delayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int coreVersionCommand(std::ostream& out, std::ostream& err);
// Removes what a lost or crashed TUN connection left (kill switch block,
// routes, resolver).
int disconnectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
}  // namespace Cli
