// The in-app web view. Pages are shown by orvelvpn-web, a program of its own
// beside the window: Qt WebEngine needs OpenGL set up before the application
// object exists, which would cost the window start-up time and memory even
// when no page is ever shown. This tells whether it can show pages here (the
// program and Qt WebEngine's QML module are installed; Chromium's sandbox
// does not run for root, so as root only with QTWEBENGINE_DISABLE_SANDBOX=1
// set on purpose), and starts and ends it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

class QProcess;
class QQmlEngine;
class QJSEngine;

class WebViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    struct Facts {
        bool moduleInstalled = false;
        bool programInstalled = false;
        bool root = false;
        bool sandboxDisabled = false;
    };
    static bool availableFor(const Facts& facts);
    static Facts thisProcess();
    static QString programPath();

    explicit WebViewSupport(QObject* parent) : QObject(parent) {}
    ~WebViewSupport() override;
    static WebViewSupport* create(QQmlEngine*, QJSEngine*);

    bool available() const;
    bool running() const;

    // Shows the page (http or https only) in the web view's window, ending
    // one shown before. False when it could not be started.
    Q_INVOKABLE bool open(const QString& url, const QString& title);
    // Ends the window without a report.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void runningChanged();
    // The window went away by itself: closed by the user, or (failed) the
    // page could not be shown.
    void ended(bool failed);

private:
    QPointer<QProcess> process_;
};
