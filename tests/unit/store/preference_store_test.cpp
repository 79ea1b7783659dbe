// The preference file: loading (including hostile content), atomic and
// coalesced writes, reload, and failures.
#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

#include "case_name.h"
#include "common/json.h"
#include "store/preference_store.h"

namespace fs = std::filesystem;

namespace {

// Names the parameter in test listings instead of dumping its bytes.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string path(const char* name = "preferences.json") const {
        return dir_.filePath(QString::fromUtf8(name)).toStdString();
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::string& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path().toStdString())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir_;
};

TEST_F(PreferenceStoreTest, MissingFileIsAnEmptyStore) {
    PreferenceStore store(path());
    EXPECT_TRUE(store.keys().empty());
    EXPECT_EQ(store.getString("k"), std::nullopt);
    EXPECT_EQ(store.getInt("k"), std::nullopt);
    EXPECT_EQ(store.getBool("k"), std::nullopt);
    EXPECT_FALSE(fs::exists(path()));  // nothing written until something changes
}

TEST_F(PreferenceStoreTest, EntriesKeepTheirKindOnDiskAndAcrossRuns) {
    const std::string file = dir_.filePath(QStringLiteral("a/b/preferences.json")).toStdString();
    {
        PreferenceStore store(file);
        auto text = store.setString("text", "value");
        auto number = store.setInt("number", -9007199254740993);
        auto flag = store.setBool("flag", false);
        // Reads see the write before it reaches the disk.
        EXPECT_EQ(store.getString("text"), "value");
        EXPECT_TRUE(text.result());
        EXPECT_TRUE(number.result());
        EXPECT_TRUE(flag.result());
    }
    const Json doc = Json::parse(read(file));
    EXPECT_TRUE(doc["text"].is_string());
    EXPECT_TRUE(doc["number"].is_number_integer());
    EXPECT_TRUE(doc["flag"].is_boolean());

    PreferenceStore again(file);
    EXPECT_EQ(again.getString("text"), "value");
    EXPECT_EQ(again.getInt("number"), -9007199254740993);
    EXPECT_EQ(again.getBool("flag"), false);
    // An entry is only read as its own kind.
    EXPECT_EQ(again.getInt("text"), std::nullopt);
    EXPECT_EQ(again.getString("flag"), std::nullopt);
    EXPECT_EQ(again.getBool("number"), std::nullopt);
}

TEST_F(PreferenceStoreTest, OverwriteAndRemoveLeaveOneOrNoEntry) {
    {
        PreferenceStore store(path());
        store.setString("k", "first");
        store.setInt("k", 2);  // a new kind replaces the old entry
        store.setString("gone", "x");
        store.remove("gone");
        EXPECT_TRUE(store.flush());
    }
    const Json doc = Json::parse(read(path()));
    EXPECT_EQ(doc, Json::parse(R"({"k": 2})"));
}

struct HostileFile {
    const char* name;
    std::string content;
    bool movedAside;
    std::vector<std::string> loadedKeys;
};

const HostileFile kHostileFiles[] = {
    {"other_kinds_are_skipped",
     R"({"s":"x","i":7,"b":true,"f":1.5,"n":null,"a":[1,2],"o":{"s":"inner"},"big":18446744073709551615})",
     false,
     {"b", "i", "s"}},
    {"nested_members_do_not_leak_out", R"({"o":{"o":{"s":"deep"}},"s":"top"})", false, {"s"}},
    {"duplicate_key_last_wins", R"({"k":"one","k":2})", false, {"k"}},
    {"top_level_array", R"([{"s":"x"}])", true, {}},
    {"top_level_number", "42", true, {}},
    {"truncated", R"({"s":"x",)", true, {}},
    {"empty_file", "", true, {}},
    {"garbage_bytes", std::string("\xFF\xFE\x00\x01", 4), true, {}},
    {"deep_nesting",
     "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
     false,
     {}},
    {"unterminated_deep_nesting", std::string(200000, '['), true, {}},
};

class HostileFileTest : public PreferenceStoreTest,
                        public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileFileTest, LoadsWhatItCanAndNeverOverwritesTheRest) {
    const HostileFile& c = GetParam();
    write(path(), c.content);
    PreferenceStore store(path());
    EXPECT_EQ(store.keys(), c.loadedKeys);
    if (c.movedAside) {
        const auto names = filesInDir();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("preferences.json.corrupt-", 0), 0u) << names[0];
        EXPECT_EQ(read(dir_.filePath(QString::fromStdString(names[0])).toStdString()), c.content);
        // The next write starts a fresh file; the bad one stays aside.
        EXPECT_TRUE(store.setString("new", "v").result());
        EXPECT_EQ(filesInDir().size(), 2u);
    } else {
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"preferences.json"});
    }
}

INSTANTIATE_TEST_SUITE_P(Load, HostileFileTest, ::testing::ValuesIn(kHostileFiles),
                         testsupport::caseName);

TEST_F(PreferenceStoreTest, OversizedFileIsMovedAsideUnread) {
    {
        std::ofstream out(path(), std::ios::binary);
        out << "{}";
    }
    fs::resize_file(path(), 65u * 1024 * 1024);  // sparse: cheap to make
    PreferenceStore store(path());
    EXPECT_TRUE(store.keys().empty());
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(filesInDir().size(), 1u);
}

TEST_F(PreferenceStoreTest, ReadersNeverSeeAHalfWrittenFile) {
    PreferenceStore store(path());
    store.setString("seed", "x");
    ASSERT_TRUE(store.flush());

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            const std::string text = read(path());
            const Json doc = Json::parse(text, nullptr, false);
            if (doc.is_discarded() || !doc.is_object() || !doc.contains("seed")) ++bad;
            ++reads;
        }
    });
    const std::string big(20000, 'v');
    for (int i = 0; i < 300; ++i) {
        store.setString("k" + std::to_string(i % 17), big + std::to_string(i));
        if (i % 10 == 0) store.flush();
    }
    EXPECT_TRUE(store.flush());
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"preferences.json"});  // no .tmp left
}

// Counts the renames onto the store's file, i.e. the completed file writes.
class RenameCounter {
public:
    explicit RenameCounter(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~RenameCounter() { ::close(fd_); }
    int count(const std::string& name) {
        int n = 0;
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            const ssize_t len = ::read(fd_, buf, sizeof buf);
            if (len <= 0) break;
            for (char* p = buf; p < buf + len;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len && name == event->name) ++n;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return n;
    }

private:
    int fd_;
};

TEST_F(PreferenceStoreTest, BurstsAreCoalescedWithoutLosingAWrite) {
    constexpr int kWrites = 400;
    RenameCounter renames(dir_.path().toStdString());
    {
        PreferenceStore store(path());
        std::vector<QFuture<bool>> futures;
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&store, t] {
                for (int i = 0; i < kWrites / 4; ++i) {
                    store.setInt("t" + std::to_string(t) + "-" + std::to_string(i), i);
                }
            });
        }
        for (int i = 0; i < 50; ++i) futures.push_back(store.setInt("main", i));
        for (auto& w : writers) w.join();
        for (auto& f : futures) EXPECT_TRUE(f.result());
        EXPECT_TRUE(store.flush());
    }
    const int fileWrites = renames.count("preferences.json");
    EXPECT_GE(fileWrites, 1);
    EXPECT_LT(fileWrites, (kWrites + 50) / 4);

    PreferenceStore again(path());
    EXPECT_EQ(again.keys().size(), static_cast<size_t>(kWrites + 1));
    EXPECT_EQ(again.getInt("main"), 49);
    EXPECT_EQ(again.getInt("t3-" + std::to_string(kWrites / 4 - 1)), kWrites / 4 - 1);
}

TEST_F(PreferenceStoreTest, ReloadSeesAnotherWriterAndKeepsLaterLocalWrites) {
    PreferenceStore mine(path());
    mine.setString("mine", "before");
    {
        // Another process: its own view of the same file.
        PreferenceStore other(path());
        EXPECT_TRUE(mine.flush());
        other.reload().waitForFinished();
        EXPECT_EQ(other.getString("mine"), "before");
        other.setString("theirs", "1");
        other.setString("mine", "changed elsewhere");
    }
    EXPECT_EQ(mine.getString("theirs"), std::nullopt);
    auto reloaded = mine.reload();
    mine.setString("after", "kept");  // made after the reload was asked for
    EXPECT_TRUE(reloaded.result());
    EXPECT_EQ(mine.getString("theirs"), "1");
    EXPECT_EQ(mine.getString("mine"), "changed elsewhere");
    EXPECT_EQ(mine.getString("after"), "kept");
    EXPECT_TRUE(mine.flush());
    EXPECT_EQ(PreferenceStore(path()).getString("after"), "kept");
}

TEST_F(PreferenceStoreTest, ReloadWaitsForPendingWrites) {
    PreferenceStore store(path());
    for (int i = 0; i < 50; ++i) store.setInt("n", i);
    EXPECT_TRUE(store.reload().result());
    EXPECT_EQ(store.getInt("n"), 49);
}

TEST_F(PreferenceStoreTest, ReloadOfACorruptFileKeepsMemory) {
    PreferenceStore store(path());
    store.setString("k", "v");
    ASSERT_TRUE(store.flush());
    write(path(), "{ not json");
    EXPECT_FALSE(store.reload().result());
    EXPECT_EQ(store.getString("k"), "v");
    EXPECT_EQ(filesInDir().size(), 1u);  // moved aside
}

TEST_F(PreferenceStoreTest, FailedWritesReportFalse) {
    write(path("blocker"), "a file where a directory should be");
    PreferenceStore store(path("blocker") + "/preferences.json");
    auto future = store.setString("k", "v");
    EXPECT_FALSE(future.result());
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.getString("k"), "v");  // memory still has it
}

TEST_F(PreferenceStoreTest, InvalidUtf8IsRefusedNotMangled) {
    PreferenceStore store(path());
    EXPECT_FALSE(store.setString("bad\xFFkey", "v").result());
    EXPECT_FALSE(store.setString("k", "bad\xC3").result());
    EXPECT_TRUE(store.keys().empty());
    EXPECT_TRUE(store.setString("k", "Đóng 关闭").result());
}

TEST_F(PreferenceStoreTest, DestructorFlushes) {
    {
        PreferenceStore store(path());
        for (int i = 0; i < 20; ++i) store.setInt("n", i);
    }
    EXPECT_EQ(PreferenceStore(path()).getInt("n"), 19);
}

// Two programs on one file (the window and the command line): each keeps
// the other's keys, and the last writer of a key wins.
TEST_F(PreferenceStoreTest, TwoProgramsKeepEachOthersKeys) {
    PreferenceStore window(path());
    PreferenceStore cli(path());
    EXPECT_TRUE(window.setString("window", "w").result());
    EXPECT_TRUE(cli.setString("cli", "c").result());
    EXPECT_TRUE(window.setString("shared", "from the window").result());
    EXPECT_TRUE(cli.setString("shared", "from the command line").result());
    EXPECT_TRUE(window.setInt("count", 1).result());
    EXPECT_TRUE(cli.remove("window").result());

    PreferenceStore after(path());
    EXPECT_EQ(after.getString("cli"), "c");
    EXPECT_EQ(after.getString("window"), std::nullopt);
    EXPECT_EQ(after.getString("shared"), "from the command line");
    EXPECT_EQ(after.getInt("count"), 1);
    // A writer's memory learns the other's keys as it writes.
    EXPECT_EQ(window.getString("cli"), "c");
}

// A file that cannot be read at all is no corrupt file: it stays where it
// is, untouched, while the program runs on the defaults; once it reads
// again, what was written meanwhile joins it.
TEST_F(PreferenceStoreTest, AFileThatCannotBeReadIsKeptAndNotOverwritten) {
    // A directory where the file should be: opening it for reading fails.
    fs::create_directory(path());
    PreferenceStore store(path());
    EXPECT_FALSE(store.setString("meanwhile", "m").result());
    EXPECT_EQ(store.getString("meanwhile"), "m");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"preferences.json"});
    EXPECT_TRUE(fs::is_directory(path()));
    EXPECT_FALSE(store.reload().result());
    EXPECT_TRUE(fs::is_directory(path()));

    fs::remove(path());
    write(path(), R"({"login": "kept"})");
    EXPECT_TRUE(store.reload().result());
    EXPECT_EQ(store.getString("login"), "kept");
    EXPECT_EQ(store.getString("meanwhile"), "m");
    EXPECT_TRUE(store.flush());
    PreferenceStore after(path());
    EXPECT_EQ(after.getString("login"), "kept");
    EXPECT_EQ(after.getString("meanwhile"), "m");
}

constexpr char kLockHolderVariable[] = "ORVEL_STORE_LOCK_HOLDER";

// Another program holds the store's lock (as the store does while it
// saves) until it is told to let go: the store test's own binary, run as a
// child.
class LockHolder {
public:
    explicit LockHolder(const std::string& storePath) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kLockHolderVariable), QString::fromStdString(storePath));
        child_.setProcessEnvironment(env);
        child_.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=PreferenceStoreChild.HoldsTheLock")});
    }
    bool locked() {
        while (!child_.readAllStandardOutput().contains("LOCKED")) {
            if (!child_.waitForReadyRead(10000)) return false;
        }
        return true;
    }
    ~LockHolder() {
        child_.closeWriteChannel();
        child_.waitForFinished(10000);
    }

private:
    QProcess child_;
};

// Run by LockHolder in a child process.
TEST(PreferenceStoreChild, HoldsTheLock) {
    if (qEnvironmentVariableIsEmpty(kLockHolderVariable)) {
        GTEST_SKIP() << "runs as a child of the lock contention test";
    }
    QLockFile lock(qEnvironmentVariable(kLockHolderVariable) + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.tryLock(10000));
    std::printf("LOCKED\n");
    std::fflush(stdout);
    // Held until the parent closes our input.
    while (std::getchar() != EOF) {
    }
}

// A save that fails (the lock held past its wait, a disk that takes no
// file) keeps the value in memory through the reload before the next
// service call, and the next save that works writes it; the reload still
// brings in what another program wrote.
TEST_F(PreferenceStoreTest, AFailedSaveIsNotUndoneByAReload) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const std::string& path)> failSaves;
        // Each failed save waits for the lock for 10 s: one is enough there.
        bool removeToo;
    };
    const Case cases[] = {
        {"another program holds the lock",
         [](const std::string& file) -> std::shared_ptr<void> {
             auto holder = std::make_shared<LockHolder>(file);
             EXPECT_TRUE(holder->locked());
             return holder;
         },
         false},
        // Stands in for a full disk: the new file cannot be created.
        {"the new file cannot be written",
         [](const std::string& file) -> std::shared_ptr<void> {
             fs::create_directories(file + ".tmp/occupied");
             return std::shared_ptr<void>(nullptr,
                                          [file](void*) { fs::remove_all(file + ".tmp"); });
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path());
        PreferenceStore mine(path());
        ASSERT_TRUE(mine.setString("token", "old").result());
        ASSERT_TRUE(mine.setInt("count", 1).result());
        {
            std::shared_ptr<void> failing = c.failSaves(path());
            EXPECT_FALSE(mine.setString("token", "new").result());
            if (c.removeToo) EXPECT_FALSE(mine.remove("count").result());
            // What another program saved meanwhile: the reload brings it in.
            write(path(), R"({"token": "old", "count": 1, "theirs": "t"})");
            EXPECT_TRUE(mine.reload().result());
            EXPECT_EQ(mine.getString("token"), "new");
            EXPECT_EQ(mine.contains("count"), !c.removeToo);
            EXPECT_EQ(mine.getString("theirs"), "t");
        }
        EXPECT_TRUE(mine.setString("later", "l").result());
        PreferenceStore after(path());
        EXPECT_EQ(after.getString("token"), "new");
        EXPECT_EQ(after.contains("count"), !c.removeToo);
        EXPECT_EQ(after.getString("theirs"), "t");
        EXPECT_EQ(after.getString("later"), "l");
    }
}

// Nothing is written that a load would refuse.
TEST_F(PreferenceStoreTest, WritesPastTheSizeCapAreRefused) {
    PreferenceStore store(path());
    ASSERT_TRUE(store.setString("small", "s").result());
    const std::string before = read(path());
    EXPECT_FALSE(store.setString("huge", std::string(64u * 1024 * 1024, 'x')).result());
    EXPECT_EQ(read(path()), before);
    EXPECT_EQ(PreferenceStore(path()).getString("small"), "s");
}

}  // namespace
