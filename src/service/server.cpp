#include "service/server.h"

#include <mutex>
#include <stdexcept>

#include "service/log.h"
#include "store/settings.h"

namespace {

std::optional<std::string> textOrNone(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

template <typename T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

std::mutex gCacheMutex;
std::shared_ptr<const ServerList> gCache;

}  // namespace

Json Server::toMap() const {
    Json m = Json::object();
    m["name"] = orNull(name);
    m["info"] = orNull(info);
    m["data"] = orNull(data);
    m["flag"] = orNull(flag);
    m["ping"] = orNull(ping);
    return m;
}

std::string Server::toJson() const {
    return toMap().dump(-1, ' ', false, Json::error_handler_t::replace);
}

Server Server::fromJSON(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("a server entry must be a JSON object");
    Server s;
    s.info = textOrNone(object, "info");
    s.name = textOrNone(object, "name");
    s.data = textOrNone(object, "data");
    s.flag = textOrNone(object, "flag");
    if (auto it = object.find("ping"); it != object.end() && it->is_number_integer()) s.ping = it->get<int64_t>();
    return s;
}

namespace Utils {

Json encodeServerList(const ServerList& servers) {
    Json list = Json::array();
    for (const Server& s : servers) list.push_back(s.toJson());
    return list;
}

ServerList decodeServerList(const Json& stored) {
    ServerList out;
    if (!stored.is_array()) return out;
    out.reserve(stored.size());
    size_t skipped = 0;
    for (const Json& element : stored) {
        if (!element.is_string()) {
            ++skipped;
            continue;
        }
        const std::string& text = element.get_ref<const std::string&>();
        Json object = Json::parse(text, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            ++skipped;
            continue;
        }
        out.push_back(Server::fromJSON(object));
    }
    if (skipped) qCWarning(lcService) << "stored server list:" << skipped << "entries are not server records";
    return out;
}

std::shared_ptr<const ServerList> getListData() {
    std::lock_guard lock(gCacheMutex);
    if (!gCache) gCache = std::make_shared<const ServerList>(decodeServerList(Utils::getListDataJson()));
    return gCache;
}

QFuture<bool> setListData(const ServerList& servers) {
    clearListDataCache();
    return Utils::setListDataJson(encodeServerList(servers));
}

void clearListDataCache() {
    std::lock_guard lock(gCacheMutex);
    gCache.reset();
}

}  // namespace Utils
