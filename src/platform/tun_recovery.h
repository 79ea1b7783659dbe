// Heals after a run that ended with its tunnel up (crash, kill, power
// loss): the routes past the tunnel and the kill switch it set would stay.
// Front ends run it once at start-up, next to the system proxy recovery.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class TunController;

namespace TunRecovery {
using LogCallback = std::function<void(const QString&)>;

enum class Outcome {
    nothingMarked,  // no mark in the store: nothing run
    healed,         // the leftovers were removed, the mark dropped
    stillInUse,     // a tunnel is up (its device exists or it holds the tunnel program's
                    // lock): left alone, mark kept
    blocked,        // the kill switch's block stays on purpose (a lost connection, or a
                    // crash with the kill switch on): routes removed, marked blocked until
                    // the user connects again or disconnects
    failed,         // the clean-up failed or was refused: mark kept for the next start
};

// deviceUp tells whether the tunnel device exists; empty: look in /sys.
QCoro::Task<Outcome> run(TunController& tun, LogCallback log, std::function<bool()> deviceUp = {});
// run() with this system's backend, which is created only when a mark is
// stored. The store must be open.
QCoro::Task<Outcome> runForThisSystem(LogCallback log);
}  // namespace TunRecovery
