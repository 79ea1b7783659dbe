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
    // A block is only reported once it is seen in place: a hang-up, a
    // reboot or another program may have taken it away since.
    const auto checkedBlock = [&tun, &say](const QString& kept) -> QCoro::Task<Outcome> {
        switch (co_await tun.ensureBlock()) {
            case BlockCheck::kept: say(kept); co_return Outcome::blocked;
            case BlockCheck::placed:
                say(
                    QStringLiteral("TUN mode: the kill switch's block was gone and has been put "
                                   "back; it blocks all traffic until you connect again or "
                                   "disconnect"));
                co_return Outcome::blocked;
            case BlockCheck::busy:
                say(
                    QStringLiteral("TUN mode: a previous run left its tunnel marked, but the "
                                   "tunnel is up (another run uses it); left alone"));
                co_return Outcome::stillInUse;
            case BlockCheck::failed: break;
        }
        say(
            QStringLiteral("TUN mode: the kill switch's block could not be checked or put back, "
                           "so traffic may leave unprotected; trying again at the next start"));
        co_return Outcome::failed;
    };
    if (mark->blocked) {
        // The routes went when the block was kept.
        co_return co_await checkedBlock(
            QStringLiteral("TUN mode: the kill switch still blocks all traffic since the last "
                           "connection was lost; connect again, or disconnect to remove it"));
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
        const Outcome outcome = co_await checkedBlock(QStringLiteral(
            "TUN mode: removed the routes a previous run left; its kill switch still blocks all "
            "traffic until you connect again or disconnect"));
        if (outcome != Outcome::blocked) co_return outcome;
        QFuture<bool> marked = Utils::setTunMark({true, true});
        const bool ok = co_await marked;
        if (!ok) say(QStringLiteral("TUN mode: the store could not be updated"));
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
