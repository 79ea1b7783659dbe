#include "app/pay_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include "app/navigator_util.h"
#include "app/theme.h"
#include "service/answers.h"
#include "service/api_helper.h"
#include "service/screen_context.h"
#include "service/toast.h"
#include "session/detached.h"
#include "store/deployment.h"

namespace {

using Answers::member;
}  // namespace

namespace PlanOffer {

QString formatMoney(int64_t amount) {
    QString text = QString::number(amount);
    static const QRegularExpression kGroups(QStringLiteral("\\B(?=(\\d{3})+(?!\\d))"));
    text.replace(kGroups, QStringLiteral(","));
    return text;
}

QString planHtmlContent(const QString& html, bool dark) {
    static const QRegularExpression kEmptyIcon(QStringLiteral("<i[^>]*></i>"));
    // Qt's rich text draws every list item with a bullet and an indent and
    // knows no "display: block": the items become paragraphs, so each line
    // starts with its green dot at the left edge.
    static const QRegularExpression kList(QStringLiteral("<(/?)[uo]l(?:\\s[^>]*)?>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kItem(QStringLiteral("<li(?:\\s[^>]*)?>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kItemEnd(QStringLiteral("</li\\s*>"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString body = html;
    body.replace(kEmptyIcon, QStringLiteral("🟢 "));
    body.replace(kList, QStringLiteral("<\\1div>"));
    body.replace(kItem, QStringLiteral("<p class=\"li\">"));
    body.replace(kItemEnd, QStringLiteral("</p>"));
    const QString color = (dark ? Theme::darkColor(Theme::Role::TextPrimary)
                                : Theme::lightColor(Theme::Role::TextPrimary))
                              .name();
    return QStringLiteral(
               "<html><head><style>"
               "body { margin: 0; padding: 0; font-size: 16px; color: %1; }"
               "ul { padding: 0; margin: 0; }"
               "li { display: block; margin-bottom: 10px; }"
               "p.li { margin-top: 0; margin-bottom: 10px; }"
               "i { color: #12A15E; margin-right: 8px; }"
               "</style></head><body>%2</body></html>")
        .arg(color, body);
}

int64_t priceOf(const Json& plan) {
    for (const char* key : {"one_day_price", "month_price", "onetime_price"}) {
        const Json* value = member(plan, key);
        if (!value || value->is_null()) continue;
        if (value->is_number_integer()) return value->get<int64_t>();
        if (value->is_number()) return static_cast<int64_t>(value->get<double>());
        return 0;
    }
    return 0;
}

QString priceText(const Json& plan) {
    return formatMoney(priceOf(plan) / 100) + QStringLiteral("đ");
}

Json offered(const Json& plans, int64_t offeredId) {
    Json kept = Json::array();
    if (!plans.is_array()) return kept;
    for (const Json& plan : plans) {
        const Json* id = member(plan, "id");
        if (id && id->is_number_integer() && id->get<int64_t>() == offeredId) kept.push_back(plan);
    }
    return kept;
}

int64_t offeredPlanId() {
    try {
        const Json& doc = Deployment::current()->document;
        const auto it = doc.find("offeredPlanId");
        if (it != doc.end() && it->is_number_integer()) return it->get<int64_t>();
    } catch (const std::exception&) {
    }
    return 15;
}

}  // namespace PlanOffer

PayController::PayController(QObject* parent) : QObject(parent) {}

QVariantList PayController::plans() const {
    QVariantList rows;
    for (const Json& plan : plans_) {
        const Json* id = member(plan, "id");
        const Json* name = member(plan, "name");
        const Json* content = member(plan, "content");
        rows.append(QVariantMap{
            {QStringLiteral("id"), id && id->is_number_integer() ? id->get<qint64>() : -1},
            {QStringLiteral("name"), name && name->is_string()
                                         ? QString::fromStdString(name->get<std::string>())
                                         : QCoreApplication::translate("PayController", "Gói")},
            {QStringLiteral("price"), PlanOffer::priceText(plan)},
            {QStringLiteral("content"),
             PlanOffer::planHtmlContent(content && content->is_string()
                                            ? QString::fromStdString(content->get<std::string>())
                                            : QString(),
                                        dark_)}});
    }
    return rows;
}

void PayController::select(qint64 id) {
    if (selectedId_ == id) return;
    selectedId_ = id;
    Q_EMIT changed();
}

void PayController::setDark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    Q_EMIT changed();
}

void PayController::load() {
    Detached::run(loadAsync(), QStringLiteral("plan list"));
}

QCoro::Task<void> PayController::loadAsync() {
    QPointer<PayController> self(this);
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await
    // expression twice.
    WebModel web = WebModel::getWeb();
    ScreenContext context{this, nullptr};
    const std::optional<Json> data =
        co_await ApiHelper::getPlans(std::move(web), std::move(context));
    if (!self) co_return;
    loading_ = false;
    if (!data) {
        Utils::showToast(
            QCoreApplication::translate(
                "PayController", "Lỗi Khi Tải Danh Sách Gói, Vui Lòng Kiểm Tra Lại Đăng Nhập !!"),
            ToastType::err);
        plans_ = Json::array();
    } else {
        plans_ = PlanOffer::offered(*data, PlanOffer::offeredPlanId());
        const Json* id = plans_.empty() ? nullptr : member(plans_[0], "id");
        selectedId_ = id ? id->get<int64_t>() : -1;
    }
    Q_EMIT changed();
}

void PayController::buy() {
    Detached::run(buyAsync(), QStringLiteral("plan order"));
}

QCoro::Task<QString> PayController::buyAsync() {
    QPointer<PayController> self(this);
    const QString redirect = QString::fromLatin1(
        QUrl::toPercentEncoding(QStringLiteral("/order-confirm?id=") + QString::number(selectedId_),
                                QByteArrayLiteral("!*'()")));
    Json body = Json::object();
    body["redirect"] = redirect.toStdString();
    WebModel web = WebModel::getWeb();
    const QString link = co_await ApiHelper::getQuickLoginUrl(std::move(web), std::move(body));
    if (self && navigator_) navigator_->goWebView(QStringLiteral("Auth - OrvelVPN"), link);
    co_return link;
}
