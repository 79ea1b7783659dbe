#include "session/connecting.h"

#include <exception>

#include "platform/tun_controller.h"
#include "store/settings.h"

namespace Connecting {

QCoro::Task<Rights> obtainRights(TunController& tun, AskForRights ask) {
    if (co_await tun.isRunningAsAdmin()) co_return Rights::held;
    const bool asked = ask ? co_await ask() : false;
    if (!asked) co_return Rights::refused;
    // Windows: the elevated copy starts and this process ends inside.
    // Elsewhere only the tunnel is authorised, and the connection goes on.
    if (!co_await tun.restartAsAdmin()) co_return Rights::refused;
    co_return tun.restartsToElevate() ? Rights::restarting : Rights::held;
}

QCoro::Task<Result> start(LibcoreDesktopService& service, Request request, Hooks hooks) {
    const auto wanted = [&hooks] { return !hooks.stillWanted || hooks.stillWanted(); };
    const bool balanced = request.choice.balanced;
    ConnectionRequest::Built built;
    Result failed{Outcome::buildFailed, {}};
    bool buildFailed = false;
    try {
        if (request.inputs) {
            built = ConnectionRequest::withHosts(
                XrayConfigBuilder::buildWith(*request.inputs, request.strategy, balanced,
                                             request.optimizeRouting, request.choice.names,
                                             request.choice.links),
                balanced);
        } else {
            built = co_await ConnectionRequest::build(std::move(request.choice), request.strategy,
                                                      request.optimizeRouting);
        }
    } catch (const XrayConfigBuildException& e) {
        buildFailed = true;
        failed.error = QString::fromStdString(e.message);
    } catch (const std::exception& e) {
        buildFailed = true;
        failed.error = QString::fromUtf8(e.what());
    }
    if (buildFailed) co_return failed;
    if (!wanted()) co_return Result{};
    if (hooks.built) hooks.built(built.config);
    if (!wanted()) co_return Result{};

    if (request.type == ConnectionType::vpn) {
        // The question is asked only while the attempt is still wanted.
        AskForRights ask = [&]() -> QCoro::Task<bool> {
            if (!wanted() || !hooks.ask) co_return false;
            co_return co_await hooks.ask();
        };
        const Rights rights = co_await obtainRights(*hooks.tun, std::move(ask));
        if (!wanted()) co_return Result{};
        if (rights == Rights::refused) co_return Result{Outcome::noRights, {}};
        if (rights == Rights::restarting) co_return Result{Outcome::restarting, {}};
    }

    if (!wanted()) co_return Result{};
    if (hooks.beforeStart && !hooks.beforeStart()) co_return Result{};
    service.setKillSwitch(request.killSwitch.value_or(Utils::getKillSwitch()));
    co_await service.startVPN(built.config.config, request.type, built.primaryHost, built.hosts);
    co_return Result{Outcome::started, {}};
}

}  // namespace Connecting
