// Feeds arbitrary server lists to the configuration builder. The first byte
// picks the mode; the rest is NAME<TAB>TEXT lines. Only the builder's own
// error may leave it: anything else escaping is a defect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xray/dns_presets.h"
#include "xray/xray_config_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> names;
    std::vector<std::string> links;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            names.emplace_back();
            links.push_back(std::move(line));
        } else {
            names.push_back(line.substr(0, tab));
            links.push_back(line.substr(tab + 1));
        }
        start = end + 1;
    }

    static const XrayBuildInputs inputs{Utils::dnsBlockFor(0),
                                        "http://127.0.0.1:9/generate_204",
                                        {"domain:ru", "domain:example.ru"}};
    const auto strategy = static_cast<LoadBalancingStrategy>(mode % 3);
    try {
        XrayConfigBuilder::buildWith(inputs, strategy, (mode & 0x10) != 0, (mode & 0x20) != 0,
                                     names, links);
    } catch (const XrayConfigBuildException&) {
    }
    return 0;
}
