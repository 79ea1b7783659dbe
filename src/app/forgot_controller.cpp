#include "app/forgot_controller.h"
#include "session/detached.h"

#include <QPointer>

#include "app/account_form.h"
#include "app/ui_translations.h"
#include "service/api_helper.h"
#include "service/toast.h"

ForgotController::ForgotController(QObject* parent) : ForgotController(nullptr, parent) {}

ForgotController::ForgotController(std::unique_ptr<CountdownTicker> ticker, QObject* parent)
    : QObject(parent), ticker_(ticker ? std::move(ticker) : std::make_unique<TimerTicker>()) {
    QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this, [this] {
        Q_EMIT errorsChanged();
        Q_EMIT codeButtonChanged();
    });
}

ForgotController::~ForgotController() {
    // Leaving the sheet ends its countdown.
    ticker_->stop();
}

QString ForgotController::sendLabel() const {
    if (countdown_ == 0) return tr("Gửi");
    return tr("Gửi (%1s)").arg(countdown_);
}

void ForgotController::setEmail(const QString& email) {
    if (!AccountForm::edit(email_, email, emailError_)) return;
    Q_EMIT emailChanged();
    Q_EMIT errorsChanged();
}

void ForgotController::setCode(const QString& code) {
    if (!AccountForm::edit(code_, code, codeError_)) return;
    Q_EMIT codeChanged();
    Q_EMIT errorsChanged();
}

void ForgotController::setPassword(const QString& password) {
    if (!AccountForm::edit(password_, password, passwordError_)) return;
    Q_EMIT passwordChanged();
    Q_EMIT errorsChanged();
}

void ForgotController::setConfirm(const QString& confirm) {
    if (!AccountForm::edit(confirm_, confirm, confirmError_)) return;
    Q_EMIT confirmChanged();
    Q_EMIT errorsChanged();
}

void ForgotController::clearErrors() {
    emailError_.clear();
    codeError_.clear();
    passwordError_.clear();
    confirmError_.clear();
}

void ForgotController::sendCode() {
    if (!sendEnabled()) return;
    Detached::run(requestCode(), QStringLiteral("Verification code"));
}

void ForgotController::submit() {
    if (loading_) return;
    Detached::run(resetPassword(), QStringLiteral("Password reset"));
}

QCoro::Task<> ForgotController::requestCode() {
    if (!sendEnabled()) co_return;
    const QString email = email_.trimmed();
    clearErrors();
    if (email.isEmpty()) emailError_ = QString::fromUtf8(AccountForm::kEnterEmail);
    Q_EMIT errorsChanged();
    if (email.isEmpty()) co_return;

    QPointer<ForgotController> self(this);
    sending_ = true;
    Q_EMIT codeButtonChanged();
    const AccountResult outcome = co_await ApiHelper::sendEmailVerify(WebModel::getWeb(), email);
    if (!self) co_return;
    if (outcome.ok) {
        Utils::showToast(tr("Đã gửi mã xác minh"), ToastType::success);
        startCountdown();
    } else {
        emailError_ = QString::fromUtf8(AccountForm::kSendCodeFailed);
        Q_EMIT errorsChanged();
        Utils::showToast(AccountForm::shown(emailError_), ToastType::err);
    }
    sending_ = false;
    Q_EMIT codeButtonChanged();
}

void ForgotController::startCountdown() {
    ticker_->stop();
    countdown_ = kCountdownSeconds;
    Q_EMIT codeButtonChanged();
    ticker_->start([this] { tick(); });
}

void ForgotController::tick() {
    if (countdown_ > 1) {
        --countdown_;
    } else {
        ticker_->stop();
        countdown_ = 0;
    }
    Q_EMIT codeButtonChanged();
}

QCoro::Task<> ForgotController::resetPassword() {
    if (loading_) co_return;
    const QString email = email_.trimmed();
    const QString code = code_.trimmed();
    const QString password = password_;

    clearErrors();
    if (email.isEmpty()) emailError_ = QString::fromUtf8(AccountForm::kEnterEmail);
    if (code.isEmpty()) codeError_ = QString::fromUtf8(AccountForm::kEnterCode);
    passwordError_ = AccountForm::newPasswordError(password);
    confirmError_ = AccountForm::confirmationError(password, confirm_);
    Q_EMIT errorsChanged();
    if (!emailError_.isEmpty() || !codeError_.isEmpty() || !passwordError_.isEmpty() ||
        !confirmError_.isEmpty()) {
        co_return;
    }

    QPointer<ForgotController> self(this);
    loading_ = true;
    Q_EMIT loadingChanged();
    const AccountResult outcome =
        co_await ApiHelper::forgetPassword(WebModel::getWeb(), email, password, code);
    if (!self) co_return;
    if (outcome.ok) {
        Utils::showToast(tr("Đổi mật khẩu thành công"), ToastType::success);
        Q_EMIT finished();
    } else {
        Utils::showToast(tr("Đổi mật khẩu thất bại"), ToastType::err);
    }
    if (!self) co_return;
    loading_ = false;
    Q_EMIT loadingChanged();
}
