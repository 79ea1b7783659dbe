#include "app/detached.h"

#include "app/log.h"

namespace Detached {

void logFailure(const QString& what, const QString& error) {
    qCWarning(lcApp).noquote() << what + QStringLiteral(": ") + error;
}

}  // namespace Detached
