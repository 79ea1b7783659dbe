// The logging category of what both front ends run: connecting, latency,
// the public address, the plan figures and the update check.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSession)
