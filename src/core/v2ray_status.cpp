/*
 * Converts connection types and states to text and back, and turns the service's raw status into
 * the one the screens compare. The name() overloads are the base of it all: debugText prefixes
 * them, stateText upper-cases them, and getConnectionByStr compares against them, so whatever
 * setConnectionType stores can be read back by getConnectionType.
 */
#include "core/v2ray_status.h"

#include <cctype>
#include <cstdio>

#include "store/cache_util.h"

std::string name(ConnectionType type) {
    switch (type) {
        case ConnectionType::proxy: return "proxy";
        case ConnectionType::systemProxy: return "systemProxy";
        case ConnectionType::vpn: return "vpn";
    }
    // Reached only by a value outside the enumerators; it gives the same fallback as
    // getConnectionByStr.
    return "systemProxy";
}

std::string name(ConnectionState state) {
    switch (state) {
        case ConnectionState::connecting: return "connecting";
        case ConnectionState::connected: return "connected";
        case ConnectionState::disconnecting: return "disconnecting";
        case ConnectionState::disconnected: return "disconnected";
    }
    return "disconnected";
}

std::string debugText(ConnectionType type) {
    return "ConnectionType." + name(type);
}
std::string debugText(ConnectionState state) {
    return "ConnectionState." + name(state);
}

std::string durationText(std::chrono::microseconds d) {
    const bool negative = d.count() < 0;
    const auto us = static_cast<unsigned long long>(negative ? -d.count() : d.count());
    char text[64];
    // The sign was taken off above, so the remainders work on a magnitude. 3723000045 microseconds
    // give 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 45 left over: "1:02:03.000045".
    std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu.%06llu", negative ? "-" : "",
                  us / 3600000000ULL, us / 60000000ULL % 60, us / 1000000ULL % 60, us % 1000000ULL);
    return text;
}

std::string V2rayStatus::toString() const {
    return "V2rayStatus(duration: " + durationText(duration) + ", state: " + debugText(state) +
           ", download: " + std::to_string(download) + ", upload: " + std::to_string(upload) +
           ", totalDownload: " + std::to_string(totalDownload) +
           ", totalUpload: " + std::to_string(totalUpload) + ")";
}

V2RayStatus V2RayStatus::parseFromDesktop(const V2rayStatus& status) {
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(status.duration).count();
    char text[48];
    // Fractions of a second are already cut off. Hours are padded to two digits but not capped:
    // 360000 seconds read "100:00:00".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    V2RayStatus s;
    s.duration = text;
    // Both counters come from the running totals, not from the raw status's upload and download
    // fields.
    s.upload = status.totalUpload;
    s.download = status.totalDownload;
    s.state = status.state;
    return s;
}

std::string V2RayStatus::stateText() const {
    std::string text = name(state);
    // toupper is undefined for negative values, which a plain char may hold, hence the cast first.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

namespace V2rayDesktop {

ConnectionType getConnectionByStr(const std::string& text) {
    for (auto type : {ConnectionType::proxy, ConnectionType::systemProxy, ConnectionType::vpn}) {
        if (name(type) == text) return type;
    }
    return ConnectionType::systemProxy;
}

ConnectionType getConnectionType() {
    // A missing entry becomes "", which equals no name and so ends as systemProxy.
    return getConnectionByStr(CacheUtil::getString("CONNECTION_TYPE").value_or(""));
}

QFuture<bool> setConnectionType(ConnectionType type) {
    // The name itself is what gets stored, so renaming a type in name() would make earlier stored
    // choices read as systemProxy.
    return CacheUtil::setString("CONNECTION_TYPE", name(type));
}

}  // namespace V2rayDesktop
