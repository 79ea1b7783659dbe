// The window's routes and how screens move between them. The route table maps
// each path to its screen; the window's page stack carries out what the
// navigator asks for (`navigate`, `back`). Until the window has attached its
// stack, every request is dropped, as no router exists yet.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include "service/base_model.h"

class QQmlEngine;
class QJSEngine;

class NavigatorUtil : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)
    // The path of the route on top ("" before the first one).
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentPathChanged)

public:
    // Not default-constructible on purpose: QML takes the window's own
    // (AppServices).
    explicit NavigatorUtil(QObject* parent) : QObject(parent) {}
    ~NavigatorUtil() override;

    static NavigatorUtil* create(QQmlEngine* engine, QJSEngine*);

    // The screen of a route path, or an empty URL for a path not in the table.
    static QUrl pageUrl(const QString& path);
    // Screens reached without a route (onboarding), by name; empty if unknown.
    static QUrl screenUrl(const QString& name);

    bool attached() const { return attached_; }
    QString currentPath() const { return currentPath_; }

    // The window's stack is ready (or gone). Only the window that attached
    // last can detach, so a closing window cannot cut off its successor.
    Q_INVOKABLE void attach(QObject* window = nullptr);
    Q_INVOKABLE void detach(QObject* window = nullptr);
    // Once locked, every further request is dropped (a screenshot keeps the
    // screen it opened).
    void setLocked(bool locked) { locked_ = locked; }

    // Opens a route text ("/web-view?…") with its route arguments, pushed or
    // replacing the top. False for an unknown path or while detached.
    Q_INVOKABLE bool open(const QString& route, const QVariantMap& arguments = {},
                          bool replace = false);
    // Replaces the top with a screen that has no route.
    Q_INVOKABLE bool replaceWithScreen(const QString& name);
    // Pushes a screen that has no route with these properties; its name is
    // its routePath, so what it gives back arrives as returned(name, result).
    Q_INVOKABLE bool pushScreen(const QString& name, const QVariantMap& properties = {});

    Q_INVOKABLE void goLoginPage();
    // The session is over (signed out, or the service refused the token):
    // the login screen becomes the only route, so no screen of the old
    // session (the home screen and its timers) lives on underneath. Nothing
    // happens while the login screen is already on top, so a second report
    // cannot wipe what the user started typing.
    Q_INVOKABLE void endSession();
    Q_INVOKABLE void goDashboardPage();
    Q_INVOKABLE void goSettingPage();
    Q_INVOKABLE void goAboutPage();
    // "/web-view" titled "OrvelVPN", pushed; what the route gives back when it
    // is closed arrives with `returned`.
    Q_INVOKABLE void goWebView(const QString& subtitle, const QString& url);

    // Closes the route on top, handing `result` to whoever opened it.
    Q_INVOKABLE void back(const QVariant& result = {});
    // The window reports the route now on top (after a push, replace or pop).
    Q_INVOKABLE void shown(const QString& path);

    // The home route's model; a new one each time "/dashboard" is entered.
    StateModel* stateModel() const { return stateModel_; }
    // The dashboard screen is gone: its model is disposed.
    Q_INVOKABLE void releaseStateModel(QObject* model);

Q_SIGNALS:
    void attachedChanged();
    void currentPathChanged();
    // For the window's stack: show `page` with these initial properties.
    void navigate(const QUrl& page, const QVariantMap& properties, bool replace);
    // For the window's stack: `page` replaces every route.
    void resetRequested(const QUrl& page, const QVariantMap& properties);
    void popRequested();
    void returned(const QString& path, const QVariant& result);

private:
    void disposeStateModel();

    bool attached_ = false;
    QPointer<QObject> window_;
    bool locked_ = false;
    QString currentPath_;
    QPointer<StateModel> stateModel_;
};
