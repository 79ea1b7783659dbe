// What the home screen shows of the subscription: days left, the expiry
// text, traffic used against the quota, and the warning strip that appears
// once the plan has run out. Computed afresh from the stored information on
// every change.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "common/json.h"

namespace PlanFigures {

// Whole days until `expiredAt` (seconds since the epoch; a text is parsed,
// anything else counts as 0): rounded up while ahead, down once past. None
// when absent or null.
std::optional<int64_t> daysLeft(const Json* expiredAt, int64_t nowMs);

// "100%" from 100 up, no decimals from 10 up, one decimal below 10.
QString percentText(double ratio);

enum class BarLevel { good, warn, full };

struct Figures {
    bool hasPlan = false;
    std::optional<int64_t> daysLeft;
    QString expiryText;  // "Không Có", "Trọn Đời", "Hết Hạn" or "N Ngày"
    int64_t used = 0;
    int64_t total = 0;
    bool unlimited = true;
    double ratio = 0;  // 0…1
    bool exhausted = false;
    bool expired = false;
    // The strip is shown only with a plan that ran out (time or traffic).
    bool stripVisible = false;
    QString stripTitle;   // "HSD " + expiry text (a whole phrase when translated)
    QString stripFigure;  // "Không giới hạn" or "used / total  N%"
    BarLevel barLevel = BarLevel::good;
    QString warning;    // "" when the strip is hidden
    QString accountId;  // user_id, else id, else ""
};

// From the stored subscription information (none: no plan).
Figures compute(const std::optional<Json>& info, int64_t nowMs);

}  // namespace PlanFigures
