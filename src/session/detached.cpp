#include "session/detached.h"

#include "session/log.h"

namespace Detached {

void logFailure(const QString& what, const QString& error) {
    qCWarning(lcSession).noquote() << what + QStringLiteral(": ") + error;
}

}  // namespace Detached
