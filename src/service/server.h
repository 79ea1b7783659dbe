// One entry of the server list and the list's stored form: a JSON array whose
// elements are the JSON texts of the entries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>

#include "common/json.h"

struct Server {
    std::optional<std::string> flag;  // two-letter country code
    std::optional<std::string> name;  // the link's remark
    std::optional<std::string> data;  // the share link as it stood in the payload
    std::optional<std::string> info;  // secondary text (list pseudo-entries)
    std::optional<int64_t> ping;

    // {"name","info","data","flag","ping"}, none written as null.
    Json toMap() const;
    std::string toJson() const;
    // Texts or null; "ping" only when present and an integer. Throws
    // std::invalid_argument for anything but an object.
    static Server fromJSON(const Json& object);

    bool operator==(const Server&) const = default;
};

using ServerList = std::vector<Server>;

namespace Utils {
// The stored server list, decoded once and then served from memory.
std::shared_ptr<const ServerList> getListData();
// Stores the new list (see the prepared form below); the future completes
// once the file holds it.
QFuture<bool> setListData(const ServerList& servers);
// A list with its stored form already made, so that a large import costs
// the interface thread only the hand-over to the store.
struct PreparedServerList {
    std::shared_ptr<const ServerList> servers;
    std::string protectedText;
};
// Any thread.
PreparedServerList prepareListData(ServerList servers);
// Stores the prepared list. The cache holds it at once (the store's memory
// does too), so the next read need not decode it; the future completes once
// the file holds it.
QFuture<bool> setListData(PreparedServerList prepared);
// Forgets the cached list (the store was replaced underneath).
void clearListDataCache();

// The servers of the stored form; elements that are not texts holding a
// JSON object are skipped (logged).
ServerList decodeServerList(const Json& stored);
}  // namespace Utils
