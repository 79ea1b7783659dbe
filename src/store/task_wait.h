// Blocking wait for a coroutine, for the command-line front end and tests.
// Unlike QCoro::waitFor of QCoro 0.8, a failure of the awaited task reaches
// the caller instead of leaving the nested event loop running forever.
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace TaskWait {
namespace detail {

struct State {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T>* task, std::optional<T>* result, State* state) {
    try {
        result->emplace(co_await std::move(*task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void>* task, State* state) {
    try {
        co_await std::move(*task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

}  // namespace detail

template <typename T>
T wait(QCoro::Task<T> task) {
    detail::State state;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::captureVoid(&task, &state);
        if (!state.done) state.loop.exec();
        if (state.error) std::rethrow_exception(state.error);
    } else {
        std::optional<T> result;
        auto runner = detail::capture(&task, &result, &state);
        if (!state.done) state.loop.exec();
        if (state.error) std::rethrow_exception(state.error);
        return std::move(*result);
    }
}

}  // namespace TaskWait
