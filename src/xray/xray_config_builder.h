// Turns the user's server choice (one server, or every server as a balanced
// group) into the single Xray configuration the core runs, and explains every
// failure in one short Vietnamese message.
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"
#include "xray/load_balancing.h"

struct XrayBuiltConfig {
    // The configuration the core runs; it becomes text only at the core.
    Json config = Json::object();
    std::vector<std::string> serverAddresses;
    bool isBalanced = false;
    int skippedCount = 0;
    std::vector<std::string> warnings;

    // The configuration as two-space indented text (what the command line
    // prints).
    std::string configJson() const;
};

class XrayConfigBuildException : public std::exception {
public:
    explicit XrayConfigBuildException(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// What a build needs from the settings store and the deployment, read once on
// the calling thread so the conversion itself can run anywhere.
struct XrayBuildInputs {
    Json dnsBlock;
    std::string probeUrl;
    std::vector<std::string> directDomains;
    // The kill switch is on in TUN mode: the direct outbound would leave
    // through the physical interface, where everything is blocked, so the
    // direct domains go through the tunnel (no direct rule).
    bool directDomainsThroughTunnel = false;

    // DNS preset, connection type and kill switch from the store, probe
    // address and direct domains from the deployment settings.
    static XrayBuildInputs fromSettings();
};

class XrayConfigBuilder {
public:
    static constexpr const char* kNodePrefix = "orvelvpn-node-";
    static constexpr const char* kBalancerTag = "orvelvpn-load-balanced";

    // Converts the servers off the calling thread; throws XrayConfigBuildException.
    static QCoro::Task<XrayBuiltConfig> build(LoadBalancingStrategy strategy, bool balanced,
                                              bool optimizeRouting,
                                              std::vector<std::string> serverNames,
                                              std::vector<std::string> serverLinks);

    // The same build, synchronously, with explicit inputs.
    static XrayBuiltConfig buildWith(const XrayBuildInputs& inputs, LoadBalancingStrategy strategy,
                                     bool balanced, bool optimizeRouting,
                                     const std::vector<std::string>& serverNames,
                                     const std::vector<std::string>& serverLinks);

    // Replaces config["routing"]. Exactly one of balancerTag and outboundTag.
    static void applyRouting(
        Json& config, bool optimizeRouting,
        const std::optional<std::string>& balancerTag = std::nullopt,
        LoadBalancingStrategy balancingStrategy = LoadBalancingStrategy::leastPing,
        const std::optional<std::string>& fallbackTag = std::nullopt,
        const std::optional<std::string>& outboundTag = std::nullopt,
        const std::vector<std::string>* directDomains = nullptr);
    static Json strategyConfig(LoadBalancingStrategy strategy);
    static void enableRoutingSniffing(Json& config);

    // Steps of the build, public so they can be checked one by one.
    static std::string sourceName(const std::vector<std::string>& names, size_t index);
    static Json* findProxyOutbound(Json& config);
    // A map whose "protocol" is a text, not blank, and not a local outbound
    // ("freedom", "blackhole", "dns", any case).
    static bool isProxyOutbound(const Json& outbound);
    static void validateProxyOutbound(const Json& outbound);
    // The same checks with the outbound's extractAddresses already made.
    static void validateProxyOutbound(const Json& outbound,
                                      const std::vector<std::string>& addresses);
    static std::optional<Json> findOutboundByProtocol(const Json& config,
                                                      const std::string& protocol);
    static std::vector<std::string> extractAddresses(const Json& outbound);
    static Json deepCopy(const Json& map);
    static std::string friendlyError(std::exception_ptr error);
    static std::string warningSummary(const std::vector<std::string>& warnings);
    static std::string nodeTag(size_t n);
};
