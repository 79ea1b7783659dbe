// The once-a-second beat of the code countdown. The window uses a real
// timer; tests drive the beat by hand.
#pragma once

#include <QTimer>

#include <functional>

class CountdownTicker {
public:
    virtual ~CountdownTicker() = default;
    // Calls `onTick` every second until stop(); a running beat is replaced.
    virtual void start(std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

class TimerTicker : public CountdownTicker {
public:
    TimerTicker();
    void start(std::function<void()> onTick) override;
    void stop() override { timer_.stop(); }
    bool running() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> onTick_;
};
