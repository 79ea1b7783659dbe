// Runs orvelvpn-demo-panel for a test: on a free loopback port, with its own
// state file unless one is given, stopped when the object goes. The log
// (stdout and stderr together) stays readable, e.g. for e-mailed codes.
// Needs a QCoreApplication in the test program.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

class DemoPanelProcess {
public:
    // The panel's path from the environment variable ORVEL_DEMO_PANEL;
    // throws std::runtime_error when it is not set.
    static QString programFromEnvironment();

    // Starts `program --port 0 --state <file> <extraArgs...>` and waits up to
    // 20 s for its "listening on http://127.0.0.1:PORT" line. An empty
    // `stateFile` means a fresh file in a temporary folder this object owns.
    // Throws std::runtime_error with the panel's output when it does not
    // start, exits, or stays silent.
    explicit DemoPanelProcess(const QString& program, const QStringList& extraArgs = {},
                              const QString& stateFile = {});
    ~DemoPanelProcess();
    DemoPanelProcess(const DemoPanelProcess&) = delete;
    DemoPanelProcess& operator=(const DemoPanelProcess&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:PORT", no trailing "/".
    QString baseUrl() const;
    QString stateFile() const { return stateFile_; }
    qint64 processId() const { return process_.processId(); }

    // Everything the panel wrote so far.
    QString log();
    // Waits up to timeoutMs for a log line matching `pattern` (anchors apply
    // to single lines) and returns the first match; no match when none came.
    QRegularExpressionMatch waitForLog(const QRegularExpression& pattern, int timeoutMs = 5000);

    // SIGTERM, then waits up to timeoutMs. Gives the exit code, or -1 when the
    // panel crashed or had to be killed.
    int stop(int timeoutMs = 10000);

private:
    void drain(int waitMs);

    QTemporaryDir dir_;
    QString stateFile_;
    QProcess process_;
    QByteArray output_;
    quint16 port_ = 0;
};
