// The four DNS presets the user chooses from, and the "dns" section each one
// writes into a converted configuration.
#pragma once

#include <array>
#include <string>

#include "common/json.h"

struct DnsPreset {
    int number;
    std::string label;
    std::string note;
    std::array<std::string, 2> servers;

    static const std::array<DnsPreset, 4>& all();
    // The preset with this number; preset 0 for any other value.
    static const DnsPreset& fromNumber(int number);
};

namespace Utils {
// {"servers": [..two addresses..]} of the given preset.
Json dnsBlockFor(int preset);
// The same for the stored preset (reads the settings store).
Json dnsCustom();
std::string selectedDnsLabel();
std::string selectedDnsNote();
}  // namespace Utils
