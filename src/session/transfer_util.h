// Byte counts as people read them: "1.50 KB", "3.27 GB". A new formatter is
// used for every number.
#pragma once

#include <QString>

#include <cstdint>

class TransferUtil {
public:
    double value = 0;
    int unitIndex = 0;

    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};

    // Two decimals, a space and the unit: 1024 → "1024.00 B", 1536 → "1.50 KB".
    QString toHumanReadable(double bytes);
    // Divides by 1024 while the value is above 1024 and a larger unit exists.
    void handleTransfer();

    // A fresh formatter for one number.
    static QString format(double bytes) { return TransferUtil().toHumanReadable(bytes); }
};
