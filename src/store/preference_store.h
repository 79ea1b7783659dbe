// The key-value preference store behind the settings: text, integer and flag
// entries kept in memory and mirrored to one JSON file. Reads come from
// memory; writes change memory at once and reach the file on a background
// writer thread, which folds a burst of writes into one atomic file write.
#pragma once

#include <QFuture>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PreferenceStore {
public:
    // Loads `path` into memory. A missing file is an empty store; a file that
    // cannot be read as a JSON object is moved aside to
    // "<path>.corrupt-<UTC timestamp>" (and logged) so it is never overwritten.
    // A file that cannot be read at all (permissions, a lock, a failing disk)
    // is kept: memory runs on the defaults and nothing is written to the file
    // until a reload() reads it.
    //
    // Several programs may share the file: each write lays this program's
    // changed keys over the file as it is then (under "<path>.lock"), so the
    // last writer of a key wins and the other keys are kept. Nothing larger
    // than the file size a load accepts (64 MiB) is written.
    explicit PreferenceStore(std::string path);
    // Waits for the pending writes, then stops the writer thread.
    ~PreferenceStore();

    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    const std::string& path() const;

    // Entry of that kind, or none when absent or of another kind.
    std::optional<std::string> getString(const std::string& key) const;
    std::optional<int64_t> getInt(const std::string& key) const;
    std::optional<bool> getBool(const std::string& key) const;
    bool contains(const std::string& key) const;
    std::vector<std::string> keys() const;

    // The future becomes true once the file holds this write, false when the
    // file write failed (logged). Keys and texts must be valid UTF-8: the
    // file is JSON, and replacing bytes would silently change a key; an
    // invalid one is refused at once (false, memory unchanged).
    // A text passed as an rvalue is moved in, not copied.
    QFuture<bool> setString(const std::string& key, std::string value);
    QFuture<bool> setInt(const std::string& key, int64_t value);
    QFuture<bool> setBool(const std::string& key, bool value);
    QFuture<bool> remove(const std::string& key);

    // After the writes made so far have been attempted, replaces memory
    // with what the file now holds (another process may have written it).
    // Writes made after this call, and every write since the last save that
    // worked, are kept (the next save writes them). False when the file was
    // not readable as a store; memory is then left as it was.
    QFuture<bool> reload();

    // Blocks until every pending write has been attempted. True when the
    // file holds every write made before the call.
    bool flush();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
