#include "service/log.h"

Q_LOGGING_CATEGORY(lcService, "orvel.service")
