#include "platform/windows/windows_admin_helper.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <stdexcept>

#include "platform/tun_yaml.h"

namespace {

QString joinPath(const QString& dir, const QString& name) {
    return QDir::toNativeSeparators(dir + QLatin1Char('/') + name);
}

void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
}

const QString kRouteQuery = QStringLiteral(
    "(Get-NetRoute -AddressFamily IPv4 -DestinationPrefix '0.0.0.0/0' | Where-Object { $_.NextHop "
    "-ne '0.0.0.0' "
    "-and $_.InterfaceAlias -ne 'wintun' } | ");

}  // namespace

namespace WindowsTunTexts {

const QStringList& routeList() {
    static const QStringList routes{
        QStringLiteral("1.0.0.0/8"),     QStringLiteral("2.0.0.0/7"),
        QStringLiteral("4.0.0.0/6"),     QStringLiteral("8.0.0.0/5"),
        QStringLiteral("16.0.0.0/4"),    QStringLiteral("32.0.0.0/3"),
        QStringLiteral("64.0.0.0/2"),    QStringLiteral("128.0.0.0/1"),
        QStringLiteral("198.18.0.0/15"),
    };
    return routes;
}

QString startScript(const QString& tunExe, const QString& yamlPath, const QString& gateway,
                    const QStringList& bypassIps) {
    QStringList split;
    for (const auto& prefix : routeList()) {
        split << QStringLiteral("netsh interface ipv4 add route ") + prefix +
                     QStringLiteral(" \"wintun\" 192.168.123.1 metric=1");
    }
    QString hostRoutes;
    if (!bypassIps.isEmpty() && !gateway.isEmpty()) {
        QStringList lines;
        for (const auto& ip : bypassIps) {
            lines << QStringLiteral("route add ") + ip + QStringLiteral(" mask 255.255.255.255 ") +
                         gateway + QStringLiteral(" metric 1");
        }
        hostRoutes = lines.join(QStringLiteral("\r\n")) + QLatin1Char('\n');
    }
    return QStringLiteral("@echo off\ntaskkill /F /IM VeerTun.exe >nul 2>&1\nstart \"\" /B \"") +
           batchEscaped(tunExe) + QStringLiteral("\" \"") + batchEscaped(yamlPath) +
           QStringLiteral(
               "\"\ntimeout /t 1 >nul\n"
               "netsh interface ipv4 set address name=\"wintun\" source=static addr=192.168.123.1 "
               "mask=255.255.255.0\n"
               "netsh interface ipv4 set dnsservers name=\"wintun\" static address=8.8.8.8 "
               "register=none validate=no\n\n") +
           split.join(QStringLiteral("\r\n")) + QLatin1Char('\n') + hostRoutes +
           QStringLiteral("\n\nexit\n");
}

QString stopScript(const QStringList& bypassIps) {
    QStringList split;
    for (const auto& prefix : routeList()) {
        split << QStringLiteral("netsh interface ipv4 delete route ") + prefix +
                     QStringLiteral(" \"wintun\"");
    }
    QStringList removal;
    for (const auto& ip : bypassIps) removal << QStringLiteral("route delete ") + ip;
    return QStringLiteral("@echo off\ntaskkill /F /IM VeerTun.exe >nul 2>&1\n\n") +
           split.join(QStringLiteral("\r\n")) + QLatin1Char('\n') +
           removal.join(QStringLiteral("\r\n")) +
           QStringLiteral(
               "\nnetsh interface ipv4 set dnsservers name=\"wintun\" dhcp\n"
               "netsh interface ipv4 set address name=\"wintun\" source=dhcp\nexit\n");
}

Command netSession() {
    return {QStringLiteral("net"), {QStringLiteral("session")}};
}

Command restartElevated(const QString& executablePath) {
    // Waits while the user answers the elevation prompt.
    return {QStringLiteral("powershell"),
            {QStringLiteral("-Command"), QStringLiteral("Start-Process -FilePath \"") +
                                             powershellEscaped(executablePath) +
                                             QStringLiteral("\" -Verb RunAs -PassThru")},
            false,
            true};
}

Command defaultGatewayQuery() {
    return {QStringLiteral("powershell.exe"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
             kRouteQuery +
                 QStringLiteral(
                     "Sort-Object -Property RouteMetric, InterfaceMetric | Select-Object -First 1 "
                     "-ExpandProperty NextHop)")}};
}

Command physicalInterfaceQuery() {
    return {QStringLiteral("powershell"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
             kRouteQuery +
                 QStringLiteral("Sort-Object RouteMetric, InterfaceMetric | Select-Object -First 1 "
                                "-ExpandProperty InterfaceAlias)")}};
}

Command launchScript(const QString& scriptPath) {
    return {QStringLiteral("powershell.exe"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
             QStringLiteral("Bypass"), QStringLiteral("-Command"),
             QStringLiteral("Start-Process -FilePath \"") + powershellEscaped(scriptPath) +
                 QStringLiteral("\" -WindowStyle Hidden")},
            true};
}

QString tunExecutablePath(const TunPaths& paths) {
    return joinPath(paths.executableDir, QStringLiteral("VeerTun/VeerTun.exe"));
}

QString yamlPath(const TunPaths& paths) {
    return joinPath(paths.cacheDir, QStringLiteral("OrvelVPN/VeerTun/configTun.yaml"));
}

QString scriptPath(const QString& scriptDir) {
    return joinPath(scriptDir, QStringLiteral("veer_tun_command.bat"));
}

QString powershellEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('"'))
            out += QLatin1Char('`');
        out += c;
    }
    return out;
}

QString batchEscaped(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

}  // namespace WindowsTunTexts

WindowsAdminHelper::WindowsAdminHelper(CommandRunner& runner, TunPaths paths,
                                       ExitFunction exitProcess)
    : runner_(runner), paths_(std::move(paths)), exit_(std::move(exitProcess)) {
    if (!exit_) exit_ = [](int code) { std::exit(code); };
}

QString WindowsAdminHelper::scriptPath() {
    if (scriptDir_.isEmpty()) {
        QDir().mkpath(paths_.tempDir);
        QTemporaryDir dir(QDir(paths_.tempDir).filePath(QStringLiteral("OrvelVPN-XXXXXX")));
        if (!dir.isValid()) {
            throw std::runtime_error("cannot create a private folder in " +
                                     paths_.tempDir.toStdString() + ": " +
                                     dir.errorString().toStdString());
        }
        dir.setAutoRemove(false);
        QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        scriptDir_ = dir.path();
    }
    return WindowsTunTexts::scriptPath(scriptDir_);
}

QCoro::Task<bool> WindowsAdminHelper::isRunningAsAdmin() {
    CommandResult r = co_await runner_.run(WindowsTunTexts::netSession());
    co_return r.exitCode == 0;
}

QCoro::Task<bool> WindowsAdminHelper::restartAsAdmin() {
    CommandResult r = co_await runner_.run(WindowsTunTexts::restartElevated(paths_.executablePath));
    if (r.exitCode != 0) co_return false;
    exit_(0);
    co_return true;
}

QCoro::Task<bool> WindowsAdminHelper::startTun(QString socksUrl, QStringList bypassIps) {
    if (!co_await isRunningAsAdmin()) co_return false;

    const QString yaml = WindowsTunTexts::yamlPath(paths_);
    if (!QDir().mkpath(QDir::fromNativeSeparators(yaml).section(QLatin1Char('/'), 0, -2))) {
        throw std::runtime_error("cannot create the folder of " + yaml.toStdString());
    }
    writeText(yaml, TunYaml::text(socksUrl));

    QString gateway;
    try {
        CommandResult r = co_await runner_.run(WindowsTunTexts::defaultGatewayQuery());
        gateway = QString::fromUtf8(r.standardOutput).trimmed();
    } catch (const std::exception&) {
        gateway.clear();
    }

    const QString script = scriptPath();
    writeText(script, WindowsTunTexts::startScript(WindowsTunTexts::tunExecutablePath(paths_), yaml,
                                                   gateway, bypassIps));
    runner_.startDetached(WindowsTunTexts::launchScript(script), true);
    co_return true;
}

QCoro::Task<void> WindowsAdminHelper::stopTun(QStringList bypassIps) {
    runner_.killLauncher();
    const QString script = scriptPath();
    writeText(script, WindowsTunTexts::stopScript(bypassIps));
    runner_.startDetached(WindowsTunTexts::launchScript(script), false);
    co_return;
}

QCoro::Task<QString> WindowsAdminHelper::physicalInterface() {
    CommandResult r = co_await runner_.run(WindowsTunTexts::physicalInterfaceQuery());
    if (r.exitCode != 0) co_return QString();
    co_return QString::fromUtf8(r.standardOutput).trimmed();
}
