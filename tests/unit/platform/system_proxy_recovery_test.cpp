// Reading the desktop's proxy setting (gsettings and reg query, through a
// recording runner) and putting back a setting a crashed run left behind.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "platform/command_runner.h"
#include "platform/linux/gsettings_system_proxy.h"
#include "platform/system_proxy_recovery.h"
#include "platform/windows/windows_system_proxy.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

using Mode = SystemProxyReading::Mode;

const QString kInternetSettings =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

Command gsettings(std::initializer_list<const char*> list) {
    Command c{QStringLiteral("gsettings"), {}};
    for (const char* a : list) c.arguments << QString::fromUtf8(a);
    return c;
}

CommandResult ok(const char* out) {
    return {0, QByteArray(out), {}};
}

// What "reg query" prints for one value (Windows 10/11, CRLF lines).
QByteArray regOutput(const char* name, const char* type, const char* data) {
    return QByteArray(
               "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
               "Settings\r\n    ") +
           name + "    " + type + "    " + data + "\r\n\r\n";
}

const CommandResult kNotFound{
    1, {}, "ERROR: The system was unable to find the specified registry key or value.\r\n"};

SystemProxyReading manual(const char* http, const char* socks) {
    return {Mode::manual, QString::fromUtf8(http), QString::fromUtf8(socks)};
}

}  // namespace

TEST(GsettingsProxyRead, ProbesThenReadsModeAndBothAddresses) {
    RecordingCommandRunner runner;
    runner.queueResult(ok("org.gnome.system.proxy mode\n"));
    for (const char* out : {"'manual'\n", "'127.0.0.1'\n", "10810\n", "'127.0.0.1'\n", "10809\n"}) {
        runner.queueResult(ok(out));
    }
    GsettingsSystemProxy proxy(runner);
    EXPECT_EQ(TaskWait::wait(proxy.read()), manual("127.0.0.1:10810", "127.0.0.1:10809"));
    const std::vector<Command> expected{
        gsettings({"list-keys", "org.gnome.system.proxy"}),
        gsettings({"get", "org.gnome.system.proxy", "mode"}),
        gsettings({"get", "org.gnome.system.proxy.http", "host"}),
        gsettings({"get", "org.gnome.system.proxy.http", "port"}),
        gsettings({"get", "org.gnome.system.proxy.socks", "host"}),
        gsettings({"get", "org.gnome.system.proxy.socks", "port"}),
    };
    EXPECT_EQ(runner.commands, expected);
}

TEST(GsettingsProxyRead, NoSchemaIsAnAnswerButAToolFailureIsAnError) {
    RecordingCommandRunner noSchema;
    noSchema.queueResult(
        {1, {}, "No such schema \xe2\x80\x9corg.gnome.system.proxy\xe2\x80\x9d\n"});
    GsettingsSystemProxy a(noSchema);
    EXPECT_EQ(TaskWait::wait(a.read()).mode, Mode::unavailable);
    EXPECT_EQ(noSchema.commands.size(), 1u);

    RecordingCommandRunner missingTool;
    missingTool.failToStart(QStringLiteral("gsettings"));
    GsettingsSystemProxy b(missingTool);
    EXPECT_THROW(TaskWait::wait(b.read()), CommandStartError);

    RecordingCommandRunner getFails;
    getFails.queueResult(ok(""));
    getFails.queueResult(ok("'manual'\n"));
    getFails.queueResult({1, {}, "failed to read\n"});
    GsettingsSystemProxy c(getFails);
    EXPECT_THROW(TaskWait::wait(c.read()), std::runtime_error);
}

TEST(GsettingsProxyRead, ParsesGvariantTextAndModes) {
    using GsettingsProxyCommands::readingFrom;
    using GsettingsProxyCommands::valueText;
    EXPECT_EQ(valueText("'none'\n"), QStringLiteral("none"));
    EXPECT_EQ(valueText("''\n"), QString());
    EXPECT_EQ(valueText("\"it's\"\n"), QStringLiteral("it's"));
    EXPECT_EQ(valueText("'a\\\\b\\'c'"), QStringLiteral("a\\b'c"));
    EXPECT_EQ(valueText("8080\n"), QStringLiteral("8080"));

    EXPECT_EQ(readingFrom({"'none'\n", "'127.0.0.1'\n", "10810\n", "''\n", "0\n"}),
              (SystemProxyReading{Mode::none, QStringLiteral("127.0.0.1:10810"), QString()}));
    EXPECT_EQ(readingFrom({"'auto'\n", "''\n", "8080\n", "''\n", "0\n"}).mode, Mode::other);
    // An empty host or a zero port is no address.
    EXPECT_EQ(readingFrom({"'manual'\n", "''\n", "8080\n", "'proxy.lan'\n", "0\n"}),
              manual("", ""));
}

TEST(WindowsProxyRead, QueriesBothValuesAndParsesRegOutput) {
    RecordingCommandRunner runner;
    runner.queueResult({0, regOutput("ProxyEnable", "REG_DWORD", "0x1"), {}});
    runner.queueResult(
        {0,
         regOutput("ProxyServer", "REG_SZ",
                   "http=127.0.0.1:10810;https=127.0.0.1:10810;socks=127.0.0.1:10809"),
         {}});
    WindowsSystemProxy proxy(runner);
    EXPECT_EQ(TaskWait::wait(proxy.read()), manual("127.0.0.1:10810", "127.0.0.1:10809"));
    const std::vector<Command> expected{
        {QStringLiteral("reg"),
         {QStringLiteral("query"), kInternetSettings, QStringLiteral("/v"),
          QStringLiteral("ProxyEnable")}},
        {QStringLiteral("reg"),
         {QStringLiteral("query"), kInternetSettings, QStringLiteral("/v"),
          QStringLiteral("ProxyServer")}},
    };
    EXPECT_EQ(runner.commands, expected);

    RecordingCommandRunner noReg;
    noReg.failToStart(QStringLiteral("reg"));
    WindowsSystemProxy failing(noReg);
    EXPECT_THROW(TaskWait::wait(failing.read()), CommandStartError);
}

TEST(WindowsProxyRead, ReadingFromTheTwoQueries) {
    using WindowsProxyCommands::readingFrom;
    using WindowsProxyCommands::regValueData;
    const CommandResult on{0, regOutput("ProxyEnable", "REG_DWORD", "0x1"), {}};
    const CommandResult off{0, regOutput("ProxyEnable", "REG_DWORD", "0x0"), {}};
    auto server = [](const char* data) {
        return CommandResult{0, regOutput("ProxyServer", "REG_SZ", data), {}};
    };

    EXPECT_EQ(regValueData(on.standardOutput, QStringLiteral("ProxyEnable")),
              QStringLiteral("0x1"));
    EXPECT_EQ(regValueData(on.standardOutput, QStringLiteral("ProxyServer")), std::nullopt);
    EXPECT_EQ(regValueData(regOutput("ProxyOverride", "REG_SZ", "*.local; <local>"),
                           QStringLiteral("ProxyOverride")),
              QStringLiteral("*.local; <local>"));
    EXPECT_EQ(regValueData("\r\n    ProxyServer    REG_SZ    \r\n", QStringLiteral("ProxyServer")),
              QString());

    struct Case {
        const char* name;
        CommandResult enable;
        CommandResult server;
        SystemProxyReading expected;
    } cases[] = {
        {"disabled",
         off,
         server("http=127.0.0.1:10810;socks=127.0.0.1:10809"),
         {Mode::none, {}, {}}},
        {"no ProxyEnable value", kNotFound, server("127.0.0.1:1"), {Mode::none, {}, {}}},
        {"one address for all", on, server("10.0.0.1:3128"), manual("10.0.0.1:3128", "")},
        {"per protocol, any order", on, server("socks=127.0.0.1:2;https=h:3;HTTP=127.0.0.1:1"),
         manual("127.0.0.1:1", "127.0.0.1:2")},
        {"enabled without a server", on, kNotFound, manual("", "")},
    };
    for (const Case& c : cases) EXPECT_EQ(readingFrom(c.enable, c.server), c.expected) << c.name;
}

namespace {

class SystemProxyRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
    }
    void TearDown() override { CacheUtil::close(); }

    static void mark(const char* http, const char* socks) {
        QFuture<bool> written = Utils::setSystemProxyMark({http, socks});
        written.waitForFinished();
        ASSERT_TRUE(written.result());
    }
    // Whether the mark is in the store file itself, not only in memory.
    bool markOnDisk() {
        CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
        return Utils::getSystemProxyMark().has_value();
    }

    SystemProxyRecovery::Outcome recover(SystemProxy& proxy, bool listening = false) {
        SystemProxyRecovery recovery(
            proxy, [this](const QString& line) { logs << line; },
            [this, listening](QString host, int port) -> QCoro::Task<bool> {
                probed << host + QLatin1Char(':') + QString::number(port);
                co_return listening;
            });
        return TaskWait::wait(recovery.clearStaleOnStartup());
    }

    QTemporaryDir dir_;
    QStringList logs;
    QStringList probed;
};

const Command kGsettingsModeNone = gsettings({"set", "org.gnome.system.proxy", "mode", "none"});

}  // namespace

TEST_F(SystemProxyRecoveryTest, NoMarkRunsNothing) {
    RecordingCommandRunner runner;
    GsettingsSystemProxy proxy(runner);
    EXPECT_EQ(recover(proxy), SystemProxyRecovery::Outcome::nothingMarked);
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(SystemProxyRecoveryTest, DecisionTableOverTheGsettingsBackend) {
    using O = SystemProxyRecovery::Outcome;
    const std::vector<CommandResult> ours{ok(""),        ok("'manual'\n"),    ok("'127.0.0.1'\n"),
                                          ok("10810\n"), ok("'127.0.0.1'\n"), ok("10809\n")};
    struct Case {
        const char* name;
        std::vector<CommandResult> answers;  // probe and gets, then the clear
        bool gsettingsMissing = false;
        bool listening = false;
        O outcome;
        bool clears;  // "mode none" was run
        bool markKept;
        const char* logPart;
    };
    auto with = [&ours](size_t index, CommandResult r) {
        auto answers = ours;
        answers[index] = std::move(r);
        return answers;
    };
    auto plus = [](std::vector<CommandResult> a, CommandResult r) {
        a.push_back(std::move(r));
        return a;
    };
    const Case cases[] = {
        {"still ours", ours, false, false, O::cleared, true, false,
         "cleared the stale setting http 127.0.0.1:10810, socks 127.0.0.1:10809"},
        {"http port changed", with(3, ok("3128\n")), false, false, O::changedElsewhere, false,
         false, "changed since (now http 127.0.0.1:3128, socks 127.0.0.1:10809); left as it is"},
        {"socks host changed", with(4, ok("'10.0.0.2'\n")), false, false, O::changedElsewhere,
         false, false, "changed since"},
        {"automatic configuration", with(1, ok("'auto'\n")), false, false, O::changedElsewhere,
         false, false, "(now not a manual proxy)"},
        {"already off", with(1, ok("'none'\n")), false, false, O::alreadyOff, false, false,
         "already off"},
        {"no proxy schema",
         {{1, {}, "No such schema"}},
         false,
         false,
         O::noProxySetting,
         false,
         false,
         "has no proxy setting now"},
        {"gsettings cannot start",
         {},
         true,
         false,
         O::readFailed,
         false,
         true,
         "could not be read (cannot start"},
        {"a get fails", with(2, {1, {}, "dconf failure"}), false, false, O::readFailed, false, true,
         "could not be read (gsettings get org.gnome.system.proxy.http host failed: dconf "
         "failure)"},
        {"another instance still serves it", ours, false, true, O::stillInUse, false, true,
         "still serves"},
        {"clearing fails", plus(plus(ours, ok("")), {1, {}, "read-only"}), false, false,
         O::clearFailed, true, true,
         "could not clear the stale setting http 127.0.0.1:10810, socks 127.0.0.1:10809"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark("http://127.0.0.1:10810", "socks5://127.0.0.1:10809");
        logs.clear();
        probed.clear();
        RecordingCommandRunner runner;
        for (const auto& r : c.answers) runner.queueResult(r);
        if (c.gsettingsMissing) runner.failToStart(QStringLiteral("gsettings"));
        GsettingsSystemProxy proxy(runner);

        EXPECT_EQ(recover(proxy, c.listening), c.outcome);
        const bool ranClear = std::find(runner.commands.begin(), runner.commands.end(),
                                        kGsettingsModeNone) != runner.commands.end();
        EXPECT_EQ(ranClear, c.clears);
        EXPECT_EQ(markOnDisk(), c.markKept);
        ASSERT_EQ(logs.size(), 1) << logs.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(logs[0].startsWith(QStringLiteral("System proxy: "))) << logs[0].toStdString();
        EXPECT_TRUE(logs[0].contains(QString::fromUtf8(c.logPart))) << logs[0].toStdString();
        // Only a setting that is still ours is probed for a live instance.
        EXPECT_EQ(!probed.isEmpty(), c.outcome == O::cleared || c.outcome == O::stillInUse ||
                                         c.outcome == O::clearFailed);
    }
}

TEST_F(SystemProxyRecoveryTest, WindowsClearsWithTheUsualCommandsWhenStillOurs) {
    mark("http://127.0.0.1:10810", "socks5://127.0.0.1:10809");
    RecordingCommandRunner runner;
    runner.queueResult({0, regOutput("ProxyEnable", "REG_DWORD", "0x1"), {}});
    runner.queueResult(
        {0,
         regOutput("ProxyServer", "REG_SZ",
                   "http=127.0.0.1:10810;https=127.0.0.1:10810;socks=127.0.0.1:10809"),
         {}});
    WindowsSystemProxy proxy(runner);
    EXPECT_EQ(recover(proxy), SystemProxyRecovery::Outcome::cleared);
    EXPECT_EQ(probed, QStringList{QStringLiteral("127.0.0.1:10810")});
    // The clear is exactly what a normal disconnect runs.
    std::vector<Command> afterRead(runner.commands.begin() + 2, runner.commands.end());
    EXPECT_EQ(afterRead, WindowsProxyCommands::commands(QString(), QString()));
    EXPECT_FALSE(markOnDisk());

    // Someone pointed it elsewhere in the meantime: left alone.
    mark("http://127.0.0.1:10810", "socks5://127.0.0.1:10809");
    RecordingCommandRunner changed;
    changed.queueResult({0, regOutput("ProxyEnable", "REG_DWORD", "0x1"), {}});
    changed.queueResult({0, regOutput("ProxyServer", "REG_SZ", "corp-proxy:8080"), {}});
    WindowsSystemProxy proxy2(changed);
    EXPECT_EQ(recover(proxy2), SystemProxyRecovery::Outcome::changedElsewhere);
    EXPECT_EQ(changed.commands.size(), 2u);
    EXPECT_FALSE(markOnDisk());
}

TEST_F(SystemProxyRecoveryTest, AnUnreadableMarkIsDroppedWithoutTouchingTheSetting) {
    QFuture<bool> written = CacheUtil::setString(SettingKeys::kSystemProxyMark, "not json");
    written.waitForFinished();
    RecordingCommandRunner runner;
    for (const char* out :
         {"", "'manual'\n", "'127.0.0.1'\n", "10810\n", "'127.0.0.1'\n", "10809\n"}) {
        runner.queueResult(ok(out));
    }
    GsettingsSystemProxy proxy(runner);
    EXPECT_EQ(recover(proxy), SystemProxyRecovery::Outcome::changedElsewhere);
    EXPECT_EQ(runner.commands.size(), 6u);  // read only, no "mode none"
    EXPECT_FALSE(markOnDisk());
}

TEST(SystemProxyRecoveryProbe, SeesAListeningPortAndAClosedOne) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const int port = server.serverPort();
    EXPECT_TRUE(
        TaskWait::wait(SystemProxyRecovery::isListening(QStringLiteral("127.0.0.1"), port)));
    server.close();
    EXPECT_FALSE(
        TaskWait::wait(SystemProxyRecovery::isListening(QStringLiteral("127.0.0.1"), port)));
}
