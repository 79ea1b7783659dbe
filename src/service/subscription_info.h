// Figures derived from the stored subscription information, computed afresh
// from the stored text on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace Utils {
// The text as a JSON object; none when absent or not an object.
std::optional<Json> tryMap(const std::optional<std::string>& text);
// The stored subscription information through tryMap.
std::optional<Json> subscribeInfoMap();

int64_t getTrafficUsed();   // "u" + "d"; 0 without information
int64_t getTrafficTotal();  // "transfer_enable", or 0
bool isTrafficExhausted();  // a limit of at least 1 that is used up
std::optional<std::string> getPlanName();

// The server list was downloaded less than "auto_update_minutes" ago.
bool isShouldNotUpdateServer();
}  // namespace Utils
