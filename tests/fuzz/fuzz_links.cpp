// Feeds arbitrary texts to the share-link readers. Only the documented
// errors (std::invalid_argument, FormatError) may leave them; any other
// exception, a crash, a sanitizer report or a hang is a defect.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/errors.h"
#include "links/link_utils.h"
#include "links/v2ray_links.h"
#include "links/v2ray_url.h"

namespace {

template <typename Step>
void tolerate(Step&& step) {
    try {
        step();
    } catch (const std::invalid_argument&) {
    } catch (const FormatError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    tolerate([&] {
        const auto link = V2rayLinks::parseFromURL(text);
        tolerate([&] { static_cast<void>(link->remark()); });
        static_cast<void>(link->address());
        static_cast<void>(link->port());
        static_cast<void>(V2RayURL::removeNulls(link->outbound1()));
    });
    tolerate([&] {
        static_cast<void>(Utils::parseConfigV2RaySync(text, Json{{"servers", {"1.1.1.1"}}}));
    });
    static_cast<void>(Utils::safeDecodeBase64(text));
    return 0;
}
