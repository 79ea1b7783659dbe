// The headless front end: converts links, builds configurations and reads or
// changes settings from the command line. Kept apart from main() so tests can
// drive it in process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Cli {
// Exit codes: 0 success, 1 the operation failed (conversion, build, store
// write), 2 bad usage.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);
std::string usage();
}  // namespace Cli
