// Builds an ordered JSON object member by member, in the order written.
// Used on the conversion path instead of nlohmann's brace lists, which wrap
// every member in a temporary two-element array; those temporaries were
// most of the time spent converting a link.
#pragma once

#include <cstddef>
#include <utility>

#include "common/json.h"

class JsonObject {
public:
    JsonObject() : value_(Json::object()) {}

    // Sets `key` (replacing an earlier value, keeping its place). The key is
    // compared as it is and copied once, only when it is new.
    JsonObject&& set(const char* key, Json member) && {
        put(key, std::move(member));
        return std::move(*this);
    }
    JsonObject& set(const char* key, Json member) & {
        put(key, std::move(member));
        return *this;
    }

    operator Json() && { return std::move(value_); }

private:
    void put(const char* key, Json&& member) {
        auto& members = value_.get_ref<Json::object_t&>();
        for (auto& [name, value] : members) {
            if (name == key) {
                value = std::move(member);
                return;
            }
        }
        // Room for a typical section at once: growing one member at a
        // time would copy every (constant) key at each step.
        if (members.empty()) members.reserve(kTypicalMembers);
        members.emplace_back(key, std::move(member));
    }

    static constexpr std::size_t kTypicalMembers = 6;

    Json value_;
};
