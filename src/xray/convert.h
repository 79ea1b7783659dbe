// Server conversion with the user's DNS preset: one server at a time, or a
// whole list on a background worker (latency tests convert every server).
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace Utils {
// parseConfigV2RaySync(text, dnsCustom()).
QCoro::Task<std::string> parseConfigV2Ray(std::string text);

// Converts every element on one background worker. Absent, blank and failing
// elements give an absent result; the result has the input's length and order.
QCoro::Task<std::vector<std::optional<std::string>>> parseConfigsV2RayInBackground(
    std::vector<std::optional<std::string>> list);

// The worker's part, with an explicit DNS block.
std::vector<std::optional<std::string>> parseConfigsV2RayWith(
    const std::vector<std::optional<std::string>>& list, const Json& dnsBlock);
}  // namespace Utils
