// Options shared by the commands that build a configuration (build, connect).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "xray/load_balancing.h"
#include "xray/xray_config_builder.h"

namespace Cli {

// Bad command-line usage: exit code 2 with the usage text.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A DNS preset number from 0 to 3.
int parsePreset(const std::string& text);

struct BuildOptions {
    bool balanced = false;
    LoadBalancingStrategy strategy = LoadBalancingStrategy::leastPing;
    bool optimize = true;
    std::optional<int> dnsPreset;

    // Not balanced, leastPing, the stored optimized-routing flag.
    static BuildOptions fromSettings();
    // Takes args[i] (and its value, advancing i) when it is one of
    // --balanced, --strategy S, --optimize, --no-optimize, --dns N.
    bool consume(const std::vector<std::string>& args, size_t& i);
    // The build inputs from the settings, with the DNS preset overridden.
    XrayBuildInputs inputs() const;
};

}  // namespace Cli
