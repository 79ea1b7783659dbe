#include "xray/xray_config_builder.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <charconv>
#include <limits>
#include <regex>
#include <unordered_set>

#include "common/errors.h"
#include "common/text.h"
#include "common/uri.h"
#include "links/link_utils.h"
#include "store/deployment.h"
#include "store/settings.h"
#include "xray/dns_presets.h"

namespace {

// A JSON value as text the way users wrote it: strings as they are, other
// values in their JSON form ("null" for null).
std::string textForm(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Text form, trimmed, with "null" counting as empty.
std::string valueUnderTest(const Json* v) {
    if (!v) return "";
    std::string t = v->is_string() ? Text::trimUnicode(v->get_ref<const std::string&>())
                                   : Text::trimUnicode(textForm(*v));
    return t == "null" ? std::string() : t;
}

const Json* member(const Json* obj, const char* key) {
    if (!obj || !obj->is_object()) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
}

// The first element of a list, when the list is non-empty and it is a map.
const Json* firstMap(const Json* list) {
    if (!list || !list->is_array() || list->empty() || !list->front().is_object()) return nullptr;
    return &list->front();
}

bool isBlank(const std::string& s) {
    return Text::trimUnicode(s).empty();
}

// Removes a leading kind label such as "FormatException: " or "Error: ".
std::string stripKindLabel(const std::string& text) {
    static const std::regex label(R"(^\s*[A-Za-z_][A-Za-z0-9_]*(Exception|Error)\s*:\s*)");
    return std::regex_replace(text, label, "", std::regex_constants::format_first_only);
}

class AddressSet {
public:
    void add(const std::vector<std::string>& addresses) {
        for (const auto& a : addresses) {
            if (seen_.insert(a).second) ordered_.push_back(a);
        }
    }
    // The same, for addresses not needed afterwards.
    void take(std::vector<std::string>&& addresses) {
        for (auto& a : addresses) {
            if (seen_.insert(a).second) ordered_.push_back(std::move(a));
        }
    }
    std::vector<std::string> take() { return std::move(ordered_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> ordered_;
};

}  // namespace

XrayBuildInputs XrayBuildInputs::fromSettings() {
    auto deployment = Deployment::current();
    return XrayBuildInputs{
        Utils::dnsCustom(), deployment->probeUrl, deployment->directDomains,
        Utils::getKillSwitch() && Utils::getConnectionTypeText() == ConnectionTypeText::kVpn};
}

std::string XrayConfigBuilder::nodeTag(size_t n) {
    // The prefix, then n with at least four digits ("%04zu").
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const auto length = static_cast<size_t>(end - digits);
    std::string tag(kNodePrefix);
    if (length < 4) tag.append(4 - length, '0');
    tag.append(digits, length);
    return tag;
}

namespace {

// A message of the builder in the language the program shows (its source
// text where no translation is installed, as in the command line).
std::string tx(const char* text) {
    return QCoreApplication::translate("XrayConfigBuilder", text).toStdString();
}

}  // namespace

std::string XrayConfigBuilder::sourceName(const std::vector<std::string>& names, size_t index) {
    if (index < names.size()) {
        std::string name = Text::trimUnicode(names[index]);
        if (!name.empty()) {
            if (Text::codePointCount(name) > 60) return Text::firstCodePoints(name, 57) + "...";
            return name;
        }
    }
    return QCoreApplication::translate("XrayConfigBuilder", "Máy chủ %1")
        .arg(index + 1)
        .toStdString();
}

bool XrayConfigBuilder::isProxyOutbound(const Json& outbound) {
    if (!outbound.is_object()) return false;
    auto p = outbound.find("protocol");
    if (p == outbound.end() || !p->is_string()) return false;
    const std::string protocol = Text::trimUnicode(p->get_ref<const std::string&>());
    if (protocol.empty()) return false;
    const std::string lower = Text::toLowerAscii(protocol);
    return lower != "freedom" && lower != "blackhole" && lower != "dns";
}

Json* XrayConfigBuilder::findProxyOutbound(Json& config) {
    if (!config.is_object()) return nullptr;
    auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) return nullptr;
    for (auto& o : *outbounds) {
        if (isProxyOutbound(o)) return &o;
    }
    return nullptr;
}

void XrayConfigBuilder::validateProxyOutbound(const Json& outbound) {
    validateProxyOutbound(outbound, extractAddresses(outbound));
}

void XrayConfigBuilder::validateProxyOutbound(const Json& outbound,
                                              const std::vector<std::string>& addresses) {
    const Json* protocolValue = member(&outbound, "protocol");
    const std::string protocol = protocolValue ? Text::toLowerAscii(textForm(*protocolValue)) : "";
    if (protocol.empty())
        throw FormatError(
            tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "outbound proxy thiếu protocol")));
    if (addresses.empty())
        throw FormatError(
            tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "outbound proxy thiếu địa chỉ máy chủ")));
    const Json* settings = member(&outbound, "settings");
    if (!settings || !settings->is_object())
        throw FormatError(
            tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "outbound proxy thiếu settings")));

    // The engine also takes the server written directly in settings
    // ("address", "port", "id" or "password"...), and prefers that form when
    // both are present; the same rules apply to whichever it will use.
    const Json* directAddress = member(settings, "address");
    const bool direct = directAddress && !directAddress->is_null();
    const auto firstServer = [&](const char* list) {
        return direct ? settings : firstMap(member(settings, list));
    };
    if (protocol == "vmess" || protocol == "vless") {
        const Json* user =
            direct ? settings : firstMap(member(firstMap(member(settings, "vnext")), "users"));
        const std::string id = valueUnderTest(member(user, "id"));
        if (id.empty() || id.rfind("unknown-", 0) == 0)
            throw FormatError(QCoreApplication::translate("XrayConfigBuilder", "%1 thiếu user ID")
                                  .arg(QString::fromStdString(protocol))
                                  .toStdString());
    } else if (protocol == "trojan") {
        const std::string password = valueUnderTest(member(firstServer("servers"), "password"));
        if (password.empty() || password == "unknown-password")
            throw FormatError(tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "trojan thiếu password")));
    } else if (protocol == "shadowsocks") {
        const Json* server = firstServer("servers");
        if (valueUnderTest(member(server, "method")).empty() ||
            valueUnderTest(member(server, "password")).empty()) {
            throw FormatError(tx(
                QT_TRANSLATE_NOOP("XrayConfigBuilder", "shadowsocks thiếu method hoặc password")));
        }
    } else if (protocol == "wireguard") {
        if (valueUnderTest(member(settings, "secretKey")).empty() ||
            valueUnderTest(member(firstMap(member(settings, "peers")), "publicKey")).empty()) {
            throw FormatError(
                tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "wireguard thiếu private/public key")));
        }
    }
}

std::optional<Json> XrayConfigBuilder::findOutboundByProtocol(const Json& config,
                                                              const std::string& protocol) {
    const Json* outbounds = member(&config, "outbounds");
    if (!outbounds || !outbounds->is_array()) return std::nullopt;
    for (const auto& o : *outbounds) {
        const Json* p = member(&o, "protocol");
        if (p && p->is_string() && p->get<std::string>() == protocol) return deepCopy(o);
    }
    return std::nullopt;
}

std::vector<std::string> XrayConfigBuilder::extractAddresses(const Json& outbound) {
    std::vector<std::string> out;
    const Json* settings = member(&outbound, "settings");
    if (!settings || !settings->is_object()) return out;

    auto addFrom = [&](const Json* v) {
        if (!v || !v->is_string()) return;
        std::string address = Text::trimUnicode(v->get_ref<const std::string&>());
        if (!address.empty()) out.push_back(std::move(address));
    };
    for (const char* listName : {"vnext", "servers"}) {
        const Json* list = member(settings, listName);
        if (!list || !list->is_array()) continue;
        for (const auto& entry : *list) addFrom(member(&entry, "address"));
    }
    addFrom(member(settings, "address"));

    const Json* peers = member(settings, "peers");
    if (peers && peers->is_array()) {
        for (const auto& peer : *peers) {
            const Json* endpoint = member(&peer, "endpoint");
            if (!endpoint || !endpoint->is_string() ||
                endpoint->get_ref<const std::string&>().empty())
                continue;
            // An endpoint that is not host:port contributes no address; the
            // outbound then fails validation with the missing-address message.
            auto uri = Uri::parse("udp://" + endpoint->get_ref<const std::string&>());
            if (!uri) continue;
            std::string host = Text::trimUnicode(uri->host);
            if (!host.empty()) out.push_back(std::move(host));
        }
    }
    return out;
}

Json XrayConfigBuilder::deepCopy(const Json& map) {
    return Json(map);
}

std::string XrayConfigBuilder::friendlyError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const XrayConfigBuildException& e) {
        return e.message;
    } catch (const FormatError& e) {
        if (std::string(e.what()).empty())
            return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "không thể đọc cấu hình"));
        return e.what();
    } catch (const MissingValueError&) {
        return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "link cấu hình thiếu trường bắt buộc"));
    } catch (const Json::type_error&) {
        return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "link cấu hình thiếu trường bắt buộc"));
    } catch (const Json::out_of_range&) {
        return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "link cấu hình thiếu trường bắt buộc"));
    } catch (const std::invalid_argument&) {
        return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "link cấu hình không hợp lệ"));
    } catch (const std::exception& e) {
        const std::string text = e.what();
        if (text.find("url is invalid") != std::string::npos)
            return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "link cấu hình không hợp lệ"));
        const std::string stripped = Text::trimUnicode(stripKindLabel(text));
        if (stripped.empty())
            return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "không thể đọc cấu hình"));
        if (Text::codePointCount(stripped) <= 140) return stripped;
        return Text::firstCodePoints(stripped, 137) + "...";
    } catch (...) {
        return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "không thể đọc cấu hình"));
    }
}

std::string XrayConfigBuilder::warningSummary(const std::vector<std::string>& warnings) {
    if (warnings.empty())
        return tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "Không thể đọc cấu hình máy chủ."));
    std::string summary = warnings[0];
    if (warnings.size() >= 2) summary += "; " + warnings[1];
    if (warnings.size() >= 3)
        summary += QCoreApplication::translate("XrayConfigBuilder", "; và %1 máy chủ khác")
                       .arg(warnings.size() - 2)
                       .toStdString();
    return summary;
}

Json XrayConfigBuilder::strategyConfig(LoadBalancingStrategy strategy) {
    Json s = Json::object();
    switch (strategy) {
        case LoadBalancingStrategy::leastLoad: {
            s["type"] = "leastLoad";
            Json settings = Json::object();
            settings["baselines"] = Json::array({"100ms", "300ms"});
            settings["expected"] = 2;
            settings["maxRTT"] = "2s";
            settings["tolerance"] = 0.4;
            s["settings"] = std::move(settings);
            break;
        }
        case LoadBalancingStrategy::roundRobin: s["type"] = "roundRobin"; break;
        case LoadBalancingStrategy::leastPing: s["type"] = "leastPing"; break;
    }
    return s;
}

void XrayConfigBuilder::enableRoutingSniffing(Json& config) {
    if (!config.is_object()) return;
    auto inbounds = config.find("inbounds");
    if (inbounds == config.end() || !inbounds->is_array()) return;
    for (auto& inbound : *inbounds) {
        if (!inbound.is_object()) continue;
        auto p = inbound.find("protocol");
        if (p == inbound.end() || !p->is_string()) continue;
        const auto& protocol = p->get_ref<const std::string&>();
        if (protocol != "socks" && protocol != "tun") continue;
        Json sniffing = Json::object();
        sniffing["enabled"] = true;
        sniffing["destOverride"] = Json::array({"http", "tls", "quic"});
        sniffing["routeOnly"] = true;
        inbound["sniffing"] = std::move(sniffing);
    }
}

void XrayConfigBuilder::applyRouting(Json& config, bool optimizeRouting,
                                     const std::optional<std::string>& balancerTag,
                                     LoadBalancingStrategy balancingStrategy,
                                     const std::optional<std::string>& fallbackTag,
                                     const std::optional<std::string>& outboundTag,
                                     const std::vector<std::string>* directDomains) {
    if (balancerTag.has_value() == outboundTag.has_value()) {
        throw std::invalid_argument("Exactly one routing target is required");
    }
    Json catchAll = Json::object();
    catchAll["type"] = "field";
    catchAll["port"] = "0-65535";
    if (balancerTag) {
        catchAll["balancerTag"] = *balancerTag;
    } else {
        catchAll["outboundTag"] = *outboundTag;
    }

    Json rules = Json::array();
    std::shared_ptr<const DeploymentSettings> deployment;
    if (optimizeRouting && !directDomains) {
        deployment = Deployment::current();
        directDomains = &deployment->directDomains;
    }
    // No domains: no rule (the core refuses a rule that matches nothing).
    if (optimizeRouting && !directDomains->empty()) {
        Json direct = Json::object();
        direct["type"] = "field";
        direct["domain"] = *directDomains;
        direct["outboundTag"] = "direct";
        rules.push_back(std::move(direct));
    }
    rules.push_back(std::move(catchAll));

    Json balancers = Json::array();
    if (balancerTag) {
        Json balancer = Json::object();
        balancer["tag"] = *balancerTag;
        balancer["selector"] = Json::array({kNodePrefix});
        balancer["fallbackTag"] = fallbackTag ? Json(*fallbackTag) : Json(nullptr);
        balancer["strategy"] = strategyConfig(balancingStrategy);
        balancers.push_back(std::move(balancer));
    }

    Json routing = Json::object();
    routing["domainStrategy"] = optimizeRouting ? "AsIs" : "UseIp";
    routing["rules"] = std::move(rules);
    routing["balancers"] = std::move(balancers);
    config["routing"] = std::move(routing);

    if (optimizeRouting) enableRoutingSniffing(config);
}

std::string XrayBuiltConfig::configJson() const {
    return JsonText::pretty(config);
}

namespace {

// One server after conversion: its proxy outbound and addresses, or the
// message that names why it cannot be used.
struct ConvertedServer {
    // A share link's proxy outbound, or a JSON text's whole document (its
    // proxy outbound stays inside).
    Json converted;
    bool isDocument = false;
    // The node number a share link's outbound is already tagged with (it is
    // tagged on the converting thread, as if no server before it failed).
    size_t taggedAs = std::numeric_limits<size_t>::max();
    std::vector<std::string> addresses;
    std::optional<std::string> failure;
};

// Text::trimUnicode(link), without walking and copying the whole link when
// both its ends are visible ASCII characters: white space cannot end it then.
std::string_view trimmedLink(const std::string& link, std::string& storage) {
    const auto visible = [](char c) { return c > 0x20 && c < 0x7f; };
    if (!link.empty() && visible(link.front()) && visible(link.back())) return link;
    storage = Text::trimUnicode(link);
    return storage;
}

// Servers converted on every core from this many on; each conversion is
// independent, and the results keep the input order.
constexpr size_t kParallelFrom = 32;

}  // namespace

XrayBuiltConfig XrayConfigBuilder::buildWith(const XrayBuildInputs& inputs,
                                             LoadBalancingStrategy strategy, bool balanced,
                                             bool optimizeRouting,
                                             const std::vector<std::string>& serverNames,
                                             const std::vector<std::string>& serverLinks) {
    if (serverLinks.empty())
        throw XrayConfigBuildException(
            tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "Không có máy chủ để tạo cấu hình Xray")));

    // A share link converts only as far as its proxy outbound: the rest of
    // its configuration is the same for every link, and the first usable
    // server's whole configuration is made once below.
    const auto convert = [&](ConvertedServer& server, size_t i) {
        try {
            std::string trimmed;
            const std::string_view link = trimmedLink(serverLinks[i], trimmed);
            if (link.empty())
                throw FormatError(
                    tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "thiếu link cấu hình")));
            auto conversion = Utils::parseServerV2Ray(link, inputs.dnsBlock);
            server.converted = std::move(conversion.value);
            server.isDocument = conversion.isDocument;
            if (!server.converted.is_object())
                throw FormatError(
                    tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "JSON cấu hình không hợp lệ")));
            const Json* proxy = server.isDocument ? findProxyOutbound(server.converted)
                                : isProxyOutbound(server.converted) ? &server.converted
                                                                    : nullptr;
            if (!proxy)
                throw FormatError(
                    tx(QT_TRANSLATE_NOOP("XrayConfigBuilder", "không tìm thấy outbound proxy")));
            server.addresses = extractAddresses(*proxy);
            validateProxyOutbound(*proxy, server.addresses);
            if (balanced && !server.isDocument) {
                server.converted["tag"] = nodeTag(i);
                server.taggedAs = i;
            }
        } catch (...) {
            server.converted = Json();
            server.failure =
                sourceName(serverNames, i) + ": " + friendlyError(std::current_exception());
        }
    };
    std::vector<ConvertedServer> servers(serverLinks.size());
    if (servers.size() >= kParallelFrom) {
        // In place: each server's slot is its position in the list.
        QtConcurrent::blockingMap(servers, [&](ConvertedServer& server) {
            convert(server, static_cast<size_t>(&server - servers.data()));
        });
    } else {
        for (size_t i = 0; i < servers.size(); ++i) convert(servers[i], i);
    }

    std::vector<ConvertedServer*> usable;
    std::vector<std::string> warnings;
    for (auto& server : servers) {
        if (!server.failure) {
            usable.push_back(&server);
        } else if (!balanced) {
            throw XrayConfigBuildException(std::move(*server.failure));
        } else {
            warnings.push_back(std::move(*server.failure));
        }
    }
    if (usable.empty()) {
        throw XrayConfigBuildException(
            QCoreApplication::translate("XrayConfigBuilder", "Không có máy chủ hợp lệ. %1")
                .arg(QString::fromStdString(warningSummary(warnings)))
                .toStdString());
    }

    // The first usable server's whole configuration: a JSON text's document
    // as it is, a share link converted once more, whole.
    const size_t firstIndex = static_cast<size_t>(usable.front() - servers.data());
    Json base = usable.front()->isDocument
                    ? deepCopy(usable.front()->converted)
                    : Utils::parseConfigV2RayObject(Text::trimUnicode(serverLinks[firstIndex]),
                                                    inputs.dnsBlock);
    // Through the tunnel, the direct domains need no rule of their own.
    const std::vector<std::string> directDomains =
        inputs.directDomainsThroughTunnel ? std::vector<std::string>{} : inputs.directDomains;
    AddressSet addresses;
    XrayBuiltConfig result;

    if (!balanced) {
        Json* proxy = findProxyOutbound(base);
        addresses.add(extractAddresses(*proxy));
        if (optimizeRouting) {
            std::string tag = "proxy";
            auto t = proxy->find("tag");
            if (t != proxy->end() && t->is_string() && !isBlank(t->get<std::string>()))
                tag = t->get<std::string>();
            (*proxy)["tag"] = tag;
            applyRouting(base, true, std::nullopt, LoadBalancingStrategy::leastPing, std::nullopt,
                         tag, &directDomains);
        }
        result.config = std::move(base);
        result.serverAddresses = addresses.take();
        result.isBalanced = false;
        return result;
    }

    // Each node is moved out of its conversion: the conversions are not
    // used again.
    Json outbounds = Json::array();
    outbounds.get_ref<Json::array_t&>().reserve(usable.size() + 2);
    for (size_t n = 0; n < usable.size(); ++n) {
        ConvertedServer& server = *usable[n];
        Json node = server.isDocument ? std::move(*findProxyOutbound(server.converted))
                                      : std::move(server.converted);
        if (server.taggedAs != n) node["tag"] = nodeTag(n);
        addresses.take(std::move(server.addresses));
        outbounds.push_back(std::move(node));
    }
    Json direct = findOutboundByProtocol(base, "freedom")
                      .value_or(Json{{"tag", "direct"},
                                     {"protocol", "freedom"},
                                     {"settings", {{"domainStrategy", "UseIP"}}}});
    direct["tag"] = "direct";
    Json block =
        findOutboundByProtocol(base, "blackhole")
            .value_or(Json{
                {"tag", "blackhole"}, {"protocol", "blackhole"}, {"settings", Json::object()}});
    block["tag"] = "blackhole";
    outbounds.push_back(std::move(direct));
    outbounds.push_back(std::move(block));
    base["outbounds"] = std::move(outbounds);

    Json observatory = Json::object();
    observatory["subjectSelector"] = Json::array({kNodePrefix});
    if (strategy == LoadBalancingStrategy::leastLoad) {
        Json ping = Json::object();
        ping["destination"] = inputs.probeUrl;
        ping["connectivity"] = "";
        ping["interval"] = "30s";
        ping["sampling"] = 5;
        ping["timeout"] = "5s";
        ping["httpMethod"] = "GET";
        observatory["pingConfig"] = std::move(ping);
        base["burstObservatory"] = std::move(observatory);
        base.erase("observatory");
    } else {
        observatory["probeURL"] = inputs.probeUrl;
        observatory["probeInterval"] = "30s";
        observatory["enableConcurrency"] = true;
        base["observatory"] = std::move(observatory);
        base.erase("burstObservatory");
    }

    applyRouting(base, optimizeRouting, std::string(kBalancerTag), strategy, nodeTag(0),
                 std::nullopt, &directDomains);

    result.config = std::move(base);
    result.serverAddresses = addresses.take();
    result.isBalanced = true;
    result.skippedCount = static_cast<int>(warnings.size());
    result.warnings = std::move(warnings);
    return result;
}
