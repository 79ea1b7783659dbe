#include "app/register_controller.h"
#include "session/detached.h"

#include <QPointer>

#include "app/account_form.h"
#include "app/ui_translations.h"
#include "service/api_helper.h"
#include "service/toast.h"

RegisterController::RegisterController(QObject* parent) : QObject(parent) {
    QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this,
                     [this] { Q_EMIT errorsChanged(); });
}

void RegisterController::setEmail(const QString& email) {
    if (!AccountForm::edit(email_, email, emailError_)) return;
    Q_EMIT emailChanged();
    Q_EMIT errorsChanged();
}

void RegisterController::setPassword(const QString& password) {
    if (!AccountForm::edit(password_, password, passwordError_)) return;
    Q_EMIT passwordChanged();
    Q_EMIT errorsChanged();
}

void RegisterController::setConfirm(const QString& confirm) {
    if (!AccountForm::edit(confirm_, confirm, confirmError_)) return;
    Q_EMIT confirmChanged();
    Q_EMIT errorsChanged();
}

void RegisterController::setInviteCode(const QString& code) {
    if (code == inviteCode_) return;
    inviteCode_ = code;
    Q_EMIT inviteCodeChanged();
}

void RegisterController::setTermsAccepted(bool accepted) {
    if (accepted == termsAccepted_) return;
    termsAccepted_ = accepted;
    Q_EMIT termsAcceptedChanged();
}

void RegisterController::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

void RegisterController::submit() {
    if (loading_) return;
    Detached::run(registerAccount(), QStringLiteral("Registration"));
}

QCoro::Task<> RegisterController::registerAccount() {
    if (loading_) co_return;
    const QString email = email_.trimmed();
    const QString inviteCode = inviteCode_.trimmed();
    const QString password = password_;

    emailError_ = email.isEmpty() ? QString::fromUtf8(AccountForm::kEnterEmail) : QString();
    passwordError_ = AccountForm::newPasswordError(password);
    confirmError_ = AccountForm::confirmationError(password, confirm_);
    Q_EMIT errorsChanged();
    if (!termsAccepted_) {
        Utils::showToast(tr("Bạn cần đồng ý điều khoản dịch vụ"), ToastType::err);
        co_return;
    }
    if (!emailError_.isEmpty() || !passwordError_.isEmpty() || !confirmError_.isEmpty()) co_return;

    QPointer<RegisterController> self(this);
    setLoading(true);
    const AccountResult outcome =
        co_await ApiHelper::registerAccount(WebModel::getWeb(), email, password, inviteCode);
    if (!self) co_return;
    if (outcome.ok) {
        Utils::showToast(tr("Đăng ký thành công"), ToastType::success);
        Q_EMIT finished();
    } else {
        Utils::showToast(tr("Đăng ký thất bại"), ToastType::err);
    }
    // A handler of finished() may have closed the sheet already.
    if (self) setLoading(false);
}
