// The password-reset sheet: e-mail, e-mailed code, new password and its
// confirmation, the code button with its 60-second countdown, and the reset.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/account_form.h"
#include "app/countdown_ticker.h"

class ForgotController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(bool passwordHidden MEMBER passwordHidden_ NOTIFY hiddenChanged)
    Q_PROPERTY(bool confirmHidden MEMBER confirmHidden_ NOTIFY hiddenChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY codeButtonChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY codeButtonChanged)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY codeButtonChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY codeButtonChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY errorsChanged)

public:
    static constexpr int kCountdownSeconds = 60;

    explicit ForgotController(QObject* parent = nullptr);
    // `ticker` drives the countdown (a real one-second timer when null).
    explicit ForgotController(std::unique_ptr<CountdownTicker> ticker, QObject* parent = nullptr);
    ~ForgotController() override;

    QString email() const { return email_; }
    QString code() const { return code_; }
    QString password() const { return password_; }
    QString confirm() const { return confirm_; }
    bool sending() const { return sending_; }
    bool loading() const { return loading_; }
    int countdown() const { return countdown_; }
    QString sendLabel() const;
    bool sendEnabled() const { return !sending_ && countdown_ == 0; }
    QString emailError() const { return AccountForm::shown(emailError_); }
    QString codeError() const { return AccountForm::shown(codeError_); }
    QString passwordError() const { return AccountForm::shown(passwordError_); }
    QString confirmError() const { return AccountForm::shown(confirmError_); }

    // Typing clears that field's error.
    void setEmail(const QString& email);
    void setCode(const QString& code);
    void setPassword(const QString& password);
    void setConfirm(const QString& confirm);

    QCoro::Task<> requestCode();
    QCoro::Task<> resetPassword();
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void passwordChanged();
    void confirmChanged();
    void hiddenChanged();
    void codeButtonChanged();
    void loadingChanged();
    void errorsChanged();
    // The password was changed: the sheet closes.
    void finished();

private:
    void clearErrors();
    void startCountdown();
    void tick();

    std::unique_ptr<CountdownTicker> ticker_;
    QString email_;
    QString code_;
    QString password_;
    QString confirm_;
    bool passwordHidden_ = true;
    bool confirmHidden_ = true;
    bool sending_ = false;
    bool loading_ = false;
    int countdown_ = 0;
    QString emailError_;
    QString codeError_;
    QString passwordError_;
    QString confirmError_;
};
