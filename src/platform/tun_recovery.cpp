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
    if (!deviceUp)
        deviceUp = [] { return QFileInfo::exists(QStringLiteral("/sys/class/net/wintun")); };
    if (deviceUp()) {
        say(
            QStringLiteral("TUN mode: a previous run left its tunnel marked, but the tunnel is "
                           "up (another run uses it); left alone"));
        co_return Outcome::stillInUse;
    }
    const bool removed = co_await tun.removeLeftovers();
    if (!removed) {
        say(
            QStringLiteral("TUN mode: what a previous run left could not be removed; trying "
                           "again at the next start"));
        co_return Outcome::failed;
    }
    QFuture<bool> dropped = Utils::removeTunMark();
    const bool ok = co_await dropped;
    say(QStringLiteral("TUN mode: removed the routes") +
        (mark->killSwitch ? QStringLiteral(" and the kill switch") : QString()) +
        QStringLiteral(" a previous run left") +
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
