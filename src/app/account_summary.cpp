#include "app/account_summary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

#include "service/answers.h"
#include "session/transfer_util.h"

namespace AccountSummary {

namespace {
const QString kDash = QStringLiteral("—");
const QString kInfinity = QStringLiteral("∞");
}  // namespace

QString initialsFromEmail(const QString& email) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? email : email.left(at);
    static const QRegularExpression kSeparators(QStringLiteral("[.\\-_+]"));
    QStringList pieces;
    for (const QString& piece : local.split(kSeparators)) {
        if (!piece.trimmed().isEmpty()) pieces.append(piece);
    }
    if (pieces.isEmpty()) return {};
    if (pieces.size() == 1) return pieces.first().left(2).toUpper();
    return (pieces.at(0).left(1) + pieces.at(1).left(1)).toUpper();
}

Card compute(const std::optional<Json>& info, int64_t nowMs) {
    Card card;
    const Json none = Json::object();
    const Json& data = info && info->is_object() ? *info : none;
    const auto plan = data.find("plan");
    card.hasPlan = plan != data.end() && !plan->is_null();
    const auto expired = data.find("expired_at");
    const Json* expiredAt = expired == data.end() ? nullptr : &*expired;
    card.lifetime = card.hasPlan && (!expiredAt || expiredAt->is_null());
    card.daysLeft = Answers::daysLeft(expiredAt, nowMs);
    if (card.hasPlan) {
        if (const auto name = Answers::planName(data))
            card.planName = QString::fromStdString(*name);
    }

    if (expiredAt && expiredAt->is_number_integer()) {
        card.expiryText = QDateTime::fromMSecsSinceEpoch(expiredAt->get<int64_t>() * 1000)
                              .toString(QStringLiteral("dd/MM/yyyy"));
    } else if (card.lifetime) {
        card.expiryText = QCoreApplication::translate("AccountSummary", "Trọn đời");
    } else {
        card.expiryText = kDash;
    }

    card.barIndeterminate = !card.hasPlan || !card.daysLeft || card.lifetime;
    if (card.daysLeft) {
        card.barFill = double(std::clamp<int64_t>(*card.daysLeft, 0, 30)) / 30.0;
    }

    if (card.lifetime) {
        card.daysLabel = QCoreApplication::translate("AccountSummary", "Trọn đời");
    } else if (!card.hasPlan || !card.daysLeft) {
        card.daysLabel = kDash;
    } else if (*card.daysLeft < 0) {
        card.daysLabel = QCoreApplication::translate("AccountSummary", "Hết hạn");
    } else {
        // The count picks the plural form; lupdate reads the call only
        // with a plain variable in it.
        const int days = static_cast<int>(std::min(*card.daysLeft, int64_t{INT_MAX}));
        card.daysLabel =
            QCoreApplication::translate("AccountSummary", "Còn lại %n ngày", nullptr, days);
    }

    const int64_t total = Answers::trafficTotal(data);
    const int64_t used = Answers::trafficUsed(data);
    card.capacity = !card.hasPlan ? kDash
                    : total > 0   ? TransferUtil::format(double(total))
                                  : kInfinity;
    card.used = card.hasPlan && used > 0 ? TransferUtil::format(double(used)) : kDash;
    card.daysFigure = !card.hasPlan    ? kDash
                      : card.lifetime  ? kInfinity
                      : !card.daysLeft ? kDash
                                       : QString::number(std::max<int64_t>(*card.daysLeft, 0));
    return card;
}

}  // namespace AccountSummary
