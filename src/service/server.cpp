#include "service/server.h"
#include "common/json_reader.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/utf8.h"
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

bool isValidText(const std::optional<std::string>& s) {
    return !s || Utf8::isValid(*s);
}

// A text of the entry's JSON as it stands inside the element's JSON string:
// escaped once for the entry's JSON, then that escaped once more. Valid
// UTF-8 only (nlohmann replaces invalid bytes; those entries go through it).
void appendTwiceQuoted(std::string& out, const std::optional<std::string>& value) {
    if (!value) {
        out += "null";
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    const std::string& text = *value;
    out += "\\\"";
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\\\\\""; break;  // \" -> \\\"
            case '\\': out += "\\\\\\\\"; break;
            case '\b': out += "\\\\b"; break;
            case '\f': out += "\\\\f"; break;
            case '\n': out += "\\\\n"; break;
            case '\r': out += "\\\\r"; break;
            case '\t': out += "\\\\t"; break;
            default:
                out += "\\\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(text, plain, text.size() - plain);
    out += "\\\"";
}

size_t storedElementSizeHint(const Server& s) {
    size_t size = 80;
    for (const auto* field : {&s.name, &s.info, &s.data, &s.flag}) {
        if (*field) size += (*field)->size() + 8;
    }
    return size;
}

// The entry's element of the stored form: Json(s.toJson()).dump().
void appendStoredElement(std::string& out, const Server& s) {
    if (!isValidText(s.name) || !isValidText(s.info) || !isValidText(s.data) ||
        !isValidText(s.flag)) {
        out += Json(s.toJson()).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += "\"{\\\"name\\\":";
    appendTwiceQuoted(out, s.name);
    out += ",\\\"info\\\":";
    appendTwiceQuoted(out, s.info);
    out += ",\\\"data\\\":";
    appendTwiceQuoted(out, s.data);
    out += ",\\\"flag\\\":";
    appendTwiceQuoted(out, s.flag);
    out += ",\\\"ping\\\":";
    out += s.ping ? std::to_string(*s.ping) : std::string("null");
    out += "}\"";
}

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
    // The same text as encodeServerList(servers).dump(): each element is the
    // entry's JSON text as a JSON string, written here in one pass.
    size_t size = 2;
    for (const Server& s : servers) size += storedElementSizeHint(s);
    std::string text;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < servers.size(); ++i) {
        if (i) text += ',';
        appendStoredElement(text, servers[i]);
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
    std::shared_ptr<const ServerList> previous;
    {
        std::lock_guard lock(gCacheMutex);
        previous = std::exchange(gCache, std::move(prepared.servers));
    }
    // Freeing tens of thousands of entries takes milliseconds: not on the
    // calling (interface) thread when this was the last holder.
    if (previous && previous.use_count() == 1 && previous->size() >= 1000)
        QtConcurrent::run([list = std::move(previous)]() mutable { list.reset(); });
    return CacheUtil::setProtectedString(SettingKeys::kDataList, std::move(prepared.protectedText));
}

void clearListDataCache() {
    std::lock_guard lock(gCacheMutex);
    gCache.reset();
}

}  // namespace Utils
