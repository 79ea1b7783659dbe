#include "app/list_clock.h"

#include <QTimer>

QtListClock::~QtListClock() {
    qDeleteAll(timers_);
}

quint64 QtListClock::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    const quint64 id = ++next_;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)] {
        // Forget the timer before firing: `fire` may start or cancel others.
        timers_.remove(id);
        timer->deleteLater();
        fire();
    });
    timers_.insert(id, timer);
    timer->start(delay);
    return id;
}

void QtListClock::cancel(quint64 id) {
    if (QTimer* timer = timers_.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}
