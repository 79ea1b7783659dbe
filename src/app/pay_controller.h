// The plans dialog: the plan on offer (the deployment's offered plan id),
// its price and description, and the way to the order page: a one-time
// login link opened in the in-app web view.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>

#include "app/navigator_util.h"
#include "common/json.h"

namespace PlanOffer {

// Whole number with "," before every group of three digits from the right.
QString formatMoney(int64_t amount);
// The description with empty icon elements as green dots, in a page styled
// for the theme's text colour.
QString planHtmlContent(const QString& html, bool dark);
// The price in hundredths: one_day_price, month_price, onetime_price (the
// first present), else 0.
int64_t priceOf(const Json& plan);
// formatMoney(price / 100) + "đ".
QString priceText(const Json& plan);
// The plans whose id is `offeredId`.
Json offered(const Json& plans, int64_t offeredId);
// The deployment's offered plan id (15 when it names none).
int64_t offeredPlanId();

}  // namespace PlanOffer

class PayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {id, name, price, content}
    Q_PROPERTY(QVariantList plans READ plans NOTIFY changed)
    Q_PROPERTY(qint64 selectedId READ selectedId WRITE select NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    // The window's navigator (QML: NavigatorUtil). Without one, as before
    // the window attaches its stack, navigation requests are dropped.
    Q_PROPERTY(NavigatorUtil* navigator READ navigator WRITE setNavigator REQUIRED)

public:
    explicit PayController(QObject* parent = nullptr);

    NavigatorUtil* navigator() const { return navigator_; }
    void setNavigator(NavigatorUtil* navigator) { navigator_ = navigator; }

    bool loading() const { return loading_; }
    QVariantList plans() const;
    qint64 selectedId() const { return selectedId_; }
    void select(qint64 id);
    bool dark() const { return dark_; }
    void setDark(bool dark);

    Q_INVOKABLE void load();
    // The buySubsWeb button: the login link for the order page of the
    // selected plan, opened in the web view.
    Q_INVOKABLE void buy();
    Q_INVOKABLE static QString formatMoney(qint64 amount) { return PlanOffer::formatMoney(amount); }

    QCoro::Task<void> loadAsync();
    QCoro::Task<QString> buyAsync();

Q_SIGNALS:
    void changed();

private:
    QPointer<NavigatorUtil> navigator_;
    bool loading_ = true;
    bool dark_ = false;
    qint64 selectedId_ = -1;
    Json plans_ = Json::array();
};
