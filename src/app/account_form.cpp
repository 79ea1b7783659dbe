#include "app/account_form.h"

namespace AccountForm {

QString newPasswordError(const QString& password) {
    if (password.isEmpty()) return QStringLiteral("Vui lòng nhập mật khẩu");
    if (password.size() < kMinNewPassword) return QStringLiteral("Mật khẩu tối thiểu 6 ký tự");
    return {};
}

QString confirmationError(const QString& password, const QString& confirmation) {
    if (confirmation.isEmpty()) return QStringLiteral("Vui lòng xác nhận mật khẩu");
    if (confirmation != password) return QStringLiteral("Mật khẩu xác nhận không khớp");
    return {};
}

bool edit(QString& field, const QString& value, QString& error) {
    if (field == value) return false;
    field = value;
    error.clear();
    return true;
}

}  // namespace AccountForm
