// A killed orvelvpn-cli leaves the desktop proxy at its dead local ports; the
// next start puts it back, unless someone else changed it meanwhile. Runs
// against a real GSettings store: a private D-Bus session with dconf, in a
// throwaway configuration directory, so the desktop of whoever runs the test
// is never touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <memory>

#include "core_fixture.h"
#include "peers.h"

using namespace E2e;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// dbus-daemon with its own session bus; dconf-service is started by it on
// the first write, with the same throwaway directories.
class PrivateDesktop {
public:
    PrivateDesktop() {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        env_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            error_ = "dbus-daemon not found (scripts/setup installs dbus)";
            return;
        }
        bus_.setProcessEnvironment(env_);
        bus_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
        const QDeadlineTimer deadline(10000);
        while (!bus_.canReadLine() && !deadline.hasExpired() &&
               bus_.state() != QProcess::NotRunning) {
            bus_.waitForReadyRead(200);
        }
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        if (address.isEmpty()) {
            error_ = "dbus-daemon gave no address: " + bus_.readAllStandardError().toStdString();
            return;
        }
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    }
    ~PrivateDesktop() {
        // dconf-service leaves when its bus goes away.
        bus_.terminate();
        if (!bus_.waitForFinished(5000)) bus_.kill();
        bus_.waitForFinished(2000);
    }

    const QProcessEnvironment& env() const { return env_; }
    // The desktop session the next clients run in (XDG_CURRENT_DESKTOP).
    void runAs(const QString& desktop) {
        env_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    }
    QString kioslaverc() const { return home_.filePath(QStringLiteral("config/kioslaverc")); }

    // gsettings in this session: exit code, standard output trimmed.
    std::pair<int, QString> gsettings(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("gsettings"), args);
        if (!p.waitForFinished(10000))
            return {-1, QStringLiteral("gsettings did not start or finish")};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
                    QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }
    QString get(const char* schema, const char* key) const {
        return gsettings({QStringLiteral("get"), QString::fromUtf8(schema), QString::fromUtf8(key)})
            .second;
    }

    // Empty when a value written by one gsettings process is read back by
    // another: without dconf (or without a bus) GSettings writes to memory
    // and forgets, which would make every check here meaningless.
    std::string problem() const {
        if (!error_.empty()) return error_;
        const auto keys =
            gsettings({QStringLiteral("list-keys"), QStringLiteral("org.gnome.system.proxy")});
        if (keys.first != 0) {
            return "gsettings has no org.gnome.system.proxy schema (gsettings-desktop-schemas, "
                   "libglib2.0-bin): " +
                   keys.second.toStdString();
        }
        const auto set =
            gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.ftp"),
                       QStringLiteral("host"), QStringLiteral("persist.check")});
        if (set.first != 0) return "gsettings set failed: " + set.second.toStdString();
        const QString back = get("org.gnome.system.proxy.ftp", "host");
        if (back != QStringLiteral("'persist.check'")) {
            return "a gsettings write did not persist to a second process (read back " +
                   back.toStdString() + "): dconf-service and dconf-gsettings-backend are needed";
        }
        return {};
    }

private:
    QTemporaryDir home_;
    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    QProcess bus_;
    std::string error_;
};

// orvelvpn-cli inside the private desktop session.
class Client : public CliProcess {
public:
    Client(const PrivateDesktop& desktop, const QString& store, const QStringList& args)
        : CliProcess(store, args, desktop.env()) {}
};

Json vmessInbound() {
    return Json{{"protocol", "vmess"},
                {"settings", {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}}},
                {"streamSettings", {{"network", "tcp"}}}};
}

class SystemProxyRecoveryE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string problem = desktop_.problem();
        ASSERT_TRUE(problem.empty()) << problem;
        ASSERT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));
    }

    // Connects in system proxy mode and waits until the desktop points at the
    // client: its HTTP inbound carries a request to the target. Returns the
    // client and the (http, socks) ports read from the setting.
    std::unique_ptr<Client> connect(const Peer& server, quint16* httpPort, quint16* socksPort) {
        auto client = std::make_unique<Client>(
            desktop_, store(),
            QStringList{QStringLiteral("connect"), QStringLiteral("--socks-port"),
                        QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0"),
                        QStringLiteral("--type"), QStringLiteral("systemProxy"),
                        QStringLiteral("--no-optimize"),
                        QString::fromStdString(vmessLink(server.port(), "sp"))});
        const auto starting = client->waitForLine(
            QRegularExpression(QStringLiteral("^Starting xray-core on port (\\d+)\\.\\.\\.$")),
            30000);
        EXPECT_TRUE(starting.hasMatch()) << client->output();
        const bool set =
            client->waitForLine(QRegularExpression(QStringLiteral("^System proxy set$")), 15000)
                .hasMatch();
        EXPECT_TRUE(set) << client->output();
        if (!starting.hasMatch() || !set) return client;

        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy.http", "host"),
                  QStringLiteral("'127.0.0.1'"));
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy.socks", "host"),
                  QStringLiteral("'127.0.0.1'"));
        *socksPort = desktop_.get("org.gnome.system.proxy.socks", "port").toUShort();
        *httpPort = desktop_.get("org.gnome.system.proxy.http", "port").toUShort();
        EXPECT_EQ(*socksPort, starting.captured(1).toUShort());
        EXPECT_NE(*httpPort, 0);
        EXPECT_NE(*httpPort, *socksPort);
        const QByteArray answer = getThroughHttpProxy(*httpPort, target_.port(), "/bytes/512");
        EXPECT_EQ(okBody(answer), QByteArray(512, 'x'))
            << "the setting does not point at this client";
        return client;
    }

    // A quick command that opens the store, hence runs the recovery first.
    std::pair<int, std::string> startAgain() {
        Client again(desktop_, store(), {QStringLiteral("servers")});
        const int code = again.finish(30000);
        return {code, again.errors()};
    }

    QString store() const { return dir_.filePath(QStringLiteral("store.json")); }

    PrivateDesktop desktop_;
    QTemporaryDir dir_;
    CoreTest::HttpTarget target_;
};

}  // namespace

TEST_F(SystemProxyRecoveryE2e, KilledClientsProxyIsClearedAtTheNextStart) {
    const auto server = startV2ray(vmessInbound());
    quint16 http = 0;
    quint16 socks = 0;
    auto client = connect(*server, &http, &socks);
    ASSERT_NE(http, 0) << client->output();

    client->signal(SIGKILL);
    EXPECT_EQ(client->finish(10000), -1);
    EXPECT_FALSE(CoreTest::isListening(http));
    // Nothing cleaned up behind the killed client.
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));

    const auto [code, errors] = startAgain();
    EXPECT_EQ(code, 0) << errors;
    const std::string expected =
        "System proxy: cleared the stale setting http 127.0.0.1:" + std::to_string(http) +
        ", socks 127.0.0.1:" + std::to_string(socks) +
        " left by a previous run that ended without clearing it";
    EXPECT_THAT(errors, HasSubstr(expected));
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));

    // The mark went with it: the start after that has nothing to say.
    const auto [code2, errors2] = startAgain();
    EXPECT_EQ(code2, 0) << errors2;
    EXPECT_THAT(errors2, Not(HasSubstr("System proxy")));
}

TEST_F(SystemProxyRecoveryE2e, ASettingChangedBySomeoneElseIsLeftAlone) {
    const auto server = startV2ray(vmessInbound());
    quint16 http = 0;
    quint16 socks = 0;
    auto client = connect(*server, &http, &socks);
    ASSERT_NE(http, 0) << client->output();
    client->signal(SIGKILL);
    EXPECT_EQ(client->finish(10000), -1);

    // Another program points the desktop at its own proxy meanwhile.
    ASSERT_EQ(desktop_
                  .gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy.http"),
                              QStringLiteral("host"), QStringLiteral("proxy.corp.test")})
                  .first,
              0);

    const auto [code, errors] = startAgain();
    EXPECT_EQ(code, 0) << errors;
    EXPECT_THAT(errors,
                HasSubstr("changed since (now http proxy.corp.test:" + std::to_string(http)));
    EXPECT_THAT(errors, HasSubstr("left as it is"));
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy.http", "host"),
              QStringLiteral("'proxy.corp.test'"));

    const auto [code2, errors2] = startAgain();
    EXPECT_EQ(code2, 0) << errors2;
    EXPECT_THAT(errors2, Not(HasSubstr("System proxy")));
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
}

TEST_F(SystemProxyRecoveryE2e, AClientThatStopsNormallyLeavesNothingToRecover) {
    const auto server = startV2ray(vmessInbound());
    quint16 http = 0;
    quint16 socks = 0;
    auto client = connect(*server, &http, &socks);
    ASSERT_NE(http, 0) << client->output();

    client->signal(SIGTERM);
    EXPECT_EQ(client->finish(15000), 0) << client->output() << client->errors();
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));

    const auto [code, errors] = startAgain();
    EXPECT_EQ(code, 0) << errors;
    EXPECT_THAT(errors, Not(HasSubstr("System proxy")));
}

TEST_F(SystemProxyRecoveryE2e, ASecondStartWhileTheClientRunsLeavesItsProxyAlone) {
    const auto server = startV2ray(vmessInbound());
    quint16 http = 0;
    quint16 socks = 0;
    auto client = connect(*server, &http, &socks);
    ASSERT_NE(http, 0) << client->output();

    const auto [code, errors] = startAgain();
    EXPECT_EQ(code, 0) << errors;
    EXPECT_THAT(errors,
                HasSubstr("which a running instance of this client still serves; left as it is"));
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));

    // The running client still clears its own setting when it stops.
    client->signal(SIGTERM);
    EXPECT_EQ(client->finish(15000), 0) << client->output() << client->errors();
    EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));
}

// The user's own proxy exceptions: ours join them while connected, and they
// come back exactly as they were after a normal stop and after a kill
// followed by the next start's recovery.
TEST_F(SystemProxyRecoveryE2e, TheUsersExceptionsSurviveConnectStopAndAKill) {
    const QString custom = QStringLiteral("['intranet.example', '10.0.0.0/8', 'localhost']");
    ASSERT_EQ(desktop_
                  .gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"),
                              QStringLiteral("ignore-hosts"), custom})
                  .first,
              0);
    ASSERT_EQ(desktop_.get("org.gnome.system.proxy", "ignore-hosts"), custom);
    const QString whileConnected = QStringLiteral(
        "['intranet.example', '10.0.0.0/8', 'localhost', '127.0.0.0/8', '::1', '*.local']");
    const auto server = startV2ray(vmessInbound());

    for (const int how : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(how == SIGTERM ? "stopped" : "killed");
        quint16 http = 0;
        quint16 socks = 0;
        auto client = connect(*server, &http, &socks);
        ASSERT_NE(http, 0) << client->output();
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "ignore-hosts"), whileConnected);

        client->signal(how);
        if (how == SIGTERM) {
            EXPECT_EQ(client->finish(15000), 0) << client->output() << client->errors();
        } else {
            EXPECT_EQ(client->finish(10000), -1);
            EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "ignore-hosts"), whileConnected);
            const auto [code, errors] = startAgain();
            EXPECT_EQ(code, 0) << errors;
            EXPECT_THAT(errors, HasSubstr("cleared the stale setting"));
        }
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "ignore-hosts"), custom);
    }
}

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// One user with both desktops: killed while connected in one session, the
// next start is in the other. The setting is put back where it was changed,
// and the other desktop's is not touched.
TEST_F(SystemProxyRecoveryE2e, AKillInOneDesktopIsUndoneFromTheOther) {
    if (QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5")).isEmpty()) {
        GTEST_SKIP() << "kwriteconfig5 is not installed (scripts/setup installs libkf5config-bin)";
    }
    const QByteArray kioslaverc(
        "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nNoProxyFor=.corp.example\n"
        "ProxyType=0\nhttpProxy=http://corp.example 3128\n");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktop_.kioslaverc()).path()));
    {
        QFile f(desktop_.kioslaverc());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kioslaverc);
    }
    const auto server = startV2ray(vmessInbound());

    {
        SCOPED_TRACE("killed under GNOME, started under KDE");
        desktop_.runAs(QStringLiteral("GNOME"));
        quint16 http = 0;
        quint16 socks = 0;
        auto client = connect(*server, &http, &socks);
        ASSERT_NE(http, 0) << client->output();
        EXPECT_EQ(fileBytes(desktop_.kioslaverc()), kioslaverc);
        client->signal(SIGKILL);
        EXPECT_EQ(client->finish(10000), -1);

        desktop_.runAs(QStringLiteral("KDE"));
        const auto [code, errors] = startAgain();
        EXPECT_EQ(code, 0) << errors;
        EXPECT_THAT(errors,
                    HasSubstr("cleared the stale setting http 127.0.0.1:" + std::to_string(http)));
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));
        EXPECT_EQ(fileBytes(desktop_.kioslaverc()), kioslaverc);
    }
    {
        SCOPED_TRACE("killed under KDE, started under GNOME");
        desktop_.runAs(QStringLiteral("KDE"));
        Client client(
            desktop_, store(),
            {QStringLiteral("connect"), QStringLiteral("--socks-port"), QStringLiteral("0"),
             QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--type"),
             QStringLiteral("systemProxy"), QStringLiteral("--no-optimize"),
             QString::fromStdString(vmessLink(server->port(), "sp"))});
        ASSERT_TRUE(
            client.waitForLine(QRegularExpression(QStringLiteral("^System proxy set$")), 45000)
                .hasMatch())
            << client.output() << client.errors();
        const QByteArray whileSet = fileBytes(desktop_.kioslaverc());
        const auto port =
            QRegularExpression(QStringLiteral("\nhttpProxy=http://127\\.0\\.0\\.1 (\\d+)\n"))
                .match(QString::fromUtf8(whileSet));
        ASSERT_TRUE(port.hasMatch()) << whileSet.toStdString();
        EXPECT_TRUE(whileSet.contains("\nProxyType=1\n")) << whileSet.toStdString();
        const quint16 http = port.captured(1).toUShort();
        EXPECT_EQ(okBody(getThroughHttpProxy(http, target_.port(), "/bytes/512")),
                  QByteArray(512, 'x'))
            << "kioslaverc does not point at this client";
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));
        client.signal(SIGKILL);
        EXPECT_EQ(client.finish(10000), -1);

        desktop_.runAs(QStringLiteral("GNOME"));
        const auto [code, errors] = startAgain();
        EXPECT_EQ(code, 0) << errors;
        EXPECT_THAT(errors,
                    HasSubstr("cleared the stale setting http 127.0.0.1:" + std::to_string(http)));
        EXPECT_EQ(fileBytes(desktop_.kioslaverc()), kioslaverc);
        EXPECT_EQ(desktop_.get("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));

        const auto [code2, errors2] = startAgain();
        EXPECT_EQ(code2, 0) << errors2;
        EXPECT_THAT(errors2, Not(HasSubstr("System proxy")));
    }
}
