// The public IP the home screen shows, and where it is. A change of state
// clears it and asks again after a delay (the new route needs a moment);
// an answer counts only while nothing newer was asked for, the screen is
// shown and the state is still the one it was asked in.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include "core/v2ray_status.h"
#include "session/public_ip.h"

class PublicIpWatcher : public QObject {
    Q_OBJECT

public:
    // The answer of the lookup request, for a URI and the connection state it
    // was asked in.
    using Request = std::function<QCoro::Task<PublicIpReply>(QUrl, ConnectionState)>;

    // `currentState` gives the connection state now, `shown` whether the
    // screen is.
    PublicIpWatcher(std::function<ConnectionState()> currentState, std::function<bool()> shown,
                    QObject* parent = nullptr);

    void setRequest(Request request) { request_ = std::move(request); }
    void setDelay(std::chrono::milliseconds delay) { timer_.setInterval(delay); }

    // The state became `state`: forget the shown answer (while shown) and
    // ask again after the delay, if the state is still the same then.
    void schedule(ConnectionState state);
    // Ask now, in the current state.
    void refreshNow();
    // Stop: no earlier question's answer counts any more.
    void stop();

    std::optional<QString> ip() const { return ip_; }
    std::optional<QString> place() const { return place_; }
    int generation() const { return generation_; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> fetch(ConnectionState state, int generation);

    std::function<ConnectionState()> currentState_;
    std::function<bool()> shown_;
    Request request_;
    QTimer timer_;
    std::optional<QString> ip_;
    std::optional<QString> place_;
    int generation_ = 0;
    ConnectionState pendingState_ = ConnectionState::disconnected;
    int pendingGeneration_ = 0;
};
