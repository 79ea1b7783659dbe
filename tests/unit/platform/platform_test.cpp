// The platform backends: every command and script text the Windows backends
// produce (checked to the byte through a recording runner) and the Linux
// equivalents.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "platform/command_runner.h"
#include "platform/linux/gsettings_system_proxy.h"
#include "platform/linux/linux_tun_controller.h"
#include "platform/tun_yaml.h"
#include "platform/windows/windows_admin_helper.h"
#include "platform/windows/windows_system_proxy.h"
#include "store/task_wait.h"

namespace {

const QString kSettingsKey =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) out << QString::fromUtf8(a);
    return out;
}

const char* kEnvScript =
    "[System.Environment]::SetEnvironmentVariable(\"http_proxy\", $null, \"Process\"); "
    "[System.Environment]::SetEnvironmentVariable(\"http_proxy\", $null, \"User\"); "
    "[System.Environment]::SetEnvironmentVariable(\"http_proxy\", $null, \"Machine\"); "
    "[System.Environment]::SetEnvironmentVariable(\"https_proxy\", $null, \"Process\"); "
    "[System.Environment]::SetEnvironmentVariable(\"https_proxy\", $null, \"User\"); "
    "[System.Environment]::SetEnvironmentVariable(\"https_proxy\", $null, \"Machine\"); "
    "[System.Environment]::SetEnvironmentVariable(\"all_proxy\", $null, \"Process\"); "
    "[System.Environment]::SetEnvironmentVariable(\"all_proxy\", $null, \"User\"); "
    "[System.Environment]::SetEnvironmentVariable(\"all_proxy\", $null, \"Machine\"); "
    "[System.Environment]::SetEnvironmentVariable(\"HTTP_PROXY\", $null, \"Process\"); "
    "[System.Environment]::SetEnvironmentVariable(\"HTTP_PROXY\", $null, \"User\"); "
    "[System.Environment]::SetEnvironmentVariable(\"HTTP_PROXY\", $null, \"Machine\"); "
    "[System.Environment]::SetEnvironmentVariable(\"HTTPS_PROXY\", $null, \"Process\"); "
    "[System.Environment]::SetEnvironmentVariable(\"HTTPS_PROXY\", $null, \"User\"); "
    "[System.Environment]::SetEnvironmentVariable(\"HTTPS_PROXY\", $null, \"Machine\"); "
    "[System.Environment]::SetEnvironmentVariable(\"ALL_PROXY\", $null, \"Process\"); "
    "[System.Environment]::SetEnvironmentVariable(\"ALL_PROXY\", $null, \"User\"); "
    "[System.Environment]::SetEnvironmentVariable(\"ALL_PROXY\", $null, \"Machine\")";

std::vector<Command> expectedClear() {
    return {
        {QStringLiteral("reg"),
         QStringList{QStringLiteral("add"), kSettingsKey} +
             args({"/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"})},
        {QStringLiteral("netsh"), args({"winhttp", "reset", "proxy"})},
        {QStringLiteral("powershell"), args({"-NoProfile", "-Command", kEnvScript})},
    };
}

}  // namespace

TEST(WindowsSystemProxy, SetRunsRegNetshAndPowershellInOrder) {
    RecordingCommandRunner runner;
    WindowsSystemProxy proxy(runner);
    TaskWait::wait(proxy.set(QStringLiteral("http://127.0.0.1:10810"),
                             QStringLiteral("socks5://127.0.0.1:10809")));
    const std::vector<Command> expected{
        {QStringLiteral("reg"),
         QStringList{QStringLiteral("add"), kSettingsKey} +
             args({"/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"})},
        {QStringLiteral("reg"),
         QStringList{QStringLiteral("add"), kSettingsKey} +
             args({"/v", "ProxyServer", "/t", "REG_SZ", "/d",
                   "http=127.0.0.1:10810;https=127.0.0.1:10810;socks=127.0.0.1:10809", "/f"})},
        {QStringLiteral("netsh"),
         args({"winhttp", "set", "proxy", "proxy-server=http=127.0.0.1:10810;https=127.0.0.1:10810",
               "bypass-list=\"*.local;<local>\""})},
        {QStringLiteral("powershell"), args({"-NoProfile", "-Command", kEnvScript})},
    };
    EXPECT_EQ(runner.commands, expected);
}

TEST(WindowsSystemProxy, EmptyOrUnreadableUrlClears) {
    for (const auto& [http, socks] : std::vector<std::pair<QString, QString>>{
             {QString(), QString()},
             {QStringLiteral("http://127.0.0.1:10810"), QString()},
             {QStringLiteral("not a url"), QStringLiteral("socks5://127.0.0.1:10809")}}) {
        RecordingCommandRunner runner;
        WindowsSystemProxy proxy(runner);
        TaskWait::wait(proxy.set(http, socks));
        EXPECT_EQ(runner.commands, expectedClear()) << http.toStdString();
    }
    RecordingCommandRunner runner;
    WindowsSystemProxy proxy(runner);
    TaskWait::wait(proxy.clear());
    EXPECT_EQ(runner.commands, expectedClear());
}

TEST(WindowsSystemProxy, AToolThatCannotStartEndsTheOperation) {
    RecordingCommandRunner runner;
    runner.failToStart(QStringLiteral("netsh"));
    WindowsSystemProxy proxy(runner);
    EXPECT_THROW(TaskWait::wait(proxy.clear()), CommandStartError);
    ASSERT_EQ(runner.commands.size(), 1u);  // reg ran, powershell never did
    EXPECT_EQ(runner.commands[0].program, QStringLiteral("reg"));
}

TEST(WindowsTunTexts, StartAndStopScriptsAreExact) {
    const std::string split =
        "netsh interface ipv4 add route 1.0.0.0/8 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 2.0.0.0/7 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 4.0.0.0/6 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 8.0.0.0/5 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 16.0.0.0/4 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 32.0.0.0/3 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 64.0.0.0/2 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 128.0.0.0/1 \"wintun\" 192.168.123.1 metric=1\r\n"
        "netsh interface ipv4 add route 198.18.0.0/15 \"wintun\" 192.168.123.1 metric=1";
    const std::string head =
        "@echo off\ntaskkill /F /IM VeerTun.exe >nul 2>&1\nstart \"\" /B "
        "\"C:\\app\\VeerTun\\VeerTun.exe\" "
        "\"C:\\cache\\configTun.yaml\"\ntimeout /t 1 >nul\n"
        "netsh interface ipv4 set address name=\"wintun\" source=static addr=192.168.123.1 "
        "mask=255.255.255.0\n"
        "netsh interface ipv4 set dnsservers name=\"wintun\" static address=8.8.8.8 register=none "
        "validate=no\n\n";
    const QStringList ips{QStringLiteral("203.0.113.5"), QStringLiteral("198.51.100.7")};
    EXPECT_EQ(WindowsTunTexts::startScript(QStringLiteral("C:\\app\\VeerTun\\VeerTun.exe"),
                                           QStringLiteral("C:\\cache\\configTun.yaml"),
                                           QStringLiteral("192.168.1.1"), ips)
                  .toStdString(),
              head + split + "\n" +
                  "route add 203.0.113.5 mask 255.255.255.255 192.168.1.1 metric 1\r\n"
                  "route add 198.51.100.7 mask 255.255.255.255 192.168.1.1 metric 1\n" +
                  "\n\nexit\n");
    // No gateway or no addresses: split routes only.
    const std::string noHosts = head + split + "\n" + "\n\nexit\n";
    EXPECT_EQ(
        WindowsTunTexts::startScript(QStringLiteral("C:\\app\\VeerTun\\VeerTun.exe"),
                                     QStringLiteral("C:\\cache\\configTun.yaml"), QString(), ips)
            .toStdString(),
        noHosts);
    EXPECT_EQ(WindowsTunTexts::startScript(QStringLiteral("C:\\app\\VeerTun\\VeerTun.exe"),
                                           QStringLiteral("C:\\cache\\configTun.yaml"),
                                           QStringLiteral("10.0.0.1"), {})
                  .toStdString(),
              noHosts);

    const std::string stopSplit =
        "netsh interface ipv4 delete route 1.0.0.0/8 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 2.0.0.0/7 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 4.0.0.0/6 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 8.0.0.0/5 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 16.0.0.0/4 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 32.0.0.0/3 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 64.0.0.0/2 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 128.0.0.0/1 \"wintun\"\r\n"
        "netsh interface ipv4 delete route 198.18.0.0/15 \"wintun\"";
    const std::string stopTail =
        "\nnetsh interface ipv4 set dnsservers name=\"wintun\" dhcp\n"
        "netsh interface ipv4 set address name=\"wintun\" source=dhcp\nexit\n";
    EXPECT_EQ(WindowsTunTexts::stopScript(ips).toStdString(),
              "@echo off\ntaskkill /F /IM VeerTun.exe >nul 2>&1\n\n" + stopSplit + "\n" +
                  "route delete 203.0.113.5\r\nroute delete 198.51.100.7" + stopTail);
    EXPECT_EQ(WindowsTunTexts::stopScript({}).toStdString(),
              "@echo off\ntaskkill /F /IM VeerTun.exe >nul 2>&1\n\n" + stopSplit + "\n" + stopTail);
}

TEST(WindowsTunTexts, ProcessCommandsAreExact) {
    EXPECT_EQ(WindowsTunTexts::netSession(), (Command{QStringLiteral("net"), args({"session"})}));
    EXPECT_EQ(
        WindowsTunTexts::restartElevated(QStringLiteral("C:\\app\\OrvelVPN.exe")),
        (Command{QStringLiteral("powershell"),
                 args({"-Command",
                       "Start-Process -FilePath \"C:\\app\\OrvelVPN.exe\" -Verb RunAs -PassThru"}),
                 false, /*waitsForUser=*/true}));
    EXPECT_EQ(WindowsTunTexts::defaultGatewayQuery(),
              (Command{QStringLiteral("powershell.exe"),
                       args({"-NoProfile", "-Command",
                             "(Get-NetRoute -AddressFamily IPv4 -DestinationPrefix '0.0.0.0/0' | "
                             "Where-Object { "
                             "$_.NextHop -ne '0.0.0.0' -and $_.InterfaceAlias -ne 'wintun' } | "
                             "Sort-Object -Property "
                             "RouteMetric, InterfaceMetric | Select-Object -First 1 "
                             "-ExpandProperty NextHop)"})}));
    EXPECT_EQ(
        WindowsTunTexts::physicalInterfaceQuery(),
        (Command{
            QStringLiteral("powershell"),
            args({"-NoProfile", "-Command",
                  "(Get-NetRoute -AddressFamily IPv4 -DestinationPrefix '0.0.0.0/0' | Where-Object "
                  "{ "
                  "$_.NextHop -ne '0.0.0.0' -and $_.InterfaceAlias -ne 'wintun' } | Sort-Object "
                  "RouteMetric, InterfaceMetric | Select-Object -First 1 -ExpandProperty "
                  "InterfaceAlias)"})}));
    EXPECT_EQ(
        WindowsTunTexts::launchScript(QStringLiteral("C:\\tmp\\veer_tun_command.bat")),
        (Command{
            QStringLiteral("powershell.exe"),
            args({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                  "Start-Process -FilePath \"C:\\tmp\\veer_tun_command.bat\" -WindowStyle Hidden"}),
            true}));
}

// Ordinary paths stay byte-exact; "$", the backtick, '"' and "%" cannot
// change what PowerShell or a batch file does with a path.
TEST(WindowsTunTexts, PathsAreQuotedForPowershellAndBatch) {
    const QString odd = QStringLiteral("C:\\Users\\a$b`c\"d%TEMP%\\OrvelVPN.exe");
    EXPECT_EQ(
        WindowsTunTexts::restartElevated(odd).arguments[1],
        QStringLiteral("Start-Process -FilePath \"C:\\Users\\a`$b``c`\"d%TEMP%\\OrvelVPN.exe\" "
                       "-Verb RunAs -PassThru"));
    EXPECT_EQ(WindowsTunTexts::launchScript(odd).arguments.last(),
              QStringLiteral("Start-Process -FilePath "
                             "\"C:\\Users\\a`$b``c`\"d%TEMP%\\OrvelVPN.exe\" -WindowStyle Hidden"));
    const QString script = WindowsTunTexts::startScript(
        QStringLiteral("C:\\100%\\VeerTun.exe"), QStringLiteral("C:\\%APPDATA%\\configTun.yaml"),
        QString(), {});
    EXPECT_TRUE(script.contains(QStringLiteral(
        "start \"\" /B \"C:\\100%%\\VeerTun.exe\" \"C:\\%%APPDATA%%\\configTun.yaml\"")))
        << script.toStdString();
    EXPECT_EQ(WindowsTunTexts::powershellEscaped(
                  QStringLiteral("C:\\Program Files (x86)\\OrvelVPN\\OrvelVPN.exe")),
              QStringLiteral("C:\\Program Files (x86)\\OrvelVPN\\OrvelVPN.exe"));
}

class WindowsAdminHelperTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        paths_ =
            TunPaths{dir_.path() + QStringLiteral("/app"), dir_.path() + QStringLiteral("/cache"),
                     dir_.path() + QStringLiteral("/tmp"),
                     dir_.path() + QStringLiteral("/app/OrvelVPN.exe")};
        QDir().mkpath(paths_.tempDir);
    }
    QTemporaryDir dir_;
    TunPaths paths_;
};

TEST_F(WindowsAdminHelperTest, StartWithoutAdminWritesAndStartsNothing) {
    RecordingCommandRunner runner;
    runner.queueResult({2, {}, {}});  // net session: access denied
    WindowsAdminHelper helper(runner, paths_);
    EXPECT_FALSE(TaskWait::wait(helper.startTun(QStringLiteral("socks5://127.0.0.1:10809"), {})));
    EXPECT_EQ(runner.commands, std::vector<Command>{WindowsTunTexts::netSession()});
    EXPECT_FALSE(QFile::exists(WindowsTunTexts::yamlPath(paths_)));
    EXPECT_TRUE(QDir(paths_.tempDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(WindowsAdminHelperTest, StartThenStopWritesBothFilesAndLaunchesTheScript) {
    RecordingCommandRunner runner;
    runner.queueResult({0, {}, {}});                   // net session
    runner.queueResult({0, "  192.168.1.1\r\n", {}});  // default gateway
    WindowsAdminHelper helper(runner, paths_);
    const QStringList ips{QStringLiteral("203.0.113.5")};
    ASSERT_TRUE(TaskWait::wait(helper.startTun(QStringLiteral("socks5://127.0.0.1:20000"), ips)));
    EXPECT_EQ(readAll(WindowsTunTexts::yamlPath(paths_)),
              TunYaml::text(QStringLiteral("127.0.0.1:20000")));
    const QString script = helper.scriptPath();
    EXPECT_EQ(readAll(script),
              WindowsTunTexts::startScript(WindowsTunTexts::tunExecutablePath(paths_),
                                           WindowsTunTexts::yamlPath(paths_),
                                           QStringLiteral("192.168.1.1"), ips));
    ASSERT_EQ(runner.detached.size(), 1u);
    EXPECT_EQ(runner.detached[0], WindowsTunTexts::launchScript(script));
    // In a folder of its own under the temporary directory, unpredictably
    // named and closed to everyone else; another helper gets another one.
    const QFileInfo folder(QFileInfo(script).path());
    EXPECT_EQ(QDir::cleanPath(folder.dir().path()), QDir::cleanPath(paths_.tempDir));
    EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("OrvelVPN-")));
    EXPECT_EQ(folder.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    RecordingCommandRunner other;
    EXPECT_NE(QFileInfo(WindowsAdminHelper(other, paths_).scriptPath()).path(), folder.filePath());
    EXPECT_TRUE(runner.hasLauncher);

    TaskWait::wait(helper.stopTun(ips));
    EXPECT_EQ(runner.kills, 1);
    EXPECT_FALSE(runner.hasLauncher);  // the stop launcher is not kept
    EXPECT_EQ(readAll(script), WindowsTunTexts::stopScript(ips));
    EXPECT_EQ(runner.detached.size(), 2u);
}

TEST_F(WindowsAdminHelperTest, RestartEndsTheProcessOnlyWhenTheElevatedCopyStarted) {
    int exitedWith = -1;
    RecordingCommandRunner runner;
    runner.queueResult({1, {}, {}});
    WindowsAdminHelper helper(runner, paths_, [&](int code) { exitedWith = code; });
    EXPECT_FALSE(TaskWait::wait(helper.restartAsAdmin()));
    EXPECT_EQ(exitedWith, -1);
    EXPECT_TRUE(TaskWait::wait(helper.restartAsAdmin()));
    EXPECT_EQ(exitedWith, 0);
    EXPECT_EQ(runner.commands.back(), WindowsTunTexts::restartElevated(paths_.executablePath));
}

TEST(LinuxTunTexts, DefaultRouteWithTheLowestMetricOutsideTheTunnel) {
    const QString table = QStringLiteral(
        "default via 198.18.0.1 dev wintun metric 0\n"
        "default via 10.0.0.1 dev wlan0 proto dhcp metric 600\n"
        "default via 192.168.1.1 dev eth0 proto dhcp src 192.168.1.20 metric 100\n");
    auto route = LinuxTunTexts::pickDefaultRoute(table);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->gateway, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(route->device, QStringLiteral("eth0"));
    EXPECT_FALSE(LinuxTunTexts::pickDefaultRoute(QStringLiteral("10.0.0.0/8 dev eth0\n")));
}

TEST(GsettingsProxy, SetsHostsAndPortsThenTheMode) {
    RecordingCommandRunner runner;
    GsettingsSystemProxy proxy(runner);
    TaskWait::wait(proxy.set(QStringLiteral("http://127.0.0.1:20001"),
                             QStringLiteral("socks5://127.0.0.1:20000")));
    ASSERT_EQ(runner.commands.size(), 10u);
    EXPECT_EQ(runner.commands[0], (Command{QStringLiteral("gsettings"),
                                           args({"list-keys", "org.gnome.system.proxy"})}));
    EXPECT_EQ(runner.commands[1],
              (Command{QStringLiteral("gsettings"),
                       args({"get", "org.gnome.system.proxy", "ignore-hosts"})}));
    EXPECT_EQ(runner.commands[2],
              (Command{QStringLiteral("gsettings"),
                       args({"set", "org.gnome.system.proxy.http", "host", "127.0.0.1"})}));
    EXPECT_EQ(runner.commands[7],
              (Command{QStringLiteral("gsettings"),
                       args({"set", "org.gnome.system.proxy.socks", "port", "20000"})}));
    EXPECT_EQ(runner.commands[8],
              (Command{QStringLiteral("gsettings"),
                       args({"set", "org.gnome.system.proxy", "ignore-hosts",
                             "['localhost', '127.0.0.0/8', '::1', '*.local']"})}));
    EXPECT_EQ(runner.commands[9],
              (Command{QStringLiteral("gsettings"),
                       args({"set", "org.gnome.system.proxy", "mode", "manual"})}));
}

TEST(GsettingsProxy, IgnoreHostsTextsReadAndMerged) {
    using namespace GsettingsProxyCommands;
    const struct {
        const char* printed;
        std::optional<QStringList> entries;
        const char* merged;
    } cases[] = {
        {"['localhost', '127.0.0.0/8', '::1']", args({"localhost", "127.0.0.0/8", "::1"}),
         "['localhost', '127.0.0.0/8', '::1', '*.local']"},
        {"@as []", QStringList(), "['localhost', '127.0.0.0/8', '::1', '*.local']"},
        {"['*.corp.example', \"it's\", 'back\\\\slash']",
         args({"*.corp.example", "it's", "back\\slash"}),
         "['*.corp.example', 'it\\'s', 'back\\\\slash', 'localhost', '127.0.0.0/8', '::1', "
         "'*.local']"},
        {"['*.local', 'localhost', '::1', '127.0.0.0/8']",
         args({"*.local", "localhost", "::1", "127.0.0.0/8"}),
         "['*.local', 'localhost', '::1', '127.0.0.0/8']"},
        {"nonsense", std::nullopt, "['localhost', '127.0.0.0/8', '::1', '*.local']"},
        {"['unclosed]", std::nullopt, "['localhost', '127.0.0.0/8', '::1', '*.local']"},
        {"['a',]", std::nullopt, "['localhost', '127.0.0.0/8', '::1', '*.local']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(parseStringArray(QString::fromUtf8(c.printed)), c.entries);
        const QString merged = mergedIgnoreHosts(QString::fromUtf8(c.printed));
        EXPECT_EQ(merged, QString::fromUtf8(c.merged));
        // What is written reads back as written.
        ASSERT_TRUE(parseStringArray(merged));
        EXPECT_EQ(stringArrayText(*parseStringArray(merged)), merged);
    }
}

// The user's exceptions are kept while connected (ours added) and put back
// on clear; a list the user edits while connected is left as edited.
TEST(GsettingsProxy, TheUsersExceptionsComeBackOnClear) {
    const QByteArray user = "['intranet.example', 'localhost']\n";
    const QString merged =
        QStringLiteral("['intranet.example', 'localhost', '127.0.0.0/8', '::1', '*.local']");
    const Command restore{QStringLiteral("gsettings"),
                          args({"set", "org.gnome.system.proxy", "ignore-hosts",
                                "['intranet.example', 'localhost']"})};
    {
        RecordingCommandRunner runner;
        GsettingsSystemProxy proxy(runner);
        runner.queueResult({0, {}, {}});    // list-keys
        runner.queueResult({0, user, {}});  // get ignore-hosts
        TaskWait::wait(proxy.set(QStringLiteral("http://127.0.0.1:20001"),
                                 QStringLiteral("socks5://127.0.0.1:20000")));
        ASSERT_EQ(runner.commands.size(), 10u);
        EXPECT_EQ(runner.commands[8].arguments.last(), merged);

        runner.commands.clear();
        runner.queueResult({0, {}, {}});                      // list-keys
        runner.queueResult({0, {}, {}});                      // mode none
        runner.queueResult({0, merged.toUtf8() + '\n', {}});  // get ignore-hosts
        TaskWait::wait(proxy.clear());
        ASSERT_EQ(runner.commands.size(), 4u);
        EXPECT_EQ(runner.commands[1].arguments,
                  args({"set", "org.gnome.system.proxy", "mode", "none"}));
        EXPECT_EQ(runner.commands[3], restore);

        // Nothing kept any more: a second clear only turns the mode off.
        runner.commands.clear();
        TaskWait::wait(proxy.clear());
        EXPECT_EQ(runner.commands.size(), 2u);
    }
    {
        RecordingCommandRunner runner;
        GsettingsSystemProxy proxy(runner);
        runner.queueResult({0, {}, {}});
        runner.queueResult({0, user, {}});
        TaskWait::wait(proxy.set(QStringLiteral("http://127.0.0.1:20001"),
                                 QStringLiteral("socks5://127.0.0.1:20000")));
        runner.commands.clear();
        runner.queueResult({0, {}, {}});
        runner.queueResult({0, {}, {}});
        runner.queueResult({0, "['edited.example']\n", {}});
        TaskWait::wait(proxy.clear());
        EXPECT_EQ(runner.commands.size(), 3u) << "the user's edit was overwritten";
    }
}

TEST(GsettingsProxy, MissingDesktopFailsClearlyInsteadOfPretending) {
    RecordingCommandRunner runner;
    runner.failToStart(QStringLiteral("gsettings"));
    GsettingsSystemProxy proxy(runner);
    try {
        TaskWait::wait(proxy.set(QStringLiteral("http://127.0.0.1:1"),
                                 QStringLiteral("socks5://127.0.0.1:2")));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("org.gnome.system.proxy"), std::string::npos)
            << e.what();
    }
    RecordingCommandRunner failing;
    failing.queueResult({1, {}, "No such schema"});
    GsettingsSystemProxy proxy2(failing);
    EXPECT_THROW(TaskWait::wait(proxy2.clear()), std::runtime_error);
}

// A command marked "through the shell" is started by the shell: on Windows
// cmd.exe /c, here /bin/sh with the program and its arguments as words of
// their own.
TEST(CommandShell, TheFormsEachSystemStarts) {
    const Command script{QStringLiteral("C:\\Temp\\run me.bat"),
                         {QStringLiteral("a b"), QStringLiteral("%PATH%")},
                         true};
    EXPECT_EQ(throughShell(script, CommandShell::windowsCmd),
              (Command{QStringLiteral("cmd.exe"),
                       {QStringLiteral("/c"), QStringLiteral("C:\\Temp\\run me.bat"),
                        QStringLiteral("a b"), QStringLiteral("%PATH%")},
                       false}));
    EXPECT_EQ(throughShell(script, CommandShell::posixSh),
              (Command{QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""),
                        QStringLiteral("C:\\Temp\\run me.bat"), QStringLiteral("a b"),
                        QStringLiteral("%PATH%")},
                       false}));
}

// The real runner: a script without a "#!" line cannot be executed
// directly, only a shell runs it; words that look like shell syntax reach
// it untouched.
TEST(CommandShell, TheRealRunnerGoesThroughTheShell) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("a script $(touch pwned).sh"));
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ORVEL_ARGS_OUT\"\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("ORVEL_ARGS_OUT", out.toLocal8Bit());
    const QStringList words{QStringLiteral("$HOME; touch pwned"), QStringLiteral("\"quoted\" `x`"),
                            QStringLiteral("%TEMP%")};

    ProcessCommandRunner runner;
    EXPECT_THROW(TaskWait::wait(runner.run(Command{script, words, false})), CommandStartError);

    const CommandResult result = TaskWait::wait(runner.run(Command{script, words, true}));
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(readAll(out), words.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));

    // Detached, the same way.
    QFile::remove(out);
    runner.startDetached(Command{script, {QStringLiteral("once")}, true}, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return readAll(out) == QStringLiteral("once\n"); }, 5000));
    EXPECT_TRUE(runner.killLauncher());
}

// A program that hangs is stopped at the runner's time-out.
TEST(CommandShell, AHungProgramIsStoppedAtTheTimeOut) {
    ProcessCommandRunner runner;
    runner.setTimeout(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const CommandResult result =
        TaskWait::wait(runner.run(Command{QStringLiteral("sleep"), {QStringLiteral("30")}}));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_NE(result.standardError.indexOf("did not finish within"), -1)
        << result.standardError.toStdString();
    // One that ends in time is unaffected.
    EXPECT_EQ(TaskWait::wait(runner.run(Command{QStringLiteral("true"), {}})).exitCode, 0);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
