#include "service/api_helper.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "common/base64.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/utf8.h"
#include "i18n/l10n.h"
#include "service/answers.h"
#include "service/http_utils.h"
#include "service/log.h"
#include "service/server.h"
#include "service/subscription_codec.h"
#include "service/subscription_info.h"
#include "service/toast.h"
#include "store/cache_util.h"
#include "store/settings.h"

namespace {

QString describe(const std::exception_ptr& error) {
    return QString::fromStdString(errorMessage(error));
}

void logFailure(const char* prefix, const QString& error) {
    qCWarning(lcService).noquote() << prefix << error;
}

Json text(const QString& s) {
    return Json(s.toStdString());
}

// Decoding, parsing and enciphering a large list take long: all on a worker.
// The result travels behind a pointer: awaiting a future copies its result,
// and the stored form is megabytes long.
QFuture<std::shared_ptr<Utils::PreparedServerList>> decodeOnWorker(
    std::shared_ptr<const std::string> payload) {
    return QtConcurrent::run([payload = std::move(payload)] {
        return std::make_shared<Utils::PreparedServerList>(Utils::prepareListData(
            Subscription::serversFromText(Subscription::decodePayload(*payload))));
    });
}

// The status callback once more without values.
std::function<void()> bareCall(const SubscribeCallback& callback) {
    if (!callback) return {};
    return [callback] { callback(SubscribeStatus{}); };
}

void report(const SubscribeCallback& callback, std::optional<QString> state,
            std::optional<bool> isOK = std::nullopt) {
    if (callback) callback(SubscribeStatus{std::move(state), isOK});
}

void toastListFailure(const ScreenContext& context, const std::exception_ptr& failure) {
    if (!context.isShown()) return;
    const QString message = HttpUtils::resultMess(failure);
    if (!message.isEmpty()) Utils::showToast(message, ToastType::err);
}

std::optional<int64_t> activeSubscriptionId() {
    auto stored = Utils::getActiveSubId();
    if (!stored || stored->empty()) return std::nullopt;
    return Text::parseDecimal(*stored);
}

// A GET of the list calls: the whole response, or none after a log line and,
// while the screen is shown, a toast with the server's reason.
QCoro::Task<std::optional<Json>> getForList(QString url, Json parameters, ScreenContext context,
                                            const char* logPrefix) {
    std::exception_ptr failure;
    Json response;
    try {
        response = co_await HttpUtils::get(url, parameters);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure(logPrefix, describe(failure));
        toastListFailure(context, failure);
        co_return std::nullopt;
    }
    if (response.is_null()) co_return std::nullopt;
    co_return response;
}

QCoro::Task<AccountResult> postForSuccess(QString url, Json body, const char* logPrefix) {
    std::exception_ptr failure;
    try {
        co_await HttpUtils::post(url, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure(logPrefix, describe(failure));
        co_return AccountResult{false, HttpUtils::resultMess(failure)};
    }
    co_return AccountResult{true, QString()};
}

}  // namespace

namespace ApiHelper {

QCoro::Task<AccountResult> login(WebModel web, QString email, QString password) {
    const S messages = S::current();
    Json body = Json::object();
    body["email"] = text(email);
    body["password"] = text(password);
    std::exception_ptr failure;
    Json response;
    try {
        const QString url = web.url(QStringLiteral("api/v3/passport/auth/login"));
        response = co_await HttpUtils::post(url, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("Login Error:", describe(failure));
        co_return AccountResult{false, messages.loginFailed() + HttpUtils::resultMess(failure)};
    }
    const std::optional<std::string> tokenText = Answers::loginToken(response);
    if (!tokenText) {
        // No body, or a body without a token: nothing to sign in with.
        co_return AccountResult{false, messages.loginFailed()};
    }
    co_await Utils::setAuthData(*tokenText);
    co_return AccountResult{true, messages.loginSuccess()};
}

QCoro::Task<AccountResult> registerAccount(WebModel web, QString email, QString password,
                                           QString inviteCode) {
    Json body = Json::object();
    body["email"] = text(email);
    body["password"] = text(password);
    body["email_code"] = "";
    body["invite_code"] = text(inviteCode);
    body["recaptcha_data"] = "";
    const QString url = web.url(QStringLiteral("api/v3/passport/auth/register"));
    co_return co_await postForSuccess(url, body, "Register Error:");
}

QCoro::Task<AccountResult> sendEmailVerify(WebModel web, QString email) {
    Json body = Json::object();
    body["email"] = text(email);
    body["recaptcha_data"] = "";
    const QString url = web.url(QStringLiteral("api/v3/passport/comm/sendEmailVerify"));
    co_return co_await postForSuccess(url, body, "SendEmailVerify Error:");
}

QCoro::Task<AccountResult> forgetPassword(WebModel web, QString email, QString newPassword,
                                          QString emailCode) {
    Json body = Json::object();
    body["email"] = text(email);
    body["password"] = text(newPassword);
    body["email_code"] = text(emailCode);
    body["recaptcha_data"] = "";
    const QString url = web.url(QStringLiteral("api/v3/passport/auth/forget"));
    co_return co_await postForSuccess(url, body, "Forget Error:");
}

QCoro::Task<> getSubscribe(WebModel web, ScreenContext context, SubscribeCallback callback,
                           std::function<void()> on403, std::function<void()> onDone) {
    const S messages = S::current();
    std::optional<int64_t> id = activeSubscriptionId();
    if (!id) {
        std::exception_ptr infoFailure;
        try {
            const QString url = web.url(QStringLiteral("api/v3/user/info"));
            const Json none = Json::object();
            Json info = co_await HttpUtils::get(url, none);
            id = Answers::subscriptionId(info);
        } catch (...) {
            infoFailure = std::current_exception();
        }
        if (infoFailure) logFailure("Fetch user info error:", describe(infoFailure));
    }

    Json parameters = Json::object();
    if (id) parameters["subscription_id"] = *id;
    std::exception_ptr failure;
    try {
        const QString subscribeUrl = web.url(QStringLiteral("api/v3/user/getSubscribe"));
        Json response = co_await HttpUtils::get(subscribeUrl, parameters);
        if (response.is_null()) {
            report(callback, QStringLiteral("Value result is null"), false);
            co_return;
        }
        std::optional<Json> data = Answers::subscribeData(response);
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        if (data) {
            (*data)["time"] = now;
            co_await Utils::setSubscribeInfo(*data);
            const Json& plan = (*data)["plan"];
            if (plan.is_null()) {
                report(callback,
                       QCoreApplication::translate(
                           "ApiHelper", "Không Có Gói Đăng Ký, Vui Lòng Kiểm Tra Lại !!"),
                       false);
            } else {
                auto expired = data->find("expired_at");
                if (expired != data->end() && expired->is_number() &&
                    expired->get<double>() * 1000 < now) {
                    Utils::showToast(QCoreApplication::translate(
                        "ApiHelper", "Tài Khoản Hết Hạn, Vui Lòng Gia Hạn Trước !!"));
                    report(callback, QStringLiteral("Account is expired"), false);
                }
                report(callback, messages.gettingServer());
                QString url;
                if (auto u = data->find("subscribe_url"); u != data->end() && u->is_string()) {
                    url = QString::fromStdString(u->get<std::string>());
                }
                // Its outcome is not shown: the status callback hears of a
                // successful import through onDone.
                const std::function<void()> onImported = bareCall(callback);
                co_await getServerFromURL(onImported, context, url);
                report(callback, std::nullopt);
            }
        } else {
            const std::string timeOnly = "{\"time\": " + std::to_string(now) + "}";
            co_await CacheUtil::setString(SettingKeys::kSubscribeInfo, timeOnly);
            report(callback, std::nullopt);
        }
        if (onDone) onDone();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("getSubscribe Error:", describe(failure));
        if (HttpUtils::statusOf(failure) == 403 && on403) on403();
        report(callback,
               HttpUtils::resultMess(failure, QStringLiteral("Error: ") + describe(failure)));
    }
}

QCoro::Task<std::optional<Json>> fetchSubscriptions(WebModel web, ScreenContext context) {
    const QString url = web.url(QStringLiteral("api/v3/user/subscription/fetch"));
    const Json none = Json::object();
    co_return co_await getForList(url, none, context, "fetchSubscriptions Error:");
}

QCoro::Task<std::optional<Json>> switchSubscription(WebModel web, int64_t id,
                                                    ScreenContext context) {
    const QString url = web.url(QStringLiteral("api/v3/user/getSubscribe"));
    Json parameters = Json::object();
    parameters["subscription_id"] = id;
    co_return co_await getForList(url, parameters, context, "switchSubscription Error:");
}

QCoro::Task<std::optional<Json>> getPlans(WebModel web, ScreenContext context) {
    const QString url = web.url(QStringLiteral("api/v3/user/plan/fetch"));
    const Json none = Json::object();
    const std::optional<Json> response = co_await getForList(url, none, context, "getPlan Error:");
    if (!response) co_return std::nullopt;
    co_return Answers::plansData(*response);
}

QCoro::Task<QString> getQuickLoginUrl(WebModel web, Json body) {
    std::exception_ptr failure;
    Json response;
    try {
        const QString url = web.url(QStringLiteral("api/v3/passport/auth/getQuickLoginUrl"));
        response = co_await HttpUtils::post(url, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("getQuickLoginUrl Error:", describe(failure));
        co_return web.baseUrl;
    }
    if (auto link = Answers::quickLoginUrl(response)) co_return *link;
    co_return web.baseUrl;
}

QCoro::Task<ServerImportResult> getServerFromURL(std::function<void()> onDone,
                                                 ScreenContext context, QString url) {
    const S messages = S::current();
    std::exception_ptr failure;
    try {
        const Json none = Json::object();
        Json body = co_await HttpUtils::get(url, none, HttpUtils::Limits::subscriptionDownload());
        if (!body.is_string()) throw std::runtime_error("the server list is not text");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        co_await Utils::setTimeUpdateServer(now);
        const std::shared_ptr<const std::string> payload =
            std::make_shared<const std::string>(std::move(body.get_ref<std::string&>()));
        const ScreenContext passOn = context.isShown() ? context : ScreenContext{};
        co_await tryAddServer(passOn, payload);
        if (onDone) onDone();
        co_return ServerImportResult{payload, messages.updateServerSuccess()};
    } catch (...) {
        failure = std::current_exception();
    }
    logFailure("GetURL Error:", describe(failure));
    if (context.isShown() && HttpUtils::statusOf(failure) == 403) {
        co_return ServerImportResult{
            nullptr,
            QCoreApplication::translate("ApiHelper", "Thiết bị không hợp lệ hoặc lỗi máy chủ")};
    }
    co_return ServerImportResult{nullptr, messages.updateServerFailed()};
}

QCoro::Task<ServerImportResult> tryUpdateServer(ScreenContext context) {
    std::string url;
    if (auto info = Utils::subscribeInfoMap()) {
        if (auto it = info->find("subscribe_url"); it != info->end() && it->is_string())
            url = it->get<std::string>();
    }
    if (!QString::fromStdString(url).trimmed().isEmpty()) {
        const QString address = QString::fromStdString(url);
        const std::function<void()> noCallback;
        co_return co_await getServerFromURL(noCallback, context, address);
    }
    const QString reason = context.isShown()
                               ? QCoreApplication::translate("ApiHelper", ": Không tìm thấy URL")
                               : QStringLiteral(": Context is unmounted");
    co_return ServerImportResult{nullptr, S::current().updateServerFailed() + reason};
}

QCoro::Task<bool> tryAddServer(ScreenContext context, std::string text) {
    const std::shared_ptr<const std::string> shared =
        std::make_shared<const std::string>(std::move(text));
    co_return co_await tryAddServer(context, shared);
}

QCoro::Task<bool> tryAddServer(ScreenContext context, std::shared_ptr<const std::string> text) {
    const std::shared_ptr<Utils::PreparedServerList> prepared = co_await decodeOnWorker(text);
    if (prepared->servers->empty()) co_return false;
    QFuture<bool> written = Utils::setListData(std::move(*prepared));
    co_await written;
    if (context.isShown() && context.stateModel) context.stateModel->doTimeServerChange();
    co_return true;
}

}  // namespace ApiHelper
