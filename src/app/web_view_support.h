// Whether the in-app web view can show pages here. Qt WebEngine is loaded
// only when the web view opens; this tells beforehand whether it can start:
// its QML module must be installed, and Chromium's sandbox does not run for
// root, so as root the page opens in the desktop's browser unless
// QTWEBENGINE_DISABLE_SANDBOX=1 was set on purpose.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;

class WebViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    struct Facts {
        bool moduleInstalled = false;
        bool root = false;
        bool sandboxDisabled = false;
    };
    static bool availableFor(const Facts& facts);
    static Facts thisProcess();

    explicit WebViewSupport(QObject* parent) : QObject(parent) {}
    static WebViewSupport* create(QQmlEngine*, QJSEngine*);

    bool available() const;

    // Before the application object exists: what Qt WebEngine needs set
    // that early (shared OpenGL contexts). Costs start-up time and memory,
    // so main() calls it only when the web view is available.
    static void prepareApplication();
};
