#include "app/web_view_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QLibraryInfo>

#include <unistd.h>

bool WebViewSupport::availableFor(const Facts& facts) {
    return facts.moduleInstalled && (!facts.root || facts.sandboxDisabled);
}

WebViewSupport::Facts WebViewSupport::thisProcess() {
    Facts facts;
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    facts.moduleInstalled = QFileInfo::exists(imports + QStringLiteral("/QtWebEngine/qmldir"));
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

bool WebViewSupport::available() const {
    static const bool kAvailable = availableFor(thisProcess());
    return kAvailable;
}

void WebViewSupport::prepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
