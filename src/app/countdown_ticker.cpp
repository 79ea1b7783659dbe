#include "app/countdown_ticker.h"

TimerTicker::TimerTicker() {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTick_) onTick_();
    });
}

void TimerTicker::start(std::function<void()> onTick) {
    timer_.stop();
    onTick_ = std::move(onTick);
    timer_.start();
}
