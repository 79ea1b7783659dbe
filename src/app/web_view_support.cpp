#include "app/web_view_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QLibraryInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

bool WebViewSupport::availableFor(const Facts& facts) {
    return facts.moduleInstalled && facts.programInstalled &&
           (!facts.root || facts.sandboxDisabled);
}

QString WebViewSupport::programPath() {
    // Beside the window in a build tree; /usr/lib/orvelvpn when installed.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/orvelvpn-web");
    const QString installed =
        QDir::cleanPath(dir + QStringLiteral("/../lib/orvelvpn/orvelvpn-web"));
    return !QFileInfo::exists(beside) && QFileInfo::exists(installed) ? installed : beside;
}

WebViewSupport::Facts WebViewSupport::thisProcess() {
    Facts facts;
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    facts.moduleInstalled = QFileInfo::exists(imports + QStringLiteral("/QtWebEngine/qmldir"));
    facts.programInstalled = QFileInfo(programPath()).isExecutable();
#ifdef Q_OS_WIN
    facts.root = false;
#else
    facts.root = ::geteuid() == 0;
#endif
    facts.sandboxDisabled =
        qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == QLatin1String("1");
    return facts;
}

WebViewSupport* WebViewSupport::create(QQmlEngine*, QJSEngine*) {
    return new WebViewSupport(nullptr);
}

WebViewSupport::~WebViewSupport() {
    close();
}

bool WebViewSupport::available() const {
    static const bool kAvailable = availableFor(thisProcess());
    return kAvailable;
}

bool WebViewSupport::running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

bool WebViewSupport::open(const QString& url, const QString& title) {
    close();
    const QUrl page(url, QUrl::StrictMode);
    const QString scheme = page.scheme().toLower();
    if (!page.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    auto* process = new QProcess(this);
    process->setProgram(programPath());
    process->setArguments(
        {QStringLiteral("--url"), page.toString(), QStringLiteral("--title"), title});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [this, process](int code, QProcess::ExitStatus how) {
                process->deleteLater();
                if (process_ != process) return;  // ended on purpose
                process_.clear();
                Q_EMIT runningChanged();
                Q_EMIT ended(how != QProcess::NormalExit || code != 0);
            });
    process->start();
    if (!process->waitForStarted(5000)) {
        process->deleteLater();
        return false;
    }
    process_ = process;
    Q_EMIT runningChanged();
    return true;
}

void WebViewSupport::close() {
    if (!process_) return;
    QProcess* process = process_;
    process_.clear();
    // Not waited for here (this runs on the interface thread): the process
    // goes once it has finished (see open()), killed if it ignores the
    // request; QProcess's destructor ends it should this object go first.
    process->terminate();
    QTimer::singleShot(3000, process, [process] { process->kill(); });
    Q_EMIT runningChanged();
}
