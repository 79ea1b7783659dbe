#include "app/switch_package_controller.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>

#include <cmath>

#include "service/answers.h"
#include "service/api_helper.h"
#include "service/screen_context.h"
#include "service/toast.h"
#include "session/detached.h"
#include "store/settings.h"

namespace {

using Answers::member;

std::optional<int64_t> integerOf(const Json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX))
        return std::nullopt;
    return value->get<int64_t>();
}

// A device limit as the card shows it: a number or a text as it stands.
std::optional<QString> limitText(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number_integer()) return QString::number(value->get<int64_t>());
    if (value->is_number()) return QString::number(value->get<double>());
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return std::nullopt;
}

}  // namespace

namespace SubscriptionCards {

Current currentOf(const std::optional<Json>& info) {
    if (!info || !info->is_object()) return {};
    const Json* sub = member(*info, "subscription_id");
    Current current;
    if (sub && !sub->is_null()) {
        current.subscriptionId = integerOf(sub);
        if (!current.subscriptionId) return {};
    }
    current.planId = integerOf(member(*info, "plan_id"));
    return current;
}

bool isCurrent(const Json& item, const Current& current) {
    if (current.subscriptionId) return integerOf(member(item, "id")) == current.subscriptionId;
    return current.planId && integerOf(member(item, "plan_id")) == current.planId;
}

Card cardOf(const Json& item) {
    Card card;
    card.id = integerOf(member(item, "id"));
    const Json* plan = member(item, "plan");
    const Json* name = plan ? member(*plan, "name") : nullptr;
    card.name = name && name->is_string() ? QString::fromStdString(name->get<std::string>())
                                          : QStringLiteral("Unknown Plan");
    const Json* transfer = member(item, "transfer_enable");
    const double bytes = transfer && transfer->is_number() ? transfer->get<double>() : 0.0;
    card.capacity = QString::number(static_cast<long long>(std::llround(bytes / 1073741824.0)));
    auto devices = limitText(member(item, "device_limit"));
    if (!devices && plan) devices = limitText(member(*plan, "device_limit"));
    card.devices = devices.value_or(QStringLiteral("Unlimited"));
    const Json* expired = member(item, "expired_at");
    if (!expired || expired->is_null()) {
        card.lifetime = true;
        card.expiry = QCoreApplication::translate("SwitchPackageController", "Trọn đời");
    } else {
        card.expiry = QDateTime::fromMSecsSinceEpoch(Answers::secondsOf(*expired) * 1000)
                          .toString(QStringLiteral("dd/MM/yyyy"));
    }
    return card;
}

}  // namespace SubscriptionCards

SwitchPackageController::SwitchPackageController(QObject* parent) : QObject(parent) {
    deps_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void SwitchPackageController::setDependencies(Dependencies dependencies) {
    if (dependencies.nowMs) deps_.nowMs = std::move(dependencies.nowMs);
}

QVariantList SwitchPackageController::items() const {
    const SubscriptionCards::Current current =
        SubscriptionCards::currentOf(Utils::getSubscribeInfo());
    QVariantList rows;
    for (const Json& item : list_) {
        const SubscriptionCards::Card card = SubscriptionCards::cardOf(item);
        rows.append(
            QVariantMap{{QStringLiteral("name"), card.name},
                        {QStringLiteral("capacity"), card.capacity},
                        {QStringLiteral("devices"), card.devices},
                        {QStringLiteral("expiry"), card.expiry},
                        {QStringLiteral("lifetime"), card.lifetime},
                        {QStringLiteral("current"), SubscriptionCards::isCurrent(item, current)}});
    }
    return rows;
}

void SwitchPackageController::load() {
    Detached::run(loadAsync(), QStringLiteral("subscription list"));
}

QCoro::Task<void> SwitchPackageController::loadAsync() {
    QPointer<SwitchPackageController> self(this);
    loading_ = true;
    Q_EMIT changed();
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await
    // expression twice.
    WebModel web = WebModel::getWeb();
    ScreenContext context{this, nullptr};
    const std::optional<Json> response =
        co_await ApiHelper::fetchSubscriptions(std::move(web), std::move(context));
    if (!self) co_return;
    const Json* data = response ? member(*response, "data") : nullptr;
    list_ = data && data->is_array() ? *data : Json::array();
    loading_ = false;
    Q_EMIT changed();
}

void SwitchPackageController::switchTo(int row) {
    Detached::run(switchToAsync(row), QStringLiteral("subscription switch"));
}

QCoro::Task<void> SwitchPackageController::switchToAsync(int row) {
    if (switching_ || row < 0 || std::size_t(row) >= list_.size()) co_return;
    const std::optional<int64_t> id = integerOf(member(list_[std::size_t(row)], "id"));
    if (!id) co_return;
    QPointer<SwitchPackageController> self(this);
    switching_ = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    bool ok = false;
    try {
        WebModel web = WebModel::getWeb();
        ScreenContext context{this, nullptr};
        const std::optional<Json> response =
            co_await ApiHelper::switchSubscription(std::move(web), *id, std::move(context));
        const Json* data = response ? member(*response, "data") : nullptr;
        if (!data || data->is_null()) {
            if (self)
                Utils::showToast(
                    QCoreApplication::translate("SwitchPackageController", "Đổi gói thất bại"));
        } else {
            Json info = *data;
            info["time"] = deps_.nowMs();
            QFuture<bool> infoWritten = Utils::setSubscribeInfo(info);
            co_await infoWritten;
            const std::string idText = std::to_string(*id);
            QFuture<bool> idWritten = Utils::setActiveSubId(idText);
            co_await idWritten;
            ok = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        QString what = QStringLiteral("unknown error");
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        Utils::showToast(QCoreApplication::translate("SwitchPackageController", "Lỗi: ") + what);
    }
    if (!self) co_return;
    if (ok) {
        Utils::showToast(
            QCoreApplication::translate("SwitchPackageController", "Đổi gói thành công!"));
        Q_EMIT switched();
    }
    switching_ = false;
    Q_EMIT changed();
}
