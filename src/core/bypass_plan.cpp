/*
 * Collects the address, protocol and port of the servers that a configuration's outbounds dial
 * directly. fromConfig walks the outbounds, asks protocolsOf which transport protocols each one
 * uses, and passes every server's address and port to add, which drops host names and duplicates.
 * It expects the configuration as the core will get it, with names already replaced by addresses;
 * before that step, named servers would yield nothing. Malformed parts are passed over without an
 * error, so the caller has to check for an empty list.
 */
#include "core/bypass_plan.h"

#include <QHostAddress>
#include <algorithm>
#include <optional>
#include <string>

#include "common/uri.h"

namespace BypassPlan {
namespace {

using Protocol = BypassTarget::Protocol;

// A missing key, a value that is not text and a parent that is not an object all read as empty, so
// callers need a single test.
std::string textAt(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* objectAt(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

std::optional<int> portNumber(const std::string& text) {
    // Five digits at most, so value stays below 100000 and cannot overflow.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

// A port as the engine takes it: a number, or a text of numbers and ranges
// ("443", "20000-30000", "443,8443,20000-30000").
QList<std::pair<int, int>> portRanges(const Json& port) {
    QList<std::pair<int, int>> out;
    if (port.is_number_integer()) {
        const auto p = port.get<long long>();
        // A number outside 1 to 65535 gives no range, and add then makes no target from it.
        if (p >= 1 && p <= 65535) out.append({int(p), int(p)});
        return out;
    }
    if (!port.is_string()) return out;
    const QString text = QString::fromStdString(port.get<std::string>());
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A single port has one end, which serves as first and last: "443" gives {443, 443},
        // "20000-30000" gives {20000, 30000}. One bad part voids the whole text: "443,x" gives no
        // range at all.
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        if (ends.size() > 2) return {};
        const auto first = portNumber(ends.first().trimmed().toStdString());
        const auto last = portNumber(ends.last().trimmed().toStdString());
        if (!first || !last || *last < *first) return {};
        out.append({*first, *last});
    }
    return out;
}

bool isAddress(const std::string& host) {
    QHostAddress ip;
    return !host.empty() && ip.setAddress(QString::fromStdString(host));
}

// The protocols an outbound's packets to its server use.
QList<Protocol> protocolsOf(const Json& outbound) {
    const std::string protocol = textAt(outbound, "protocol");
    if (protocol == "wireguard" || protocol == "hysteria" || protocol == "hysteria2" ||
        protocol == "tuic")
        return {Protocol::udp};
    // A UDP relay of these speaks to the same server and port over UDP.
    if (protocol == "shadowsocks" || protocol == "socks") return {Protocol::tcp, Protocol::udp};
    const Json* stream = objectAt(outbound, "streamSettings");
    const std::string network = stream ? textAt(*stream, "network") : std::string();
    if (network == "kcp" || network == "mkcp" || network == "quic" || network == "hysteria")
        return {Protocol::udp};
    QList<Protocol> out{Protocol::tcp};
    // HTTP/3 transports go over QUIC.
    for (const char* tls : {"tlsSettings", "realitySettings"}) {
        // Either section may name "h3", in a list or as a single text. UDP is then added beside
        // TCP, so both are let past for that server.
        const Json* settings = stream ? objectAt(*stream, tls) : nullptr;
        if (!settings) continue;
        auto alpn = settings->find("alpn");
        if (alpn == settings->end()) continue;
        const auto has = [](const Json& v) {
            return v.is_string() && v.get<std::string>() == "h3";
        };
        const bool h3 =
            alpn->is_array() ? std::any_of(alpn->begin(), alpn->end(), has) : has(*alpn);
        if (h3 && !out.contains(Protocol::udp)) out << Protocol::udp;
    }
    return out;
}

bool isChained(const Json& outbound) {
    const Json* stream = objectAt(outbound, "streamSettings");
    const Json* sockopt = stream ? objectAt(*stream, "sockopt") : nullptr;
    if (sockopt && !textAt(*sockopt, "dialerProxy").empty()) return true;
    const Json* proxy = objectAt(outbound, "proxySettings");
    return proxy && !textAt(*proxy, "tag").empty();
}

void add(QList<BypassTarget>& out, const std::string& address, const Json& port,
         const QList<Protocol>& protocols) {
    if (!isAddress(address)) return;
    QHostAddress ip(QString::fromStdString(address));
    bool mapped = false;
    const quint32 v4 = ip.toIPv4Address(&mapped);
    const QString text = mapped ? QHostAddress(v4).toString() : ip.toString();
    for (const auto& [first, last] : portRanges(port)) {
        for (Protocol p : protocols) {
            BypassTarget t{p, text, first, last};
            if (!out.contains(t)) out << t;
        }
    }
}

}  // namespace

QList<BypassTarget> fromConfig(const Json& config) {
    QList<BypassTarget> out;
    if (!config.is_object()) return out;
    auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) return out;
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object()) continue;
        const std::string protocol = textAt(outbound, "protocol");
        if (protocol.empty() || protocol == "freedom" || protocol == "blackhole" ||
            protocol == "dns" || protocol == "loopback")
            continue;
        if (isChained(outbound)) continue;
        const Json* settings = objectAt(outbound, "settings");
        if (!settings) continue;
        const QList<Protocol> protocols = protocolsOf(outbound);
        // Servers may stand in these two lists, directly in settings, or as peers. All of these
        // places are read for each outbound.
        for (const char* key : {"vnext", "servers"}) {
            auto list = settings->find(key);
            if (list == settings->end() || !list->is_array()) continue;
            for (const Json& entry : *list) {
                if (!entry.is_object()) continue;
                auto port = entry.find("port");
                if (port != entry.end()) add(out, textAt(entry, "address"), *port, protocols);
            }
        }
        if (auto port = settings->find("port"); port != settings->end())
            add(out, textAt(*settings, "address"), *port, protocols);
        auto peers = settings->find("peers");
        if (peers != settings->end() && peers->is_array()) {
            for (const Json& peer : *peers) {
                const std::string endpoint = textAt(peer, "endpoint");
                if (endpoint.empty()) continue;
                // The scheme is added only so that Uri::parse can split the endpoint and strip
                // IPv6 brackets: "[2001:db8::1]:51820" gives "2001:db8::1" and 51820. An endpoint
                // without a port is skipped.
                auto uri = Uri::parse("udp://" + endpoint);
                if (!uri || uri->host.empty() || !uri->port) continue;
                // Passed as a JSON number so that portRanges checks it: port 0 gets through
                // Uri::parse but yields no target.
                add(out, uri->host, Json(int(*uri->port)), protocols);
            }
        }
    }
    return out;
}

}  // namespace BypassPlan
