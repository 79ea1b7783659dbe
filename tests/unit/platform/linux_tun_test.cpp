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
        {"echo 'no tun here' >&2\nexit 3\n", "exit code 3"},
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
}

TEST_F(LinuxTunTest, RecoveryAtStartHealsOnlyWhatIsMarkedAndNotInUse) {
    auto tun = controller(TunRights::direct);
    QStringList logs;
    const auto log = [&logs](const QString& line) { logs << line; };
    EXPECT_EQ(TaskWait::wait(TunRecovery::run(*tun, log, [] { return false; })),
              TunRecovery::Outcome::nothingMarked);
    EXPECT_TRUE(runner_.commands.empty());

    ASSERT_TRUE(Utils::setTunMark({true}).result());
    EXPECT_EQ(TaskWait::wait(TunRecovery::run(*tun, log, [] { return true; })),
              TunRecovery::Outcome::stillInUse);
    EXPECT_TRUE(runner_.commands.empty());
    EXPECT_TRUE(Utils::getTunMark());

    runner_.queueResult({1, {}, QByteArray("refused")});
    EXPECT_EQ(TaskWait::wait(TunRecovery::run(*tun, log, [] { return false; })),
              TunRecovery::Outcome::failed);
    EXPECT_TRUE(Utils::getTunMark());

    EXPECT_EQ(TaskWait::wait(TunRecovery::run(*tun, log, [] { return false; })),
              TunRecovery::Outcome::healed);
    EXPECT_FALSE(Utils::getTunMark());
    ASSERT_EQ(runner_.commands.size(), 2U);
    EXPECT_EQ(runner_.commands[1].arguments, QStringList{QStringLiteral("--cleanup")});
    EXPECT_TRUE(logs.last().contains(QStringLiteral("kill switch")));
}
