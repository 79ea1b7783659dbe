// Calls to the subscription service: sign-in and account requests, the
// subscription refresh, the subscription and plan lists, the website login
// link, and the server-list download and import. Every call logs one line on
// failure and gives none, false or a value-and-message pair.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "service/screen_context.h"
#include "service/web_model.h"

// Progress of getSubscribe: a state text and whether it is good news.
struct SubscribeStatus {
    std::optional<QString> state;
    std::optional<bool> isOK;
};
using SubscribeCallback = std::function<void(const SubscribeStatus&)>;

// (payload or none, message). The payload is shared: a server list can be
// tens of megabytes.
struct ServerImportResult {
    std::shared_ptr<const std::string> payload;
    QString message;
};

// The outcome of an account request: success, or the text to show.
struct AccountResult {
    bool ok = false;
    QString message;
};

namespace ApiHelper {

// --- Account requests ---------------------------------------------------
// Signs in and stores the token. The message is loginFailed followed by the
// server's reason on failure.
QCoro::Task<AccountResult> login(WebModel web, QString email, QString password);
QCoro::Task<AccountResult> registerAccount(WebModel web, QString email, QString password,
                                           QString inviteCode);
QCoro::Task<AccountResult> sendEmailVerify(WebModel web, QString email);
QCoro::Task<AccountResult> forgetPassword(WebModel web, QString email, QString newPassword,
                                          QString emailCode);

// --- Subscription -------------------------------------------------------
// Refreshes the subscription information and, with a plan, the server list.
QCoro::Task<> getSubscribe(WebModel web, ScreenContext context, SubscribeCallback callback,
                           std::function<void()> on403 = {}, std::function<void()> onDone = {});
// The whole response, or none (failures toast the server's reason while the
// screen is shown).
QCoro::Task<std::optional<Json>> fetchSubscriptions(WebModel web, ScreenContext context);
QCoro::Task<std::optional<Json>> switchSubscription(WebModel web, int64_t id,
                                                    ScreenContext context);
// The response's "data", or none.
QCoro::Task<std::optional<Json>> getPlans(WebModel web, ScreenContext context);
// The one-time login link, or the base address when the request fails.
QCoro::Task<QString> getQuickLoginUrl(WebModel web, Json body);

// --- Server list ----------------------------------------------------------
QCoro::Task<ServerImportResult> getServerFromURL(std::function<void()> onDone,
                                                 ScreenContext context, QString url);
QCoro::Task<ServerImportResult> tryUpdateServer(ScreenContext context);
// Decodes a payload (on a worker) and stores its servers; true when at
// least one server was stored.
QCoro::Task<bool> tryAddServer(ScreenContext context, std::string text);
QCoro::Task<bool> tryAddServer(ScreenContext context, std::shared_ptr<const std::string> text);

}  // namespace ApiHelper
