/*
 * Keeps the process-wide message tables and resolves keys against them. initialize() copies a
 * table's pointer from the registry to the active set, setCurrentLocale() names the locale, and
 * lookup() matches that name to an active table and remembers the outcome. Activation and lookup
 * share candidateNames(), so a table activated under a shorter name is found again. One mutex
 * guards all of this state.
 */
#include "i18n/messages.h"

#include <map>
#include <mutex>

#include "i18n/locale.h"
#include "i18n/message_lookup.h"

namespace {

struct Catalogue {
    std::mutex mutex;
    std::map<std::string, const MessageLookup*, std::less<>> registry;  // built on first load
    std::map<std::string, const MessageLookup*, std::less<>> active;
    std::string current;
    // The last resolution of `current` to an active table, reused while the
    // locale name stays the same.
    bool resolved = false;
    // Null while `resolved` is true means that no active table fits, and that outcome is reused
    // too.
    const MessageLookup* resolvedTable = nullptr;
};

Catalogue& catalogue() {
    static Catalogue c;
    return c;
}

// The caller must hold the mutex. Plain pointers are enough because the tables are static objects.
void buildRegistry(Catalogue& c) {
    if (!c.registry.empty()) return;
    for (const MessageLookup* table : {&messagesEn(), &messagesVi(), &messagesZhCN()}) {
        c.registry.emplace(table->localeName(), table);
    }
}

}  // namespace

namespace Messages {

std::vector<std::string> candidateNames(std::string_view localeName) {
    const std::string canonical = LocaleNames::canonicalize(localeName);
    // "zh-CN" gives "zh-CN", "zh_CN", "zh", "fallback". Names may repeat, which costs only a
    // second search.
    return {std::string(localeName), canonical, LocaleNames::languagePart(canonical), "fallback"};
}

std::optional<std::string> initialize(std::string_view localeName) {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.mutex);
    buildRegistry(c);
    for (const std::string& name : candidateNames(localeName)) {
        auto it = c.registry.find(name);
        if (it == c.registry.end()) continue;
        c.active.emplace(name, it->second);
        // The newly active table may fit the current locale better than the remembered result, so
        // the next lookup must resolve again.
        c.resolved = false;
        return name;
    }
    return std::nullopt;
}

std::string currentLocale() {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.mutex);
    return c.current;
}

void setCurrentLocale(std::string canonicalName) {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.mutex);
    c.current = std::move(canonicalName);
    c.resolved = false;
}

std::vector<std::string> activeLocales() {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.mutex);
    std::vector<std::string> names;
    for (const auto& entry : c.active) names.push_back(entry.first);
    return names;
}

QString lookup(std::string_view key, const char* englishDefault) {
    Catalogue& c = catalogue();
    std::lock_guard lock(c.mutex);
    if (!c.resolved) {
        c.resolvedTable = nullptr;
        if (!c.current.empty()) {
            for (const std::string& name : candidateNames(c.current)) {
                auto it = c.active.find(name);
                if (it != c.active.end()) {
                    c.resolvedTable = it->second;
                    break;
                }
            }
        }
        c.resolved = true;
    }
    if (c.resolvedTable) {
        if (auto text = c.resolvedTable->lookup(key)) {
            // A string_view need not end in a null character, so the length is passed along.
            return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
        }
    }
    return QString::fromUtf8(englishDefault);
}

}  // namespace Messages
