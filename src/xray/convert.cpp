#include "xray/convert.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "common/text.h"
#include "links/link_utils.h"
#include "xray/dns_presets.h"

namespace Utils {

QCoro::Task<std::string> parseConfigV2Ray(std::string text) {
    co_return parseConfigV2RaySync(text, dnsCustom());
}

std::vector<std::optional<std::string>> parseConfigsV2RayWith(
    const std::vector<std::optional<std::string>>& list, const Json& dnsBlock) {
    std::vector<std::optional<std::string>> out(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i] || Text::trimUnicode(*list[i]).empty()) continue;
        try {
            // Each element gets its own copy of the DNS block.
            out[i] = parseConfigV2RaySync(*list[i], Json(dnsBlock));
        } catch (...) {
            // A server that does not convert simply has no configuration.
        }
    }
    return out;
}

namespace {
// Kept out of the coroutine: g++ 12 mis-compiles moving a coroutine's
// by-value parameters into a lambda capture.
QFuture<std::vector<std::optional<std::string>>> startBatch(
    const std::vector<std::optional<std::string>>& list, const Json& dns) {
    return QtConcurrent::run([list, dns] { return parseConfigsV2RayWith(list, dns); });
}
}  // namespace

QCoro::Task<std::vector<std::optional<std::string>>> parseConfigsV2RayInBackground(
    std::vector<std::optional<std::string>> list) {
    // dnsCustom reads the store: stay on the calling thread for it.
    auto future = startBatch(list, dnsCustom());
    co_return co_await future;
}

}  // namespace Utils
