// The message catalogue's process-wide state: which tables are active and
// which locale the messages are currently shown in. S and
// AppLocalizationDelegate are the interface; this is their machinery.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Messages {

// The names tried for a locale name, in order: the name, its canonical form,
// its language part, and "fallback" (which no table has).
std::vector<std::string> candidateNames(std::string_view localeName);

// Activates the built-in table for `localeName`, trying the candidate names
// in order. Returns the name it was activated under, or none when no table
// fits (which is not an error).
std::optional<std::string> initialize(std::string_view localeName);

// The locale messages are shown in; "" before the first load.
std::string currentLocale();
void setCurrentLocale(std::string canonicalName);

// Names of the active tables.
std::vector<std::string> activeLocales();

// The text of `key` in the current locale's active table, or
// `englishDefault` when there is no such table or entry.
QString lookup(std::string_view key, const char* englishDefault);

}  // namespace Messages
