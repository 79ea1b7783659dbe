// The subscription switcher: the account's subscriptions as cards, the one in
// use marked, and the switch that makes another one active (its information
// stored, the next server-list download follows it).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>

#include "common/json.h"

namespace SubscriptionCards {

// The stored information's subscription_id and plan_id. Anything but an
// object gives none for both; a subscription_id that is not an integer
// too; a plan_id that is not an integer gives none for the plan alone.
struct Current {
    std::optional<int64_t> subscriptionId;
    std::optional<int64_t> planId;
};
Current currentOf(const std::optional<Json>& info);
bool isCurrent(const Json& item, const Current& current);

// The texts of one card.
struct Card {
    std::optional<int64_t> id;
    QString name;      // plan.name, else "Unknown Plan"
    QString capacity;  // GB, rounded
    QString devices;   // device_limit, else plan.device_limit, else "Unlimited"
    QString expiry;    // "dd/MM/yyyy" or "Trọn đời"
    bool lifetime = false;
};
Card cardOf(const Json& item);

}  // namespace SubscriptionCards

class SwitchPackageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
    // {id, name, capacity, devices, expiry, lifetime, current}
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)

public:
    struct Dependencies {
        std::function<int64_t()> nowMs;
    };

    explicit SwitchPackageController(QObject* parent = nullptr);
    void setDependencies(Dependencies dependencies);

    bool loading() const { return loading_; }
    bool switching() const { return switching_; }
    QVariantList items() const;

    // Fetches the list (the dialog was created).
    Q_INVOKABLE void load();
    // "Chuyển sang gói này" on the item at `row` (ignored while switching).
    Q_INVOKABLE void switchTo(int row);

    QCoro::Task<void> loadAsync();
    QCoro::Task<void> switchToAsync(int row);

Q_SIGNALS:
    void changed();
    // A switch succeeded: the caller rebuilds and the dialog closes with yes.
    void switched();

private:
    Dependencies deps_;
    bool loading_ = true;
    bool switching_ = false;
    Json list_ = Json::array();
};
