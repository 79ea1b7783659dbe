#include "platform/tun_recovery.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <memory>

#include "platform/command_runner.h"
#include "platform/tun_controller.h"
#include "store/cache_util.h"
#include "store/settings.h"

namespace TunRecovery {

QCoro::Task<Outcome> run(TunController& tun, LogCallback log, std::function<bool()> deviceUp) {
    const auto say = [&log](const QString& line) {
        if (log) log(line);
    };
    const std::optional<Utils::TunMark> mark =
        CacheUtil::isOpen() ? Utils::getTunMark() : std::nullopt;
    if (!mark) co_return Outcome::nothingMarked;
    if (mark->blocked) {
        // The routes went when the block was kept; nothing to run.
        say(
            QStringLiteral("TUN mode: the kill switch still blocks all traffic since the last "
                           "connection was lost; connect again, or disconnect to remove it"));
        co_return Outcome::blocked;
    }
    if (!deviceUp)
        deviceUp = [] { return QFileInfo::exists(QStringLiteral("/sys/class/net/wintun")); };
    const QString inUse = QStringLiteral(
        "TUN mode: a previous run left its tunnel marked, but the tunnel is "
        "up (another run uses it); left alone");
    if (deviceUp()) {
        say(inUse);
        co_return Outcome::stillInUse;
    }
    // With the kill switch on, a crash must not end in traffic leaving
    // unprotected: the block stays until the user connects or disconnects.
    const bool keepBlock = mark->killSwitch;
    const TunCleanup removed = co_await tun.removeLeftovers(keepBlock);
    if (removed == TunCleanup::busy) {
        say(inUse);
        co_return Outcome::stillInUse;
    }
    if (removed == TunCleanup::failed) {
        say(
            QStringLiteral("TUN mode: what a previous run left could not be removed; trying "
                           "again at the next start"));
        co_return Outcome::failed;
    }
    if (keepBlock) {
        QFuture<bool> marked = Utils::setTunMark({true, true});
        const bool ok = co_await marked;
        say(QStringLiteral("TUN mode: removed the routes a previous run left; its kill switch "
                           "still blocks all traffic until you connect again or disconnect") +
            (ok ? QString() : QStringLiteral(" (the store could not be updated)")));
        co_return Outcome::blocked;
    }
    QFuture<bool> dropped = Utils::removeTunMark();
    const bool ok = co_await dropped;
    say(QStringLiteral("TUN mode: removed the routes a previous run left") +
        (ok ? QString() : QStringLiteral(" (the store could not be updated)")));
    co_return Outcome::healed;
}

QCoro::Task<Outcome> runForThisSystem(LogCallback log) {
    if (!CacheUtil::isOpen() || !Utils::getTunMark()) co_return Outcome::nothingMarked;
    ProcessCommandRunner runner;
    std::unique_ptr<TunController> tun = TunController::createForThisSystem(runner);
    co_return co_await run(*tun, std::move(log));
}

}  // namespace TunRecovery
