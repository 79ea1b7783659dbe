// The saved account password, kept only in the platform's secure credential
// store (Secret Service, Credential Manager) and never in the preference
// file. Where no secure store answers, the password is simply not saved.
// Needs a running Qt event loop (the credential store is asynchronous).
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace WebHelper {
// True once the secure store holds the password; false (logged, without the
// password) when there is no secure store or it refused.
QCoro::Task<bool> setPassword(QString password);
// The saved password, or "" when none is saved or no secure store answers.
QCoro::Task<QString> getPassword();
}  // namespace WebHelper
