// What the settings screen shows of the account: the initials of the avatar,
// the plan card (name, days-left bar and label, expiry date) and the three
// figures under it. Computed afresh from the stored subscription information
// and e-mail on every rebuild.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "common/json.h"

namespace AccountSummary {

// Two letters for the avatar from the part of the address before the first
// "@": the first letters of its first two pieces (split at ".", "-", "_",
// "+"), or the first two letters of a single piece; "" when nothing is left.
QString initialsFromEmail(const QString& email);

struct Card {
    bool hasPlan = false;
    bool lifetime = false;
    std::optional<int64_t> daysLeft;
    QString planName;    // "" when none
    QString expiryText;  // "dd/MM/yyyy", "Trọn đời" or "—"
    QString daysLabel;   // "Trọn đời", "—", "Hết hạn" or "Còn lại N ngày"
    double barFill = 0;  // 0…1 (30 days fill it)
    bool barIndeterminate = true;
    QString capacity;    // "DUNG LƯỢNG"
    QString used;        // "ĐÃ DÙNG"
    QString daysFigure;  // "HẠN (NGÀY)"
};

// From the stored information (none, or anything that is not an object:
// no plan) at `nowMs`. The expiry date is in local time.
Card compute(const std::optional<Json>& info, int64_t nowMs);

}  // namespace AccountSummary
