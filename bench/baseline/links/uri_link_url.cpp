#include "baseline/links/uri_link_url.h"

#include <stdexcept>

namespace baseline {

namespace {

std::string replaceAll(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from)
            out.append(to);
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace

UriLinkURL::UriLinkURL(std::string text, std::string_view prefix) : V2RayURL(std::move(text)) {
    auto parsed = url.starts_with(prefix) ? Uri::parse(url) : std::nullopt;
    if (!parsed) throw std::invalid_argument("url is invalid");
    uri = std::move(*parsed);
}

std::string UriLinkURL::remark() const {
    // A "+" in a fragment is a space, as it is in most share-link writers.
    return percentDecode(replaceAll(uri.fragment, '+', "%20"), false);
}

std::string UriLinkURL::address() const {
    return uri.host;
}

std::int64_t UriLinkURL::port() const {
    return uri.port.value_or(443);
}

QueryMap UriLinkURL::decodeQuery() const {
    QueryMap query;
    for (auto& [key, value] : uri.queryItems()) query.emplace(std::move(key), std::move(value));
    return query;
}

}  // namespace baseline
