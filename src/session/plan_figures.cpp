#include "session/plan_figures.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cmath>

#include "service/answers.h"
#include "session/transfer_util.h"

namespace PlanFigures {

namespace {

int64_t integerOf(const Json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // Outside the 64-bit range a float has no integer value.
        const double d = value.get<double>();
        return d > -9.2e18 && d < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const qlonglong parsed =
            QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

const Json* member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

QString textOf(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

}  // namespace

std::optional<int64_t> daysLeft(const Json* expiredAt, int64_t nowMs) {
    return Answers::daysLeft(expiredAt, nowMs);
}

QString percentText(double ratio) {
    const double percent = ratio * 100.0;
    if (percent >= 100) return QStringLiteral("100%");
    if (percent >= 10) return QString::number(percent, 'f', 0) + QLatin1Char('%');
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

Figures compute(const std::optional<Json>& info, int64_t nowMs) {
    Figures f;
    const Json empty = Json::object();
    const Json& map = info && info->is_object() ? *info : empty;

    const Json* plan = member(map, "plan");
    f.hasPlan = plan && !plan->is_null();
    const Json* expiredAt = member(map, "expired_at");
    f.daysLeft = daysLeft(expiredAt, nowMs);
    // The strip's title is a phrase of its own in each case: in Vietnamese
    // it reads "HSD " + the expiry text, other languages word it otherwise.
    if (!f.hasPlan) {
        f.expiryText = QCoreApplication::translate("PlanFigures", "Không Có");
        f.stripTitle = QCoreApplication::translate("PlanFigures", "HSD Không Có");
    } else if (!f.daysLeft) {
        f.expiryText = QCoreApplication::translate("PlanFigures", "Trọn Đời");
        f.stripTitle = QCoreApplication::translate("PlanFigures", "HSD Trọn Đời");
    } else if (*f.daysLeft < 0) {
        f.expiryText = QCoreApplication::translate("PlanFigures", "Hết Hạn");
        f.stripTitle = QCoreApplication::translate("PlanFigures", "HSD Hết Hạn");
    } else {
        // The count picks the plural form; lupdate reads the call only
        // with a plain variable in it.
        const int days = static_cast<int>(std::min(*f.daysLeft, int64_t{INT_MAX}));
        f.expiryText = QCoreApplication::translate("PlanFigures", "%n Ngày", nullptr, days);
        f.stripTitle = QCoreApplication::translate("PlanFigures", "HSD %n Ngày", nullptr, days);
    }

    const Json* u = member(map, "u");
    const Json* d = member(map, "d");
    const Json* total = member(map, "transfer_enable");
    f.used = (u ? integerOf(*u) : 0) + (d ? integerOf(*d) : 0);
    f.total = total ? integerOf(*total) : 0;
    f.unlimited = f.total < 1;
    f.ratio = f.unlimited ? 0.0
                          : std::clamp(static_cast<double>(f.used) / static_cast<double>(f.total),
                                       0.0, 1.0);
    f.exhausted = !f.unlimited && f.used >= f.total;
    f.expired = f.daysLeft && *f.daysLeft < 0;

    f.stripVisible = f.hasPlan && (f.exhausted || f.expired);
    if (f.unlimited) {
        f.stripFigure = QCoreApplication::translate("PlanFigures", "Không giới hạn");
    } else {
        f.stripFigure = TransferUtil::format(static_cast<double>(f.used)) + QStringLiteral(" / ") +
                        TransferUtil::format(static_cast<double>(f.total)) + QStringLiteral("  ") +
                        percentText(f.ratio);
    }
    f.barLevel = f.ratio >= 1 ? BarLevel::full : f.ratio >= 0.8 ? BarLevel::warn : BarLevel::good;
    if (f.stripVisible) {
        if (f.expired && f.exhausted) {
            f.warning =
                QCoreApplication::translate("PlanFigures", "Gói đã hết hạn & hết dung lượng.");
        } else if (f.expired) {
            f.warning = QCoreApplication::translate("PlanFigures", "Gói đã hết hạn.");
        } else {
            f.warning = QCoreApplication::translate("PlanFigures", "Đã hết dung lượng gói.");
        }
    }

    const Json* userId = member(map, "user_id");
    if (!userId || userId->is_null()) userId = member(map, "id");
    f.accountId = textOf(userId);
    return f;
}

}  // namespace PlanFigures
