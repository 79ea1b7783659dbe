#include "demo_panel_process.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

QString DemoPanelProcess::programFromEnvironment() {
    const char* path = std::getenv("ORVEL_DEMO_PANEL");
    if (!path || !*path)
        throw std::runtime_error("ORVEL_DEMO_PANEL is not set (the path of orvelvpn-demo-panel)");
    return QString::fromLocal8Bit(path);
}

DemoPanelProcess::DemoPanelProcess(const QString& program, const QStringList& extraArgs,
                                   const QString& stateFile)
    : stateFile_(stateFile.isEmpty() ? dir_.filePath(QStringLiteral("state.json")) : stateFile) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that aborts runs no destructors; the panel (and with it its
    // v2ray) goes with the test instead of holding ports.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"),
                     stateFile_};
    // Unless a test asks for another, the update manifest offers the client's
    // own version, so no update dialog stands over the screens under test.
#if defined(ORVEL_VERSION) && defined(ORVEL_BUILD_NUMBER)
    if (!extraArgs.contains(QStringLiteral("--app-version"))) {
        args << QStringLiteral("--app-version") << QStringLiteral(ORVEL_VERSION)
             << QStringLiteral("--app-build") << QStringLiteral(ORVEL_BUILD_NUMBER);
    }
#endif
    process_.start(program, args + extraArgs);
    if (!process_.waitForStarted(10000)) {
        throw std::runtime_error(program.toStdString() +
                                 " did not start: " + process_.errorString().toStdString());
    }
    static const QRegularExpression kListening(
        QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"),
        QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(20000);
    while (true) {
        drain(50);
        const QString text = QString::fromUtf8(output_);
        const auto match = kListening.match(text);
        if (match.hasMatch()) {
            port_ = match.captured(1).toUShort();
            return;
        }
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            const bool exited = process_.state() == QProcess::NotRunning;
            if (!exited) {
                process_.kill();
                process_.waitForFinished(5000);
            }
            drain(0);
            throw std::runtime_error(
                std::string("orvelvpn-demo-panel ") +
                (exited ? "exited (code " + std::to_string(process_.exitCode()) + ")"
                        : "printed no listening line within 20 s") +
                ":\n" + output_.toStdString());
        }
    }
}

DemoPanelProcess::~DemoPanelProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString DemoPanelProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_);
}

void DemoPanelProcess::drain(int waitMs) {
    if (process_.state() != QProcess::NotRunning) process_.waitForReadyRead(waitMs);
    output_ += process_.readAll();
}

QString DemoPanelProcess::log() {
    drain(0);
    return QString::fromUtf8(output_);
}

QRegularExpressionMatch DemoPanelProcess::waitForLog(const QRegularExpression& pattern,
                                                     int timeoutMs) {
    QRegularExpression multiline = pattern;
    multiline.setPatternOptions(pattern.patternOptions() | QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        drain(20);
        auto match = multiline.match(QString::fromUtf8(output_));
        if (match.hasMatch() || deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return match;
    }
}

int DemoPanelProcess::stop(int timeoutMs) {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(timeoutMs)) {
            process_.kill();
            process_.waitForFinished(5000);
            drain(0);
            return -1;
        }
    }
    drain(0);
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}
