#include <gtest/gtest.h>

#include <QCoreApplication>

#include "local_http_server.h"
#include "platform/device_info.h"
#include "service/http_utils.h"
#include "service_fixture.h"
#include "store/cache_util.h"
#include "store/preference_store.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

class HttpUtilsTest : public ServiceTest {
protected:
    LocalHttpServer server_{[](const RecordedRequest&) { return CannedResponse::json(200, R"({"data":1})"); }};
};

TEST_F(HttpUtilsTest, StampsDeviceHeadersAndNoTokenWhenNoneIsStored) {
    Json body = TaskWait::wait(HttpUtils::get(server_.baseUrl() + QStringLiteral("/a"), Json{{"q", "1 2"}}));
    EXPECT_EQ(body, Json::parse(R"({"data":1})"));
    ASSERT_EQ(server_.requests().size(), 1u);
    const RecordedRequest& r = server_.requests()[0];
    EXPECT_EQ(r.headers.value("user-agent"), "OrvelVPN");
    EXPECT_FALSE(r.headers.contains("authorization"));
    EXPECT_FALSE(r.query.hasQueryItem(QStringLiteral("auth_data")));
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("1 2"));
    EXPECT_EQ(r.headers.value("x-hwid"), Utils::generateMd5(QStringLiteral("Test OS:machine-1:product-1")).toLatin1());
    EXPECT_EQ(r.headers.value("x-hwid").size(), 32);
    // The bullet goes, the two spaces around it stay.
    EXPECT_EQ(r.headers.value("x-device"), "host.test  Linux Test 1 (0.1.0)");
    EXPECT_EQ(HttpUtils::lastStatusCode(), 200);
}

TEST_F(HttpUtilsTest, SendsTheStoredTokenAsQueryAndHeaderAndRereadsTheStoreFirst) {
    ASSERT_TRUE(Utils::setAuthData("tok+en/1=").result());
    Json body = Json::object();
    body["email"] = "a@b.c";
    body["password"] = "x";
    TaskWait::wait(HttpUtils::post(server_.baseUrl() + QStringLiteral("/login"), body));
    ASSERT_EQ(server_.requests().size(), 1u);
    const RecordedRequest& r = server_.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.value("authorization"), "tok+en/1=");
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("auth_data"), QUrl::FullyDecoded), QStringLiteral("tok+en/1="));
    EXPECT_EQ(r.body, R"({"email":"a@b.c","password":"x"})");

    // Another process signs in meanwhile: the next request carries its token.
    {
        PreferenceStore other(CacheUtil::prefs().path());
        ASSERT_TRUE(other.setString(CacheUtil::encode("AUTH_DATA"), CacheUtil::encode("fresh")).result());
    }
    TaskWait::wait(HttpUtils::get(server_.baseUrl() + QStringLiteral("/b")));
    EXPECT_EQ(server_.requests().back().headers.value("authorization"), "fresh");
}

TEST_F(HttpUtilsTest, StatusesOutside2xxFailAndTextBodiesStayText) {
    struct Case {
        int status;
        bool ok;
    };
    for (Case c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{304, false}, Case{404, false},
                   Case{500, false}}) {
        server_.setHandler([c](const RecordedRequest&) { return CannedResponse::text(c.status, "plain"); });
        std::optional<int> thrownStatus;
        Json body;
        try {
            body = TaskWait::wait(HttpUtils::get(server_.baseUrl()));
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind, HttpError::Kind::badResponse);
            thrownStatus = e.statusCode;
        }
        SCOPED_TRACE(c.status);
        EXPECT_EQ(!thrownStatus.has_value(), c.ok);
        EXPECT_EQ(HttpUtils::lastStatusCode(), c.status);
        if (c.ok) {
            EXPECT_EQ(body, c.status == 204 ? Json(nullptr) : Json("plain"));
        }
    }
}

struct MessageCase {
    const char* name;
    QByteArray contentType;
    QByteArray body;
    std::optional<QString> message;
};

class ServerMessageTest : public HttpUtilsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ServerMessageTest, FailedResponseBodyGivesTheMessage) {
    const MessageCase c = GetParam();
    server_.setHandler([c](const RecordedRequest&) { return CannedResponse{422, c.contentType, c.body}; });
    EXPECT_THROW(TaskWait::wait(HttpUtils::get(server_.baseUrl())), HttpError);
    EXPECT_EQ(HttpUtils::lastStatusCode(), 422);
    EXPECT_EQ(HttpUtils::lastServerMessage(), c.message);
    EXPECT_EQ(HttpUtils::resultMess(QStringLiteral("R")), c.message ? QStringLiteral(" - ") + *c.message : QStringLiteral("R"));
}

const MessageCase kMessageCases[] = {
    {"MessageOnly", "application/json", R"({"message":"Sai mật khẩu"})", QStringLiteral("Sai mật khẩu")},
    {"FirstErrorOfFirstField", "application/json",
     R"({"message":"m","errors":{"password":["p1","p2"],"email":["e1"]}})", QStringLiteral("p1")},
    {"EmptyFieldsAreSkipped", "application/json", R"({"message":"m","errors":{"a":null,"b":"","c":["c1"]}})",
     QStringLiteral("c1")},
    {"AllFieldsEmptyFallsBackToMessage", "application/json", R"({"message":"m","errors":{"a":null,"b":""}})",
     QStringLiteral("m")},
    {"EmptyErrorsObject", "application/json", R"({"message":"m","errors":{}})", QStringLiteral("m")},
    {"HtmlPage", "text/html", "<html><body>Bad Gateway</body></html>", std::nullopt},
    {"JsonButNoObject", "application/json", R"(["x"])", std::nullopt},
    {"ObjectWithoutMessage", "application/json", R"({"status":"fail"})", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Bodies, ServerMessageTest, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpUtilsTest, NoAnswerAtAllIsAConnectionErrorWithoutStatusOrMessage) {
    // A server message of an earlier failure must not stick to this one.
    server_.setHandler([](const RecordedRequest&) { return CannedResponse::json(400, R"({"message":"old"})"); });
    EXPECT_THROW(TaskWait::wait(HttpUtils::get(server_.baseUrl())), HttpError);
    ASSERT_EQ(HttpUtils::lastServerMessage(), QStringLiteral("old"));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    try {
        TaskWait::wait(HttpUtils::get(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        FAIL() << "a refused connection succeeded";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind, HttpError::Kind::connection);
        EXPECT_FALSE(e.statusCode);
    }
    EXPECT_FALSE(HttpUtils::lastStatusCode());
    EXPECT_FALSE(HttpUtils::lastServerMessage());
    EXPECT_EQ(HttpUtils::resultMess(), QString());
}

}  // namespace
