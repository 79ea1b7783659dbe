// Starting a task that nobody waits for (a tap, a timer, a screen that
// appears): its failure is logged with what it was, never thrown away
// silently and never allowed to end the program.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

namespace Detached {

// The log line of a failed detached task (outside the coroutine: g++ 12
// cannot expand the logging macros inside one).
void logFailure(const QString& what, const QString& error);

template <typename T>
QCoro::Task<void> run(QCoro::Task<T> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logFailure(what, QString::fromUtf8(e.what()));
    } catch (...) {
        logFailure(what, QStringLiteral("unknown error"));
    }
}

}  // namespace Detached
