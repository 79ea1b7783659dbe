// orvelvpn-cli as a user runs it: connect until SIGTERM, and delay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>

#include "core_fixture.h"
#include "peers.h"
#include "store/deployment.h"

using namespace E2e;
using ::testing::HasSubstr;

namespace {

// The CLI with a store of its own.
struct StoreDir {
    QTemporaryDir dir;
};
// StoreDir comes first among the bases, so the directory exists when CliProcess receives the store
// path and is removed only after ~CliProcess has ended the program.
class CliRun : private StoreDir, public CliProcess {
public:
    explicit CliRun(const QStringList& args)
        : CliProcess(dir.filePath(QStringLiteral("store.json")), args) {}
};

// Port 0 is asked for on the command line, so this line is where the test learns the real SOCKS
// port.
const QRegularExpression kStartingLine(
    QStringLiteral("^Starting xray-core on port (\\d+)\\.\\.\\.$"));

// Has no listen address or port because startV2ray() fills them in. The alterId of 0 matches the
// "aid" that vmessLink() writes.
Json vmessServerInbound() {
    return Json{{"protocol", "vmess"},
                {"settings", {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}}},
                {"streamSettings", {{"network", "tcp"}}}};
}

}  // namespace

// Sends a request through the whole chain: SOCKS into the CLI, VMess to v2ray, and from there to
// the HTTP target. Then it checks the shutdown.
TEST(Cli, ConnectServesUntilSigtermThenExitsCleanly) {
    CoreTest::HttpTarget target;
    const auto server = startV2ray(vmessServerInbound());
    CliRun cli({QStringLiteral("connect"), QStringLiteral("--socks-port"), QStringLiteral("0"),
                QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--type"),
                QStringLiteral("proxy"), QStringLiteral("--no-optimize"),
                QString::fromStdString(vmessLink(server->port(), "cli"))});

    const auto starting = cli.waitForLine(kStartingLine, 30000);
    ASSERT_TRUE(starting.hasMatch()) << cli.output() << cli.errors();
    const quint16 port = starting.captured(1).toUShort();
    // waitForLine() uses up the lines it reads, so the waits must follow the order in which the
    // CLI prints. Asking for this line before the starting line would swallow the port.
    ASSERT_TRUE(
        cli.waitForLine(QRegularExpression(QStringLiteral("^Pure proxy mode")), 10000).hasMatch())
        << cli.output();

    const QByteArray answer = CoreTest::getThroughSocks(port, target.port(), "/bytes/4096");
    EXPECT_EQ(okBody(answer), QByteArray(4096, 'x'));
    // The status line counts what went through.
    const auto status = cli.waitForLine(
        QRegularExpression(QStringLiteral(
            "^status CONNECTED \\d\\d:\\d\\d:\\d\\d download=([1-9]\\d{3,}) upload=\\d+$")),
        5000);
    ASSERT_TRUE(status.hasMatch()) << cli.output();
    // The pattern wants at least four digits, so earlier status lines such as download=0 are
    // passed over. The answer holds 4096 body bytes plus its head, and the count must cover both.
    EXPECT_GE(status.captured(1).toLongLong(), answer.size());

    cli.signal(SIGTERM);
    // finish() comes before the check of the output, because it collects the lines printed during
    // shutdown.
    EXPECT_EQ(cli.finish(15000), 0) << cli.output() << cli.errors();
    EXPECT_THAT(cli.output(), HasSubstr("VPN stopped"));
    EXPECT_FALSE(CoreTest::isListening(port));
}

// No server is started for this link. The run must end by itself when the core is started, with
// exit code 1 and the reason on standard output.
TEST(Cli, ConnectExitsWithOneWhenTheCoreRefusesTheServer) {
    CliRun cli({QStringLiteral("connect"), QStringLiteral("--socks-port"), QStringLiteral("0"),
                QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--type"),
                QStringLiteral("proxy"),
                QStringLiteral("vless://") + QString::fromLatin1(kUuid) +
                    QStringLiteral(
                        "@127.0.0.1:9443?type=tcp&security=reality&pbk=Zf1Xq8&sid=6ba85179&sni=") +
                    QString::fromLatin1(kServerName)});
    EXPECT_EQ(cli.finish(30000), 1) << cli.output() << cli.errors();
    EXPECT_THAT(cli.output(), HasSubstr("StartCore failed: "));
}

TEST(Cli, DelayPrintsMillisecondsForALiveServerAndTimeoutForADeadOne) {
    CoreTest::HttpTarget target;
    const auto server = startV2ray(vmessServerInbound());
    // The probe address comes from the deployment settings.
    QTemporaryDir dir;
    // Starts from the built-in settings so that the probe address is the only difference.
    Json deployment = Json::parse(Deployment::builtInText());
    deployment["probeUrl"] = target.url("/generate_204");
    const QString deploymentFile = dir.filePath(QStringLiteral("deployment.json"));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // CLI opens it.
    std::ofstream(deploymentFile.toStdString()) << deployment.dump();

    // The second link points at a port with no server started behind it, which makes it the dead
    // one.
    CliRun cli({QStringLiteral("--deployment"), deploymentFile, QStringLiteral("delay"),
                QString::fromStdString(vmessLink(server->port(), "live")),
                QString::fromStdString(vmessLink(CoreTest::freePort(), "dead"))});
    // A dead server is a result and not an error, so the exit code is still 0.
    EXPECT_EQ(cli.finish(60000), 0) << cli.errors();
    const QStringList lines =
        QString::fromStdString(cli.output()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << cli.output();
    // The fields are the position counted from 1, the remark and the delay, split by tabs, as in
    // "1", "live", "37".
    const auto live = QRegularExpression(QStringLiteral("^1\\tlive\\t(\\d+)$")).match(lines[0]);
    ASSERT_TRUE(live.hasMatch()) << cli.output();
    EXPECT_GT(live.captured(1).toLongLong(), 0);
    EXPECT_EQ(lines[1], QStringLiteral("2\tdead\ttimeout"));
    // One hit means that the live server was probed with a single request and that nothing arrived
    // on behalf of the dead one.
    EXPECT_EQ(target.hits(), 1);
}

// The version the CLI reports is the one of the engine it runs: the same
// as the Xray command built from the same module says of itself.
TEST(Cli, CoreVersionNamesTheEngineItRuns) {
    QProcess xray;
    xray.start(xrayProgram(), {QStringLiteral("version")});
    ASSERT_TRUE(xray.waitForFinished(30000));
    // Output starting with "Xray 1.2.3 " gives 1.2.3, and the CLI must then print "(Xray-core
    // 1.2.3)".
    const QRegularExpressionMatch engine =
        QRegularExpression(QStringLiteral("^Xray (\\d+\\.\\d+\\.\\d+) "))
            .match(QString::fromUtf8(xray.readAllStandardOutput()));
    ASSERT_TRUE(engine.hasMatch());

    CliRun cli({QStringLiteral("core-version")});
    ASSERT_EQ(cli.finish(30000), 0) << cli.errors();
    EXPECT_THAT(cli.output(), HasSubstr("(Xray-core " + engine.captured(1).toStdString() + ")"));
}
