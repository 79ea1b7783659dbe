#include "common/json_reader.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace JsonReader {

namespace {

class OrderedBuilder {
public:
    using Number = Json::number_integer_t;
    using Unsigned = Json::number_unsigned_t;
    using Float = Json::number_float_t;

    bool null() { return add(Json()); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Number value) { return add(Json(value)); }
    bool number_unsigned(Unsigned value) { return add(Json(value)); }
    bool number_float(Float value, const std::string&) { return add(Json(value)); }
    bool string(std::string& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        pendingKey_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    Json take() { return std::move(root_); }

private:
    struct Frame {
        Json* value;
        // Position of each key in the object; only used for objects.
        std::unordered_map<std::string, std::size_t> keys;
    };

    // Places `value` under the current container and returns where it lives.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& top = stack_.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // The ordered map searches its keys linearly; the frame's index keeps
        // a large object linear to build.
        auto& entries =
            static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
        const auto [it, inserted] = top.keys.try_emplace(pendingKey_, entries.size());
        if (!inserted) {
            Json& slot = entries[it->second].second;
            slot = std::move(value);
            return &slot;
        }
        entries.emplace_back(std::move(pendingKey_), std::move(value));
        return &entries.back().second;
    }

    bool add(Json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        if (stack_.size() >= kMaxDepth) return false;
        Json* slot = place(std::move(container));
        stack_.push_back(Frame{slot, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    std::string pendingKey_;
    std::vector<Frame> stack_;
};

}  // namespace

std::optional<Json> parse(std::string_view text) {
    OrderedBuilder builder;
    try {
        if (!Json::sax_parse(text, &builder)) return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return builder.take();
}

Json parseOrDiscarded(std::string_view text) {
    if (auto parsed = parse(text)) return std::move(*parsed);
    return Json(Json::value_t::discarded);
}

}  // namespace JsonReader
