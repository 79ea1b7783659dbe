// The panel's HTTP API as the client uses it: sign-in, registration, codes
// and password reset, sessions, subscriptions and plans, the public answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "panel_client.h"

using namespace paneltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class DemoPanelApi : public ::testing::Test {
protected:
    void SetUp() override {
        panel = startPanel();
        client = std::make_unique<Client>(panel->port());
    }

    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<Client> client;
};

// A validation failure: 422, every failing field in the order checked, and
// "message" holding the first field's first text.
void expectFieldErrors(const Answer& a, const std::vector<std::string>& fields) {
    ASSERT_EQ(a.status, 422) << a.text;
    ASSERT_TRUE(a.body.is_object()) << a.text;
    EXPECT_EQ(keysOf(a.body), (std::vector<std::string>{"message", "errors"}));
    EXPECT_EQ(keysOf(a.body["errors"]), fields) << a.text;
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(a.body["message"], a.body["errors"][fields[0]][0]) << a.text;
}

void expectMessage(const Answer& a, int status) {
    EXPECT_EQ(a.status, status) << a.text;
    ASSERT_TRUE(a.body.is_object()) << a.text;
    EXPECT_EQ(keysOf(a.body), std::vector<std::string>{"message"}) << a.text;
    EXPECT_FALSE(a.body["message"].get<std::string>().empty());
}

}  // namespace

TEST_F(DemoPanelApi, FirstLineIsTheListeningLine) {
    const QString log = panel->log();
    EXPECT_TRUE(
        log.startsWith(QStringLiteral("listening on ") + panel->baseUrl() + QLatin1Char('\n')))
        << log.toStdString();
}

TEST_F(DemoPanelApi, LoginGivesASessionTokenThatOpensTheUserEndpoints) {
    const Answer a = client->post("/api/v3/passport/auth/login",
                                  Json{{"email", kDemoEmail}, {"password", kDemoPassword}});
    ASSERT_EQ(a.status, 200) << a.text;
    EXPECT_EQ(keysOf(a.body["data"]), (std::vector<std::string>{"token", "auth_data", "is_admin"}));
    const std::string token = a.body["data"]["auth_data"];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(QString::fromStdString(token))
                    .hasMatch());
    EXPECT_EQ(a.body["data"]["is_admin"], 0);

    const Answer info = client->get("/api/v3/user/info", token);
    ASSERT_EQ(info.status, 200) << info.text;
    EXPECT_EQ(keysOf(info.body["data"]), (std::vector<std::string>{"id", "email", "subscription_id",
                                                                   "balance", "created_at"}));
    EXPECT_EQ(info.body["data"]["email"], kDemoEmail);
    EXPECT_EQ(info.body["data"]["subscription_id"], 1);
    // "token" of the sign-in answer is the active subscription's token.
    const Answer sub = client->get("/api/v3/user/getSubscribe", token);
    EXPECT_EQ(sub.body["data"]["token"], a.body["data"]["token"]);

    // E-mail addresses match whatever their case.
    EXPECT_FALSE(client->login("Demo@OrvelVPN.local", kDemoPassword).empty());
}

struct LoginFailure {
    const char* name;
    Json body;
    int status;
    std::vector<std::string> fields;  // for 422
};
void PrintTo(const LoginFailure& c, std::ostream* os) {
    *os << c.name;
}

class DemoPanelLoginFailure : public DemoPanelApi,
                              public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(DemoPanelLoginFailure, IsRefused) {
    const Answer a = client->post("/api/v3/passport/auth/login", GetParam().body);
    if (GetParam().status == 422) {
        expectFieldErrors(a, GetParam().fields);
    } else {
        expectMessage(a, GetParam().status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoPanelLoginFailure,
    ::testing::Values(
        LoginFailure{
            "wrong_password", Json{{"email", kDemoEmail}, {"password", "demo12346"}}, 400, {}},
        LoginFailure{"unknown_email",
                     Json{{"email", "nobody@orvelvpn.local"}, {"password", kDemoPassword}},
                     400,
                     {}},
        LoginFailure{"missing_both", Json::object(), 422, {"email", "password"}},
        LoginFailure{"missing_password", Json{{"email", kDemoEmail}}, 422, {"password"}},
        LoginFailure{
            "email_not_text", Json{{"email", 5}, {"password", kDemoPassword}}, 422, {"email"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoPanelApi, BodyThatIsNotAJsonObjectGetsAMessage) {
    expectMessage(client->postRaw("/api/v3/passport/auth/login", "email=a&password=b"), 400);
    expectMessage(client->postRaw("/api/v3/passport/auth/login", "[1,2]"), 400);
}

TEST_F(DemoPanelApi, UserEndpointsRefuseAMissingOrUnknownToken) {
    const std::string token = client->login(kDemoEmail, kDemoPassword);
    const std::vector<std::string> paths = {"/api/v3/user/info", "/api/v3/user/getSubscribe",
                                            "/api/v3/user/subscription/fetch",
                                            "/api/v3/user/plan/fetch"};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        expectMessage(client->get(path), 403);
        expectMessage(client->get(path, "f00d"), 403);
        EXPECT_EQ(client->get(path, token).status, 200);
    }
    expectMessage(client->post("/api/v3/passport/auth/getQuickLoginUrl", Json{{"redirect", "/"}}),
                  403);

    // Either carrier is enough; the header is read first.
    Client plain(panel->port());
    EXPECT_EQ(plain.get("/api/v3/user/info?auth_data=" + token).status, 200);
    EXPECT_EQ(plain.get("/api/v3/user/info", {}, {{"authorization", token}}).status, 200);
    EXPECT_EQ(plain.get("/api/v3/user/info?auth_data=f00d", {}, {{"authorization", token}}).status,
              200);
}

TEST_F(DemoPanelApi, RegisterValidatesInTheOrderTheFieldsAreChecked) {
    const auto reg = [this](const std::string& email, const std::string& password) {
        return client->post("/api/v3/passport/auth/register", Json{{"email", email},
                                                                   {"password", password},
                                                                   {"email_code", ""},
                                                                   {"invite_code", ""},
                                                                   {"recaptcha_data", ""}});
    };
    expectFieldErrors(reg("not-an-email", "longenough"), {"email"});
    expectFieldErrors(reg("new@orvelvpn.local", "1234567"), {"password"});
    expectFieldErrors(reg("a@b", "short"), {"email", "password"});
    // Eight characters, not eight bytes.
    expectFieldErrors(reg("new@orvelvpn.local", "mậtkhẩu"), {"password"});
    expectMessage(reg("DEMO@orvelvpn.local", "longenough"), 400);
}

TEST_F(DemoPanelApi, RegisteredAccountHasOneSubscriptionWithoutPlan) {
    const Answer a =
        client->post("/api/v3/passport/auth/register", Json{{"email", "new@orvelvpn.local"},
                                                            {"password", "password8"},
                                                            {"email_code", ""},
                                                            {"invite_code", "friend"},
                                                            {"recaptcha_data", ""}});
    ASSERT_EQ(a.status, 200) << a.text;
    EXPECT_EQ(keysOf(a.body["data"]), (std::vector<std::string>{"token", "auth_data"}));
    const std::string token = a.body["data"]["auth_data"];

    const Answer sub = client->get("/api/v3/user/getSubscribe", token);
    ASSERT_EQ(sub.status, 200) << sub.text;
    EXPECT_TRUE(sub.body["data"]["plan"].is_null()) << sub.text;
    EXPECT_TRUE(sub.body["data"]["plan_id"].is_null());
    EXPECT_EQ(sub.body["data"]["token"], a.body["data"]["token"]);
    const Answer list = client->get("/api/v3/user/subscription/fetch", token);
    ASSERT_EQ(list.body["data"].size(), 1u) << list.text;
    EXPECT_EQ(list.body["data"][0]["id"], sub.body["data"]["subscription_id"]);

    EXPECT_FALSE(client->login("new@orvelvpn.local", "password8").empty());
}

TEST_F(DemoPanelApi, EmailedCodeResetsThePasswordAndEndsEverySession) {
    const std::string oldSession = client->login(kDemoEmail, kDemoPassword);
    expectFieldErrors(client->post("/api/v3/passport/comm/sendEmailVerify",
                                   Json{{"email", "nope"}, {"recaptcha_data", ""}}),
                      {"email"});
    const Answer sent = client->post("/api/v3/passport/comm/sendEmailVerify",
                                     Json{{"email", kDemoEmail}, {"recaptcha_data", ""}});
    ASSERT_EQ(sent.status, 200) << sent.text;
    EXPECT_EQ(sent.body, Json({{"data", true}}));
    const auto line = panel->waitForLog(
        QRegularExpression(QStringLiteral("^email code for demo@orvelvpn\\.local: (\\d{6})$")));
    ASSERT_TRUE(line.hasMatch()) << panel->log().toStdString();
    const std::string code = line.captured(1).toStdString();
    const std::string wrong = code == "000000" ? "111111" : "000000";

    const auto forget = [this](const std::string& password, const std::string& emailCode) {
        return client->post("/api/v3/passport/auth/forget", Json{{"email", kDemoEmail},
                                                                 {"password", password},
                                                                 {"email_code", emailCode},
                                                                 {"recaptcha_data", ""}});
    };
    const Answer wrongCode = forget("newpassword", wrong);
    expectMessage(wrongCode, 400);
    EXPECT_EQ(wrongCode.body["message"], "Mã xác minh không đúng hoặc đã hết hạn");
    expectFieldErrors(forget("short", code), {"password"});
    expectFieldErrors(forget("newpassword", ""), {"email_code"});

    const Answer reset = forget("newpassword", code);
    ASSERT_EQ(reset.status, 200) << reset.text;
    EXPECT_EQ(reset.body, Json({{"data", true}}));

    expectMessage(client->get("/api/v3/user/info", oldSession), 403);
    expectMessage(client->post("/api/v3/passport/auth/login",
                               Json{{"email", kDemoEmail}, {"password", kDemoPassword}}),
                  400);
    EXPECT_FALSE(client->login(kDemoEmail, "newpassword").empty());
    // A code works once.
    expectMessage(forget("another-one", code), 400);
}

TEST_F(DemoPanelApi, CodeForAnUnknownAddressIsSentButResetsNothing) {
    const Answer sent =
        client->post("/api/v3/passport/comm/sendEmailVerify",
                     Json{{"email", "ghost@orvelvpn.local"}, {"recaptcha_data", ""}});
    EXPECT_EQ(sent.status, 200) << sent.text;
    const auto line = panel->waitForLog(
        QRegularExpression(QStringLiteral("^email code for ghost@orvelvpn\\.local: (\\d{6})$")));
    ASSERT_TRUE(line.hasMatch()) << panel->log().toStdString();
    expectMessage(client->post("/api/v3/passport/auth/forget",
                               Json{{"email", "ghost@orvelvpn.local"},
                                    {"password", "newpassword"},
                                    {"email_code", line.captured(1).toStdString()},
                                    {"recaptcha_data", ""}}),
                  400);
}

TEST_F(DemoPanelApi, SubscriptionInfoAndListOfTheDemoAccount) {
    const std::string token = client->login(kDemoEmail, kDemoPassword);
    const Answer a = client->get("/api/v3/user/getSubscribe", token);
    ASSERT_EQ(a.status, 200) << a.text;
    const Json& info = a.body["data"];
    EXPECT_EQ(keysOf(info),
              (std::vector<std::string>{"plan_id", "plan", "subscription_id", "user_id", "token",
                                        "email", "expired_at", "u", "d", "transfer_enable",
                                        "device_limit", "subscribe_url", "reset_day"}));
    EXPECT_EQ(info["plan"]["name"], "Premium");
    EXPECT_EQ(info["transfer_enable"], 200LL * 1024 * 1024 * 1024);
    EXPECT_EQ(info["device_limit"], 5);
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_NEAR(info["expired_at"].get<double>(), double(now + 30 * 86400), 120.0);
    EXPECT_EQ(info["subscribe_url"],
              panel->baseUrl().toStdString() +
                  "/api/v1/client/subscribe?token=" + info["token"].get<std::string>());

    const Answer list = client->get("/api/v3/user/subscription/fetch", token);
    ASSERT_EQ(list.status, 200) << list.text;
    const Json& items = list.body["data"];
    ASSERT_EQ(items.size(), 3u) << list.text;
    EXPECT_EQ(keysOf(items[0]),
              (std::vector<std::string>{"id", "plan_id", "plan", "transfer_enable", "device_limit",
                                        "expired_at", "u", "d", "subscribe_url"}));
    // The lifetime subscription sets no limit of its own: the member is left
    // out and the plan's limit is what the client shows.
    EXPECT_FALSE(items[1].contains("device_limit")) << items[1].dump();
    EXPECT_EQ(items[1]["plan"], Json({{"id", 2}, {"name", "Lifetime"}, {"device_limit", 3}}));
    EXPECT_TRUE(items[1]["expired_at"].is_null());
    EXPECT_LT(items[2]["expired_at"].get<std::int64_t>(), now);

    const Answer plans = client->get("/api/v3/user/plan/fetch", token);
    ASSERT_EQ(plans.status, 200) << plans.text;
    std::vector<std::int64_t> ids;
    for (const auto& plan : plans.body["data"]) ids.push_back(plan["id"]);
    EXPECT_THAT(ids, ElementsAre(1, 2, 3));
}

TEST_F(DemoPanelApi, AskingForASubscriptionMakesItTheActiveOne) {
    const std::string token = client->login(kDemoEmail, kDemoPassword);
    const Answer switched = client->get("/api/v3/user/getSubscribe?subscription_id=2", token);
    ASSERT_EQ(switched.status, 200) << switched.text;
    EXPECT_EQ(switched.body["data"]["subscription_id"], 2);
    EXPECT_EQ(switched.body["data"]["plan"]["name"], "Lifetime");
    EXPECT_TRUE(switched.body["data"]["expired_at"].is_null());

    EXPECT_EQ(client->get("/api/v3/user/info", token).body["data"]["subscription_id"], 2);
    EXPECT_EQ(client->get("/api/v3/user/getSubscribe", token).body["data"]["subscription_id"], 2);

    // Someone else's subscription, a missing one, and no number at all.
    const Answer other =
        client->post("/api/v3/passport/auth/register", Json{{"email", "other@orvelvpn.local"},
                                                            {"password", "password8"},
                                                            {"email_code", ""},
                                                            {"invite_code", ""},
                                                            {"recaptcha_data", ""}});
    ASSERT_EQ(other.status, 200) << other.text;
    const Answer otherSub =
        client->get("/api/v3/user/getSubscribe", other.body["data"]["auth_data"]);
    const std::string otherId = std::to_string(otherSub.body["data"]["subscription_id"].get<int>());
    expectMessage(client->get("/api/v3/user/getSubscribe?subscription_id=" + otherId, token), 404);
    expectMessage(client->get("/api/v3/user/getSubscribe?subscription_id=999", token), 404);
    expectFieldErrors(client->get("/api/v3/user/getSubscribe?subscription_id=two", token),
                      {"subscription_id"});
    EXPECT_EQ(client->get("/api/v3/user/info", token).body["data"]["subscription_id"], 2);
}

TEST_F(DemoPanelApi, QuickLoginLinkCarriesAOneTimeCodeAndTheRedirectAsGiven) {
    const std::string token = client->login(kDemoEmail, kDemoPassword);
    const Answer a = client->post("/api/v3/passport/auth/getQuickLoginUrl",
                                  Json{{"redirect", "%2Forder-confirm%3Fid%3D1"}}, token);
    ASSERT_EQ(a.status, 200) << a.text;
    const QString url = QString::fromStdString(a.body["data"].get<std::string>());
    const auto match =
        QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(panel->baseUrl()) +
                           QStringLiteral("/#/login\\?verify=([0-9a-f]+)&redirect=(.*)$"))
            .match(url);
    ASSERT_TRUE(match.hasMatch()) << url.toStdString();
    EXPECT_EQ(match.captured(2), QStringLiteral("%2Forder-confirm%3Fid%3D1"));

    const std::string verify =
        "/api/v3/passport/auth/token2Login?verify=" + match.captured(1).toStdString();
    const Answer first = client->get(verify);
    ASSERT_EQ(first.status, 200) << first.text;
    EXPECT_EQ(first.body["data"]["email"], kDemoEmail);
    expectMessage(client->get(verify), 400);

    const Answer page = client->get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.header("Content-Type"), HasSubstr("text/html"));
}

TEST_F(DemoPanelApi, PublicAnswers) {
    const Answer update = client->get("/app_update");
    ASSERT_EQ(update.status, 200) << update.text;
    ASSERT_TRUE(update.body.is_array()) << update.text;
    const auto desktop =
        std::find_if(update.body.begin(), update.body.end(),
                     [](const Json& entry) { return entry["device"] == "Unsupported Device"; });
    ASSERT_NE(desktop, update.body.end()) << update.text;
    EXPECT_EQ(keysOf(*desktop),
              (std::vector<std::string>{"device", "version_name", "version_code", "link"}));
    EXPECT_TRUE((*desktop)["version_code"].is_number_integer());

    for (const char* path : {"/api/v3/ip", "/ip"}) {
        const Answer ip = client->get(path);
        EXPECT_EQ(ip.status, 200) << path;
        EXPECT_EQ(ip.body,
                  Json({{"ip", "127.0.0.1"}, {"city", "Localhost"}, {"country", "Loopback"}}))
            << path;
    }
    const Answer probe = client->get("/generate_204");
    EXPECT_EQ(probe.status, 204);
    EXPECT_TRUE(probe.text.empty());
    expectMessage(client->get("/api/v3/nothing-here"), 404);
}

TEST(DemoPanelUpdate, ManifestOffersTheVersionGivenOnTheCommandLine) {
    auto panel = startPanel({QStringLiteral("--app-version"), QStringLiteral("2.3.4"),
                             QStringLiteral("--app-build"), QStringLiteral("234")});
    Client client(panel->port());
    const Answer update = client.get("/app_update");
    const auto desktop =
        std::find_if(update.body.begin(), update.body.end(),
                     [](const Json& entry) { return entry["device"] == "Unsupported Device"; });
    ASSERT_NE(desktop, update.body.end()) << update.text;
    EXPECT_EQ((*desktop)["version_name"], "2.3.4");
    EXPECT_EQ((*desktop)["version_code"], 234);
}

TEST_F(DemoPanelApi, LogNamesTheDeviceButNoSecret) {
    const std::string hwid = "0123456789abcdef0123456789abcdef";
    const Answer a = client->post("/api/v3/passport/auth/login",
                                  Json{{"email", kDemoEmail}, {"password", kDemoPassword}}, {},
                                  {{"X-Hwid", hwid}, {"X-Device", "Workstation  Debian 12"}});
    ASSERT_EQ(a.status, 200) << a.text;
    const std::string token = a.body["data"]["auth_data"];
    const std::string subToken = a.body["data"]["token"];
    client->get("/api/v3/user/info", token, {{"X-Hwid", hwid}, {"X-Device", "Workstation"}});
    client->get("/api/v1/client/subscribe?token=" + subToken, {}, {{"X-Hwid", hwid}});

    const auto line = panel->waitForLog(
        QRegularExpression(QStringLiteral("^GET /api/v1/client/subscribe 200 device=-$")));
    ASSERT_TRUE(line.hasMatch()) << panel->log().toStdString();
    const std::string log = panel->log().toStdString();
    EXPECT_THAT(
        log, HasSubstr("POST /api/v3/passport/auth/login 200 device=\"Workstation  Debian 12\""));
    EXPECT_THAT(log, HasSubstr("GET /api/v3/user/info 200 device=\"Workstation\""));
    EXPECT_THAT(log, Not(HasSubstr(kDemoPassword)));
    EXPECT_THAT(log, Not(HasSubstr(token)));
    EXPECT_THAT(log, Not(HasSubstr(subToken)));
    EXPECT_THAT(log, Not(HasSubstr(hwid)));
}
