// One-shot timers on the interface thread for the server list's latency
// schedule. The schedule takes its delays from here, so a test can drive
// them by hand.
#pragma once

#include <QHash>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

class QTimer;

class ListClock {
public:
    virtual ~ListClock() = default;
    // Calls `fire` once after `delay` unless cancelled first; ids are never 0.
    virtual quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel(quint64 id) = 0;
};

// ListClock on Qt timers.
class QtListClock : public ListClock {
public:
    ~QtListClock() override;
    quint64 start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(quint64 id) override;

private:
    QHash<quint64, QTimer*> timers_;
    quint64 next_ = 0;
};

// Suspends a coroutine for `delay` on a clock. The awaiter keeps the clock
// alive, so a sleeping coroutine always wakes (and can then see that what it
// worked for is gone).
class ClockSleep {
public:
    ClockSleep(std::shared_ptr<ListClock> clock, std::chrono::milliseconds delay)
        : clock_(std::move(clock)), delay_(delay) {}
    bool await_ready() const noexcept { return delay_.count() <= 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        clock_->start(delay_, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<ListClock> clock_;
    std::chrono::milliseconds delay_;
};
