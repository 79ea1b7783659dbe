// The system proxy on KDE Plasma: kioslaverc written with the real
// kwriteconfig5 in a throwaway config directory, the reparse signal seen on
// a private D-Bus session, and the user's own settings given back.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "platform/command_runner.h"
#include "platform/linux/kde_system_proxy.h"
#include "platform/linux/linux_system_proxy.h"
#include "platform/system_proxy.h"
#include "platform/system_proxy_recovery.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Whether a store write reached the file.
bool stored(QFuture<bool> written) {
    written.waitForFinished();
    return written.result();
}

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvGuard() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

// On KDE the backend of this system writes kioslaverc, where KDE programs
// look, not GNOME's settings.
TEST(KdeSystemProxy, OnKdeThisSystemsBackendWritesKioslaverc) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");
    EnvGuard configHome("XDG_CONFIG_HOME", config.toUtf8());
    EnvGuard gsettings("GSETTINGS_BACKEND", "memory");  // never the machine's own

    ProcessCommandRunner runner;
    std::unique_ptr<SystemProxy> proxy = SystemProxy::createForThisSystem(runner);
    TaskWait::wait(proxy->set(QStringLiteral("http://127.0.0.1:10810"),
                              QStringLiteral("socks5://127.0.0.1:10809")));
    const QByteArray written = fileBytes(config + QStringLiteral("/kioslaverc"));
    EXPECT_TRUE(written.contains("[Proxy Settings]")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nProxyType=1\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nhttpProxy=http://127.0.0.1 10810\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nsocksProxy=socks://127.0.0.1 10809\n"))
        << written.toStdString();
}

TEST(KdeSystemProxy, TheDesktopPicksTheBackend) {
    using K = LinuxDesktopProxy::Kind;
    const struct {
        const char* desktop;
        K kind;
    } cases[] = {
        {"KDE", K::kde},          {"kde", K::kde},          {"ubuntu:GNOME", K::gnome},
        {"GNOME", K::gnome},      {"X-Cinnamon", K::gnome}, {"Budgie:GNOME", K::gnome},
        {"", K::gnome},           {"XFCE", K::unsupported}, {"LXQt", K::unsupported},
        {"sway", K::unsupported}, {"KDEX", K::unsupported},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxDesktopProxy::kindOf(QString::fromUtf8(c.desktop)), c.kind) << c.desktop;
    }

    // Elsewhere nothing is run and the error names the desktops that work.
    RecordingCommandRunner runner;
    std::unique_ptr<SystemProxy> proxy = LinuxDesktopProxy::create(runner, QStringLiteral("XFCE"));
    try {
        TaskWait::wait(proxy->set(QStringLiteral("http://127.0.0.1:10810"),
                                  QStringLiteral("socks5://127.0.0.1:10809")));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "system proxy unavailable: this desktop (XFCE) is not supported; supported "
                     "desktops: GNOME (and Unity, Cinnamon, Budgie, Pantheon) and KDE Plasma");
    }
    EXPECT_THROW(TaskWait::wait(proxy->clear()), std::runtime_error);
    EXPECT_EQ(TaskWait::wait(proxy->read()).mode, SystemProxyReading::Mode::unavailable);
    EXPECT_TRUE(runner.commands.empty());
}

namespace {

using Entries = KdeProxyConfig::Entries;

// A kioslaverc in a throwaway directory, changed by the real kwriteconfig5.
class KdeProxyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5")).isEmpty()) {
            GTEST_SKIP() << "kwriteconfig5 is not installed (scripts/setup installs "
                            "libkf5config-bin)";
        }
        file_ = dir_.filePath(QStringLiteral("config/kioslaverc"));
        QDir().mkpath(dir_.filePath(QStringLiteral("config")));
    }
    void TearDown() override { CacheUtil::close(); }

    void writeFile(const QByteArray& bytes) {
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void openStore() {
        CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
    }
    // One entry of [Proxy Settings] as KDE reads it; nullopt when absent.
    std::optional<QString> entry(const char* key) {
        QProcess p;
        p.start(QStringLiteral("kreadconfig5"),
                {QStringLiteral("--file"), file_, QStringLiteral("--group"),
                 QStringLiteral("Proxy Settings"), QStringLiteral("--key"), QString::fromUtf8(key),
                 QStringLiteral("--default"), KdeProxyConfig::absentMarker()});
        p.waitForFinished();
        return KdeProxyConfig::valueFrom(p.readAllStandardOutput());
    }

    QTemporaryDir dir_;
    QString file_;
    ProcessCommandRunner runner_;
};

const QString kHttp = QStringLiteral("http://127.0.0.1:10810");
const QString kSocks = QStringLiteral("socks5://127.0.0.1:10809");

}  // namespace

// Whatever the user had in [Proxy Settings], set() turns on our proxy and
// clear() leaves the file as it was, byte for byte (files as KDE writes
// them: groups and keys in KConfig's order).
TEST_F(KdeProxyFileTest, TheUsersOwnSettingsComeBackExactly) {
    const struct {
        const char* name;
        std::optional<QByteArray> before;  // nullopt: no kioslaverc yet
        const char* noProxyWhileSet;
    } cases[] = {
        {"no file", std::nullopt, "localhost,127.0.0.0/8,::1,.local"},
        {"other groups only",
         QByteArray(
             "[$Version]\nupdate_info=kioslave.upd:kde2.2/r1\n\n[Cache]\nMaxCacheSize=5120\n"),
         "localhost,127.0.0.0/8,::1,.local"},
        {"the user's own manual proxy",
         QByteArray("[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nNoProxyFor=.corp.example,"
                    "localhost\nProxyType=1\nReversedException=false\nftpProxy=ftp://corp 21\n"
                    "httpProxy=http://corp.example 3128\nhttpsProxy=http://corp.example 3128\n"
                    "socksProxy=\n"),
         ".corp.example,localhost,127.0.0.0/8,::1,.local"},
        // A reversed list names the only hosts that use the proxy: not
        // exceptions, so it is not merged into ours.
        {"proxy only for listed hosts, switched off",
         QByteArray("[Proxy Settings]\nNoProxyFor=intranet.example\nProxyType=0\n"
                    "ReversedException=true\n"),
         "localhost,127.0.0.0/8,::1,.local"},
        {"automatic script",
         QByteArray("[Proxy Settings]\nProxy Config Script=http://wpad/wpad.dat\nProxyType=2\n"),
         "localhost,127.0.0.0/8,::1,.local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file_);
        if (c.before) writeFile(*c.before);

        KdeSystemProxy proxy(runner_, file_);
        TaskWait::wait(proxy.set(kHttp, kSocks));
        EXPECT_EQ(entry("ProxyType"), QStringLiteral("1"));
        EXPECT_EQ(entry("httpProxy"), QStringLiteral("http://127.0.0.1 10810"));
        EXPECT_EQ(entry("httpsProxy"), QStringLiteral("http://127.0.0.1 10810"));
        EXPECT_EQ(entry("socksProxy"), QStringLiteral("socks://127.0.0.1 10809"));
        EXPECT_EQ(entry("NoProxyFor"), QString::fromUtf8(c.noProxyWhileSet));
        EXPECT_EQ(entry("ReversedException"), QStringLiteral("false"));
        EXPECT_EQ(
            TaskWait::wait(proxy.read()),
            (SystemProxyReading{SystemProxyReading::Mode::manual, QStringLiteral("127.0.0.1:10810"),
                                QStringLiteral("127.0.0.1:10809")}));

        TaskWait::wait(proxy.clear());
        if (c.before) {
            EXPECT_EQ(fileBytes(file_), *c.before);
        } else {
            // Every entry we added is gone again.
            EXPECT_FALSE(fileBytes(file_).contains("Proxy")) << fileBytes(file_).toStdString();
        }
    }
}

// Connecting again while our setting is still in force (a run that never
// cleared) keeps the user's entries from the first time, and an entry the
// user changes while connected stays as the user left it.
TEST_F(KdeProxyFileTest, ASecondSetAndTheUsersOwnEditsWhileConnected) {
    const QByteArray before(
        "[Proxy Settings]\nNoProxyFor=.corp.example\nProxyType=0\n"
        "httpProxy=http://corp.example 3128\n");
    writeFile(before);
    {
        KdeSystemProxy proxy(runner_, file_);
        TaskWait::wait(proxy.set(kHttp, kSocks));
        TaskWait::wait(proxy.set(QStringLiteral("http://127.0.0.1:20001"),
                                 QStringLiteral("socks5://127.0.0.1:20000")));
        EXPECT_EQ(entry("httpProxy"), QStringLiteral("http://127.0.0.1 20001"));
        EXPECT_EQ(entry("NoProxyFor"),
                  QStringLiteral(".corp.example,localhost,127.0.0.0/8,::1,.local"));
        TaskWait::wait(proxy.clear());
        EXPECT_EQ(fileBytes(file_), before);
    }
    {
        KdeSystemProxy proxy(runner_, file_);
        TaskWait::wait(proxy.set(kHttp, kSocks));
        QProcess::execute(QStringLiteral("kwriteconfig5"),
                          {QStringLiteral("--file"), file_, QStringLiteral("--group"),
                           QStringLiteral("Proxy Settings"), QStringLiteral("--key"),
                           QStringLiteral("NoProxyFor"), QStringLiteral("edited.example")});
        TaskWait::wait(proxy.clear());
        EXPECT_EQ(entry("NoProxyFor"), QStringLiteral("edited.example"));
        EXPECT_EQ(entry("ProxyType"), QStringLiteral("0"));
        EXPECT_EQ(entry("httpProxy"), QStringLiteral("http://corp.example 3128"));
        EXPECT_EQ(entry("socksProxy"), std::nullopt);
    }
}

// A client killed while connected: its object and memory are gone, only the
// settings store remembers. The recovery at the next start finds our
// setting unserved and gives the user's back.
TEST_F(KdeProxyFileTest, AfterACrashTheNextStartGivesTheUsersSettingsBack) {
    const QByteArray before(
        "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nNoProxyFor=.corp\n"
        "ProxyType=4\nhttpProxy=http_proxy\nsocksProxy=\n");
    writeFile(before);
    openStore();
    {
        auto crashed = std::make_unique<KdeSystemProxy>(runner_, file_);
        TaskWait::wait(crashed->set(kHttp, kSocks));
        ASSERT_TRUE(
            TaskWait::wait(SystemProxyRecovery::markSet(kHttp, kSocks, crashed->backend())));
    }
    CacheUtil::close();
    ASSERT_NE(fileBytes(file_), before);

    openStore();
    ASSERT_TRUE(Utils::getSystemProxyKdeSaved().has_value());
    KdeSystemProxy proxy(runner_, file_);
    QStringList logs;
    SystemProxyRecovery recovery(
        proxy, [&logs](const QString& line) { logs << line; },
        [](QString, int) -> QCoro::Task<bool> { co_return false; });
    EXPECT_EQ(TaskWait::wait(recovery.clearStaleOnStartup()), SystemProxyRecovery::Outcome::cleared)
        << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fileBytes(file_), before);
    EXPECT_FALSE(Utils::getSystemProxyKdeSaved().has_value());
    EXPECT_FALSE(Utils::getSystemProxyMark().has_value());
}

// Killed while connected in a KDE session, started next in a GNOME one:
// the start-up recovery undoes the change in kioslaverc, where it was made,
// and not in GNOME's settings. Marks of earlier versions name no backend;
// the KDE record in the store tells then.
TEST_F(KdeProxyFileTest, ARecoveryInAnotherDesktopGivesKioslavercBack) {
    const QByteArray before(
        "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nNoProxyFor=.corp\n"
        "ProxyType=0\nhttpProxy=http://corp.example 3128\n");
    EnvGuard configHome("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    EnvGuard gsettings("GSETTINGS_BACKEND", "memory");  // never the machine's own
    ASSERT_EQ(KdeProxyConfig::userFilePath(), file_);
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "backend in the mark" : "mark without a backend");
        writeFile(before);
        openStore();
        if (recorded) {
            // GNOME's exceptions left over from some earlier run: only the
            // backend in the mark points to KDE now.
            ASSERT_TRUE(stored(Utils::setSystemProxyUserIgnoreHosts("['intranet']")));
        }
        {
            EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");
            std::unique_ptr<SystemProxy> crashed = SystemProxy::createForThisSystem(runner_);
            TaskWait::wait(crashed->set(kHttp, kSocks));
            const SystemProxyBackend backend =
                recorded ? crashed->backend() : SystemProxyBackend::unknown;
            ASSERT_TRUE(TaskWait::wait(SystemProxyRecovery::markSet(kHttp, kSocks, backend)));
        }
        CacheUtil::close();
        ASSERT_EQ(entry("ProxyType"), QStringLiteral("1"));

        openStore();
        EnvGuard desktop("XDG_CURRENT_DESKTOP", "GNOME");
        QStringList logs;
        QStringList probed;
        const auto outcome = TaskWait::wait(SystemProxyRecovery::runForThisSystem(
            [&logs](const QString& line) { logs << line; },
            [&probed](QString host, int port) -> QCoro::Task<bool> {
                probed << host + QLatin1Char(':') + QString::number(port);
                co_return false;
            }));
        EXPECT_EQ(outcome, SystemProxyRecovery::Outcome::cleared)
            << logs.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(probed, QStringList{QStringLiteral("127.0.0.1:10810")});
        EXPECT_EQ(fileBytes(file_), before);
        EXPECT_FALSE(Utils::getSystemProxyKdeSaved().has_value());
        EXPECT_FALSE(Utils::getSystemProxyMark().has_value());
        CacheUtil::close();
        // What the store file holds, not only the open store's memory.
        openStore();
        EXPECT_FALSE(Utils::getSystemProxyKdeSaved().has_value());
        EXPECT_FALSE(Utils::getSystemProxyMark().has_value());
        ASSERT_TRUE(stored(Utils::removeSystemProxyUserIgnoreHosts()));
        CacheUtil::close();
    }
}

// The recovery's backend: the recorded one in any session (GNOME's after a
// crash under KDE too); for a mark without one, the backend whose record of
// the user's settings is in the store; this session's otherwise.
TEST(SystemProxyRecoveryBackend, TheChangeIsUndoneWhereItWasMade) {
    using B = SystemProxyBackend;
    const struct {
        const char* name;
        B recorded;
        bool kdeKept;
        bool gnomeKept;
        const char* desktop;
        const char* reads;  // the first program the recovery's read runs
    } cases[] = {
        {"gnome recorded, KDE session", B::gnome, true, false, "KDE", "gsettings"},
        {"kde recorded, GNOME session", B::kde, false, true, "GNOME", "kreadconfig6"},
        {"kde recorded, unsupported session", B::kde, false, false, "XFCE", "kreadconfig6"},
        {"windows recorded, GNOME session", B::windows, false, false, "GNOME", "gsettings"},
        {"unrecorded, KDE kept, GNOME session", B::unknown, true, false, "GNOME", "kreadconfig6"},
        {"unrecorded, GNOME kept, KDE session", B::unknown, false, true, "KDE", "gsettings"},
        {"unrecorded, both kept, KDE session", B::unknown, true, true, "KDE", "kreadconfig6"},
        {"unrecorded, both kept, GNOME session", B::unknown, true, true, "GNOME", "gsettings"},
        {"unrecorded, nothing kept, KDE session", B::unknown, false, false, "KDE", "kreadconfig6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
        if (c.kdeKept) {
            ASSERT_TRUE(stored(Utils::setSystemProxyKdeSaved("{}")));
        }
        if (c.gnomeKept) {
            ASSERT_TRUE(stored(Utils::setSystemProxyUserIgnoreHosts("[]")));
        }
        RecordingCommandRunner runner;
        std::unique_ptr<SystemProxy> proxy =
            LinuxDesktopProxy::createForRecovery(runner, c.recorded, QString::fromUtf8(c.desktop));
        try {
            TaskWait::wait(proxy->read());
        } catch (const std::exception&) {
            // The recording runner's empty answers need not read as a setting.
        }
        CacheUtil::close();
        ASSERT_FALSE(runner.commands.empty());
        EXPECT_EQ(runner.commands.front().program, QString::fromUtf8(c.reads));
    }
}

namespace {

// Counts KIO's reparse signals on a bus.
class ReparseListener : public QObject {
    Q_OBJECT
public:
    int count = 0;
    QList<QVariant> arguments;
public Q_SLOTS:
    void onReparse(const QDBusMessage& message) {
        ++count;
        arguments = message.arguments();
    }
};

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForReadyRead(10000)) {
            address = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("kde-proxy-test"));
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString address;

private:
    QProcess daemon_;
};

}  // namespace

// Running KDE programs hear of both changes on the session bus.
TEST_F(KdeProxyFileTest, RunningProgramsAreToldToReadTheSettingAgain) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
    EnvGuard session("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("kde-proxy-test"));
    ASSERT_TRUE(connection.isConnected());
    ReparseListener listener;
    ASSERT_TRUE(connection.connect(
        QString(), QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
        QStringLiteral("reparseSlaveConfiguration"), &listener, SLOT(onReparse(QDBusMessage))));
    // A round trip: the bus has our match rule before anything is sent.
    connection.interface()->registeredServiceNames();

    KdeSystemProxy proxy(runner_, file_);
    TaskWait::wait(proxy.set(kHttp, kSocks));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.count == 1; }, 5000));
    EXPECT_EQ(listener.arguments, QList<QVariant>{QVariant(QString())});
    TaskWait::wait(proxy.clear());
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.count == 2; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(listener.count, 2);
}

// The tools of KDE Frameworks 6 are used where they are; without either
// generation the error says what to install, and a failed write stops the
// change and keeps the user's entries for the next clear.
TEST(KdeSystemProxyCommands, ToolsFailuresAndTheCommandTexts) {
    const QString file = QStringLiteral("/home/u/.config/kioslaverc");
    {
        RecordingCommandRunner runner;
        KdeSystemProxy proxy(runner, file);
        TaskWait::wait(proxy.read());
        ASSERT_EQ(runner.commands.size(), 6u);
        EXPECT_EQ(runner.commands[0],
                  (Command{QStringLiteral("kreadconfig6"),
                           {QStringLiteral("--file"), file, QStringLiteral("--group"),
                            QStringLiteral("Proxy Settings"), QStringLiteral("--key"),
                            QStringLiteral("httpProxy"), QStringLiteral("--default"),
                            KdeProxyConfig::absentMarker()}}));
    }
    {
        RecordingCommandRunner runner;
        runner.failToStart(QStringLiteral("kreadconfig6"));
        KdeSystemProxy proxy(runner, file);
        TaskWait::wait(proxy.set(kHttp, kSocks));
        // kreadconfig6 did not start: six reads, six writes, the signal.
        ASSERT_EQ(runner.commands.size(), 13u);
        EXPECT_EQ(runner.commands[0].program, QStringLiteral("kreadconfig5"));
        EXPECT_EQ(runner.commands[6],
                  (Command{QStringLiteral("kwriteconfig5"),
                           {QStringLiteral("--file"), file, QStringLiteral("--group"),
                            QStringLiteral("Proxy Settings"), QStringLiteral("--key"),
                            QStringLiteral("httpProxy"), QStringLiteral("--"),
                            QStringLiteral("http://127.0.0.1 10810")}}));
        EXPECT_EQ(
            runner.commands[11].arguments.mid(5),
            (QStringList{QStringLiteral("ProxyType"), QStringLiteral("--"), QStringLiteral("1")}));
        EXPECT_EQ(runner.commands[12],
                  (Command{QStringLiteral("dbus-send"),
                           {QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
                            QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
                            QStringLiteral("string:")}}));
    }
    {
        RecordingCommandRunner runner;
        runner.failToStart(QStringLiteral("kreadconfig6"));
        runner.failToStart(QStringLiteral("kreadconfig5"));
        KdeSystemProxy proxy(runner, file);
        try {
            TaskWait::wait(proxy.set(kHttp, kSocks));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("system proxy unavailable"), std::string::npos);
            EXPECT_NE(std::string(e.what()).find("libkf5config-bin"), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(TaskWait::wait(proxy.read()), std::runtime_error);
    }
    {
        // The user had nothing; the first write fails.
        RecordingCommandRunner runner;
        const CommandResult absent{0, KdeProxyConfig::absentMarker().toUtf8() + '\n', {}};
        for (int i = 0; i < 6; ++i) runner.queueResult(absent);
        runner.queueResult({1, {}, "cannot write"});
        KdeSystemProxy proxy(runner, file);
        EXPECT_THROW(TaskWait::wait(proxy.set(kHttp, kSocks)), std::runtime_error);
        // The clear after the failed start: only what is ours is removed.
        runner.commands.clear();
        runner.queueResult({0, "http://127.0.0.1 10810\n", {}});
        for (int i = 0; i < 5; ++i) runner.queueResult(absent);
        TaskWait::wait(proxy.clear());
        ASSERT_EQ(runner.commands.size(), 8u);
        EXPECT_EQ(runner.commands[6].arguments.mid(5),
                  (QStringList{QStringLiteral("httpProxy"), QStringLiteral("--delete")}));
        EXPECT_EQ(runner.commands[7].program, QStringLiteral("dbus-send"));
    }
}

TEST(KdeSystemProxyCommands, ReadingTheSetting) {
    using KdeProxyConfig::addressOf;
    EXPECT_EQ(addressOf(QStringLiteral("http://127.0.0.1 10810")),
              QStringLiteral("127.0.0.1:10810"));
    EXPECT_EQ(addressOf(QStringLiteral("socks://127.0.0.1 10809")),
              QStringLiteral("127.0.0.1:10809"));
    EXPECT_EQ(addressOf(QStringLiteral("http://proxy.example:3128")),
              QStringLiteral("proxy.example:3128"));
    EXPECT_EQ(addressOf(QStringLiteral("proxy.example 8080")),
              QStringLiteral("proxy.example:8080"));
    for (const char* none : {"", "http://proxy.example", "http_proxy", "http://h notaport"}) {
        EXPECT_EQ(addressOf(QString::fromUtf8(none)), QString()) << none;
    }
    using Mode = SystemProxyReading::Mode;
    const struct {
        std::optional<QString> type;
        Mode mode;
    } modes[] = {{std::nullopt, Mode::none},
                 {QStringLiteral("0"), Mode::none},
                 {QStringLiteral("1"), Mode::manual},
                 {QStringLiteral("2"), Mode::other},
                 {QStringLiteral("4"), Mode::other}};
    for (const auto& m : modes) {
        EXPECT_EQ(KdeProxyConfig::readingFrom({{QStringLiteral("ProxyType"), m.type}}).mode,
                  m.mode);
    }
    // The kept record reads back as written; anything else is no record.
    const KdeProxyConfig::Saved saved{{{QStringLiteral("ProxyType"), QStringLiteral("0")},
                                       {QStringLiteral("httpProxy"), std::nullopt}},
                                      {{QStringLiteral("ProxyType"), QStringLiteral("1")}}};
    EXPECT_EQ(KdeProxyConfig::parseSaved(KdeProxyConfig::savedText(saved)), saved);
    for (const char* bad : {"", "[]", "{\"user\":{}}", "{\"user\":{\"a\":1},\"ours\":{}}"}) {
        EXPECT_EQ(KdeProxyConfig::parseSaved(bad), std::nullopt) << bad;
    }
}

#include "kde_system_proxy_test.moc"
