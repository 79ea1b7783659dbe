// Every stored setting by name, for the command-line front end: show them
// all through their typed readers, or set one from a text through its typed
// writer (clamps and range rules apply as in the application).
#pragma once

#include <QFuture>

#include <string>
#include <vector>

#include "common/json.h"

namespace SettingsTable {

// The setting names, in table order.
std::vector<std::string> keys();

// One member per setting, in table order, as its reader gives it: absent
// texts and integers are null; "AUTH_DATA" shows only whether a token is
// stored (a flag), "DATA_LIST" the number of stored servers and
// "SUBSCRIBE_INFO" the JSON object.
Json showAll();

// Parses `value` by the setting's kind (integer: decimal; flag: true, false,
// 1 or 0; "SUBSCRIBE_INFO": a JSON object; "DATA_LIST": a JSON array; other
// texts as given) and writes it. Throws std::invalid_argument for an unknown
// key or a value that does not parse.
QFuture<bool> setFromText(const std::string& key, const std::string& value);

}  // namespace SettingsTable
