// Runs external programs for the platform backends. Tests replace it with a
// recording runner, so the commands a backend issues can be checked exactly
// on any system.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

struct Command {
    QString program;
    QStringList arguments;
    bool inShell = false;       // started through the system's command shell
    bool waitsForUser = false;  // asks the user (an elevation prompt): no time-out
    bool operator==(const Command&) const = default;
};

// The command as the system's command shell starts it. Windows:
// cmd.exe /c program arguments… . Elsewhere: /bin/sh -c 'exec "$0" "$@"'
// program arguments…, where the program and every argument stay words of
// their own that the shell never parses (a script without a "#!" line still
// runs, as a shell script).
enum class CommandShell { windowsCmd, posixSh };
Command throughShell(const Command& command, CommandShell shell);
// The shell of the system this build runs on.
CommandShell thisSystemShell();

struct CommandResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The program could not be started at all (not found, not executable).
class CommandStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the program and waits for it. Throws CommandStartError when it
    // cannot be started; a program that runs and fails is a normal result.
    virtual QCoro::Task<CommandResult> run(Command command) = 0;
    // Starts the program and returns once it runs; its output is discarded
    // and it is not waited for. With keepAsLauncher the process is remembered
    // (replacing, not ending, the one remembered before) so that
    // killLauncher() can end it. Throws CommandStartError.
    virtual void startDetached(Command command, bool keepAsLauncher) = 0;
    // Ends the remembered launcher if there is one, and forgets it.
    // True when there was one.
    virtual bool killLauncher() = 0;
};

// The real thing, over QProcess. A command marked inShell is started
// through the system's shell (throughShell).
class ProcessCommandRunner : public CommandRunner {
public:
    ProcessCommandRunner();
    ~ProcessCommandRunner() override;
    // A program that runs longer than this (20 s unless set) is killed: its
    // result has exit code -1 and says so in its error output, so a hung
    // tool never hangs the client.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    QCoro::Task<CommandResult> run(Command command) override;
    void startDetached(Command command, bool keepAsLauncher) override;
    bool killLauncher() override;

private:
    struct Launcher;
    std::unique_ptr<Launcher> launcher_;
    std::chrono::milliseconds timeout_{20000};
};

// Records every command; answers with queued results (exit code 0 when none
// is queued). For tests.
class RecordingCommandRunner : public CommandRunner {
public:
    QCoro::Task<CommandResult> run(Command command) override;
    void startDetached(Command command, bool keepAsLauncher) override;
    bool killLauncher() override;

    void queueResult(CommandResult result) { results_.push_back(std::move(result)); }
    void failToStart(QString program) { unstartable_ << std::move(program); }

    std::vector<Command> commands;  // everything run or started, in order
    std::vector<Command> detached;  // only the detached ones
    int kills = 0;                  // launchers ended
    bool hasLauncher = false;

private:
    std::vector<CommandResult> results_;
    QStringList unstartable_;
};
