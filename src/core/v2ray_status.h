// Connection state as the service reports it (V2rayStatus) and as the screens
// hold it (V2RayStatus), with the connection types and states.
#pragma once

#include <QFuture>
#include <chrono>
#include <cstdint>
#include <string>

enum class ConnectionType { proxy, systemProxy, vpn };
enum class ConnectionState { connecting, connected, disconnecting, disconnected };

std::string name(ConnectionType type);
std::string name(ConnectionState state);
std::string debugText(ConnectionType type);    // "ConnectionType.proxy"
std::string debugText(ConnectionState state);  // "ConnectionState.connected"

// Raw status event of the desktop service.
struct V2rayStatus {
    std::chrono::microseconds duration{0};
    ConnectionState state = ConnectionState::disconnected;
    int64_t download = 0;
    int64_t upload = 0;
    int64_t totalDownload = 0;
    int64_t totalUpload = 0;

    std::string toString() const;
};

// "H:MM:SS.ffffff", hours unpadded.
std::string durationText(std::chrono::microseconds d);

// What the screens show and compare.
struct V2RayStatus {
    std::string duration = "00:00:00";
    int64_t upload = 0;
    int64_t download = 0;
    ConnectionState state = ConnectionState::disconnected;

    // The state as the screens and the command line show it: "CONNECTED",
    // "CONNECTING", "DISCONNECTING" or "DISCONNECTED".
    std::string stateText() const;

    static V2RayStatus parseFromDesktop(const V2rayStatus& status);
    bool operator==(const V2RayStatus&) const = default;
};

// The stored connection type ("CONNECTION_TYPE").
namespace V2rayDesktop {
// The first type whose name equals the text exactly; systemProxy otherwise.
ConnectionType getConnectionByStr(const std::string& text);
ConnectionType getConnectionType();
QFuture<bool> setConnectionType(ConnectionType type);
}  // namespace V2rayDesktop
