// Checks shared by the registration and reset sheets.
#pragma once

#include <QString>

namespace AccountForm {
// At least this many characters for a new password.
inline constexpr int kMinNewPassword = 6;

// The error under the password field of a new password, or "".
QString newPasswordError(const QString& password);
// The error under its confirmation, or "".
QString confirmationError(const QString& password, const QString& confirmation);
// Sets `field` to `value` and clears `error` when the text changed; true
// when it changed.
bool edit(QString& field, const QString& value, QString& error);
}  // namespace AccountForm
