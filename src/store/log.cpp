/*
 * Defines the category under whose name Qt filters the store's messages.
 */
#include "store/log.h"

Q_LOGGING_CATEGORY(lcStore, "orvel.store")
