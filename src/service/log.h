// The logging category of the service side. Lines never carry the token,
// the password or the device hash.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcService)
