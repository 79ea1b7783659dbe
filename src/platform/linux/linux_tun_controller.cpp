#include "platform/linux/linux_tun_controller.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "platform/windows/windows_admin_helper.h"

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace {
// Logging lives outside the coroutines: g++ 12 cannot expand Q_FUNC_INFO
// inside a coroutine body.
void warn(const QString& line) {
    qCWarning(lcPlatform).noquote() << line;
}
}  // namespace

namespace LinuxTunTexts {

std::optional<DefaultRoute> pickDefaultRoute(const QString& ipRouteOutput) {
    std::optional<DefaultRoute> best;
    long bestMetric = std::numeric_limits<long>::max();
    for (const QString& line : ipRouteOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.isEmpty() || words[0] != QStringLiteral("default")) continue;
        DefaultRoute route;
        long metric = 0;
        for (qsizetype i = 1; i + 1 < words.size(); ++i) {
            if (words[i] == QStringLiteral("via")) route.gateway = words[i + 1];
            if (words[i] == QStringLiteral("dev")) route.device = words[i + 1];
            if (words[i] == QStringLiteral("metric")) metric = words[i + 1].toLong();
        }
        if (route.device.isEmpty() || route.device == QStringLiteral("wintun")) continue;
        if (!best || metric < bestMetric) {
            best = route;
            bestMetric = metric;
        }
    }
    return best;
}

std::vector<Command> addRouteCommands(const QString& gateway, const QStringList& bypassIps) {
    std::vector<Command> out;
    for (const auto& prefix : WindowsTunTexts::routeList()) {
        out.push_back(
            {QStringLiteral("ip"),
             {QStringLiteral("route"), QStringLiteral("replace"), prefix, QStringLiteral("dev"),
              QStringLiteral("wintun"), QStringLiteral("metric"), QStringLiteral("1")}});
    }
    if (!gateway.isEmpty()) {
        for (const auto& ip : bypassIps) {
            out.push_back(
                {QStringLiteral("ip"),
                 {QStringLiteral("route"), QStringLiteral("replace"), ip + QStringLiteral("/32"),
                  QStringLiteral("via"), gateway, QStringLiteral("metric"), QStringLiteral("1")}});
        }
    }
    return out;
}

std::vector<Command> deleteRouteCommands(const QStringList& bypassIps) {
    std::vector<Command> out;
    for (const auto& ip : bypassIps) {
        out.push_back(
            {QStringLiteral("ip"),
             {QStringLiteral("route"), QStringLiteral("delete"), ip + QStringLiteral("/32")}});
    }
    return out;
}

QString tunExecutablePath(const TunPaths& paths) {
    return paths.executableDir + QStringLiteral("/VeerTun/VeerTun");
}

QString yamlPath(const TunPaths& paths) {
    return paths.cacheDir + QStringLiteral("/OrvelVPN/VeerTun/configTun.yaml");
}

}  // namespace LinuxTunTexts

LinuxTunController::LinuxTunController(CommandRunner& runner, TunPaths paths,
                                       UidFunction effectiveUid, ExitFunction exitProcess)
    : runner_(runner),
      paths_(std::move(paths)),
      euid_(std::move(effectiveUid)),
      exit_(std::move(exitProcess)) {
    if (!euid_) euid_ = [] { return static_cast<unsigned>(geteuid()); };
    if (!exit_) exit_ = [](int code) { std::exit(code); };
}

QCoro::Task<bool> LinuxTunController::isRunningAsAdmin() {
    co_return euid_() == 0;
}

QCoro::Task<bool> LinuxTunController::restartAsAdmin() {
    if (QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty()) {
        warn(QStringLiteral("Cannot restart with administrator rights: pkexec is not installed"));
        co_return false;
    }
    QStringList args{paths_.executablePath};
    const QStringList own = QCoreApplication::arguments();
    for (qsizetype i = 1; i < own.size(); ++i) args << own[i];
    try {
        runner_.startDetached({QStringLiteral("pkexec"), args}, false);
    } catch (const CommandStartError& e) {
        warn(QStringLiteral("Cannot restart with administrator rights: ") +
             QString::fromUtf8(e.what()));
        co_return false;
    }
    exit_(0);
    co_return true;
}

QCoro::Task<std::optional<LinuxTunTexts::DefaultRoute>> LinuxTunController::defaultRoute() {
    // Built outside the co_await: g++ 12 mis-compiles string literals inside
    // a braced temporary there.
    Command show{QStringLiteral("ip"),
                 {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                  QStringLiteral("default")}};
    try {
        CommandResult r = co_await runner_.run(std::move(show));
        if (r.exitCode != 0) co_return std::nullopt;
        co_return LinuxTunTexts::pickDefaultRoute(QString::fromUtf8(r.standardOutput));
    } catch (const CommandStartError& e) {
        warn(QStringLiteral("Cannot read the routing table: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> LinuxTunController::runLogged(std::vector<Command> commands) {
    for (auto& command : commands) {
        const QString what =
            command.program + QLatin1Char(' ') + command.arguments.join(QLatin1Char(' '));
        CommandResult r = co_await runner_.run(std::move(command));
        if (r.exitCode != 0) {
            warn(what + QStringLiteral(" failed: ") + QString::fromUtf8(r.standardError).trimmed());
        }
    }
}

QCoro::Task<bool> LinuxTunController::startTun(QString socksUrl, QStringList bypassIps) {
    if (!co_await isRunningAsAdmin()) co_return false;

    const QString tunExe = LinuxTunTexts::tunExecutablePath(paths_);
    if (!QFileInfo(tunExe).isExecutable()) {
        warn(QStringLiteral("TUN mode: the tunnel program ") + tunExe +
             QStringLiteral(" is missing"));
        throw std::runtime_error("tunnel program not found: " + tunExe.toStdString());
    }
    const QString yaml = LinuxTunTexts::yamlPath(paths_);
    if (!QDir().mkpath(QFileInfo(yaml).path())) {
        throw std::runtime_error("cannot create the folder of " + yaml.toStdString());
    }
    QFile file(yaml);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(WindowsTunTexts::tunYaml(socksUrl).toUtf8()) < 0) {
        throw std::runtime_error("cannot write " + yaml.toStdString());
    }
    file.close();

    const auto route = co_await defaultRoute();
    runner_.killLauncher();  // a tunnel from an earlier start
    runner_.startDetached({tunExe, {yaml}}, true);
    // Give the tunnel a moment to create its device before routing into it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1000);
    co_await timer;
    co_await runLogged(
        LinuxTunTexts::addRouteCommands(route ? route->gateway : QString(), bypassIps));
    co_return true;
}

QCoro::Task<void> LinuxTunController::stopTun(QStringList bypassIps) {
    // Ending the tunnel removes its device and every route through it.
    runner_.killLauncher();
    co_await runLogged(LinuxTunTexts::deleteRouteCommands(bypassIps));
}

QCoro::Task<QString> LinuxTunController::physicalInterface() {
    const auto route = co_await defaultRoute();
    co_return route ? route->device : QString();
}
