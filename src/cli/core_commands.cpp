/*
 * Carries out the connect, disconnect, delay and core version commands against the desktop service
 * and the core library. Connecting starts from the stored settings, lets the arguments override
 * them for this run, and hands one Connecting::Request to runConnection. That function starts the
 * tunnel, then sits in a Qt event loop until a signal arrives or the tunnel is lost, and the way
 * the loop ended decides how it stops and what it returns. The signal socket pair is process-wide
 * state created in the beforeStart hook, so it must exist before the handlers and the notifier use
 * it. Bad arguments leave as a UsageError, while a lost connection returns 1.
 */
#include "cli/core_commands.h"
#include "cli/service_commands.h"
#include "store/settings.h"
#include "store/task_wait.h"
#include "xray/load_balancing.h"

#include "cli/build_options.h"
#include "cli/cli_text.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <iostream>
#include <ostream>
#include <stdexcept>

#include "core/libcore_desktop_service.h"
#include "core/libcore_ffi.h"
#include "core/v2ray_status.h"
#include "links/link_utils.h"
#include "links/v2ray_links.h"
#include "links/v2ray_url.h"
#include "platform/command_runner.h"
#include "platform/tun_controller.h"
#include "service/connection_request.h"
#include "service/redact.h"
#include "session/connecting.h"
#include "session/connection_hub.h"
#include "session/latency.h"
#include "store/settings.h"
#include "xray/dns_presets.h"
#include "xray/xray_config_builder.h"

namespace {

using Cli::UsageError;

// SIGINT and SIGTERM arrive on a socket the event loop watches, so the stop
// runs as ordinary code on the main thread.
int gSignalSockets[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed, so it does nothing but
// write the signal number as one byte. The reader in runConnection uses that byte to tell SIGHUP
// from the other two.
void onSignal(int signal) {
    const char byte = static_cast<char>(signal);
    // A handler has no way to act on a failed write, so the result is taken and ignored.
    [[maybe_unused]] auto n = ::write(gSignalSockets[0], &byte, 1);
}

// Connects, watches and stops as the window does (build, rights, start; the
// connection's reports through the hub; the same stop) and runs until SIGINT
// or SIGTERM, or until the tunnel ends by itself.
int runConnection(Connecting::Request request, const LibcoreDesktopService::PreferredPorts& ports,
                  std::ostream& out, std::ostream& err) {
    // Declared first so that it is destroyed last: the timer, the notifier and the event loop
    // below go before the hub whose signals and status they use.
    ConnectionHub hub;
    // Connected before the start, so log lines from the start itself are printed too. Each line
    // passes through Redact first because it may end up in a terminal or a file, and std::endl
    // flushes it at once for a reader on a pipe.
    QObject::connect(&hub, &ConnectionHub::serviceLog, [&out](const QString& line) {
        out << Redact::secrets(line).toStdString() << std::endl;
    });
    LibcoreDesktopService& service = hub.service();

    // The runner precedes the controller made from it and so outlives it. The hooks below capture
    // locals by reference, which holds because the start is waited for before this function
    // returns.
    ProcessCommandRunner runner;
    const auto tun = TunController::createForThisSystem(runner);
    Connecting::Hooks hooks;
    hooks.tun = tun.get();
    // Where only the tunnel needs the rights, polkit is asked for them now;
    // restarting elevated is not ours to do.
    hooks.ask = [&tun]() -> QCoro::Task<bool> { co_return !tun->restartsToElevate(); };
    // Build warnings go to err, which keeps out for log and status lines.
    hooks.built = [&err](const XrayBuiltConfig& built) {
        for (const auto& w : built.warnings) err << w << '\n';
    };
    // Loads the core, passes on the preferred ports and takes over the signals, in that order. A
    // core that fails to load is reported here and answered with false, before any handler is
    // installed.
    hooks.beforeStart = [&err, &ports] {
        try {
            LibcoreDesktopService::initialize();
        } catch (const std::exception& e) {
            err << CliText::tr("the proxy core could not be started: %1")
                       .arg(QString::fromStdString(e.what()))
                       .toStdString()
                << '\n';
            return false;
        }
        LibcoreDesktopService::setPreferredPorts(ports);
        // The pair must exist before the handlers: a signal caught earlier would be written to
        // descriptor -1 and lost. A byte written while the start is still under way stays in the
        // socket buffer, and the notifier created later finds it as soon as the loop runs.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalSockets) != 0)
            throw std::runtime_error(
                CliText::tr("could not set up the handling of SIGINT and SIGTERM").toStdString());
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // A closed terminal is no stop asked for: it ends the connection as
        // a lost one, so the kill switch's block stays.
        std::signal(SIGHUP, onSignal);
        return true;
    };
    const Connecting::Result result =
        TaskWait::wait(Connecting::start(service, std::move(request), std::move(hooks)));
    switch (result.outcome) {
        case Connecting::Outcome::started: break;
        case Connecting::Outcome::buildFailed: err << result.error.toStdString() << '\n'; return 1;
        case Connecting::Outcome::noRights:
        case Connecting::Outcome::restarting:
            // Without the rights no tunnel comes up: say so rather than
            // report a connection that carries nothing.
            err << CliText::tr(
                       "TUN mode needs administrator rights: run orvelvpn-cli as root "
                       "(sudo), or use --type proxy or --type systemProxy")
                       .toStdString()
                << '\n';
            return 1;
        case Connecting::Outcome::dropped: return 1;
    }
    // A start that succeeded may already have ended by now. The tunnelLost handler is connected
    // only further down, so without this check the loop could wait for a report that has already
    // been sent.
    if (!service.isRunning()) {
        if (service.trafficBlocked()) {
            err << CliText::tr(
                       "the kill switch still blocks all traffic; run \"orvelvpn-cli "
                       "disconnect\" to remove the block")
                       .toStdString()
                << std::endl;
        }
        return 1;
    }

    QTimer ticker;
    // Prints the hub's latest status once a second instead of reacting to each report, so the
    // output keeps a steady pace however often the status changes.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const V2RayStatus& shown = hub.lastStatus();
        out << "status " << shown.stateText() << ' ' << shown.duration
            << " download=" << shown.download << " upload=" << shown.upload << std::endl;
    });
    ticker.start(1000);

    QEventLoop untilSignal;
    // Watches the opposite end of the pair from the one onSignal writes to.
    QSocketNotifier notifier(gSignalSockets[1], QSocketNotifier::Read);
    bool hungUp = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &untilSignal, [&] {
        char byte = 0;
        // Only a SIGHUP byte sets hungUp. SIGINT, SIGTERM and a failed read all leave it false, so
        // they end in the ordinary stop below.
        if (::read(gSignalSockets[1], &byte, 1) == 1 && byte == SIGHUP) hungUp = true;
        untilSignal.quit();
    });
    // The tunnel ended by itself: the service has already stopped.
    bool lost = false;
    // The loop object is the context, so this connection disappears with it and the captured
    // locals are not used after they are gone.
    QObject::connect(
        &hub, &ConnectionHub::tunnelLost, &untilSignal, [&](const QString& reason, bool blocked) {
            lost = true;
            if (blocked) {
                //: %1 is why the connection ended.
                err << CliText::tr(
                           "the connection was lost (%1); the kill switch keeps blocking "
                           "all traffic. Connect again, or run \"orvelvpn-cli disconnect\" "
                           "to remove the block")
                           .arg(reason)
                           .toStdString()
                    << std::endl;
            } else {
                //: %1 is why the connection ended.
                err << CliText::tr("the connection was lost (%1)").arg(reason).toStdString()
                    << std::endl;
            }
            untilSignal.quit();
        });
    untilSignal.exec();
    // Stopped before the waits below, so no status line is printed while the connection is being
    // taken down.
    ticker.stop();
    // Tested before hungUp: if the tunnel was lost and a signal came at about the same time, the
    // loss wins, since there is no running connection left to stop.
    if (lost) return 1;
    if (hungUp) {
        TaskWait::wait(service.hangUp(CliText::tr("the terminal was closed")));
        return 1;
    }
    // Reached only for a stop that was asked for, which is why this is the one path that returns
    // 0.
    TaskWait::wait(hub.stop());
    return 0;
}

}  // namespace

namespace Cli {

// Takes its starting values from the stored settings and changes local copies as it reads the
// arguments. The servers come from the arguments, from standard input or, when neither names one,
// from the stored list.
int connectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ConnectionType type = V2rayDesktop::getConnectionType();
    BuildOptions options = BuildOptions::fromSettings();
    std::vector<std::string> links;
    LibcoreDesktopService::PreferredPorts ports;
    bool killSwitch = Utils::getKillSwitch();
    // Moves the caller's index onto the value, so the loop's own increment then steps past it.
    // With "--socks-port 1080" at 1 and 2, i goes from 1 to 2, 1080 is returned, and the loop
    // continues at 3.
    const auto portArgument = [&args](size_t& i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) {
            throw UsageError(CliText::tr("%1 needs a port (0: any free port)")
                                 .arg(QString::fromStdString(option))
                                 .toStdString());
        }
        const std::string& text = args[++i];
        int port = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        // The whole text must be a number in range: "80x" stops before its end, "+80" does not
        // parse because from_chars takes no plus sign, "-1" is below zero and "70000" is above
        // 65535.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 0 ||
            port > 65535)
            throw UsageError(CliText::tr("%1 needs a port from 0 to 65535, got \"%2\"")
                                 .arg(QString::fromStdString(option), QString::fromStdString(text))
                                 .toStdString());
        return port;
    };
    // Starts at 1 because args[0] is the command's own name. When a port or type option is
    // repeated, the last one wins.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--socks-port") {
            ports.socks = portArgument(i);
        } else if (a == "--http-port") {
            ports.http = portArgument(i);
        } else if (a == "--type") {
            if (i + 1 >= args.size())
                throw UsageError(
                    CliText::tr("--type needs proxy, systemProxy or vpn").toStdString());
            const std::string t = args[++i];
            // Checked here so that only these three words reach getConnectionByStr.
            if (t != "proxy" && t != "systemProxy" && t != "vpn") {
                throw UsageError(CliText::tr("unknown connection type \"%1\"")
                                     .arg(QString::fromStdString(t))
                                     .toStdString());
            }
            type = V2rayDesktop::getConnectionByStr(t);
        } else if (a == "--kill-switch") {
            killSwitch = true;
        } else if (!options.consume(args, i)) {
            // Whatever consume declines is taken as a server text, so options must be recognised
            // before this point.
            links.push_back(a);
        }
    }
    // "-": the server texts come from standard input, one per line, so that
    // a share link's secrets never show on a command line other users see.
    if (const auto dash = std::find(links.begin(), links.end(), "-"); dash != links.end()) {
        if (links.size() != 1)
            throw UsageError(
                CliText::tr("\"-\" reads the servers from standard input and takes no others")
                    .toStdString());
        links.clear();
        // Reads to the end of input before anything connects. Trimming also drops the carriage
        // return of files with Windows line ends, and blank lines are skipped.
        for (std::string line; std::getline(std::cin, line);) {
            const QString text = QString::fromStdString(line).trimmed();
            if (!text.isEmpty()) links.push_back(text.toStdString());
        }
        // Empty input has to stop here: with links left empty, the next block would connect to a
        // stored server the user did not ask for.
        if (links.empty()) {
            err << CliText::tr("no server text on standard input").toStdString() << '\n';
            return 1;
        }
    }
    std::vector<std::string> names;
    // Server texts given by the user skip this whole block, including the plan check, and leave
    // names empty.
    if (links.empty()) {
        // The stored choice, as the home screen connects.
        if (!options.balanced && Utils::getIsLoadBalanced()) {
            // The stored profile supplies both the flag and the strategy. If balancing is already
            // on in the options, their strategy is kept.
            options.balanced = true;
            options.strategy =
                LoadBalancingProfile::fromIndex(Utils::getLoadBalancingProfileIndex()).strategy;
        }
        const auto stored = Utils::getListData();
        // The last argument picks at random: bounded(count) gives 0 to count - 1, so 0 to 4 for
        // five servers.
        ConnectionRequest::Choice choice = ConnectionRequest::choose(
            *stored, options.balanced, Utils::getIndex(),
            [](int count) { return int(QRandomGenerator::global()->bounded(count)); });
        if (choice.empty()) {
            err << CliText::tr("no servers stored: run sync or import, or give a server TEXT")
                       .toStdString()
                << '\n';
            return 1;
        }
        // The stored servers are the subscription's: it must allow them.
        switch (ConnectionRequest::checkPlan(Utils::getSubscribeInfo(),
                                             QDateTime::currentMSecsSinceEpoch())) {
            case PlanCheck::noPlan:
                // The window's message, from its catalogue.
                err << QCoreApplication::translate(
                           "HomeController", "Chưa có gói đăng ký, vui lòng mua gói và thử lại !!")
                           .toStdString()
                    << '\n';
                return 1;
            case PlanCheck::expired:
                err << QCoreApplication::translate(
                           "HomeController",
                           "Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!")
                           .toStdString()
                    << '\n';
                return 1;
            case PlanCheck::ok: break;
        }
        for (const auto& n : choice.names) {
            //: %1 is the name of the server connected to.
            out << CliText::tr("server: %1").arg(QString::fromStdString(n)).toStdString() << '\n';
        }
        names = std::move(choice.names);
        links = std::move(choice.links);
    }

    Connecting::Request request;
    request.choice =
        ConnectionRequest::Choice{std::move(names), std::move(links), options.balanced};
    request.strategy = options.strategy;
    request.optimizeRouting = options.optimize;
    // Has to follow the assignment of inputs, which would otherwise overwrite it. It is true only
    // for the vpn type with the kill switch on; a kill switch with proxy or systemProxy gives
    // false.
    request.inputs = options.inputs();
    // This run's type and kill switch, which may differ from the stored ones.
    request.inputs->directDomainsThroughTunnel = killSwitch && type == ConnectionType::vpn;
    request.type = type;
    request.killSwitch = killSwitch;
    return runConnection(std::move(request), ports, out, err);
}

// Works in a fresh process with its own hub, so it deals with what an earlier run left behind
// rather than with a connection held here.
int disconnectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() > 1)
        throw UsageError(CliText::tr("disconnect takes no arguments").toStdString());
    // The clean-up runs the tunnel program only; the core is not loaded.
    ConnectionHub hub;
    if (TaskWait::wait(hub.removeBlock())) {
        out << CliText::tr(
                   "disconnected: nothing is left of the last connection (block, "
                   "routes, resolver)")
                   .toStdString()
            << '\n';
        return 0;
    }
    //: %1 says why (for example: a tunnel is running).
    err << CliText::tr("could not remove what the last connection left: %1")
               .arg(hub.blockError())
               .toStdString()
        << '\n';
    return 1;
}

// Prints one row per server text and returns 0 even when some of them fail, because a failure
// belongs to its row. The first column is the position counted from 1, so rows can be matched to
// the arguments even without a remark.
int delayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    std::vector<std::string> texts(args.begin() + 1, args.end());
    if (texts.empty())
        throw UsageError(CliText::tr("delay needs at least one server TEXT").toStdString());
    const Json dns = Utils::dnsCustom();

    // Each measurement runs on its own worker; start them all, then collect
    // the results in input order.
    std::vector<std::optional<QCoro::Task<int>>> pending(texts.size());
    std::vector<std::string> labels(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        labels[i] = std::to_string(i + 1);
        try {
            const std::string config = Utils::parseConfigV2RaySync(texts[i], Json(dns));
            // Has its own try because the remark is optional: a failure here must not reach the
            // outer catch, which would leave the server unmeasured.
            try {
                const auto link = V2rayLinks::parseFromURL(texts[i]);
                const std::string remark = link->remark();
                if (!remark.empty()) labels[i] += "\t" + remark;
            } catch (...) {
                // a JSON server text has no remark
            }
            pending[i] = Latency::coreDelay(QString::fromStdString(config));
        } catch (const std::exception& e) {
            // The reason joins the label, so this row shows the number, the error text and then
            // "timeout".
            labels[i] += std::string("\t") + e.what();
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        // In milliseconds, as the server list shows it.
        const int shown = pending[i] ? TaskWait::wait(std::move(*pending[i])) : -1;
        if (shown >= 0) {
            out << labels[i] << '\t' << shown << '\n';
        } else {
            out << labels[i] << "\ttimeout\n";
        }
    }
    return 0;
}

// Needs the core library but no connection: it is initialised, asked for its version, and an
// exception from either step becomes a message on err and exit code 1.
int coreVersionCommand(std::ostream& out, std::ostream& err) {
    try {
        LibcoreFfi::init();
        out << LibcoreFfi::version().toStdString() << '\n';
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
}

}  // namespace Cli
