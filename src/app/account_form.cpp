#include "app/account_form.h"

#include <QCoreApplication>

namespace AccountForm {

QString shown(const QString& error) {
    if (error.isEmpty()) return error;
    return QCoreApplication::translate("AccountForm", error.toUtf8().constData());
}

QString newPasswordError(const QString& password) {
    if (password.isEmpty())
        return QString::fromUtf8(QT_TRANSLATE_NOOP("AccountForm", "Vui lòng nhập mật khẩu"));
    if (password.size() < kMinNewPassword)
        return QString::fromUtf8(QT_TRANSLATE_NOOP("AccountForm", "Mật khẩu tối thiểu 6 ký tự"));
    return {};
}

QString confirmationError(const QString& password, const QString& confirmation) {
    if (confirmation.isEmpty())
        return QString::fromUtf8(QT_TRANSLATE_NOOP("AccountForm", "Vui lòng xác nhận mật khẩu"));
    if (confirmation != password)
        return QString::fromUtf8(QT_TRANSLATE_NOOP("AccountForm", "Mật khẩu xác nhận không khớp"));
    return {};
}

bool edit(QString& field, const QString& value, QString& error) {
    if (field == value) return false;
    field = value;
    error.clear();
    return true;
}

}  // namespace AccountForm
