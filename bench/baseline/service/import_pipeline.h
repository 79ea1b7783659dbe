// The server-list import as it was before it was reworked for speed: the
// payload's three layers undone one after another, every line parsed, the
// stored form written through nlohmann twice per server, enciphered, and
// handed to the preference store of that time (baseline/store). The
// benchmarks run it beside the current import, and the equivalence test
// checks that both leave the same file.
#pragma once

#include <QFuture>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "baseline/store/preference_store.h"
#include "service/server.h"

namespace baseline {

std::string giaima(std::string_view text, std::string_view symbolTable);
std::string decodeAES256(std::string_view text, std::string_view passphrase);
std::optional<std::string> parseFlagFromName(std::string_view name);

std::string decodePayload(std::string_view payload);
ServerList serversFromText(std::string_view text);

struct PreparedServerList {
    std::shared_ptr<const ServerList> servers;
    std::string protectedText;
};
PreparedServerList prepareListData(ServerList servers);

// The worker's part of an import: decode, parse, stored form.
PreparedServerList prepareImport(std::string_view payload);
// The calling thread's part: the hand-over to the store. The future
// completes once the file holds the list.
QFuture<bool> storeList(PreferenceStore& store, PreparedServerList prepared);

}  // namespace baseline
