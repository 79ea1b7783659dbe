// Base of every share-link parser: owns the protocol-independent parts of a
// per-server Xray configuration (local inbounds, log, direct and block
// outbounds, DNS, routing, policy) and the transport and TLS builders the
// URI-style links share. A subclass validates its link in its constructor and
// supplies the proxy outbound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

using QueryMap = std::map<std::string, std::string, std::less<>>;

class V2RayURL {
public:
    virtual ~V2RayURL() = default;
    V2RayURL(const V2RayURL&) = delete;
    V2RayURL& operator=(const V2RayURL&) = delete;

    std::string url;  // the link exactly as given
    // The sections around the proxy outbound. The local inbounds, the direct
    // and block outbounds and the policy are the same for every link and are
    // not held per link: a configuration takes them from one shared copy.
    // These three are set by the conversion before it takes the
    // configuration; one left unset is an empty map. A parser supplies
    // outbound1 and never touches any of them; the conversion to text relies
    // on it and writes them once for all links.
    std::optional<Json> log;
    std::optional<Json> dns;
    std::optional<Json> routing;
    // Working transport/TLS settings; a value not written is absent or null
    // until output.
    Json streamSetting;

    // The proxy outbound, tag "proxy"; may still hold nulls.
    virtual Json outbound1() const = 0;
    virtual std::string remark() const = 0;
    virtual std::string address() const = 0;
    virtual std::int64_t port() const = 0;
    // Query values visible to allowInsecure(); empty unless a kind opts in.
    virtual QueryMap qMap() const { return {}; }

    bool allowInsecure() const;

    // Rewrites the transport part of streamSetting for `network` and returns
    // the host to use as TLS server name when the link names none.
    std::string populateTransportSettings(
        const std::optional<std::string>& headerType, const std::optional<std::string>& host,
        const std::optional<std::string>& key, const std::optional<std::string>& mode,
        const std::optional<std::string>& path, const std::optional<std::string>& quicSecurity,
        const std::optional<std::string>& seed, const std::optional<std::string>& serviceName,
        const std::string& network);

    // Rewrites the security part of streamSetting; an empty `security` means
    // no TLS.
    void populateTlsSettings(bool allowInsecure, const std::optional<std::string>& alpn,
                             const std::optional<std::string>& fingerprint,
                             const std::optional<std::string>& pinnedCert,
                             const std::string& publicKey, const std::string& shortId,
                             const std::string& serverName, const std::string& spiderX,
                             const std::string& security);

    // The whole per-server configuration, nulls not yet removed.
    Json fullConfiguration() const;
    // fullConfiguration without nulls.
    Json cleanConfiguration() const;
    // cleanConfiguration, two-space indented.
    std::string getFullConfiguration() const;
    // cleanConfiguration, with log, dns and routing moved into it instead of
    // copied: the object is spent afterwards (only `url` and the link's own
    // fields remain).
    Json releaseConfiguration();
    // outbound1 without nulls: the proxy outbound as it appears in the
    // configuration.
    Json proxyOutbound() const;
    // proxyOutbound, with the transport and TLS sections moved out of
    // streamSetting instead of copied: the object is spent afterwards.
    Json releaseProxyOutbound();

    // Drops null members and elements at every depth; empty maps and lists stay.
    static Json removeNulls(const Json& value);
    static void removeNullsInPlace(Json& value);

protected:
    explicit V2RayURL(std::string text);

    // The outbound "streamSettings" built from streamSetting, for the kinds
    // that use the shared builders.
    Json outboundStreamSettings(const std::string& networkFallback,
                                const std::string& securityFallback) const;
    // A member of streamSetting (or the whole of it, without a name) for
    // outbound1: copied, or moved out while releaseProxyOutbound runs.
    Json streamSection(const Json& section) const;

    // Both builders driven by the query keys VLESS, Trojan and Shadowsocks
    // share; `defaultSecurity` applies when "security" is absent.
    void populateFromQuery(const QueryMap& query, const std::string& defaultSecurity);

    static std::optional<std::string> valueOf(const QueryMap& query, std::string_view key);

private:
    bool releasing_ = false;
};
