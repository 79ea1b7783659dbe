#include "platform/command_runner.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

Command throughShell(const Command& command, CommandShell shell) {
    if (shell == CommandShell::windowsCmd) {
        return {QStringLiteral("cmd.exe"),
                QStringList{QStringLiteral("/c"), command.program} + command.arguments, false};
    }
    return {
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""), command.program} +
            command.arguments,
        false};
}

CommandShell thisSystemShell() {
#ifdef Q_OS_WIN
    return CommandShell::windowsCmd;
#else
    return CommandShell::posixSh;
#endif
}

namespace {

Command asStarted(const Command& command) {
    return command.inShell ? throughShell(command, thisSystemShell()) : command;
}

// A process whose output nobody reads: send it to the null device so it can
// never block on a full pipe.
std::unique_ptr<QProcess> launch(const Command& requested) {
    const Command command = asStarted(requested);
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(10000)) {
        throw CommandStartError("cannot start " + command.program.toStdString() + ": " +
                                process->errorString().toStdString());
    }
    return process;
}

// Lets a running process go on after its QProcess object is gone.
void release(std::unique_ptr<QProcess> process) {
    if (!process) return;
    if (process->state() == QProcess::NotRunning) return;
    QObject::connect(process.get(), &QProcess::finished, process.get(), &QObject::deleteLater);
    process.release();
}

}  // namespace

struct ProcessCommandRunner::Launcher {
    std::unique_ptr<QProcess> process;
};

ProcessCommandRunner::ProcessCommandRunner() : launcher_(std::make_unique<Launcher>()) {}

ProcessCommandRunner::~ProcessCommandRunner() {
    release(std::move(launcher_->process));
}

QCoro::Task<CommandResult> ProcessCommandRunner::run(Command requested) {
    const Command command = asStarted(requested);
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.start(QIODevice::ReadOnly);
    auto p = qCoro(process);
    // Blocking, but only until the program is executed or refused: the
    // awaitable form hears of a refused exec (a file that is no program)
    // only at its 30-second time-out.
    if (!process.waitForStarted(10000)) {
        throw CommandStartError("cannot start " + command.program.toStdString() + ": " +
                                process.errorString().toStdString());
    }
    const bool finished = co_await p.waitForFinished(
        requested.waitsForUser ? std::chrono::milliseconds(-1) : timeout_);
    CommandResult result;
    if (!finished && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
        result.standardOutput = process.readAllStandardOutput();
        result.standardError = process.readAllStandardError() + "\n" + command.program.toUtf8() +
                               " did not finish within " +
                               QByteArray::number(qlonglong(timeout_.count() / 1000)) +
                               " s and was stopped";
        co_return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    co_return result;
}

void ProcessCommandRunner::startDetached(Command command, bool keepAsLauncher) {
    auto process = launch(command);
    if (keepAsLauncher) {
        release(std::move(launcher_->process));
        launcher_->process = std::move(process);
    } else {
        release(std::move(process));
    }
}

bool ProcessCommandRunner::killLauncher() {
    if (!launcher_->process) return false;
    if (launcher_->process->state() != QProcess::NotRunning) {
        launcher_->process->kill();
        launcher_->process->waitForFinished(3000);
    }
    launcher_->process.reset();
    return true;
}

QCoro::Task<CommandResult> RecordingCommandRunner::run(Command command) {
    if (unstartable_.contains(command.program)) {
        throw CommandStartError("cannot start " + command.program.toStdString());
    }
    commands.push_back(std::move(command));
    CommandResult result{0, {}, {}};
    if (!results_.empty()) {
        result = std::move(results_.front());
        results_.erase(results_.begin());
    }
    co_return result;
}

void RecordingCommandRunner::startDetached(Command command, bool keepAsLauncher) {
    if (unstartable_.contains(command.program)) {
        throw CommandStartError("cannot start " + command.program.toStdString());
    }
    commands.push_back(command);
    detached.push_back(std::move(command));
    if (keepAsLauncher) hasLauncher = true;
}

bool RecordingCommandRunner::killLauncher() {
    if (!hasLauncher) return false;
    hasLauncher = false;
    ++kills;
    return true;
}
