#include "links/pretty_json.h"

#include <charconv>

namespace PrettyJson {

namespace {

constexpr unsigned kIndentStep = 2;

// nlohmann's writer for one value at the given indentation: the reference
// for escapes, invalid UTF-8, floating-point numbers and binary values.
void appendByLibrary(const Json& value, std::string& out, unsigned indent) {
    nlohmann::detail::serializer<Json> writer(
        nlohmann::detail::output_adapter<char, std::string>(out), ' ',
        Json::error_handler_t::replace);
    writer.dump(value, true, false, kIndentStep, indent);
}

// Printable ASCII other than the quote and the backslash is written as it is.
bool isPlain(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7f || c == '"' || c == '\\') return false;
    }
    return true;
}

void appendString(const std::string& text, const Json* node, std::string& out) {
    if (isPlain(text)) {
        out += '"';
        out += text;
        out += '"';
    } else if (node) {
        appendByLibrary(*node, out, 0);
    } else {
        appendByLibrary(Json(text), out, 0);
    }
}

template <typename Integer>
void appendInteger(Integer value, std::string& out) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendIndent(unsigned indent, std::string& out) {
    out.append(indent, ' ');
}

}  // namespace

void append(const Json& value, std::string& out, unsigned indent) {
    switch (value.type()) {
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
            if (members.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            const unsigned inner = indent + kIndentStep;
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first) out += ",\n";
                first = false;
                appendIndent(inner, out);
                appendString(key, nullptr, out);
                out += ": ";
                append(member, out, inner);
            }
            out += '\n';
            appendIndent(indent, out);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            const auto& elements = value.get_ref<const Json::array_t&>();
            if (elements.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            const unsigned inner = indent + kIndentStep;
            bool first = true;
            for (const auto& element : elements) {
                if (!first) out += ",\n";
                first = false;
                appendIndent(inner, out);
                append(element, out, inner);
            }
            out += '\n';
            appendIndent(indent, out);
            out += ']';
            return;
        }
        case Json::value_t::string:
            appendString(value.get_ref<const std::string&>(), &value, out);
            return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::number_integer:
            appendInteger(value.get<Json::number_integer_t>(), out);
            return;
        case Json::value_t::number_unsigned:
            appendInteger(value.get<Json::number_unsigned_t>(), out);
            return;
        case Json::value_t::number_float:
        case Json::value_t::binary:
        case Json::value_t::discarded: appendByLibrary(value, out, indent); return;
    }
}

std::string text(const Json& value) {
    std::string out;
    out.reserve(4096);
    append(value, out);
    return out;
}

}  // namespace PrettyJson
