#include "platform/linux/linux_tun_controller.h"

#include <QtGlobal>
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/tun_yaml.h"
#include "store/cache_util.h"
#include "store/settings.h"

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

bool hasNetAdmin(const QString& procStatus) {
    for (const QString& line : procStatus.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("CapEff:"))) continue;
        bool ok = false;
        const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        constexpr int kNetAdmin = 12;  // CAP_NET_ADMIN
        return ok && (caps & (1ULL << kNetAdmin)) != 0;
    }
    return false;
}

QStringList tunnelArguments(const QString& yamlPath, const QStringList& bypassIps,
                            bool killSwitch) {
    QStringList args{yamlPath};
    for (const QString& ip : bypassIps) args << QStringLiteral("--bypass") << ip;
    if (killSwitch) args << QStringLiteral("--kill-switch");
    return args;
}

QStringList cleanupArguments(bool keepBlock) {
    QStringList args{QStringLiteral("--cleanup")};
    if (keepBlock) args << QStringLiteral("--keep-kill-switch");
    return args;
}

QStringList blockArguments(const QStringList& bypassIps) {
    QStringList args{QStringLiteral("--block")};
    for (const QString& ip : bypassIps) args << QStringLiteral("--bypass") << ip;
    return args;
}

BlockCheck blockAnswer(int exitCode, const QString& output) {
    if (isBusyAnswer(exitCode, output)) return BlockCheck::busy;
    if (exitCode != 0) return BlockCheck::failed;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.value(0) != QStringLiteral("BLOCKED")) continue;
        return words.value(1) == QStringLiteral("placed") ? BlockCheck::placed : BlockCheck::kept;
    }
    return BlockCheck::failed;
}

bool isBusyAnswer(int exitCode, const QString& output) {
    if (exitCode == 3) return true;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("BUSY"))) return true;
    }
    return false;
}

Command tunnelCommand(const QString& executable, const QStringList& arguments, TunRights rights) {
    if (rights == TunRights::pkexec) {
        Command command{QStringLiteral("pkexec"), QStringList{executable} + arguments};
        command.waitsForUser = true;
        return command;
    }
    return {executable, arguments};
}

QString tunExecutablePath(const TunPaths& paths) {
    // A build tree keeps the tunnel beside the client; an installed client
    // (/usr/bin) finds it in /usr/libexec/orvelvpn, the path our polkit
    // action names. pkexec compares that path as a string, so it is cleaned.
    const QString beside = paths.executableDir + QStringLiteral("/VeerTun/VeerTun");
    if (QFileInfo::exists(beside)) return beside;
    const QString installed =
        QDir::cleanPath(paths.executableDir + QStringLiteral("/../libexec/orvelvpn/VeerTun"));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString yamlPath(const TunPaths& paths) {
    return paths.cacheDir + QStringLiteral("/OrvelVPN/VeerTun/configTun.yaml");
}

}  // namespace LinuxTunTexts

namespace {

// A child started with CAP_NET_ADMIN in this process's permitted set keeps
// it across exec only as an ambient capability.
void raiseAmbientNetAdmin() {
#ifdef Q_OS_LINUX
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[CAP_NET_ADMIN / 32].inheritable |= 1U << (CAP_NET_ADMIN % 32);
    if (syscall(SYS_capset, &header, data) != 0) return;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
#endif
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

void clearMark() {
    if (CacheUtil::isOpen()) Utils::removeTunMark();
}

std::optional<Utils::TunMark> storedMark() {
    return CacheUtil::isOpen() ? Utils::getTunMark() : std::nullopt;
}

// Puts the mark back as it was before a start that changed nothing.
void restoreMark(const std::optional<Utils::TunMark>& before) {
    if (!CacheUtil::isOpen()) return;
    if (before) {
        Utils::setTunMark(*before);
    } else {
        Utils::removeTunMark();
    }
}

void writeMark(Utils::TunMark mark) {
    if (CacheUtil::isOpen()) Utils::setTunMark(mark);
}

}  // namespace

LinuxTunController::LinuxTunController(CommandRunner& runner, TunPaths paths,
                                       UidFunction effectiveUid)
    : runner_(runner), paths_(std::move(paths)), euid_(std::move(effectiveUid)) {
#ifdef Q_OS_LINUX
    if (!euid_) euid_ = [] { return static_cast<unsigned>(geteuid()); };
#else
    if (!euid_) euid_ = [] { return 1000U; };
#endif
}

LinuxTunController::~LinuxTunController() {
    if (tunnel_) {
        // Closing its input makes the tunnel program tear down by itself.
        stopping_ = true;
        tunnel_->disconnect();
        tunnel_->write("stop\n");
        tunnel_->closeWriteChannel();
        tunnel_->waitForFinished(5000);
    }
}

LinuxTunTexts::TunRights LinuxTunController::rights() const {
    using LinuxTunTexts::TunRights;
    if (rightsOf_) return rightsOf_();
    if (euid_() == 0) return TunRights::direct;
    if (LinuxTunTexts::hasNetAdmin(readText(QStringLiteral("/proc/self/status"))))
        return TunRights::direct;
    if (!QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty())
        return TunRights::pkexec;
    return TunRights::none;
}

QCoro::Task<bool> LinuxTunController::isRunningAsAdmin() {
    co_return authorised_ || rights() == LinuxTunTexts::TunRights::direct;
}

QCoro::Task<bool> LinuxTunController::restartAsAdmin() {
    const auto how = rights();
    if (how == LinuxTunTexts::TunRights::direct) co_return true;
    if (how == LinuxTunTexts::TunRights::none) {
        warn(QStringLiteral("TUN mode needs administrator rights, and pkexec is not installed"));
        co_return false;
    }
    // The tunnel program's clean-up proves the authorisation and is
    // harmless: it keeps a kill switch's block (which the coming start
    // replaces), and changes nothing while another tunnel runs (that start
    // is then refused with its own message). polkit keeps the
    // authorisation for a few minutes for this process.
    const TunCleanup result = co_await removeLeftovers(true);
    authorised_ = result != TunCleanup::failed;
    co_return authorised_;
}

QStringList LinuxTunController::bypassValues(const QStringList& addresses) const {
    if (targets_.isEmpty()) return addresses;
    QStringList values;
    for (const BypassTarget& t : targets_) values << t.argument();
    return values;
}

QCoro::Task<CommandResult> LinuxTunController::runOnce(QStringList arguments) {
    Command command =
        LinuxTunTexts::tunnelCommand(LinuxTunTexts::tunExecutablePath(paths_), arguments, rights());
    co_return co_await runner_.run(std::move(command));
}

QCoro::Task<TunCleanup> LinuxTunController::removeLeftovers(bool keepBlock) {
    if (rights() == LinuxTunTexts::TunRights::none) co_return TunCleanup::failed;
    try {
        const CommandResult r = co_await runOnce(LinuxTunTexts::cleanupArguments(keepBlock));
        if (LinuxTunTexts::isBusyAnswer(r.exitCode, QString::fromUtf8(r.standardOutput))) {
            co_return TunCleanup::busy;
        }
        if (r.exitCode != 0) {
            warn(QStringLiteral("TUN mode: the clean-up failed (exit code ") +
                 QString::number(r.exitCode) + QStringLiteral("): ") +
                 QString::fromUtf8(r.standardError).trimmed());
            co_return TunCleanup::failed;
        }
    } catch (const CommandStartError& e) {
        warn(QStringLiteral("TUN mode: the clean-up could not run: ") +
             QString::fromUtf8(e.what()));
        co_return TunCleanup::failed;
    }
    co_return TunCleanup::clean;
}

QCoro::Task<void> LinuxTunController::block(QStringList bypassIps) {
    if (rights() == LinuxTunTexts::TunRights::none)
        throw std::runtime_error("TUN mode needs administrator rights");
    // Marked first: a crash from here on leaves a block the next start
    // must know about.
    const std::optional<Utils::TunMark> before = storedMark();
    writeMark({true, false});
    CommandResult r;
    try {
        r = co_await runOnce(LinuxTunTexts::blockArguments(bypassValues(bypassIps)));
    } catch (const CommandStartError& e) {
        restoreMark(before);
        throw std::runtime_error(std::string("the kill switch could not be put in place: ") +
                                 e.what());
    }
    const QString output = QString::fromUtf8(r.standardOutput);
    if (LinuxTunTexts::isBusyAnswer(r.exitCode, output)) {
        restoreMark(before);
        throw TunnelBusyError();
    }
    if (r.exitCode != 0 || !output.contains(QStringLiteral("BLOCKED"))) {
        restoreMark(before);
        QString why = output.trimmed();
        if (why.startsWith(QStringLiteral("ERROR"))) why = why.mid(5).trimmed();
        if (why.isEmpty()) why = QString::fromUtf8(r.standardError).trimmed().right(300);
        throw std::runtime_error("the kill switch could not be put in place (exit code " +
                                 std::to_string(r.exitCode) + "): " + why.toStdString());
    }
}

QCoro::Task<BlockCheck> LinuxTunController::ensureBlock() {
    if (rights() == LinuxTunTexts::TunRights::none) co_return BlockCheck::failed;
    try {
        const CommandResult r = co_await runOnce(LinuxTunTexts::blockArguments({}));
        const BlockCheck check =
            LinuxTunTexts::blockAnswer(r.exitCode, QString::fromUtf8(r.standardOutput));
        if (check == BlockCheck::failed) {
            warn(QStringLiteral("TUN mode: the kill switch's block could not be checked (exit "
                                "code ") +
                 QString::number(r.exitCode) + QStringLiteral("): ") +
                 QString::fromUtf8(r.standardError).trimmed().right(300));
        }
        co_return check;
    } catch (const CommandStartError& e) {
        warn(QStringLiteral("TUN mode: the kill switch's block could not be checked: ") +
             QString::fromUtf8(e.what()));
        co_return BlockCheck::failed;
    }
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

// Empty once the tunnel said READY; otherwise why it did not.
QCoro::Task<QString> LinuxTunController::waitUntilReady(QProcess* process) {
    QElapsedTimer clock;
    clock.start();
    QPointer<QProcess> guard(process);
    while (true) {
        while (guard && guard->canReadLine()) {
            const QString line = QString::fromUtf8(guard->readLine()).trimmed();
            if (line.startsWith(QStringLiteral("READY"))) co_return QString();
            if (line.startsWith(QStringLiteral("ERROR"))) co_return line.mid(5).trimmed();
            if (line.startsWith(QStringLiteral("BUSY"))) co_return line;
        }
        if (!guard) co_return QStringLiteral("the tunnel program went away");
        if (guard->state() == QProcess::NotRunning) {
            // What it printed last, when it printed anything.
            const QString rest = QString::fromUtf8(guard->readAllStandardOutput()).trimmed();
            if (rest.startsWith(QStringLiteral("READY"))) co_return QString();
            if (rest.startsWith(QStringLiteral("ERROR"))) co_return rest.mid(5).trimmed();
            if (LinuxTunTexts::isBusyAnswer(guard->exitCode(), rest))
                co_return QStringLiteral("BUSY");
            const QString error = QString::fromUtf8(guard->readAllStandardError()).trimmed();
            co_return QStringLiteral("the tunnel program ended (exit code ") +
                QString::number(guard->exitCode()) + QStringLiteral(")") +
                (error.isEmpty() ? QString() : QStringLiteral(": ") + error.right(300));
        }
        const qint64 left = readyTimeout_.count() - clock.elapsed();
        if (left <= 0) co_return QStringLiteral("the tunnel program did not come up in time");
        QTimer slice;
        slice.setSingleShot(true);
        slice.start(static_cast<int>(std::min<qint64>(left, 100)));
        co_await slice;
    }
}

QCoro::Task<bool> LinuxTunController::startTun(QString socksUrl, QStringList bypassIps) {
    const auto how = rights();
    if (how == LinuxTunTexts::TunRights::none) co_return false;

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
        file.write(TunYaml::text(socksUrl).toUtf8()) < 0) {
        throw std::runtime_error("cannot write " + yaml.toStdString());
    }
    file.close();

    co_await endTunnel();  // a tunnel from an earlier start
    // Marked before anything changes, so that a crash from here on is healed
    // at the next start.
    const std::optional<Utils::TunMark> before = storedMark();
    if (CacheUtil::isOpen()) {
        Utils::TunMark mark{killSwitch_, false};
        QFuture<bool> written = Utils::setTunMark(mark);
        co_await written;
    }

    const Command command = LinuxTunTexts::tunnelCommand(
        tunExe, LinuxTunTexts::tunnelArguments(yaml, bypassValues(bypassIps), killSwitch_), how);
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
#ifdef Q_OS_UNIX
    if (how == LinuxTunTexts::TunRights::direct && euid_() != 0)
        process->setChildProcessModifier(&raiseAmbientNetAdmin);
#endif
    process->start();
    if (!process->waitForStarted(10000)) {
        const QString why = process->errorString();
        clearMark();
        throw std::runtime_error("cannot start the tunnel program: " + why.toStdString());
    }
    if (readyTimeout_.count() <= 0) {
        // A password prompt may come first when pkexec asks.
        readyTimeout_ = how == LinuxTunTexts::TunRights::pkexec ? std::chrono::minutes(3)
                                                                : std::chrono::seconds(20);
    }
    tunnel_ = std::move(process);
    const QString failure = co_await waitUntilReady(tunnel_.get());
    if (failure.startsWith(QStringLiteral("BUSY"))) {
        // Another tunnel holds the lock; this start changed nothing.
        warn(QStringLiteral("TUN mode: another tunnel is already running"));
        co_await endTunnel(2000);
        restoreMark(before);
        throw TunnelBusyError();
    }
    if (!failure.isEmpty()) {
        warn(QStringLiteral("TUN mode: ") + failure);
        co_await endTunnel(2000);
        throw std::runtime_error("the tunnel did not come up: " + failure.toStdString());
    }

    QProcess* running = tunnel_.get();
    QObject::connect(running, &QProcess::readyReadStandardError, running, [running] {
        for (const QByteArray& line : running->readAllStandardError().split('\n')) {
            if (!line.trimmed().isEmpty())
                warn(QStringLiteral("VeerTun: ") + QString::fromUtf8(line).trimmed());
        }
    });
    QObject::connect(running, &QProcess::finished, running, [this] { onTunnelEnded(); });
    watchHeartbeat(running);
    co_return true;
}

void LinuxTunController::watchHeartbeat(QProcess* running) {
    // READY counts as the first sign of life. A program that stops (SIGSTOP,
    // a hang) keeps its routes and its block in place while nothing passes,
    // which must not look like a connection.
    auto lastAlive = std::make_shared<QElapsedTimer>();
    lastAlive->start();
    QObject::connect(running, &QProcess::readyReadStandardOutput, running, [running, lastAlive] {
        while (running->canReadLine()) {
            if (running->readLine().trimmed() == "ALIVE") lastAlive->start();
        }
    });
    auto* watchdog = new QTimer(running);
    watchdog->setInterval(heartbeatInterval_);
    const qint64 allowed = heartbeatInterval_.count() * heartbeatMisses_;
    QObject::connect(
        watchdog, &QTimer::timeout, running, [this, running, watchdog, lastAlive, allowed] {
            if (tunnel_.get() != running || stopping_) {
                watchdog->stop();
                return;
            }
            if (lastAlive->elapsed() <= allowed) return;
            watchdog->stop();
            unresponsive_ = true;
            const QString reason = QStringLiteral("the tunnel program stopped answering");
            warn(QStringLiteral("TUN mode: ") + reason);
            // The handler abandons the tunnel, which ends this process object.
            if (lost_) lost_(reason);
        });
    watchdog->start();
}

void LinuxTunController::onTunnelEnded() {
    if (stopping_ || !tunnel_) return;
    const QString reason = tunnel_->exitStatus() == QProcess::CrashExit
                               ? QStringLiteral("the tunnel program was killed")
                               : QStringLiteral("the tunnel program ended (exit code ") +
                                     QString::number(tunnel_->exitCode()) + QLatin1Char(')');
    warn(QStringLiteral("TUN mode: ") + reason);
    // The handler stops the connection, which comes back here through
    // stopTun(); the process object must outlive this signal.
    tunnel_.release()->deleteLater();
    if (lost_) lost_(reason);
}

// Ends the tunnel program if one runs; true when it ended by itself after
// "stop" (so it removed what it set up).
QCoro::Task<bool> LinuxTunController::endTunnel(int graceMs, bool sayStop) {
    if (!tunnel_) co_return false;
    // One that stopped answering will not act on "stop" either.
    if (unresponsive_) graceMs = std::min(graceMs, 500);
    unresponsive_ = false;
    stopping_ = true;
    std::unique_ptr<QProcess> process = std::move(tunnel_);
    process->disconnect();
    bool clean = false;
    if (process->state() != QProcess::NotRunning) {
        if (sayStop) process->write("stop\n");
        process->closeWriteChannel();
        auto waiter = qCoro(process.get());
        const bool waited = co_await waiter.waitForFinished(graceMs);
        const bool ended = waited || process->state() == QProcess::NotRunning;
        if (!ended) {
            // A tunnel started through pkexec runs as root and cannot be
            // signalled from here; one started directly can.
            warn(QStringLiteral("TUN mode: the tunnel program did not stop in time"));
            process->kill();
            const bool killed = co_await waiter.waitForFinished(3000);
            (void)killed;
        } else {
            clean = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        }
    }
    stopping_ = false;
    co_return clean;
}

QCoro::Task<void> LinuxTunController::stopTun(QStringList bypassIps) {
    (void)bypassIps;  // the tunnel program removes its own routes
    const bool clean = co_await endTunnel();
    if (!clean) {
        // It died, or never said it finished: remove what it may have left,
        // the kill switch's block included (a stop asked for).
        const TunCleanup removed = co_await removeLeftovers(false);
        // Otherwise the mark stays: the next start tries again.
        if (removed != TunCleanup::clean) co_return;
    }
    clearMark();
}

QCoro::Task<bool> LinuxTunController::abandonTun(bool keepBlock) {
    // A tunnel still running (the core was lost) takes back its routes by
    // itself: all of it after "stop", all but the block when its input only
    // closes.
    bool clean = co_await endTunnel(8000, !keepBlock);
    if (!clean) {
        const TunCleanup removed = co_await removeLeftovers(keepBlock);
        clean = removed == TunCleanup::clean;
    }
    if (!clean) co_return false;  // the mark stays as it was: the next start tries again
    if (keepBlock) {
        writeMark({true, true});
    } else {
        clearMark();
    }
    co_return true;
}

QCoro::Task<QString> LinuxTunController::physicalInterface() {
    const auto route = co_await defaultRoute();
    co_return route ? route->device : QString();
}
