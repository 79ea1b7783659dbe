#include "session/public_ip_watcher.h"

#include <QDateTime>
#include <QPointer>

#include "session/detached.h"
#include "store/deployment.h"

PublicIpWatcher::PublicIpWatcher(std::function<ConnectionState()> currentState,
                                 std::function<bool()> shown, QObject* parent)
    : QObject(parent), currentState_(std::move(currentState)), shown_(std::move(shown)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (shown_() && currentState_() == pendingState_) {
            Detached::run(fetch(pendingState_, pendingGeneration_), QStringLiteral("Public IP"));
        }
    });
}

void PublicIpWatcher::schedule(ConnectionState state) {
    timer_.stop();
    ++generation_;
    if (shown_()) {
        ip_.reset();
        place_.reset();
        Q_EMIT changed();
    }
    pendingState_ = state;
    pendingGeneration_ = generation_;
    timer_.start();
}

void PublicIpWatcher::refreshNow() {
    timer_.stop();
    ++generation_;
    Detached::run(fetch(currentState_(), generation_), QStringLiteral("Public IP"));
}

void PublicIpWatcher::stop() {
    timer_.stop();
    ++generation_;
}

QCoro::Task<void> PublicIpWatcher::fetch(ConnectionState state, int generation) {
    QPointer<PublicIpWatcher> self(this);
    const QString base = QString::fromStdString(Deployment::current()->publicIpUrl);
    if (base.isEmpty() || !request_) co_return;
    const QUrl uri = PublicIp::lookupUri(base, QDateTime::currentMSecsSinceEpoch() * 1000);
    PublicIpReply reply;
    bool failed = false;
    try {
        auto request = request_(uri, state);
        reply = co_await std::move(request);
    } catch (...) {
        failed = true;
    }
    if (!self || failed || reply.statusCode != 200) co_return;
    PublicIpAnswer answer;
    try {
        answer = PublicIp::parseAnswer(reply.body);
    } catch (...) {
        co_return;
    }
    if (shown_() && generation == generation_ && state == currentState_()) {
        ip_ = answer.ip;
        place_ = answer.place;
        Q_EMIT changed();
    }
}
