// The settings store: every setting lives in the preference file under an
// enciphered name, and text values are enciphered too (AES-256-GCM with the
// deployment's key, IV and associated data, then Base64). Integer and flag
// values are kept in clear. Open it once at start-up, before anything reads
// a setting; all members are static.
#pragma once

#include <QFuture>

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "store/preference_store.h"

class CacheUtil {
public:
    CacheUtil() = delete;

    // Opens (loads) the preference file; a store opened before is flushed
    // and closed first.
    static void open(const std::string& path);
    // Flushes and closes the store (tests, shutdown).
    static void close();
    static bool isOpen();
    // The opened store. Throws std::logic_error when open() was not called.
    static PreferenceStore& prefs();
    // <app data>/preferences.json: the application's data directory, or the
    // generic data directory + "/OrvelVPN" when no application name is set.
    static std::string defaultPath();

    // The protected form of a text: Base64(AES-256-GCM(text) || tag).
    static std::string encode(const std::string& text);
    // The text of a protected form. None gives none; text that is not a
    // protected form under the current parameters is logged
    // ("Error Decode: ...") and returned unchanged. Invalid UTF-8 in the
    // plaintext becomes U+FFFD.
    static std::optional<std::string> decode(const std::optional<std::string>& text);

    static std::optional<std::string> getString(const std::string& name);
    static QFuture<bool> setString(const std::string& name, const std::string& value);
    // Stores a value already in protected form (encode() done elsewhere, e.g.
    // on a worker thread for a large value).
    static QFuture<bool> setProtectedString(const std::string& name, std::string protectedValue);
    static std::optional<int64_t> getInt(const std::string& name);
    static QFuture<bool> setInt(const std::string& name, int64_t value);
    static bool getBool(const std::string& name, bool def = false);
    static QFuture<bool> setBool(const std::string& name, bool value);
    static QFuture<bool> remove(const std::string& name);

    // The stored server list ("DATA_LIST") as a JSON array; absent reads as
    // "[]", anything that is not an array reads as an empty list (logged).
    static Json getList();
    // Stores a JSON array (the servers' records). Throws
    // std::invalid_argument for anything else.
    static QFuture<bool> setList(const Json& servers);
};
