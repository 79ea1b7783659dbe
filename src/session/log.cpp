#include "session/log.h"

Q_LOGGING_CATEGORY(lcSession, "orvel.session")
