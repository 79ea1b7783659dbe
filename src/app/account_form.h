// Checks shared by the registration and reset sheets.
#pragma once

#include <QString>

namespace AccountForm {
// At least this many characters for a new password.
inline constexpr int kMinNewPassword = 6;

// The errors below are kept as their Vietnamese source texts and shown
// through shown(), so a sheet left open follows a change of language.
inline constexpr const char* kEnterEmail = QT_TRANSLATE_NOOP("AccountForm", "Vui lòng nhập email");
inline constexpr const char* kEnterCode =
    QT_TRANSLATE_NOOP("AccountForm", "Vui lòng nhập mã xác minh");
inline constexpr const char* kSendCodeFailed = QT_TRANSLATE_NOOP("AccountForm", "Gửi mã thất bại");

// An error of this form in the window's language; any other text (a
// server's message) as it is.
QString shown(const QString& error);

// The error under the password field of a new password, or "".
QString newPasswordError(const QString& password);
// The error under its confirmation, or "".
QString confirmationError(const QString& password, const QString& confirmation);
// Sets `field` to `value` and clears `error` when the text changed; true
// when it changed.
bool edit(QString& field, const QString& value, QString& error);
}  // namespace AccountForm
