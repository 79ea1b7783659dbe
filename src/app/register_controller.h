// The registration sheet: its four fields, the terms tick box and the
// request that creates the account (without signing in).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/account_form.h"

class RegisterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(bool passwordHidden MEMBER passwordHidden_ NOTIFY hiddenChanged)
    Q_PROPERTY(bool confirmHidden MEMBER confirmHidden_ NOTIFY hiddenChanged)
    Q_PROPERTY(
        bool termsAccepted READ termsAccepted WRITE setTermsAccepted NOTIFY termsAcceptedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY errorsChanged)

public:
    explicit RegisterController(QObject* parent = nullptr);

    QString email() const { return email_; }
    QString password() const { return password_; }
    QString confirm() const { return confirm_; }
    QString inviteCode() const { return inviteCode_; }
    bool loading() const { return loading_; }
    QString emailError() const { return AccountForm::shown(emailError_); }
    QString passwordError() const { return AccountForm::shown(passwordError_); }
    QString confirmError() const { return AccountForm::shown(confirmError_); }
    bool termsAccepted() const { return termsAccepted_; }
    void setTermsAccepted(bool accepted);

    // Typing clears that field's error.
    void setEmail(const QString& email);
    void setPassword(const QString& password);
    void setConfirm(const QString& confirm);
    void setInviteCode(const QString& code);

    QCoro::Task<> registerAccount();
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void confirmChanged();
    void inviteCodeChanged();
    void hiddenChanged();
    void termsAcceptedChanged();
    void loadingChanged();
    void errorsChanged();
    // The account exists: the sheet closes.
    void finished();

private:
    void setLoading(bool loading);

    QString email_;
    QString password_;
    QString confirm_;
    QString inviteCode_;
    bool passwordHidden_ = true;
    bool confirmHidden_ = true;
    bool termsAccepted_ = false;
    bool loading_ = false;
    QString emailError_;
    QString passwordError_;
    QString confirmError_;
};
