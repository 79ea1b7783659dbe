// Starting a connection, as the home screen's toggle and the command line's
// connect both do it: build the chosen servers' configuration, get the
// rights TUN mode needs, and start the service. What each front end says
// along the way (a toast, a line on the terminal) it says through the
// hooks; the running connection is then watched through the service's
// callbacks.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

#include "core/libcore_desktop_service.h"
#include "service/connection_request.h"
#include "xray/load_balancing.h"
#include "xray/xray_config_builder.h"

class TunController;

namespace Connecting {

// Asked when TUN mode lacks the rights: true to go and get them (the window
// asks the user in a dialog; the command line answers for itself).
using AskForRights = std::function<QCoro::Task<bool>()>;

enum class Rights {
    held,
    refused,
    // The elevated copy of the program is starting (Windows); this one ends.
    restarting,
};

// The rights TUN mode needs: held already, or asked for (`ask` first, then
// the system's own prompt).
QCoro::Task<Rights> obtainRights(TunController& tun, AskForRights ask);

struct Request {
    ConnectionRequest::Choice choice;
    LoadBalancingStrategy strategy = LoadBalancingStrategy::leastPing;
    bool optimizeRouting = false;
    // The build's inputs (the command line's options); none: the stored
    // ones, read and built off the calling thread.
    std::optional<XrayBuildInputs> inputs;
    ConnectionType type = ConnectionType::proxy;
    // None: the stored setting, read when the service is asked to start.
    std::optional<bool> killSwitch;
};

struct Hooks {
    // The rights TUN mode needs (unused in the other modes).
    TunController* tun = nullptr;
    AskForRights ask;
    // Checked after every wait: false ends the attempt quietly (the screen
    // went, the state moved on, the user stopped it).
    std::function<bool()> stillWanted;
    // The configuration was built (its warnings, the servers it skipped).
    std::function<void(const XrayBuiltConfig&)> built;
    // Just before the start; false ends the attempt (it said why).
    std::function<bool()> beforeStart;
};

enum class Outcome { started, buildFailed, noRights, restarting, dropped };

struct Result {
    Outcome outcome = Outcome::dropped;
    // Why the build failed.
    QString error;
};

// Builds, gets the rights and starts `service`. `started` means the service
// was asked to start; whether it runs, its status says.
QCoro::Task<Result> start(LibcoreDesktopService& service, Request request, Hooks hooks);

}  // namespace Connecting
