#include "service/server.h"
#include "common/json_reader.h"

#include <QtConcurrent/QtConcurrentMap>

#include <mutex>
#include <stdexcept>

#include "service/log.h"
#include "store/cache_util.h"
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
    if (auto it = object.find("ping"); it != object.end() && it->is_number_integer())
        s.ping = it->get<int64_t>();
    return s;
}

namespace Utils {

ServerList decodeServerList(const Json& stored) {
    ServerList out;
    if (!stored.is_array()) return out;
    auto decodeOne = [](const Json& element) -> std::optional<Server> {
        if (!element.is_string()) return std::nullopt;
        Json object = JsonReader::parseOrDiscarded(element.get_ref<const std::string&>());
        if (object.is_discarded() || !object.is_object()) return std::nullopt;
        return Server::fromJSON(object);
    };
    std::vector<std::optional<Server>> decoded;
    if (stored.size() >= 256) {
        const std::vector<Json>& elements = stored.get_ref<const Json::array_t&>();
        decoded =
            QtConcurrent::blockingMapped<std::vector<std::optional<Server>>>(elements, decodeOne);
    } else {
        for (const Json& element : stored) decoded.push_back(decodeOne(element));
    }
    out.reserve(decoded.size());
    size_t skipped = 0;
    for (auto& s : decoded) {
        if (s) {
            out.push_back(std::move(*s));
        } else {
            ++skipped;
        }
    }
    if (skipped)
        qCWarning(lcService) << "stored server list:" << skipped
                             << "entries are not server records";
    return out;
}

std::shared_ptr<const ServerList> getListData() {
    std::lock_guard lock(gCacheMutex);
    if (!gCache)
        gCache = std::make_shared<const ServerList>(decodeServerList(Utils::getListDataJson()));
    return gCache;
}

QFuture<bool> setListData(const ServerList& servers) {
    return setListData(prepareListData(servers));
}

PreparedServerList prepareListData(ServerList servers) {
    // The same text as encodeServerList(servers).dump(), made element by
    // element so that a large list uses every core.
    auto element = [](const Server& s) {
        return Json(s.toJson()).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::vector<std::string> elements;
    if (servers.size() >= 256) {
        elements = QtConcurrent::blockingMapped<std::vector<std::string>>(servers, element);
    } else {
        for (const Server& s : servers) elements.push_back(element(s));
    }
    size_t size = 2;
    for (const auto& e : elements) size += e.size() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) text += ',';
        text += elements[i];
    }
    text += ']';
    PreparedServerList prepared;
    prepared.protectedText = CacheUtil::encode(text);
    prepared.servers = std::make_shared<const ServerList>(std::move(servers));
    return prepared;
}

QFuture<bool> setListData(PreparedServerList prepared) {
    // The store's memory holds the new text at once, so a read from now on
    // would decode exactly this list: keep it instead of decoding it again.
    {
        std::lock_guard lock(gCacheMutex);
        gCache = prepared.servers;
    }
    return CacheUtil::setProtectedString(SettingKeys::kDataList, std::move(prepared.protectedText));
}

void clearListDataCache() {
    std::lock_guard lock(gCacheMutex);
    gCache.reset();
}

}  // namespace Utils
