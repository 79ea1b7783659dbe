#include <gtest/gtest.h>

#include <QDateTime>
#include <QObject>
#include <QRegularExpression>

#include "case_name.h"
#include "i18n/l10n.h"
#include "local_http_server.h"
#include "payload_encoder.h"
#include "service/api_helper.h"
#include "service/http_utils.h"
#include "service/server.h"
#include "service/subscription_info.h"
#include "service_fixture.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

const QByteArray kPayload =
    "socks://127.0.0.1:1080#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo\nsocks://127.0.0.1:1081#Hanoi%2001\n";

// A service whose answers the test sets per path.
class ApiTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        useService(server_.baseUrl());
        answers_["/api/v3/user/info"] =
            CannedResponse::json(200, R"({"data":{"subscription_id":7}})");
        answers_["/sub"] = CannedResponse::text(
            200, QByteArray::fromStdString(TestPayload::allLayers(kPayload.toStdString())));
    }

    // The subscription answer for a "data" object.
    void subscription(const QByteArray& data) {
        answers_["/api/v3/user/getSubscribe"] =
            CannedResponse::json(200, "{\"data\":" + data + "}");
    }
    QByteArray withPlan(const QByteArray& expiredAt) const {
        return R"({"plan":{"name":"Premium"},"plan_id":1,"subscription_id":7,"u":1,"d":2,"transfer_enable":100,"expired_at":)" +
               expiredAt + R"(,"subscribe_url":")" + server_.baseUrl().toUtf8() + R"(/sub"})";
    }

    struct Run {
        std::vector<SubscribeStatus> statuses;
        int on403 = 0;
        int onDone = 0;
        QStringList states() const {
            QStringList out;
            for (const auto& s : statuses) out << s.state.value_or(QStringLiteral("<none>"));
            return out;
        }
    };
    Run getSubscribe() {
        Run run;
        QObject screen;
        TaskWait::wait(ApiHelper::getSubscribe(
            WebModel::getWeb(), ScreenContext{&screen, nullptr},
            [&run](const SubscribeStatus& s) { run.statuses.push_back(s); },
            [&run] { ++run.on403; }, [&run] { ++run.onDone; }));
        return run;
    }
    QStringList paths() const {
        QStringList out;
        for (const auto& r : server_.requests()) out << r.path;
        return out;
    }
    const RecordedRequest& last(const QString& path) const {
        for (auto it = server_.requests().rbegin(); it != server_.requests().rend(); ++it) {
            if (it->path == path) return *it;
        }
        throw std::runtime_error("no request for " + path.toStdString());
    }

    QHash<QByteArray, CannedResponse> answers_;
    LocalHttpServer server_{[this](const RecordedRequest& r) {
        return answers_.value(r.path.toUtf8(),
                              CannedResponse::json(404, R"({"message":"not found"})"));
    }};
};

TEST_F(ApiTest, StoredActiveSubscriptionIsAskedForWithoutUserInfo) {
    ASSERT_TRUE(Utils::setActiveSubId("12").result());
    subscription(withPlan("null"));
    getSubscribe();
    EXPECT_FALSE(paths().contains(QStringLiteral("/api/v3/user/info")));
    EXPECT_EQ(last(QStringLiteral("/api/v3/user/getSubscribe"))
                  .query.queryItemValue(QStringLiteral("subscription_id")),
              QStringLiteral("12"));
}

TEST_F(ApiTest, UserInfoGivesTheSubscriptionIdWhenNoneIsStored) {
    ASSERT_TRUE(Utils::setActiveSubId("twelve").result());
    subscription(withPlan("null"));
    getSubscribe();
    EXPECT_EQ(paths().mid(0, 2), (QStringList{QStringLiteral("/api/v3/user/info"),
                                              QStringLiteral("/api/v3/user/getSubscribe")}));
    EXPECT_EQ(last(QStringLiteral("/api/v3/user/getSubscribe"))
                  .query.queryItemValue(QStringLiteral("subscription_id")),
              QStringLiteral("7"));

    for (const QByteArray& info :
         {QByteArray(R"({"nodata":1})"), QByteArray(R"({"message":"down"})")}) {
        answers_["/api/v3/user/info"] =
            CannedResponse::json(info.contains("down") ? 500 : 200, info);
        getSubscribe();
        EXPECT_FALSE(last(QStringLiteral("/api/v3/user/getSubscribe"))
                         .query.hasQueryItem(QStringLiteral("subscription_id")))
            << info.toStdString();
    }
}

TEST_F(ApiTest, PlanDownloadsTheServersAndStoresTheInformation) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    subscription(withPlan("null"));  // lifetime
    const Run run = getSubscribe();
    EXPECT_EQ(run.states(), (QStringList{S::current().gettingServer(), QStringLiteral("<none>"),
                                         QStringLiteral("<none>")}));
    EXPECT_EQ(run.onDone, 1);
    EXPECT_TRUE(toasts_.toasts.empty());
    auto info = Utils::subscribeInfoMap();
    ASSERT_TRUE(info);
    EXPECT_GE((*info)["time"].get<int64_t>(), before);
    EXPECT_EQ((*info)["plan"]["name"], "Premium");
    EXPECT_EQ(Utils::getPlanName(), "Premium");
    auto servers = Utils::getListData();
    ASSERT_EQ(servers->size(), 2u);
    EXPECT_EQ((*servers)[0].flag, "JP");
    EXPECT_EQ((*servers)[1].name, "Hanoi 01");
    EXPECT_GE(Utils::getTimeUpdateServer().value_or(0), before);
}

TEST_F(ApiTest, ExpiredSubscriptionWarnsAndStillDownloads) {
    const qint64 secondAgo = QDateTime::currentSecsSinceEpoch() - 1;
    subscription(withPlan(QByteArray::number(secondAgo)));
    const Run run = getSubscribe();
    EXPECT_EQ(toasts_.texts(),
              QStringList{QStringLiteral("Tài Khoản Hết Hạn, Vui Lòng Gia Hạn Trước !!")});
    ASSERT_GE(run.statuses.size(), 2u);
    EXPECT_EQ(run.statuses[0].state, QStringLiteral("Account is expired"));
    EXPECT_EQ(run.statuses[0].isOK, false);
    EXPECT_EQ(run.statuses[1].state, S::current().gettingServer());
    EXPECT_TRUE(paths().contains(QStringLiteral("/sub")));
    EXPECT_EQ(run.onDone, 1);

    // An hour ahead is not expired.
    toasts_.toasts.clear();
    subscription(withPlan(QByteArray::number(secondAgo + 3600)));
    getSubscribe();
    EXPECT_TRUE(toasts_.toasts.empty());
}

TEST_F(ApiTest, NoPlanStoresTheInformationAndKeepsTheServers) {
    ASSERT_TRUE(
        Utils::setListData({Server{"VN", "kept", "socks://127.0.0.1:1#kept", {}, {}}}).result());
    subscription(R"({"plan":null,"plan_id":null,"subscription_id":7})");
    const Run run = getSubscribe();
    ASSERT_EQ(run.statuses.size(), 1u);
    EXPECT_EQ(run.statuses[0].state,
              QStringLiteral("Không Có Gói Đăng Ký, Vui Lòng Kiểm Tra Lại !!"));
    EXPECT_EQ(run.statuses[0].isOK, false);
    EXPECT_EQ(run.onDone, 1);
    EXPECT_FALSE(paths().contains(QStringLiteral("/sub")));
    EXPECT_TRUE((*Utils::subscribeInfoMap())["plan"].is_null());
    EXPECT_EQ(Utils::getListData()->at(0).name, "kept");
}

TEST_F(ApiTest, NoDataObjectStoresOnlyTheTime) {
    for (const QByteArray& body :
         {QByteArray(R"({"data":{}})"), QByteArray(R"({"data":[1]})"), QByteArray(R"({"x":1})")}) {
        answers_["/api/v3/user/getSubscribe"] = CannedResponse::json(200, body);
        const Run run = getSubscribe();
        const std::string stored = CacheUtil::getString("SUBSCRIBE_INFO").value_or("");
        EXPECT_TRUE(QString::fromStdString(stored).contains(
            QRegularExpression(QStringLiteral("^\\{\"time\": \\d{13}\\}$"))))
            << stored;
        EXPECT_EQ(run.states(), QStringList{QStringLiteral("<none>")});
        EXPECT_EQ(run.onDone, 1);
    }
}

TEST_F(ApiTest, EmptyBodyIsReportedAndNotDone) {
    answers_["/api/v3/user/getSubscribe"] = CannedResponse::json(200, "");
    const Run run = getSubscribe();
    ASSERT_EQ(run.statuses.size(), 1u);
    EXPECT_EQ(run.statuses[0].state, QStringLiteral("Value result is null"));
    EXPECT_EQ(run.statuses[0].isOK, false);
    EXPECT_EQ(run.onDone, 0);
}

TEST_F(ApiTest, FailuresCallOn403OnlyFor403) {
    answers_["/api/v3/user/getSubscribe"] =
        CannedResponse::json(403, R"({"message":"Token hết hạn"})");
    Run run = getSubscribe();
    EXPECT_EQ(run.on403, 1);
    EXPECT_EQ(run.onDone, 0);
    EXPECT_EQ(run.states(), QStringList{QStringLiteral(" - Token hết hạn")});

    answers_["/api/v3/user/getSubscribe"] = CannedResponse::text(502, "<html>bad gateway</html>");
    run = getSubscribe();
    EXPECT_EQ(run.on403, 0);
    ASSERT_EQ(run.statuses.size(), 1u);
    EXPECT_TRUE(
        run.statuses[0].state->startsWith(QStringLiteral("Error: bad response: status 502")))
        << run.statuses[0].state->toStdString();
}

TEST_F(ApiTest, FailedOrEmptyDownloadsKeepTheStoredServers) {
    ASSERT_TRUE(
        Utils::setListData({Server{"VN", "kept", "socks://127.0.0.1:1#kept", {}, {}}}).result());
    subscription(withPlan("null"));
    ASSERT_TRUE(Utils::setSubscribeInfo(Json::parse(withPlan("null").toStdString())).result());
    QObject screen;
    const ScreenContext shown{&screen, nullptr};
    struct Case {
        CannedResponse answer;
        QString message;
    };
    const Case cases[] = {
        {CannedResponse::json(403, R"({"message":"device"})"),
         QStringLiteral("Thiết bị không hợp lệ hoặc lỗi máy chủ")},
        {CannedResponse::text(500, "x"), S::current().updateServerFailed()},
        {CannedResponse::text(200, ""), S::current().updateServerFailed()},
        {CannedResponse::json(200, R"({"not":"text"})"), S::current().updateServerFailed()},
        {CannedResponse::text(200, "nothing here parses\n\n"), S::current().updateServerSuccess()},
    };
    for (const Case& c : cases) {
        answers_["/sub"] = c.answer;
        const ServerImportResult r = TaskWait::wait(ApiHelper::tryUpdateServer(shown));
        EXPECT_EQ(r.message, c.message) << c.answer.body.toStdString();
        EXPECT_EQ(r.payload != nullptr, c.message == S::current().updateServerSuccess());
        EXPECT_EQ(Utils::getListData()->size(), 1u);
    }
    // Seen from a closed screen, a 403 is an ordinary failure.
    answers_["/sub"] = CannedResponse::json(403, "{}");
    EXPECT_EQ(TaskWait::wait(ApiHelper::getServerFromURL(
                                 {}, ScreenContext{}, server_.baseUrl() + QStringLiteral("/sub")))
                  .message,
              S::current().updateServerFailed());
}

TEST_F(ApiTest, UpdateWithoutAnAddressSaysWhy) {
    QObject screen;
    EXPECT_EQ(TaskWait::wait(ApiHelper::tryUpdateServer(ScreenContext{&screen, nullptr})).message,
              S::current().updateServerFailed() + QStringLiteral(": Không tìm thấy URL"));
    ASSERT_TRUE(Utils::setSubscribeInfo(Json::parse(R"({"subscribe_url":"   "})")).result());
    EXPECT_EQ(TaskWait::wait(ApiHelper::tryUpdateServer(ScreenContext{})).message,
              S::current().updateServerFailed() + QStringLiteral(": Context is unmounted"));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ApiTest, ImportReplacesTheCachedListAndTellsTheShownHomeScreen) {
    ASSERT_TRUE(
        Utils::setListData({Server{{}, "old", "socks://127.0.0.1:1#old", {}, {}}}).result());
    ASSERT_EQ(Utils::getListData()->at(0).name, "old");  // now cached

    QObject screen;
    StateModel state;
    EXPECT_TRUE(TaskWait::wait(
        ApiHelper::tryAddServer(ScreenContext{&screen, &state}, kPayload.toStdString())));
    EXPECT_GT(state.timeServerChange(), 0);
    EXPECT_EQ(Utils::getListData()->size(), 2u);
    EXPECT_EQ(Utils::getListData()->at(1).name, "Hanoi 01");

    // Nothing parses: nothing stored, nobody told.
    StateModel other;
    EXPECT_FALSE(TaskWait::wait(ApiHelper::tryAddServer(ScreenContext{&screen, &other}, "junk\n")));
    EXPECT_EQ(other.timeServerChange(), 0);
    EXPECT_EQ(Utils::getListData()->size(), 2u);

    // A closed screen's state model is left alone.
    StateModel closed;
    EXPECT_TRUE(TaskWait::wait(
        ApiHelper::tryAddServer(ScreenContext{nullptr, &closed}, kPayload.toStdString())));
    EXPECT_EQ(closed.timeServerChange(), 0);
}

TEST_F(ApiTest, TheLaterOfTwoListWritesWins) {
    QFuture<bool> a = Utils::setListData(
        Utils::prepareListData({Server{{}, "a", "socks://127.0.0.1:1#a", {}, {}}}));
    QFuture<bool> b = Utils::setListData(
        Utils::prepareListData({Server{{}, "b", "socks://127.0.0.1:2#b", {}, {}}}));
    ASSERT_TRUE(a.result());
    ASSERT_TRUE(b.result());
    EXPECT_EQ(Utils::getListData()->at(0).name, "b");
    Utils::clearListDataCache();
    EXPECT_EQ(Utils::getListData()->at(0).name, "b");  // and so does the file
}

TEST_F(ApiTest, ListCallsToastTheServerMessageOnlyWhileTheScreenIsShown) {
    answers_["/api/v3/user/subscription/fetch"] =
        CannedResponse::json(500, R"({"message":"bảo trì"})");
    answers_["/api/v3/user/plan/fetch"] =
        CannedResponse::json(200, R"({"data":[{"id":1,"name":"Gói 1"}]})");
    QObject screen;
    EXPECT_FALSE(TaskWait::wait(
        ApiHelper::fetchSubscriptions(WebModel::getWeb(), ScreenContext{&screen, nullptr})));
    EXPECT_EQ(toasts_.texts(), QStringList{QStringLiteral(" - bảo trì")});
    EXPECT_EQ(toasts_.toasts[0].type, ToastType::err);
    EXPECT_FALSE(
        TaskWait::wait(ApiHelper::fetchSubscriptions(WebModel::getWeb(), ScreenContext{})));
    EXPECT_EQ(toasts_.toasts.size(), 1u);

    auto plans =
        TaskWait::wait(ApiHelper::getPlans(WebModel::getWeb(), ScreenContext{&screen, nullptr}));
    ASSERT_TRUE(plans);
    EXPECT_EQ((*plans)[0]["name"], "Gói 1");

    answers_["/api/v3/user/getSubscribe"] =
        CannedResponse::json(200, R"({"data":{"subscription_id":9}})");
    auto switched = TaskWait::wait(
        ApiHelper::switchSubscription(WebModel::getWeb(), 9, ScreenContext{&screen, nullptr}));
    ASSERT_TRUE(switched);
    EXPECT_EQ((*switched)["data"]["subscription_id"], 9);
    EXPECT_EQ(last(QStringLiteral("/api/v3/user/getSubscribe"))
                  .query.queryItemValue(QStringLiteral("subscription_id")),
              QStringLiteral("9"));
}

TEST_F(ApiTest, QuickLoginLinkFallsBackToTheBaseAddress) {
    answers_["/api/v3/passport/auth/getQuickLoginUrl"] =
        CannedResponse::json(200, R"({"data":"http://127.0.0.1/x"})");
    Json body = Json::object();
    body["redirect"] = "%2Forder-confirm%3Fid%3D1";
    EXPECT_EQ(TaskWait::wait(ApiHelper::getQuickLoginUrl(WebModel::getWeb(), body)),
              QStringLiteral("http://127.0.0.1/x"));
    EXPECT_EQ(last(QStringLiteral("/api/v3/passport/auth/getQuickLoginUrl")).body,
              R"({"redirect":"%2Forder-confirm%3Fid%3D1"})");

    WebModel unreachable{QStringLiteral("OrvelVPN"), QStringLiteral("http://127.0.0.1:9")};
    EXPECT_EQ(TaskWait::wait(ApiHelper::getQuickLoginUrl(unreachable, body)),
              QStringLiteral("http://127.0.0.1:9"));
}

TEST_F(ApiTest, LoginStoresTheTokenOrSaysWhyNot) {
    answers_["/api/v3/passport/auth/login"] =
        CannedResponse::json(200, R"({"data":{"auth_data":"T0K"}})");
    AccountResult r = TaskWait::wait(
        ApiHelper::login(WebModel::getWeb(), QStringLiteral("a@b.c"), QStringLiteral("pw")));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Utils::getAuthData(), "T0K");
    EXPECT_EQ(last(QStringLiteral("/api/v3/passport/auth/login")).body,
              R"({"email":"a@b.c","password":"pw"})");

    answers_["/api/v3/passport/auth/login"] =
        CannedResponse::json(422, R"({"message":"x","errors":{"email":["Email sai"]}})");
    r = TaskWait::wait(
        ApiHelper::login(WebModel::getWeb(), QStringLiteral("a"), QStringLiteral("pw")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, S::current().loginFailed() + QStringLiteral(" - Email sai"));
    EXPECT_EQ(Utils::getAuthData(), "T0K");

    answers_["/api/v3/passport/auth/login"] = CannedResponse::json(200, "");
    r = TaskWait::wait(
        ApiHelper::login(WebModel::getWeb(), QStringLiteral("a@b.c"), QStringLiteral("pw")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, S::current().loginFailed());

    answers_["/api/v3/passport/auth/register"] = CannedResponse::json(200, R"({"data":{}})");
    EXPECT_TRUE(
        TaskWait::wait(ApiHelper::registerAccount(WebModel::getWeb(), QStringLiteral("n@b.c"),
                                                  QStringLiteral("12345678"), QString()))
            .ok);
    EXPECT_EQ(
        last(QStringLiteral("/api/v3/passport/auth/register")).body,
        R"({"email":"n@b.c","password":"12345678","email_code":"","invite_code":"","recaptcha_data":""})");
}

struct TrafficCase {
    const char* name;
    const char* info;  // stored text, or null for none
    int64_t used;
    int64_t total;
    bool exhausted;
};

class TrafficTest : public ServiceTest, public ::testing::WithParamInterface<TrafficCase> {};

TEST_P(TrafficTest, FiguresFromTheStoredInformation) {
    const TrafficCase c = GetParam();
    if (c.info) {
        ASSERT_TRUE(CacheUtil::setString("SUBSCRIBE_INFO", c.info).result());
    }
    EXPECT_EQ(Utils::getTrafficUsed(), c.used);
    EXPECT_EQ(Utils::getTrafficTotal(), c.total);
    EXPECT_EQ(Utils::isTrafficExhausted(), c.exhausted);
}

const TrafficCase kTraffic[] = {
    {"None", nullptr, 0, 0, false},
    {"NotJson", "[1,2]", 0, 0, false},
    {"UploadOnly", R"({"u":100})", 100, 0, false},
    {"NoLimitWhateverTheUse", R"({"u":100,"d":900,"transfer_enable":0})", 1000, 0, false},
    {"JustBelow", R"({"u":100,"d":899,"transfer_enable":1000})", 999, 1000, false},
    {"UsedUp", R"({"u":100,"d":900,"transfer_enable":1000})", 1000, 1000, true},
};

INSTANTIATE_TEST_SUITE_P(Info, TrafficTest, ::testing::ValuesIn(kTraffic), testsupport::caseName);

TEST_F(ApiTest, AutomaticUpdateWaitsForThePeriod) {
    EXPECT_FALSE(Utils::isShouldNotUpdateServer());  // never downloaded
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(Utils::setTimeUpdateServerInt(660).result());
    ASSERT_TRUE(Utils::setTimeUpdateServer(now - 5 * 60000).result());
    EXPECT_TRUE(Utils::isShouldNotUpdateServer());
    ASSERT_TRUE(Utils::setTimeUpdateServer(now - 661 * 60000).result());
    EXPECT_FALSE(Utils::isShouldNotUpdateServer());
    ASSERT_TRUE(Utils::setTimeUpdateServer(now - 659 * 60000).result());
    EXPECT_TRUE(Utils::isShouldNotUpdateServer());
}

}  // namespace
