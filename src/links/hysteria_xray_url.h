// Shared reading of hysteria:// and hysteria2:// links. They bring their own
// stream settings (TLS over the hysteria transport) and, unlike the other
// kinds, let the link's "insecure" value reach allowInsecure().
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "links/uri_link_url.h"

class HysteriaXrayURL : public UriLinkURL {
public:
    // The user info as written, cut before the first ":".
    std::string username;

    Json outbound1() const override;
    QueryMap qMap() const override { return query_; }

protected:
    HysteriaXrayURL(std::string text, std::string_view prefix, const char* missingHostMessage,
                    int version);

    std::optional<std::string> queryValue(std::string_view key) const {
        return valueOf(query_, key);
    }
    // Appends the version's obfuscation entry to "hysteriaSettings".
    virtual void addObfuscation(Json& hysteriaSettings) const = 0;
    // The first value among the names, in order: version 1 links also use
    // the names the protocol's own links use ("peer" for "sni", ...).
    std::optional<std::string> firstValue(std::initializer_list<std::string_view> keys) const;

private:
    Json tlsSettings() const;
    Json portOrRange() const;

    int version_;
    QueryMap query_;
};
