#include "cli/build_options.h"

#include <charconv>

#include "cli/cli_text.h"
#include "store/settings.h"
#include "xray/dns_presets.h"

namespace Cli {

int parsePreset(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 3) {
        throw UsageError(CliText::tr("--dns takes a preset number from 0 to 3, got \"%1\"")
                             .arg(QString::fromStdString(text))
                             .toStdString());
    }
    return value;
}

BuildOptions BuildOptions::fromSettings() {
    BuildOptions o;
    o.optimize = Utils::getIsOptimizeRouting();
    return o;
}

bool BuildOptions::consume(const std::vector<std::string>& args, size_t& i) {
    const std::string& a = args[i];
    if (a == "--balanced") {
        balanced = true;
    } else if (a == "--optimize") {
        optimize = true;
    } else if (a == "--no-optimize") {
        optimize = false;
    } else if (a == "--strategy") {
        if (i + 1 >= args.size())
            throw UsageError(
                CliText::tr("--strategy needs leastPing, leastLoad or roundRobin").toStdString());
        auto s = loadBalancingStrategyFromString(args[++i]);
        if (!s)
            throw UsageError(
                CliText::tr("unknown strategy \"%1\" (leastPing, leastLoad or roundRobin)")
                    .arg(QString::fromStdString(args[i]))
                    .toStdString());
        strategy = *s;
    } else if (a == "--dns") {
        if (i + 1 >= args.size())
            throw UsageError(CliText::tr("--dns needs a preset number").toStdString());
        dnsPreset = parsePreset(args[++i]);
    } else {
        return false;
    }
    return true;
}

XrayBuildInputs BuildOptions::inputs() const {
    XrayBuildInputs in = XrayBuildInputs::fromSettings();
    if (dnsPreset) in.dnsBlock = Utils::dnsBlockFor(*dnsPreset);
    return in;
}

}  // namespace Cli
