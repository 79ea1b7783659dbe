// Builds an ordered JSON object member by member, in the order written.
// Used on the conversion path instead of nlohmann's brace lists, which wrap
// every member in a temporary two-element array; those temporaries were
// most of the time spent converting a link.
#pragma once

#include <utility>

#include "common/json.h"

namespace baseline {

class JsonObject {
public:
    JsonObject() : value_(Json::object()) {}

    // Sets `key` (replacing an earlier value, keeping its place).
    JsonObject&& set(const char* key, Json member) && {
        value_[key] = std::move(member);
        return std::move(*this);
    }
    JsonObject& set(const char* key, Json member) & {
        value_[key] = std::move(member);
        return *this;
    }

    operator Json() && { return std::move(value_); }

private:
    Json value_;
};

}  // namespace baseline
