/*
 * Answers the subscription service's HTTP API from a state held in memory and saved after changes.
 * install() ties each path to its handler and adds the shared error, exception and log hooks.
 * Handlers that take a JSON body read and check it first, then lock, look up or change the state,
 * save if needed and answer. One mutex guards the accounts, mail codes and quick-login links;
 * authenticate(), newSession() and persist() do not lock and count on the caller holding it.
 * Sessions are saved with their account, whereas mail codes and links live only in memory and are
 * lost on a restart.
 */
#include "panel_api.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

#include "panel_log.h"
#include "secrets.h"

namespace {

// Compared with ">", so a code exactly ten minutes old still counts. An expired code stays in
// codes_ until a new one for the same address overwrites it; forget() refuses it in the meantime.
constexpr auto kCodeLifetime = std::chrono::minutes(10);
constexpr auto kQuickLoginLifetime = std::chrono::minutes(5);
// Sessions an account keeps; the oldest goes when a sign-in adds one more.
constexpr std::size_t kMaxSessions = 20;

const char* const kNoSession = "Chưa đăng nhập hoặc phiên đăng nhập đã hết hạn";
// One text for an unknown account, an address without a code, a wrong code and an expired one, so
// the answer does not tell them apart.
const char* const kWrongCode = "Mã xác minh không đúng hoặc đã hết hạn";

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
// default handler would throw while the answer is being written.
void sendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// Successful answers wrap their result in "data", and the home page's script reads it from there.
// The update manifest and the IP answer do not go through here and have no such wrapper.
void sendData(httplib::Response& res, Json data) {
    sendJson(res, 200, Json{{"data", std::move(data)}});
}

void sendMessage(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, Json{{"message", message}});
}

// Validation failures: every field with its texts, in the order checked;
// "message" repeats the first text.
class FieldErrors {
public:
    void add(const std::string& field, const std::string& text) {
        if (!errors_.contains(field)) errors_[field] = Json::array();
        errors_[field].push_back(text);
        if (first_.empty()) first_ = text;
    }
    bool empty() const { return errors_.empty(); }
    // An empty login, for example, sends the email text as "message" and lists both "email" and
    // "password" under "errors", since the checks collect failures instead of stopping at the
    // first.
    void send(httplib::Response& res) const {
        sendJson(res, 422, Json{{"message", first_}, {"errors", errors_}});
    }

private:
    Json errors_ = Json::object();
    std::string first_;
};

// The request body as a JSON object: an empty body is an empty object;
// anything else that is not an object answers 400 and gives nullopt.
std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res) {
    // On nullopt the answer is already written, so a caller must return at once and leave res
    // alone.
    if (req.body.empty()) return Json::object();
    // The false turns exceptions off: broken JSON comes back as a discarded value, which the next
    // test turns into a 400 instead of the exception handler's 500.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        sendMessage(res, 400, "Nội dung yêu cầu phải là một đối tượng JSON");
        return std::nullopt;
    }
    return body;
}

// A text member; numbers and other kinds count as absent.
std::string text(const Json& body, const char* name) {
    const auto it = body.find(name);
    // Because other kinds become an empty string, a password sent as the number 12345678 is
    // reported as missing, not as badly formed.
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isEmail(const std::string& email) {
    if (email.size() > 254) return false;
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // address with non-ASCII letters would be refused as if it held a blank.
    for (const char c : email)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    const std::string domain = email.substr(at + 1);
    const auto dot = domain.find('.');
    // For an empty domain the search for a dot fails first, so back() is not reached on an empty
    // string.
    return dot != std::string::npos && dot > 0 && domain.back() != '.';
}

// Counts the bytes that do not continue a UTF-8 character, that is, those not of the form
// 10xxxxxx. "mật" has five bytes but counts as 3, because its middle letter takes three bytes.
std::size_t codePoints(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // The second search cannot fail, as a non-blank character was just found. For "  a b " first
    // is 2 and the last hit is 4, so 4 - 2 + 1 = 3 characters remain and the inner blank is kept.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void checkEmail(FieldErrors& errors, const std::string& email) {
    if (email.empty())
        errors.add("email", "Vui lòng nhập email");
    else if (!isEmail(email))
        errors.add("email", "Email không hợp lệ");
}

// For passwords being set, in registerAccount() and forget(). The minimum counts characters, not
// bytes; login() asks only that the password is not empty.
void checkNewPassword(FieldErrors& errors, const std::string& password) {
    if (password.empty())
        errors.add("password", "Vui lòng nhập mật khẩu");
    else if (codePoints(password) < 8)
        errors.add("password", "Mật khẩu phải có ít nhất 8 ký tự");
}

// The whole text must be a number that fits 64 bits. Negative values pass here and are left to the
// lookup that follows.
std::optional<std::int64_t> parseId(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Json optionalJson(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The device name as logged: printable ASCII only, never empty.
std::string deviceName(const httplib::Request& req) {
    std::string name;
    for (const char c : req.get_header_value("X-Device")) {
        // Dropping control characters also drops line breaks, so a header cannot split the
        // request's log line.
        if (c >= 0x20 && c <= 0x7E) name += c;
    }
    if (name.size() > 80) name.resize(80);
    // The bare dash stands for a missing name; a device really called "-" is logged with quotes
    // around it.
    return name.empty() ? std::string("-") : "\"" + name + "\"";
}

// The script serves the links made by quickLoginUrl(). Their query stands after the '#', where the
// browser does not send it to the server, so the script cuts it out of the hash, passes "verify"
// to token2Login and shows the address and redirect from the answer. Both are set through
// textContent, so markup in them appears as plain text.
const char* const kHomePage = R"html(<!doctype html>
<html lang="vi">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>OrvelVPN demo panel</title>
<style>
body { font-family: sans-serif; background: #0f1420; color: #e8ecf4; margin: 0; }
main { max-width: 34rem; margin: 4rem auto; padding: 2rem; background: #182033; border-radius: 16px; }
h1 { font-size: 1.4rem; margin-top: 0; }
p { line-height: 1.5; color: #b8c0d4; }
code { color: #7fd4ff; }
#page-header { background: #2b6cff; color: #fff; padding: 1rem 2rem; font-weight: 700; }
#main-container { padding-top: 3rem; }
</style>
</head>
<body>
<header id="page-header">OrvelVPN · the website's own header (the client's web view hides it)</header>
<div id="main-container">
<main>
<h1>OrvelVPN demo panel</h1>
<p id="status">A local stand-in of the subscription service. Sign in from the OrvelVPN client;
e-mailed codes appear in the panel's log.</p>
<p id="target"></p>
</main>
</div>
<script>
(function () {
  var hash = window.location.hash || "";
  var q = hash.indexOf("?");
  if (hash.indexOf("#/login") !== 0 || q < 0) return;
  var params = new URLSearchParams(hash.substring(q + 1));
  var verify = params.get("verify");
  if (!verify) return;
  fetch("/api/v3/passport/auth/token2Login?verify=" + encodeURIComponent(verify))
    .then(function (r) { return r.json().then(function (body) { return [r.ok, body]; }); })
    .then(function (result) {
      var status = document.getElementById("status");
      if (!result[0]) { status.textContent = result[1].message; return; }
      status.textContent = "Đã đăng nhập: " + result[1].data.email;
      document.getElementById("target").textContent =
        "Trang đích: " + decodeURIComponent(result[1].data.redirect || "/");
    });
})();
</script>
</body>
</html>
)html";

}  // namespace

// config.port must already be the bound port, since baseUrl() puts it into every link handed out.
PanelApi::PanelApi(PanelConfig config, PanelState state)
    : config_(std::move(config)), state_(std::move(state)) {}

// The handlers keep a pointer to this object, so it must live for as long as the server takes
// requests.
void PanelApi::install(httplib::Server& server) {
    using httplib::Request;
    using httplib::Response;
    // Wraps a member function as a callable for httplib. The inner lambda copies this and the
    // handler pointer, so it stays valid after bind itself is gone.
    const auto bind = [this](void (PanelApi::*handler)(const Request&, Response&)) {
        return [this, handler](const Request& req, Response& res) { (this->*handler)(req, res); };
    };
    server.Post("/api/v3/passport/auth/login", bind(&PanelApi::login));
    server.Post("/api/v3/passport/auth/register", bind(&PanelApi::registerAccount));
    server.Post("/api/v3/passport/comm/sendEmailVerify", bind(&PanelApi::sendEmailVerify));
    server.Post("/api/v3/passport/auth/forget", bind(&PanelApi::forget));
    server.Post("/api/v3/passport/auth/getQuickLoginUrl", bind(&PanelApi::quickLoginUrl));
    server.Get("/api/v3/passport/auth/token2Login", bind(&PanelApi::quickLoginVerify));
    server.Get("/api/v3/user/info", bind(&PanelApi::userInfo));
    server.Get("/api/v3/user/getSubscribe", bind(&PanelApi::getSubscribe));
    server.Get("/api/v3/user/subscription/fetch", bind(&PanelApi::fetchSubscriptions));
    server.Get("/api/v3/user/plan/fetch", bind(&PanelApi::fetchPlans));
    server.Get("/api/v1/client/subscribe", bind(&PanelApi::subscribe));
    server.Get("/app_update", bind(&PanelApi::appUpdate));

    const auto ip = [](const Request& req, Response& res) {
        sendJson(res, 200,
                 Json{{"ip", req.remote_addr}, {"city", "Localhost"}, {"country", "Loopback"}});
    };
    server.Get("/api/v3/ip", ip);
    server.Get("/ip", ip);
    server.Get("/generate_204", [](const Request&, Response& res) { res.status = 204; });
    server.Get("/", [](const Request&, Response& res) {
        res.set_content(kHomePage, "text/html; charset=utf-8");
    });

    // httplib calls this for error statuses, including paths without a route. The status stays as
    // it is; only a missing body is filled in, so clients find a "message" in these answers too.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
            // Answers the handlers wrote keep their own body.
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            sendMessage(res, res.status,
                        res.status == 404 ? "Không tìm thấy" : "Yêu cầu không được xử lý");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
            // Rethrowing is the way to get at the text of an exception_ptr. The text goes to the
            // log, while the client gets a general message.
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        PanelLog::line("error in " + req.method + " " + req.path + ": " + what);
        sendMessage(res, 500, "Lỗi máy chủ");
    });
    // One line per request. The path carries no query (tokens travel there);
    // of the device headers only the name is written, never the X-Hwid hash.
    server.set_logger([](const Request& req, const Response& res) {
        PanelLog::line(req.method + " " + req.path + " " + std::to_string(res.status) +
                       " device=" + deviceName(req));
    });
}

// ---- passport ------------------------------------------------------------

void PanelApi::login(const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    const std::string email = trimmed(text(*body, "email"));
    // Not trimmed, unlike the email: blanks at either end are part of the password.
    const std::string password = text(*body, "password");
    FieldErrors errors;
    checkEmail(errors, email);
    if (password.empty()) errors.add("password", "Vui lòng nhập mật khẩu");
    if (!errors.empty()) return errors.send(res);

    // Held until the answer is written, because user and active point into state_, which other
    // requests may change once the lock is free.
    std::lock_guard lock(mutex_);
    PanelUser* user = state_.userByEmail(email);
    // An unknown address and a wrong password get the same answer.
    if (!user || !PanelSecrets::verifyPassword(password, user->passwordHash))
        return sendMessage(res, 400, "Email hoặc mật khẩu không đúng");
    const std::string session = newSession(*user);
    const PanelSubscription* active = state_.activeSubscriptionOf(*user);
    persist();
    // Two different tokens: "token" belongs to the active subscription and is empty if there is
    // none, while "auth_data" is the session that authenticate() accepts.
    sendData(res, Json{{"token", active ? active->token : std::string()},
                       {"auth_data", session},
                       {"is_admin", 0}});
}

void PanelApi::registerAccount(const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    const std::string email = trimmed(text(*body, "email"));
    const std::string password = text(*body, "password");
    FieldErrors errors;
    checkEmail(errors, email);
    checkNewPassword(errors, password);
    if (!errors.empty()) return errors.send(res);

    // Hashing is the slow part; it needs no lock.
    const std::string hash = PanelSecrets::hashPassword(password);
    std::lock_guard lock(mutex_);
    // Tested under the same lock that adds the account; otherwise two registrations at once could
    // both find the address free.
    if (state_.userByEmail(email)) return sendMessage(res, 400, "Email này đã được sử dụng");
    const std::int64_t userId = state_.addUser(email, hash, nowSeconds()).id;
    // A new account starts with one subscription without a plan.
    PanelSubscription& sub = state_.addSubscription(userId, std::nullopt);
    const std::string subToken = sub.token;
    const std::int64_t subId = sub.id;
    // Looked up again after both insertions, not kept from addUser(). The account was added under
    // this same lock, so the result is dereferenced without a test.
    PanelUser& user = *state_.userByEmail(email);
    user.activeSubscriptionId = subId;
    const std::string session = newSession(user);
    persist();
    PanelLog::line("registered account " + user.email);
    sendData(res, Json{{"token", subToken}, {"auth_data", session}});
}

void PanelApi::sendEmailVerify(const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    const std::string email = trimmed(text(*body, "email"));
    FieldErrors errors;
    checkEmail(errors, email);
    if (!errors.empty()) return errors.send(res);

    // Codes are filed under the address in lower case, so a request typed in capitals finds the
    // same entry. forget() searches with the account's stored address, which therefore has to be
    // in lower case as well.
    std::string key = email;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string code = PanelSecrets::randomDigits(6);
    {
        std::lock_guard lock(mutex_);
        // A second request replaces the earlier code and starts its lifetime anew, so only the
        // newest code works. The block ends here to release the lock before logging.
        codes_[key] = EmailCode{code, Clock::now()};
    }
    // The demo has no mail server: the code goes to the log, for any address
    // alike, so the answer tells nothing about which accounts exist.
    PanelLog::line("email code for " + key + ": " + code);
    sendData(res, true);
}

void PanelApi::forget(const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    const std::string email = trimmed(text(*body, "email"));
    const std::string password = text(*body, "password");
    const std::string code = trimmed(text(*body, "email_code"));
    FieldErrors errors;
    checkEmail(errors, email);
    checkNewPassword(errors, password);
    if (code.empty()) errors.add("email_code", "Vui lòng nhập mã xác minh");
    if (!errors.empty()) return errors.send(res);

    // Hashed before the lock, as in registerAccount(), so a slow hash does not hold up other
    // requests; the price is a hash even when the code turns out wrong.
    const std::string hash = PanelSecrets::hashPassword(password);
    std::lock_guard lock(mutex_);
    PanelUser* user = state_.userByEmail(email);
    // A missing account is mapped to end(), the same as a missing code, so the test below covers
    // both. That test must check for end() before it reads the entry.
    const auto sent = user ? codes_.find(user->email) : codes_.end();
    if (sent == codes_.end() || sent->second.code != code ||
        Clock::now() - sent->second.sentAt > kCodeLifetime) {
        return sendMessage(res, 400, kWrongCode);
    }
    // Erased on success, so one code resets the password once.
    codes_.erase(sent);
    user->passwordHash = hash;
    // Every session of the account ends with the old password.
    user->tokens.clear();
    persist();
    PanelLog::line("password reset for " + user->email);
    sendData(res, true);
}

void PanelApi::quickLoginUrl(const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req, res);
    if (!body) return;
    std::lock_guard lock(mutex_);
    const PanelUser* user = authenticate(req);
    if (!user) return sendMessage(res, 403, kNoSession);
    const std::string redirect = text(*body, "redirect");
    const std::string code = PanelSecrets::randomHex(16);
    const auto now = Clock::now();
    // Unused links are swept only here, when a new one is made; quickLoginVerify() therefore tests
    // the age again itself.
    std::erase_if(quickLogins_, [now](const auto& entry) {
        return now - entry.second.createdAt > kQuickLoginLifetime;
    });
    // Keeps the account's id and not the pointer, which is good only while the lock is held; the
    // link may be opened minutes later.
    quickLogins_[code] = QuickLogin{user->id, redirect, now};
    sendData(res, baseUrl() + "/#/login?verify=" + code + "&redirect=" + redirect);
}

// Needs no session: the code stands for the account that asked for the link.
void PanelApi::quickLoginVerify(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto it = quickLogins_.find(req.get_param_value("verify"));
    if (it == quickLogins_.end() || Clock::now() - it->second.createdAt > kQuickLoginLifetime)
        return sendMessage(res, 400, "Liên kết đăng nhập không hợp lệ hoặc đã hết hạn");
    // A copy, because erasing the entry invalidates the iterator and the fields are still needed
    // below.
    const QuickLogin login = it->second;
    quickLogins_.erase(it);  // one use only
    std::string email;
    for (const auto& user : state_.users)
        if (user.id == login.userId) email = user.email;
    // An email left empty means the loop found no account with the stored id. The link is used up
    // in that case too.
    if (email.empty()) return sendMessage(res, 400, "Tài khoản không còn tồn tại");
    sendData(res, Json{{"email", email}, {"redirect", login.redirect}});
}

// ---- user ----------------------------------------------------------------

void PanelApi::userInfo(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    PanelUser* user = authenticate(req);
    if (!user) return sendMessage(res, 403, kNoSession);
    const PanelSubscription* active = state_.activeSubscriptionOf(*user);
    sendData(res, Json{{"id", user->id},
                       {"email", user->email},
                       {"subscription_id", active ? Json(active->id) : Json(nullptr)},
                       {"balance", 0},
                       {"created_at", user->createdAt}});
}

void PanelApi::getSubscribe(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    PanelUser* user = authenticate(req);
    if (!user) return sendMessage(res, 403, kNoSession);
    // Stays null if the account has no subscription; the answer is then 200 with null as its data.
    const PanelSubscription* sub = nullptr;
    if (req.has_param("subscription_id")) {
        const auto id = parseId(req.get_param_value("subscription_id"));
        if (!id) {
            FieldErrors errors;
            errors.add("subscription_id", "Mã gói đăng ký không hợp lệ");
            return errors.send(res);
        }
        // Another account's subscription gets the same 404 as an id that does not exist.
        PanelSubscription* wanted = state_.subscription(*id);
        if (!wanted || wanted->userId != user->id)
            return sendMessage(res, 404, "Không tìm thấy gói đăng ký");
        // Asking for a subscription makes it the account's active one.
        if (user->activeSubscriptionId != wanted->id) {
            // Although the route is a GET, it changes and saves the account. The test above keeps
            // repeated requests for the same id from rewriting the state file each time.
            user->activeSubscriptionId = wanted->id;
            persist();
            PanelLog::line("account " + user->email + " switched to subscription #" +
                           std::to_string(wanted->id));
        }
        sub = wanted;
    } else {
        sub = state_.activeSubscriptionOf(*user);
    }
    sendData(res, sub ? subscriptionInfo(*sub, *user) : Json(nullptr));
}

void PanelApi::fetchSubscriptions(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    PanelUser* user = authenticate(req);
    if (!user) return sendMessage(res, 403, kNoSession);
    // Starts as an array, so an account without subscriptions gets [] and not null.
    Json items = Json::array();
    for (const PanelSubscription* sub : state_.subscriptionsOf(user->id))
        items.push_back(subscriptionItem(*sub));
    sendData(res, std::move(items));
}

void PanelApi::fetchPlans(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // The session is only a condition for access; the plans listed are the same for every account.
    if (!authenticate(req)) return sendMessage(res, 403, kNoSession);
    sendData(res, Json(state_.plans));
}

// ---- public --------------------------------------------------------------

void PanelApi::appUpdate(const httplib::Request&, httplib::Response& res) {
    const std::string download = baseUrl() + "/";
    // The answer is a bare array. Only the second entry follows --app-version and --app-build; the
    // first is fixed. No lock is taken, as config_ does not change after construction.
    sendJson(res, 200,
             Json::array({Json{{"device", "Android"},
                               {"version_name", "1.4.2"},
                               {"version_code", 142},
                               {"link", download + "downloads/orvelvpn.apk"}},
                          Json{{"device", "Unsupported Device"},
                               {"version_name", config_.appVersionName},
                               {"version_code", config_.appVersionCode},
                               {"link", download}}}));
}

void PanelApi::subscribe(const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> layers;
    std::string userInfo;
    {
        // Covers the lookup and the device list. What the answer needs is copied into layers and
        // userInfo, so the encoding below runs without the lock.
        std::lock_guard lock(mutex_);
        PanelSubscription* sub = state_.subscriptionByToken(req.get_param_value("token"));
        if (!sub) return sendMessage(res, 403, "Gói đăng ký không tồn tại");
        // The subscription token alone identifies the caller here. A request without this header
        // is neither counted nor added to the list.
        const std::string hwid = req.get_header_value("X-Hwid");
        if (!hwid.empty() &&
            std::find(sub->devices.begin(), sub->devices.end(), hwid) == sub->devices.end()) {
            // A limit below 1 means no limit, like a transfer limit below 1.
            const auto limit = state_.deviceLimitOf(*sub);
            // Reached only for a device not yet listed. With a limit of 2 and two devices stored,
            // a third gets 403 while the two known ones are still served, even if the limit is
            // lowered later.
            if (limit && *limit >= 1 && static_cast<std::int64_t>(sub->devices.size()) >= *limit) {
                PanelLog::line("subscription #" + std::to_string(sub->id) +
                               ": refused a device beyond its limit of " + std::to_string(*limit));
                return sendMessage(res, 403, "Số thiết bị đã vượt quá giới hạn của gói");
            }
            sub->devices.push_back(hwid);
            persist();
        }
        layers = sub->encoding;
        // Without an expiry date, and with 100 bytes up, 200 down and a total of 1000, this reads
        // "upload=100; download=200; total=1000; expire=0".
        userInfo = "upload=" + std::to_string(sub->u) + "; download=" + std::to_string(sub->d) +
                   "; total=" + std::to_string(sub->transferEnable) +
                   "; expire=" + (sub->expiredAt ? std::to_string(*sub->expiredAt) : "0");
    }
    res.set_header("subscription-userinfo", userInfo);
    // Every subscription gets the same links; only the layers of encoding differ between them.
    res.set_content(PayloadCodec::encode(config_.links, layers, config_.secrets),
                    "text/plain; charset=utf-8");
}

// ---- helpers -------------------------------------------------------------

PanelUser* PanelApi::authenticate(const httplib::Request& req) {
    // The authorization header is tried first, then the auth_data query parameter, so a session in
    // the header wins if both are valid. The pointer returned may be used only while the caller
    // holds mutex_.
    for (const std::string& token :
         {req.get_header_value("authorization"), req.get_param_value("auth_data")}) {
        if (PanelUser* user = state_.userByToken(token)) return user;
    }
    return nullptr;
}

// Changes the account in memory only; the caller has to call persist() afterwards.
std::string PanelApi::newSession(PanelUser& user) {
    std::string token = PanelSecrets::randomHex(32);
    user.tokens.push_back(token);
    // New tokens go to the back, so cutting at the front drops the oldest: with 21 tokens and a
    // maximum of 20, 21 - 20 = 1 goes. A longer list is cut to 20 in one step, and the new token
    // always stays.
    if (user.tokens.size() > kMaxSessions)
        user.tokens.erase(
            user.tokens.begin(),
            user.tokens.begin() + static_cast<std::ptrdiff_t>(user.tokens.size() - kMaxSessions));
    return token;
}

// Null covers both a subscription without a plan and a plan id the state does not know.
Json PanelApi::planOrNull(const std::optional<std::int64_t>& planId) const {
    if (!planId) return nullptr;
    const Json* plan = state_.plan(*planId);
    return plan ? *plan : Json(nullptr);
}

// Here "device_limit" is the limit in force, the same one subscribe() enforces; subscriptionItem()
// gives the subscription's own limit and the plan's separately.
Json PanelApi::subscriptionInfo(const PanelSubscription& sub, const PanelUser& user) const {
    return Json{{"plan_id", optionalJson(sub.planId)},
                {"plan", planOrNull(sub.planId)},
                {"subscription_id", sub.id},
                {"user_id", user.id},
                {"token", sub.token},
                {"email", user.email},
                {"expired_at", optionalJson(sub.expiredAt)},
                {"u", sub.u},
                {"d", sub.d},
                {"transfer_enable", sub.transferEnable},
                {"device_limit", optionalJson(state_.deviceLimitOf(sub))},
                {"subscribe_url", baseUrl() + "/api/v1/client/subscribe?token=" + sub.token},
                {"reset_day", optionalJson(sub.resetDay)}};
}

Json PanelApi::subscriptionItem(const PanelSubscription& sub) const {
    Json plan = nullptr;
    // Only three fields of the plan go into the list. "id" and "name" must exist, since at()
    // throws without them and the request then ends in a 500; a missing device limit becomes null.
    if (const Json full = planOrNull(sub.planId); full.is_object()) {
        plan = Json{{"id", full.at("id")},
                    {"name", full.at("name")},
                    {"device_limit", full.value("device_limit", Json(nullptr))}};
    }
    Json item{{"id", sub.id},
              {"plan_id", optionalJson(sub.planId)},
              {"plan", std::move(plan)},
              {"transfer_enable", sub.transferEnable}};
    // Left out when the subscription sets none: the client then falls back
    // to the plan's limit.
    if (sub.deviceLimit) item["device_limit"] = *sub.deviceLimit;
    item["expired_at"] = optionalJson(sub.expiredAt);
    item["u"] = sub.u;
    item["d"] = sub.d;
    item["subscribe_url"] = baseUrl() + "/api/v1/client/subscribe?token=" + sub.token;
    return item;
}

// Matches the loopback address that main.cpp binds. It has no slash at the end, so callers add
// their own.
std::string PanelApi::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(config_.port);
}

// Writes the whole state, so the caller must hold mutex_ to keep other requests from changing it
// halfway.
void PanelApi::persist() {
    try {
        StateFile::save(config_.statePath, state_);
    } catch (const std::exception& e) {
        // A failed save is only logged: the request still succeeds, the change stays in memory,
        // and the next persist() that works writes it along with the rest.
        PanelLog::line(std::string("state: cannot save: ") + e.what());
    }
}
