// The login screen: the e-mail and password being typed, their errors, the
// result line under them, and the sign-in that leads to the home screen.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/navigator_util.h"

class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY
                   passwordHiddenChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    // "" when there is no result line.
    Q_PROPERTY(QString result READ result NOTIFY resultChanged)
    Q_PROPERTY(bool resultSuccess READ resultSuccess NOTIFY resultChanged)
    // The saved e-mail and password have been read into the fields.
    Q_PROPERTY(bool prefilled READ prefilled NOTIFY prefilledChanged)
    // The window's navigator (QML: NavigatorUtil). Without one, as before
    // the window attaches its stack, navigation requests are dropped.
    Q_PROPERTY(NavigatorUtil* navigator READ navigator WRITE setNavigator REQUIRED)

public:
    // Prefills the e-mail from the store now and the password from the
    // secure store as soon as it answers.
    explicit LoginController(QObject* parent = nullptr);

    NavigatorUtil* navigator() const { return navigator_; }
    void setNavigator(NavigatorUtil* navigator) { navigator_ = navigator; }

    QString email() const { return email_; }
    QString password() const { return password_; }
    bool passwordHidden() const { return passwordHidden_; }
    bool loading() const { return loading_; }
    QString emailError() const { return emailError_; }
    QString passwordError() const { return passwordError_; }
    QString result() const { return result_; }
    bool resultSuccess() const { return resultSuccess_; }
    bool prefilled() const { return prefilled_; }

    // Typing clears the result line and that field's error.
    void setEmail(const QString& email);
    void setPassword(const QString& password);
    void setPasswordHidden(bool hidden);

    // The whole sign-in; ends when the subscription step has ended too.
    QCoro::Task<> signIn();
    Q_INVOKABLE void login();
    // The first check that fails, or "" (also sets the field error).
    QString validate();

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void passwordHiddenChanged();
    void loadingChanged();
    void errorsChanged();
    void resultChanged();
    void prefilledChanged();

private:
    QCoro::Task<> prefillPassword();
    void setLoading(bool loading);
    void setResult(const QString& text, bool success);

    QPointer<NavigatorUtil> navigator_;
    QString email_;
    QString password_;
    bool passwordHidden_ = true;
    bool loading_ = false;
    QString emailError_;
    QString passwordError_;
    QString result_;
    bool resultSuccess_ = false;
    bool prefilled_ = false;
    bool passwordTyped_ = false;
};
