#include "app/login_controller.h"
#include "session/detached.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include "app/navigator_util.h"
#include "i18n/l10n.h"
#include "service/api_helper.h"
#include "service/toast.h"
#include "store/credentials.h"
#include "store/settings.h"

LoginController::LoginController(QObject* parent) : QObject(parent) {
    email_ = QString::fromStdString(WebHelper::getEmail());
    Detached::run(prefillPassword(), QStringLiteral("Saved password"));
}

QCoro::Task<> LoginController::prefillPassword() {
    QPointer<LoginController> self(this);
    const QString saved = co_await WebHelper::getPassword();
    if (!self) co_return;
    // Whatever the user typed meanwhile wins over the saved password.
    if (!passwordTyped_ && password_.isEmpty() && !saved.isEmpty()) {
        password_ = saved;
        Q_EMIT passwordChanged();
    }
    prefilled_ = true;
    Q_EMIT prefilledChanged();
}

void LoginController::setEmail(const QString& email) {
    if (email == email_) return;
    email_ = email;
    Q_EMIT emailChanged();
    setResult({}, false);
    if (!emailError_.isEmpty()) {
        emailError_.clear();
        Q_EMIT errorsChanged();
    }
}

void LoginController::setPassword(const QString& password) {
    if (password == password_) return;
    password_ = password;
    passwordTyped_ = true;
    Q_EMIT passwordChanged();
    setResult({}, false);
    if (!passwordError_.isEmpty()) {
        passwordError_.clear();
        Q_EMIT errorsChanged();
    }
}

void LoginController::setPasswordHidden(bool hidden) {
    if (hidden == passwordHidden_) return;
    passwordHidden_ = hidden;
    Q_EMIT passwordHiddenChanged();
}

void LoginController::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

void LoginController::setResult(const QString& text, bool success) {
    if (text == result_ && success == resultSuccess_) return;
    result_ = text;
    resultSuccess_ = success;
    Q_EMIT resultChanged();
}

QString LoginController::validate() {
    const S messages = S::current();
    QString* field = nullptr;
    QString message;
    if (email_.isEmpty()) {
        field = &emailError_;
        message = messages.inputMail();
    } else if (password_.isEmpty()) {
        field = &passwordError_;
        message = messages.inputPass();
    } else if (password_.size() < 8) {
        field = &passwordError_;
        message = messages.requiredPass();
    }
    if (field) {
        *field = message;
        Q_EMIT errorsChanged();
    }
    return message;
}

void LoginController::login() {
    if (loading_) return;
    Detached::run(signIn(), QStringLiteral("Sign-in"));
}

QCoro::Task<> LoginController::signIn() {
    if (loading_ || !validate().isEmpty()) co_return;
    QPointer<LoginController> self(this);
    // The e-mail and password go exactly as typed.
    const QString email = email_;
    const QString password = password_;
    setResult({}, false);
    setLoading(true);

    co_await WebHelper::setLogin(false);
    if (!self) co_return;
    co_await WebHelper::setEmail(email.toStdString());
    if (!self) co_return;
    co_await WebHelper::setPassword(password);
    if (!self) co_return;

    const WebModel web = WebModel::getWeb();
    const AccountResult outcome = co_await ApiHelper::login(web, email, password);
    if (!self) co_return;
    setResult(outcome.message.isEmpty() ? S::current().loginFailed() : outcome.message, outcome.ok);
    setLoading(false);
    if (!outcome.ok) co_return;

    bool done = false;
    // The subscription step reports its progress as plain one-line notes,
    // whatever the outcome: the result line already says how sign-in went.
    const SubscribeCallback toastState = [self](const SubscribeStatus& status) {
        if (!self || !status.state || status.state->isEmpty()) return;
        Utils::showToast(*status.state, ToastType::info, std::chrono::milliseconds(3000), 1);
    };
    const ScreenContext screen{this, nullptr};
    co_await ApiHelper::getSubscribe(web, screen, toastState, {}, [&done] { done = true; });
    if (!self || !done) co_return;
    co_await WebHelper::setLogin(true);
    if (!self) co_return;
    if (navigator_) navigator_->goDashboardPage();
}
