// Where a start leads and the few account actions the window has before the
// account screens: the start gate's decision, the end of onboarding, and the
// signed-in e-mail with sign-out.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class NavigatorUtil;
class QQmlEngine;
class QJSEngine;

class SessionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString email READ email NOTIFY changed)

public:
    enum class GateTarget { Dashboard, Login, Onboarding };
    Q_ENUM(GateTarget)

    // Opens its screens through `navigator` (not owned, outlives this).
    explicit SessionController(NavigatorUtil* navigator, QObject* parent = nullptr)
        : QObject(parent), navigator_(navigator) {}
    static SessionController* create(QQmlEngine* engine, QJSEngine*);

    // Signed in: the home screen; onboarded: the login screen; otherwise
    // onboarding (the login flag wins over the onboarding flag).
    static GateTarget gateTarget();

    QString email() const;

    // Goes where gateTarget() says, replacing the gate.
    Q_INVOKABLE void leaveGate();
    // Stores that onboarding is done (not awaited) and opens the login screen.
    Q_INVOKABLE void finishOnboarding();
    // Clears the login flag (not awaited) and opens the login screen.
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void changed();

private:
    NavigatorUtil* navigator_;
};
