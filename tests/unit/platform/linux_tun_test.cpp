// The Linux tunnel controller against a stand-in tunnel program: a shell
// script that speaks the same lines (READY, ERROR, stop) and records what it
// was given, run as a real child process.
#include <gtest/gtest.h>

#include <signal.h>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/command_runner.h"
#include "platform/linux/linux_tun_controller.h"
#include "platform/tun_recovery.h"
#include "platform/tun_yaml.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

using LinuxTunTexts::TunRights;

QString fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

class LinuxTunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        paths_ = {dir_.path(), dir_.filePath(QStringLiteral("cache")), dir_.path(),
                  dir_.filePath(QStringLiteral("orvelvpn"))};
        CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
    }
    void TearDown() override { CacheUtil::close(); }

    // The stand-in: `behaviour` is the shell code run after the arguments
    // and the process id were recorded.
    void writeTunnel(const char* behaviour) {
        QDir().mkpath(dir_.filePath(QStringLiteral("VeerTun")));
        const QString path = dir_.filePath(QStringLiteral("VeerTun/VeerTun"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "echo \"$@\" >> '%1/args'\n"
                               "echo $$ > '%1/pid'\n")
                    .arg(dir_.path())
                    .toUtf8());
        f.write(behaviour);
        f.close();
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    std::unique_ptr<LinuxTunController> controller(TunRights rights) {
        auto tun = std::make_unique<LinuxTunController>(runner_, paths_, [] { return 1000U; });
        tun->setRightsFunction([rights] { return rights; });
        tun->setReadyTimeout(std::chrono::seconds(5));
        return tun;
    }
    QString recorded(const char* name) { return fileText(dir_.filePath(QLatin1String(name))); }

    QTemporaryDir dir_;
    TunPaths paths_;
    RecordingCommandRunner runner_;
};

// Answers READY, then waits for "stop" on its input.
const char* kWellBehaved =
    "echo READY wintun\n"
    "while read line; do\n"
    "  echo \"$line\" >> \"$(dirname \"$0\")/../input\"\n"
    "  if [ \"$line\" = stop ]; then echo STOPPED; exit 0; fi\n"
    "done\n"
    "exit 0\n";

}  // namespace

TEST(LinuxTunTexts, RightsArgumentsAndTheCommandAsStarted) {
    EXPECT_TRUE(
        LinuxTunTexts::hasNetAdmin(QStringLiteral("Name:\tx\nCapEff:\t0000000000001000\n")));
    EXPECT_TRUE(LinuxTunTexts::hasNetAdmin(QStringLiteral("CapEff:\t000001ffffffffff\n")));
    EXPECT_FALSE(LinuxTunTexts::hasNetAdmin(QStringLiteral("CapEff:\t0000000000000000\n")));
    EXPECT_FALSE(LinuxTunTexts::hasNetAdmin(QStringLiteral("CapPrm:\t0000000000001000\n")));
    EXPECT_FALSE(LinuxTunTexts::hasNetAdmin(QStringLiteral("CapEff:\tzz\n")));

    const QStringList args = LinuxTunTexts::tunnelArguments(
        QStringLiteral("/c/t.yaml"), {QStringLiteral("203.0.113.5"), QStringLiteral("2001:db8::1")},
        true);
    EXPECT_EQ(args.join(QLatin1Char(' ')),
              QStringLiteral("/c/t.yaml --bypass 203.0.113.5 --bypass 2001:db8::1 --kill-switch"));
    EXPECT_EQ(LinuxTunTexts::tunnelArguments(QStringLiteral("/t.yaml"), {}, false),
              QStringList{QStringLiteral("/t.yaml")});

    const Command direct =
        LinuxTunTexts::tunnelCommand(QStringLiteral("/opt/VeerTun"), args, TunRights::direct);
    EXPECT_EQ(direct.program, QStringLiteral("/opt/VeerTun"));
    EXPECT_EQ(direct.arguments, args);
    EXPECT_FALSE(direct.waitsForUser);
    const Command elevated =
        LinuxTunTexts::tunnelCommand(QStringLiteral("/opt/VeerTun"), args, TunRights::pkexec);
    EXPECT_EQ(elevated.program, QStringLiteral("pkexec"));
    EXPECT_EQ(elevated.arguments, QStringList{QStringLiteral("/opt/VeerTun")} + args);
    EXPECT_TRUE(elevated.waitsForUser);  // a password prompt has no time limit
}

TEST_F(LinuxTunTest, WithoutRightsOrWithoutTheProgramNothingStarts) {
    auto none = controller(TunRights::none);
    EXPECT_FALSE(TaskWait::wait(none->startTun(QStringLiteral("socks5://127.0.0.1:1"), {})));
    EXPECT_FALSE(TaskWait::wait(none->restartAsAdmin()));
    EXPECT_FALSE(TaskWait::wait(none->isRunningAsAdmin()));

    auto direct = controller(TunRights::direct);
    EXPECT_TRUE(TaskWait::wait(direct->isRunningAsAdmin()));
    EXPECT_THROW(TaskWait::wait(direct->startTun(QStringLiteral("socks5://127.0.0.1:1"), {})),
                 std::runtime_error);
    EXPECT_TRUE(runner_.commands.empty());
    EXPECT_FALSE(Utils::getTunMark());
}

TEST_F(LinuxTunTest, StartsWaitsForReadyAndStopsThroughItsInput) {
    writeTunnel(kWellBehaved);
    auto tun = controller(TunRights::direct);
    tun->setKillSwitch(true);
    ASSERT_TRUE(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"),
                                             {QStringLiteral("203.0.113.5")})));
    const QString yaml = LinuxTunTexts::yamlPath(paths_);
    EXPECT_EQ(recorded("args").trimmed(),
              yaml + QStringLiteral(" --bypass 203.0.113.5 --kill-switch"));
    EXPECT_TRUE(fileText(yaml).contains(QStringLiteral("  port: 10808\n")));
    // The description is the one the Windows helper writes, to the byte.
    EXPECT_EQ(fileText(yaml), TunYaml::text(QStringLiteral("socks5://127.0.0.1:10808")));
    // Marked while up, with the kill switch.
    ASSERT_TRUE(Utils::getTunMark());
    EXPECT_TRUE(Utils::getTunMark()->killSwitch);

    TaskWait::wait(tun->stopTun({QStringLiteral("203.0.113.5")}));
    EXPECT_EQ(recorded("input"), QStringLiteral("stop\n"));
    // It stopped cleanly, so there was nothing to clean up after it.
    EXPECT_TRUE(runner_.commands.empty());
    EXPECT_FALSE(Utils::getTunMark());
}

TEST_F(LinuxTunTest, AFailedStartIsAnErrorWithItsReason) {
    struct Case {
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"echo 'ERROR cannot open /dev/net/tun'\nexit 1\n", "cannot open /dev/net/tun"},
        {"echo 'no tun here' >&2\nexit 2\n", "exit code 2"},
        {"sleep 30\n", "did not come up in time"},
    };
    for (const Case& c : cases) {
        writeTunnel(c.script);
        auto tun = controller(TunRights::direct);
        tun->setReadyTimeout(std::chrono::milliseconds(800));
        try {
            TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"), {}));
            ADD_FAILURE() << "started: " << c.script;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A second tunnel while one runs: the program answers BUSY and changes
// nothing, so the start fails with its own error, leaves the mark of the
// running tunnel as it was and cleans nothing up after itself.
TEST_F(LinuxTunTest, AStartRefusedAsBusyChangesNothing) {
    writeTunnel(
        "echo 'another tunnel holds the lock' >&2\n"
        "echo 'BUSY another tunnel is running'\nexit 3\n");
    ASSERT_TRUE(Utils::setTunMark({true, false}).result());
    auto tun = controller(TunRights::direct);
    EXPECT_THROW(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"), {})),
                 TunnelBusyError);
    EXPECT_TRUE(runner_.commands.empty());  // no clean-up after a start that changed nothing
    ASSERT_TRUE(Utils::getTunMark());
    EXPECT_TRUE(Utils::getTunMark()->killSwitch);

    // Exit code 3 alone (through pkexec the output may be lost) means the same.
    ASSERT_TRUE(Utils::removeTunMark().result());
    writeTunnel("exit 3\n");
    EXPECT_THROW(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"), {})),
                 TunnelBusyError);
    EXPECT_FALSE(Utils::getTunMark());
}

TEST_F(LinuxTunTest, TheBlockAloneIsPutInPlaceOrTheConnectionFails) {
    auto tun = controller(TunRights::pkexec);
    const QStringList bypass{QStringLiteral("203.0.113.5"), QStringLiteral("2001:db8::1")};

    runner_.queueResult({0, QByteArray("BLOCKED\n"), {}});
    TaskWait::wait(tun->block(bypass));
    ASSERT_EQ(runner_.commands.size(), 1U);
    EXPECT_EQ(runner_.commands[0].program, QStringLiteral("pkexec"));
    EXPECT_EQ(runner_.commands[0].arguments.join(QLatin1Char(' ')),
              LinuxTunTexts::tunExecutablePath(paths_) +
                  QStringLiteral(" --block --bypass 203.0.113.5 --bypass 2001:db8::1"));
    // Marked at once: a crash from here on leaves a block to recognise.
    ASSERT_TRUE(Utils::getTunMark());
    EXPECT_TRUE(Utils::getTunMark()->killSwitch);
    EXPECT_FALSE(Utils::getTunMark()->blocked);

    // Refused: the mark is put back as it was (here: none).
    ASSERT_TRUE(Utils::removeTunMark().result());
    runner_.queueResult({3, QByteArray("BUSY another tunnel is running\n"), {}});
    EXPECT_THROW(TaskWait::wait(tun->block(bypass)), TunnelBusyError);
    EXPECT_FALSE(Utils::getTunMark());
    runner_.queueResult({1, QByteArray("ERROR nft: no such table\n"), {}});
    try {
        TaskWait::wait(tun->block(bypass));
        ADD_FAILURE() << "a failed block passed";
    } catch (const TunnelBusyError&) {
        ADD_FAILURE() << "a failure taken for BUSY";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nft: no such table"), std::string::npos);
    }
    runner_.queueResult({126, {}, QByteArray("Not authorized")});  // the prompt dismissed
    EXPECT_THROW(TaskWait::wait(tun->block(bypass)), std::runtime_error);
    EXPECT_FALSE(Utils::getTunMark());
}

TEST_F(LinuxTunTest, ATunnelThatDiesIsReportedAndCleanedUpAfter) {
    writeTunnel(kWellBehaved);
    auto tun = controller(TunRights::pkexec);
    QString lostReason;
    QElapsedTimer sinceKill;
    qint64 noticedAfter = -1;
    tun->setLostHandler([&](const QString& reason) {
        lostReason = reason;
        noticedAfter = sinceKill.elapsed();
    });
    // pkexec is not what runs here: the command is checked, the stand-in
    // started directly.
    tun->setRightsFunction([] { return TunRights::direct; });
    ASSERT_TRUE(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"), {})));

    const int pid = recorded("pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    sinceKill.start();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!lostReason.isEmpty(), 2000);
    EXPECT_LT(noticedAfter, 2000);
    EXPECT_TRUE(lostReason.contains(QStringLiteral("killed"))) << lostReason.toStdString();
    ASSERT_TRUE(Utils::getTunMark());  // still marked until cleaned

    // Stopping now removes what the dead tunnel left, with the same rights.
    tun->setRightsFunction([] { return TunRights::pkexec; });
    TaskWait::wait(tun->stopTun({}));
    ASSERT_EQ(runner_.commands.size(), 1U);
    EXPECT_EQ(runner_.commands[0].program, QStringLiteral("pkexec"));
    EXPECT_EQ(runner_.commands[0].arguments,
              (QStringList{LinuxTunTexts::tunExecutablePath(paths_), QStringLiteral("--cleanup")}));
    EXPECT_FALSE(Utils::getTunMark());
}

// A tunnel program that is stopped (SIGSTOP) keeps its routes and block while
// nothing passes: its heartbeat stops, and that is a lost connection. One
// that keeps beating is left alone.
TEST_F(LinuxTunTest, ATunnelThatStopsAnsweringIsALostConnection) {
    writeTunnel(
        "echo READY wintun\n"
        "while :; do echo ALIVE; sleep 0.1; done\n");
    auto tun = controller(TunRights::direct);
    tun->setHeartbeat(std::chrono::milliseconds(150), 3);
    QString lostReason;
    tun->setLostHandler([&](const QString& reason) { lostReason = reason; });
    ASSERT_TRUE(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"), {})));
    const int pid = recorded("pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Positive control: beating, it stays up well past three intervals.
    QTest::qWait(1200);
    EXPECT_TRUE(lostReason.isEmpty()) << lostReason.toStdString();

    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!lostReason.isEmpty(), 3000);
    EXPECT_GE(sinceStop.elapsed(), 300);
    EXPECT_TRUE(lostReason.contains(QStringLiteral("stopped answering")))
        << lostReason.toStdString();
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGKILL);
    TaskWait::wait(tun->abandonTun(false));

    // Stopped before its first heartbeat: READY was the last sign of life.
    writeTunnel("echo READY wintun\nexec sleep 30\n");
    lostReason.clear();
    ASSERT_TRUE(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:10808"), {})));
    QTRY_VERIFY_WITH_TIMEOUT(!lostReason.isEmpty(), 3000);
    EXPECT_TRUE(lostReason.contains(QStringLiteral("stopped answering")));
    // Ending it does not wait for an answer it will not give.
    QElapsedTimer ending;
    ending.start();
    TaskWait::wait(tun->abandonTun(false));
    EXPECT_LT(ending.elapsed(), 4000);
}

// After a loss: with the kill switch the clean-up keeps the block and the
// store says so; without, everything goes. A tunnel still running (the core
// was lost) has its input closed (keep) or is told to stop (not keep).
TEST_F(LinuxTunTest, AbandoningTheTunnelKeepsTheBlockOnlyWithTheKillSwitch) {
    struct Case {
        bool keepBlock;
        bool running;
        const char* cleanup;  // the clean-up run afterwards; "" for none
        const char* input;    // what the running tunnel was sent
    };
    const Case cases[] = {
        {true, false, "--cleanup --keep-kill-switch", ""},
        {false, false, "--cleanup", ""},
        // The stand-in ends with status 0 either way: it took back its own.
        {true, true, "", ""},
        {false, true, "", "stop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cleanup) + (c.running ? " running" : " dead"));
        QFile::remove(dir_.filePath(QStringLiteral("input")));
        runner_.commands.clear();
        writeTunnel(kWellBehaved);
        auto tun = controller(TunRights::direct);
        tun->setKillSwitch(c.keepBlock);
        bool lost = false;
        tun->setLostHandler([&](const QString&) { lost = true; });
        ASSERT_TRUE(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:1"), {})));
        if (!c.running) {
            ASSERT_EQ(::kill(recorded("pid").trimmed().toInt(), SIGKILL), 0);
            QTRY_VERIFY_WITH_TIMEOUT(lost, 2000);
        }
        EXPECT_TRUE(TaskWait::wait(tun->abandonTun(c.keepBlock)));
        QStringList ran;
        for (const Command& command : runner_.commands)
            ran << command.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(ran.join(QLatin1Char('|')), QString::fromLatin1(c.cleanup));
        EXPECT_EQ(recorded("input"), QString::fromLatin1(c.input));
        if (c.keepBlock) {
            ASSERT_TRUE(Utils::getTunMark());
            EXPECT_TRUE(Utils::getTunMark()->blocked);
        } else {
            EXPECT_FALSE(Utils::getTunMark());
        }
        ASSERT_TRUE(Utils::removeTunMark().result());
    }

    // A clean-up that fails leaves the mark as it was, for the next start.
    writeTunnel(kWellBehaved);
    auto tun = controller(TunRights::direct);
    tun->setKillSwitch(true);
    bool lost = false;
    tun->setLostHandler([&](const QString&) { lost = true; });
    ASSERT_TRUE(TaskWait::wait(tun->startTun(QStringLiteral("socks5://127.0.0.1:1"), {})));
    ASSERT_EQ(::kill(recorded("pid").trimmed().toInt(), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(lost, 2000);
    runner_.queueResult({1, {}, QByteArray("nft failed")});
    EXPECT_FALSE(TaskWait::wait(tun->abandonTun(true)));
    ASSERT_TRUE(Utils::getTunMark());
    EXPECT_FALSE(Utils::getTunMark()->blocked);
}

TEST_F(LinuxTunTest, AuthorisingRunsTheCleanUpThroughPkexecAndKeepsTheClient) {
    auto tun = controller(TunRights::pkexec);
    EXPECT_FALSE(tun->restartsToElevate());
    EXPECT_FALSE(TaskWait::wait(tun->isRunningAsAdmin()));
    runner_.queueResult({126, {}, {}});  // the user dismissed the prompt
    EXPECT_FALSE(TaskWait::wait(tun->restartAsAdmin()));
    EXPECT_FALSE(TaskWait::wait(tun->isRunningAsAdmin()));
    runner_.queueResult({0, {}, {}});
    EXPECT_TRUE(TaskWait::wait(tun->restartAsAdmin()));
    EXPECT_TRUE(TaskWait::wait(tun->isRunningAsAdmin()));
    ASSERT_EQ(runner_.commands.size(), 2U);
    EXPECT_EQ(runner_.commands[1].program, QStringLiteral("pkexec"));
    EXPECT_TRUE(runner_.commands[1].waitsForUser);
    // The probe keeps a kill switch's block: a reconnect from the blocked
    // state leaves no gap before the new block.
    EXPECT_EQ(runner_.commands[1].arguments.mid(1),
              (QStringList{QStringLiteral("--cleanup"), QStringLiteral("--keep-kill-switch")}));
    // A running tunnel (BUSY) proves the authorisation as well.
    auto other = controller(TunRights::pkexec);
    runner_.queueResult({3, QByteArray("BUSY another tunnel is running\n"), {}});
    EXPECT_TRUE(TaskWait::wait(other->restartAsAdmin()));
}

TEST_F(LinuxTunTest, RecoveryAtStartHealsOnlyWhatIsMarkedAndNotInUse) {
    auto tun = controller(TunRights::direct);
    QStringList logs;
    const auto log = [&logs](const QString& line) { logs << line; };
    EXPECT_EQ(TaskWait::wait(TunRecovery::run(*tun, log, [] { return false; })),
              TunRecovery::Outcome::nothingMarked);
    EXPECT_TRUE(runner_.commands.empty());

    struct Case {
        Utils::TunMark mark;
        bool deviceUp;
        std::vector<CommandResult> answers;
        TunRecovery::Outcome outcome;
        const char* ran;  // the programs' arguments, "|" between runs; "" when none ran
        std::optional<Utils::TunMark> after;
        const char* said;  // part of the one log line
    };
    using O = TunRecovery::Outcome;
    const CommandResult ok{0, QByteArray("CLEAN\n"), {}};
    const CommandResult busy{3, QByteArray("BUSY another tunnel is running\n"), {}};
    const CommandResult refused{1, {}, QByteArray("refused")};
    const CommandResult kept{0, QByteArray("BLOCKED kept\n"), {}};
    const CommandResult placed{0, QByteArray("BLOCKED placed\n"), {}};
    const Case cases[] = {
        // A tunnel that is alive is never cleaned up: its device is up, or
        // its program holds the lock.
        {{true, false}, true, {}, O::stillInUse, "", Utils::TunMark{true, false}, "left alone"},
        {{true, false},
         false,
         {busy},
         O::stillInUse,
         "--cleanup --keep-kill-switch",
         Utils::TunMark{true, false},
         "left alone"},
        {{false, false},
         false,
         {busy},
         O::stillInUse,
         "--cleanup",
         Utils::TunMark{false, false},
         "left alone"},
        {{false, false},
         false,
         {refused},
         O::failed,
         "--cleanup",
         Utils::TunMark{false, false},
         "could not be removed"},
        {{false, false}, false, {ok}, O::healed, "--cleanup", std::nullopt, "removed the routes"},
        // A crash with the kill switch on: routes go, the block stays, and
        // it is seen in place before it is reported.
        {{true, false},
         false,
         {ok, kept},
         O::blocked,
         "--cleanup --keep-kill-switch|--block",
         Utils::TunMark{true, true},
         "still blocks"},
        // The tunnel program was hung up on and took the block with it.
        {{true, false},
         false,
         {ok, placed},
         O::blocked,
         "--cleanup --keep-kill-switch|--block",
         Utils::TunMark{true, true},
         "put back"},
        {{true, false},
         false,
         {ok, refused},
         O::failed,
         "--cleanup --keep-kill-switch|--block",
         Utils::TunMark{true, false},
         "could not be checked"},
        // Blocked on purpose: checked, and put back when it went.
        {{true, true},
         false,
         {kept},
         O::blocked,
         "--block",
         Utils::TunMark{true, true},
         "still blocks"},
        {{true, true},
         false,
         {placed},
         O::blocked,
         "--block",
         Utils::TunMark{true, true},
         "put back"},
        {{true, true},
         false,
         {refused},
         O::failed,
         "--block",
         Utils::TunMark{true, true},
         "may leave unprotected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ran) + " outcome " + std::to_string(int(c.outcome)));
        runner_.commands.clear();
        logs.clear();
        ASSERT_TRUE(Utils::setTunMark(c.mark).result());
        for (const CommandResult& answer : c.answers) runner_.queueResult(answer);
        const bool up = c.deviceUp;
        EXPECT_EQ(TaskWait::wait(TunRecovery::run(*tun, log, [up] { return up; })), c.outcome);
        QStringList ran;
        for (const Command& command : runner_.commands)
            ran << command.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(ran.join(QLatin1Char('|')), QString::fromLatin1(c.ran));
        const auto mark = Utils::getTunMark();
        ASSERT_EQ(mark.has_value(), c.after.has_value());
        if (mark) {
            EXPECT_EQ(mark->killSwitch, c.after->killSwitch);
            EXPECT_EQ(mark->blocked, c.after->blocked);
        }
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(logs[0].contains(QString::fromLatin1(c.said))) << logs[0].toStdString();
        // A block that was not seen is never reported as holding.
        if (c.outcome != O::blocked) {
            EXPECT_FALSE(logs[0].contains(QStringLiteral("still blocks"))) << logs[0].toStdString();
        }
    }
}
