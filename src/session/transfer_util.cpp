#include "session/transfer_util.h"

#include <iterator>

QString TransferUtil::toHumanReadable(double bytes) {
    value = bytes;
    unitIndex = 0;
    handleTransfer();
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(kUnits[unitIndex]);
}

void TransferUtil::handleTransfer() {
    constexpr int last = static_cast<int>(std::size(kUnits)) - 1;
    while (value > 1024 && unitIndex < last) {
        value /= 1024;
        ++unitIndex;
    }
}
