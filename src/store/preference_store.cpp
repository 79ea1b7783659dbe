#include "store/preference_store.h"

#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QLockFile>
#include <QPromise>
#include <QString>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/utf8.h"
#include "store/log.h"

namespace fs = std::filesystem;

namespace {

// Texts are shared, not copied: the writer thread's snapshot of the entries
// and the merge with the file then cost no copy of the server list's
// megabytes while the lock is held.
using Text = std::shared_ptr<const std::string>;
using Value = std::variant<Text, int64_t, bool>;

Value textValue(std::string text) {
    return Value(std::make_shared<const std::string>(std::move(text)));
}
using Entries = std::map<std::string, Value>;

// A store file this large is not ours (a server list of thousands of
// entries is a few megabytes); refusing it keeps a hostile file from
// exhausting memory.
constexpr std::uintmax_t kMaxFileSize = 64u * 1024 * 1024;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

#ifdef _WIN32
bool syncToDisk(int fd) {
    return _commit(fd) == 0;
}
#else
bool syncToDisk(int fd) {
    return ::fsync(fd) == 0;
}
#endif

// Collects the top-level members of the file's object, keeping their kind.
// Members of any other kind (null, floats, arrays, objects) are skipped;
// anything but an object at the top is a parse failure.
class EntriesReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit EntriesReader(Entries& out) : out_(out) {}

    bool null() override { return scalar(); }
    bool boolean(bool v) override { return store(v); }
    bool number_integer(number_integer_t v) override { return store(static_cast<int64_t>(v)); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(INT64_MAX)) return scalar();
        return store(static_cast<int64_t>(v));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& v) override { return store(textValue(std::move(v))); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) sawObject_ = true;
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return fail("the top level is an array, not an object");
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        return fail("not valid JSON near byte " + std::to_string(position));
    }

    const std::string& error() const { return error_; }

private:
    bool scalar() {
        if (depth_ == 0) return fail("the top level is not an object");
        return true;
    }
    template <typename T>
    bool store(T&& v) {
        if (depth_ == 0) return fail("the top level is not an object");
        if (depth_ == 1) out_[key_] = Value(std::forward<T>(v));
        return true;
    }
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    Entries& out_;
    std::string key_;
    std::string error_;
    int depth_ = 0;
    bool sawObject_ = false;
};

// The store's own file as serialize() writes it: one object of texts
// without escapes, flags and integers. Reads it at memory speed (the server
// list's text is most of the file) and gives false for anything else, which
// the JSON parser then reads (or refuses) as before; what this accepts is
// read exactly as that parser would read it.
class PlainFileReader {
public:
    explicit PlainFileReader(std::string_view text) : s_(text) {}

    bool read(Entries& out) {
        skipSpace();
        if (!take('{')) return false;
        skipSpace();
        if (take('}')) return atEnd();
        for (;;) {
            std::string_view key;
            if (!string(key)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            if (!value(out, key)) return false;
            skipSpace();
            if (take(',')) {
                skipSpace();
                continue;
            }
            if (take('}')) return atEnd();
            return false;
        }
    }

private:
    bool atEnd() {
        skipSpace();
        return i_ == s_.size();
    }
    void skipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    bool take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    // A text without escapes or control characters, valid UTF-8.
    bool string(std::string_view& text) {
        if (!take('"')) return false;
        const size_t start = i_;
        const void* quote = std::memchr(s_.data() + i_, '"', s_.size() - i_);
        if (!quote) return false;
        const size_t end = static_cast<const char*>(quote) - s_.data();
        text = s_.substr(start, end - start);
        for (char c : text) {
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
        }
        if (!Utf8::isValid(text)) return false;
        i_ = end + 1;
        return true;
    }
    bool value(Entries& out, std::string_view key) {
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') {
            std::string_view text;
            if (!string(text)) return false;
            out[std::string(key)] = textValue(std::string(text));
            return true;
        }
        if (literal("true")) {
            out[std::string(key)] = Value(true);
            return true;
        }
        if (literal("false")) {
            out[std::string(key)] = Value(false);
            return true;
        }
        if (literal("null")) return true;  // skipped, as the parser does
        return integer(out, key);
    }
    // Up to 18 digits, so it always fits; longer numbers, fractions and
    // exponents are left to the parser.
    bool integer(Entries& out, std::string_view key) {
        const bool negative = take('-');
        const size_t start = i_;
        int64_t v = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            v = v * 10 + (s_[i_] - '0');
            ++i_;
        }
        const size_t digits = i_ - start;
        if (digits == 0 || digits > 18 || (digits > 1 && s_[start] == '0')) return false;
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
        out[std::string(key)] = Value(negative ? -v : v);
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

bool readPlainFile(std::string_view text, Entries& out) {
    return PlainFileReader(text).read(out);
}

// Unreadable: the content is no store (moved aside). IoError: the file
// could not be examined or read at all (permissions, a lock, a failing
// disk): it is kept and never overwritten on that account.
enum class LoadResult { Loaded, Missing, Unreadable, IoError };

// Reads the file into `out`. On Unreadable and IoError, `why` says what was
// wrong.
LoadResult readEntries(const std::string& path, Entries& out, std::string& why) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        why = "cannot examine it: " + ec.message();
        return LoadResult::IoError;
    }
    if (!fs::exists(status)) return LoadResult::Missing;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        why = "cannot read its size: " + ec.message();
        return LoadResult::IoError;
    }
    if (size > kMaxFileSize) {
        why = "it is larger than " + std::to_string(kMaxFileSize) + " bytes";
        return LoadResult::Unreadable;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::string("it cannot be opened: ") + std::strerror(errno);
        return LoadResult::IoError;
    }
    // Read in one piece: the file holds the server list, megabytes long.
    std::string content(static_cast<size_t>(size), '\0');
    if (size > 0 && !in.read(content.data(), static_cast<std::streamsize>(size))) {
        why = "reading it failed";
        return LoadResult::IoError;
    }
    // The file may have grown since its size was taken.
    char more[4096];
    while (in.read(more, sizeof more) || in.gcount() > 0) {
        content.append(more, static_cast<size_t>(in.gcount()));
        if (content.size() > kMaxFileSize) {
            why = "it is larger than " + std::to_string(kMaxFileSize) + " bytes";
            return LoadResult::Unreadable;
        }
    }
    if (in.bad()) {
        why = "reading it failed";
        return LoadResult::IoError;
    }
    Entries entries;
    if (readPlainFile(content, entries)) {
        out = std::move(entries);
        return LoadResult::Loaded;
    }
    entries.clear();
    EntriesReader reader(entries);
    if (!nlohmann::json::sax_parse(content, &reader)) {
        why = reader.error().empty() ? "not a JSON object" : reader.error();
        return LoadResult::Unreadable;
    }
    out = std::move(entries);
    return LoadResult::Loaded;
}

void moveAside(const std::string& path, const std::string& why) {
    const std::string stamp = QDateTime::currentDateTimeUtc()
                                  .toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"))
                                  .toStdString();
    std::string target = path + ".corrupt-" + stamp;
    for (int n = 1; fs::exists(target); ++n) {
        target = path + ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) {
        qCWarning(lcStore).noquote()
            << "the preference file" << qs(path) << "is unreadable (" << qs(why)
            << ") and could not be moved aside:" << qs(ec.message());
    } else {
        qCWarning(lcStore).noquote() << "the preference file" << qs(path) << "is unreadable ("
                                     << qs(why) << "); moved aside to" << qs(target);
    }
}

std::string serializeWithJson(const Entries& entries) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& entry : entries) {
        const std::string& key = entry.first;
        std::visit(
            [&](const auto& v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Text>) {
                    doc[key] = *v;
                } else {
                    doc[key] = v;
                }
            },
            entry.second);
    }
    return doc.dump(2) + "\n";
}

// A text as nlohmann's dump() writes it (no ASCII escaping); the text is
// valid UTF-8.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// The file's text: what nlohmann's dump(2) of the entries as one object
// writes, plus a line feed, without building that object (it would copy
// every text, the server list's megabytes included).
std::string serialize(const Entries& entries) {
    size_t size = 4;
    for (const auto& [key, value] : entries) {
        size += key.size() + 8 + 24;
        if (const auto* text = std::get_if<Text>(&value)) size += (*text)->size();
        // dump() refuses invalid UTF-8; let it say so.
        if (!Utf8::isValid(key) ||
            (std::holds_alternative<Text>(value) && !Utf8::isValid(*std::get<Text>(value))))
            return serializeWithJson(entries);
    }
    if (entries.empty()) return "{}\n";
    std::string out;
    out.reserve(size);
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : entries) {
        if (!first) out += ",\n";
        first = false;
        out += "  ";
        appendQuoted(out, key);
        out += ": ";
        if (const auto* text = std::get_if<Text>(&value)) {
            appendQuoted(out, **text);
        } else if (const auto* number = std::get_if<int64_t>(&value)) {
            out += std::to_string(*number);
        } else {
            out += std::get<bool>(value) ? "true" : "false";
        }
    }
    out += "\n}\n";
    return out;
}

// Writes FILE.tmp, syncs it, and renames it over FILE, so a reader (or a
// crash) only ever sees the old file or the new one.
bool writeAtomically(const std::string& path, const std::string& content, std::string& why) {
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            why = "cannot create its directory: " + ec.message();
            return false;
        }
    }
    const std::string tmp = path + ".tmp";
    fs::remove(tmp, ec);
    QFile file(qs(tmp));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        why = "cannot create " + tmp + ": " + file.errorString().toStdString();
        return false;
    }
    const qint64 written = file.write(content.data(), static_cast<qint64>(content.size()));
    const bool flushed = written == static_cast<qint64>(content.size()) && file.flush();
    const bool synced = flushed && syncToDisk(file.handle());
    if (!synced) {
        why = "cannot write " + tmp + ": " + file.errorString().toStdString();
        file.close();
        fs::remove(tmp, ec);
        return false;
    }
    file.close();
    fs::rename(tmp, path, ec);
    if (ec) {
        why = "cannot replace the file: " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// Another program (the window and the command line share one store) may
// have written the file since it was read: under the store's lock, the
// file's current entries are read and this program's changed keys laid over
// them, so each side keeps the other's keys. `merged` gets what was written.
bool persistMerged(const std::string& path, const Entries& snapshot,
                   const std::vector<std::string>& changed, Entries& merged, std::string& why) {
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            why = "cannot create its directory: " + ec.message();
            return false;
        }
    }
    QLockFile lock(qs(path + ".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) {
        why = "the store's lock file " + path + ".lock is held by another program";
        return false;
    }
    Entries onDisk;
    std::string readWhy;
    switch (readEntries(path, onDisk, readWhy)) {
        case LoadResult::Loaded:
            merged = std::move(onDisk);
            for (const std::string& key : changed) {
                auto it = snapshot.find(key);
                if (it == snapshot.end()) {
                    merged.erase(key);
                } else {
                    merged[key] = it->second;
                }
            }
            break;
        case LoadResult::Missing: merged = snapshot; break;
        case LoadResult::Unreadable:
            moveAside(path, readWhy);
            merged = snapshot;
            break;
        case LoadResult::IoError:
            why = "the file as it is now cannot be read (" + readWhy + "); it is left as it is";
            return false;
    }
    const std::string content = serialize(merged);
    if (content.size() > kMaxFileSize) {
        // It could not be read back at the next start.
        why = "the settings would take " + std::to_string(content.size()) + " bytes, more than " +
              std::to_string(kMaxFileSize);
        return false;
    }
    return writeAtomically(path, content, why);
}

}  // namespace

struct PreferenceStore::Impl {
    struct Task {
        enum Kind { Persist, Reload } kind;
        std::unique_ptr<QPromise<bool>> promise;
        QFuture<bool> future;
        uint64_t requestSeq = 0;  // Reload: the last write made before the request
    };

    std::string path;
    mutable std::mutex mutex;
    Entries entries;
    // Sequence number of the last write per key; a reload keeps the keys
    // written after it was requested or not saved yet.
    std::unordered_map<std::string, uint64_t> writtenAt;
    uint64_t seq = 0;
    uint64_t persistedSeq = 0;  // the writes up to this one are in the file
    // Set when the file could not be read at start (an I/O error, not bad
    // content): memory runs on defaults and the file is not written until a
    // reload reads it.
    bool frozen = false;
    std::deque<Task> queue;  // tasks not started yet
    bool busy = false;
    bool stopping = false;
    bool lastPersistOk = true;
    std::condition_variable wake;
    std::condition_variable idle;
    std::thread writer;

    QFuture<bool> enqueue(Task::Kind kind) {
        // Caller holds the mutex. A task that has not started yet already
        // covers this request: a persist writes the newest memory, and two
        // reloads in a row read the same file.
        if (!queue.empty() && queue.back().kind == kind) return queue.back().future;
        Task task{kind, std::make_unique<QPromise<bool>>(), {}, seq};
        task.future = task.promise->future();
        task.promise->start();
        QFuture<bool> future = task.future;
        queue.push_back(std::move(task));
        wake.notify_one();
        return future;
    }

    QFuture<bool> write(const std::string& key, std::optional<Value> value) {
        if (!Utf8::isValid(key) || (value && std::holds_alternative<Text>(*value) &&
                                    !Utf8::isValid(*std::get<Text>(*value)))) {
            qCWarning(lcStore) << "refused a preference write: the key or text is not valid UTF-8";
            return QtFuture::makeReadyFuture(false);
        }
        // The value replaced is released after the lock (it may be the only
        // holder of megabytes).
        std::optional<Value> replaced;
        std::lock_guard lock(mutex);
        auto it = entries.find(key);
        if (it != entries.end()) replaced = std::move(it->second);
        if (value) {
            if (it != entries.end()) {
                it->second = std::move(*value);
            } else {
                entries.emplace(key, std::move(*value));
            }
        } else if (it != entries.end()) {
            entries.erase(it);
        }
        writtenAt[key] = ++seq;
        return enqueue(Task::Persist);
    }

    void run() {
        for (;;) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;  // stopping
            Task task = std::move(queue.front());
            queue.pop_front();
            busy = true;
            bool ok = false;
            if (task.kind == Task::Persist) {
                const Entries snapshot = entries;
                const uint64_t snapshotSeq = seq;
                std::vector<std::string> changed;
                for (const auto& [key, at] : writtenAt) {
                    if (at > persistedSeq) changed.push_back(key);
                }
                const bool readOnly = frozen;
                lock.unlock();
                std::string why;
                Entries merged;
                if (readOnly) {
                    why = "it could not be read at start, so it is not overwritten";
                    ok = false;
                } else {
                    ok = persistMerged(path, snapshot, changed, merged, why);
                }
                if (!ok) {
                    qCWarning(lcStore).noquote()
                        << "cannot save the preference file" << qs(path) << "-" << qs(why);
                }
                lock.lock();
                if (ok) {
                    persistedSeq = snapshotSeq;
                    // The other program's keys join memory.
                    adopt(std::move(merged), snapshotSeq);
                }
                lastPersistOk = ok;
                lock.unlock();
            } else {
                lock.unlock();
                ok = reloadFromFile(task.requestSeq);
            }
            // Results are out before flush() can return.
            task.promise->addResult(ok);
            task.promise->finish();
            lock.lock();
            busy = false;
            if (queue.empty()) idle.notify_all();
        }
    }

    bool reloadFromFile(uint64_t requestSeq) {
        Entries fromFile;
        std::string why;
        const LoadResult result = readEntries(path, fromFile, why);
        if (result == LoadResult::Unreadable) {
            moveAside(path, why);
            return false;
        }
        if (result == LoadResult::IoError) {
            qCWarning(lcStore).noquote() << "cannot read the preference file" << qs(path) << "-"
                                         << qs(why) << "; it is left as it is";
            return false;
        }
        std::lock_guard lock(mutex);
        const bool wasFrozen = frozen;
        if (wasFrozen) {
            // Readable again: what was written meanwhile goes over the file.
            frozen = false;
            requestSeq = persistedSeq;
            qCInfo(lcStore).noquote() << "the preference file" << qs(path) << "is readable again";
            if (seq > persistedSeq) enqueue(Task::Persist);
        }
        // A write whose save failed is not in the file: the file's value
        // would undo it in memory, and the next save would write that back.
        adopt(std::move(fromFile), std::min(requestSeq, persistedSeq));
        return true;
    }

    // Memory becomes what the file holds, except the keys written here
    // after write `after`: they keep their value (or their absence).
    // Caller holds the mutex.
    void adopt(Entries fromFile, uint64_t after) {
        for (const auto& [key, at] : writtenAt) {
            if (at <= after) continue;
            auto it = entries.find(key);
            if (it == entries.end()) {
                fromFile.erase(key);
            } else {
                fromFile[key] = it->second;
            }
        }
        entries = std::move(fromFile);
    }
};

PreferenceStore::PreferenceStore(std::string path) : d(std::make_unique<Impl>()) {
    d->path = std::move(path);
    std::string why;
    switch (readEntries(d->path, d->entries, why)) {
        case LoadResult::Unreadable: moveAside(d->path, why); break;
        case LoadResult::IoError:
            d->frozen = true;
            qCWarning(lcStore).noquote()
                << "cannot read the preference file" << qs(d->path) << "-" << qs(why)
                << "; running on the defaults and leaving the file as it is";
            break;
        case LoadResult::Loaded:
        case LoadResult::Missing: break;
    }
    d->writer = std::thread([impl = d.get()] { impl->run(); });
}

PreferenceStore::~PreferenceStore() {
    flush();
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->writer.join();
}

const std::string& PreferenceStore::path() const {
    return d->path;
}

std::optional<std::string> PreferenceStore::getString(const std::string& key) const {
    std::lock_guard lock(d->mutex);
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return std::nullopt;
    if (const auto* v = std::get_if<Text>(&it->second)) return **v;
    return std::nullopt;
}

std::optional<int64_t> PreferenceStore::getInt(const std::string& key) const {
    std::lock_guard lock(d->mutex);
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return std::nullopt;
    if (const auto* v = std::get_if<int64_t>(&it->second)) return *v;
    return std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
    std::lock_guard lock(d->mutex);
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return std::nullopt;
    if (const auto* v = std::get_if<bool>(&it->second)) return *v;
    return std::nullopt;
}

bool PreferenceStore::contains(const std::string& key) const {
    std::lock_guard lock(d->mutex);
    return d->entries.count(key) != 0;
}

std::vector<std::string> PreferenceStore::keys() const {
    std::lock_guard lock(d->mutex);
    std::vector<std::string> out;
    out.reserve(d->entries.size());
    for (const auto& entry : d->entries) out.push_back(entry.first);
    return out;
}

QFuture<bool> PreferenceStore::setString(const std::string& key, std::string value) {
    return d->write(key, textValue(std::move(value)));
}

QFuture<bool> PreferenceStore::setInt(const std::string& key, int64_t value) {
    return d->write(key, Value(value));
}

QFuture<bool> PreferenceStore::setBool(const std::string& key, bool value) {
    return d->write(key, Value(value));
}

QFuture<bool> PreferenceStore::remove(const std::string& key) {
    return d->write(key, std::nullopt);
}

QFuture<bool> PreferenceStore::reload() {
    std::lock_guard lock(d->mutex);
    return d->enqueue(Impl::Task::Reload);
}

bool PreferenceStore::flush() {
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [&] { return d->queue.empty() && !d->busy; });
    return d->lastPersistOk;
}
