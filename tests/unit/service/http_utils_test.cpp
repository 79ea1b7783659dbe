#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "case_name.h"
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
    LocalHttpServer server_{
        [](const RecordedRequest&) { return CannedResponse::json(200, R"({"data":1})"); }};
};

TEST_F(HttpUtilsTest, StampsDeviceHeadersAndNoTokenWhenNoneIsStored) {
    Json body = TaskWait::wait(
        HttpUtils::get(server_.baseUrl() + QStringLiteral("/a"), Json{{"q", "1 2"}}));
    EXPECT_EQ(body, Json::parse(R"({"data":1})"));
    ASSERT_EQ(server_.requests().size(), 1u);
    const RecordedRequest& r = server_.requests()[0];
    EXPECT_EQ(r.headers.value("user-agent"), "OrvelVPN");
    EXPECT_FALSE(r.headers.contains("authorization"));
    EXPECT_FALSE(r.query.hasQueryItem(QStringLiteral("auth_data")));
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("1 2"));
    EXPECT_EQ(r.headers.value("x-hwid"),
              Utils::generateMd5(QStringLiteral("Test OS:machine-1:product-1")).toLatin1());
    EXPECT_EQ(r.headers.value("x-hwid").size(), 32);
    // The bullet goes, the two spaces around it stay.
    EXPECT_EQ(r.headers.value("x-device"), "host.test  Linux Test 1 (0.1.0)");
}

TEST_F(HttpUtilsTest, SendsTheStoredTokenAsQueryAndHeaderAndRereadsTheStoreFirst) {
    useService(server_.baseUrl());
    ASSERT_TRUE(Utils::setAuthData("tok+en/1=").result());
    Json body = Json::object();
    body["email"] = "a@b.c";
    body["password"] = "x";
    TaskWait::wait(HttpUtils::post(server_.baseUrl() + QStringLiteral("/login"), body));
    ASSERT_EQ(server_.requests().size(), 1u);
    const RecordedRequest& r = server_.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.value("authorization"), "tok+en/1=");
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("auth_data"), QUrl::FullyDecoded),
              QStringLiteral("tok+en/1="));
    EXPECT_EQ(r.body, R"({"email":"a@b.c","password":"x"})");

    // Another process signs in meanwhile: the next request carries its token.
    {
        PreferenceStore other(CacheUtil::prefs().path());
        ASSERT_TRUE(
            other.setString(CacheUtil::encode("AUTH_DATA"), CacheUtil::encode("fresh")).result());
    }
    TaskWait::wait(HttpUtils::get(server_.baseUrl() + QStringLiteral("/b")));
    EXPECT_EQ(server_.requests().back().headers.value("authorization"), "fresh");
}

TEST_F(HttpUtilsTest, StatusesOutside2xxFailAndTextBodiesStayText) {
    struct Case {
        int status;
        bool ok;
    };
    for (Case c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{304, false},
                   Case{404, false}, Case{500, false}}) {
        server_.setHandler(
            [c](const RecordedRequest&) { return CannedResponse::text(c.status, "plain"); });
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
        if (!c.ok) EXPECT_EQ(thrownStatus, c.status);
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

class ServerMessageTest : public HttpUtilsTest,
                          public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ServerMessageTest, FailedResponseBodyGivesTheMessage) {
    const MessageCase c = GetParam();
    server_.setHandler([c](const RecordedRequest&) {
        return CannedResponse{422, c.contentType, c.body};
    });
    std::exception_ptr failure;
    try {
        TaskWait::wait(HttpUtils::get(server_.baseUrl()));
    } catch (const HttpError& e) {
        failure = std::current_exception();
        EXPECT_EQ(e.statusCode, 422);
        EXPECT_EQ(e.serverMessage, c.message);
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(HttpUtils::statusOf(failure), 422);
    EXPECT_EQ(HttpUtils::resultMess(failure, QStringLiteral("R")),
              c.message ? QStringLiteral(" - ") + *c.message : QStringLiteral("R"));
}

const MessageCase kMessageCases[] = {
    {"MessageOnly", "application/json", R"({"message":"Sai mật khẩu"})",
     QStringLiteral("Sai mật khẩu")},
    {"FirstErrorOfFirstField", "application/json",
     R"({"message":"m","errors":{"password":["p1","p2"],"email":["e1"]}})", QStringLiteral("p1")},
    {"EmptyFieldsAreSkipped", "application/json",
     R"({"message":"m","errors":{"a":null,"b":"","c":["c1"]}})", QStringLiteral("c1")},
    {"AllFieldsEmptyFallsBackToMessage", "application/json",
     R"({"message":"m","errors":{"a":null,"b":""}})", QStringLiteral("m")},
    {"EmptyErrorsObject", "application/json", R"({"message":"m","errors":{}})",
     QStringLiteral("m")},
    {"HtmlPage", "text/html", "<html><body>Bad Gateway</body></html>", std::nullopt},
    {"JsonButNoObject", "application/json", R"(["x"])", std::nullopt},
    {"ObjectWithoutMessage", "application/json", R"({"status":"fail"})", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Bodies, ServerMessageTest, ::testing::ValuesIn(kMessageCases),
                         testsupport::caseName);

TEST_F(HttpUtilsTest, NoAnswerAtAllIsAConnectionErrorWithoutStatusOrMessage) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    std::exception_ptr failure;
    try {
        TaskWait::wait(HttpUtils::get(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        FAIL() << "a refused connection succeeded";
    } catch (const HttpError& e) {
        failure = std::current_exception();
        EXPECT_EQ(e.kind, HttpError::Kind::connection);
        EXPECT_FALSE(e.statusCode);
        EXPECT_FALSE(e.serverMessage);
    }
    EXPECT_FALSE(HttpUtils::statusOf(failure));
    EXPECT_EQ(HttpUtils::resultMess(failure), QString());
    EXPECT_EQ(HttpUtils::resultMess(nullptr, QStringLiteral("R")), QStringLiteral("R"));
}

// Two requests in flight: each failure keeps its own status and message,
// whichever answer arrives last.
TEST_F(HttpUtilsTest, ConcurrentFailuresKeepTheirOwnStatusAndMessage) {
    server_.setHandler([](const RecordedRequest& r) {
        if (r.path == QStringLiteral("/slow"))
            return CannedResponse::json(403, R"({"message":"slow"})");
        return CannedResponse::json(500, R"({"message":"fast"})");
    });
    struct Outcome {
        std::exception_ptr failure;
    };
    auto attempt = [](QString url) -> QCoro::Task<Outcome> {
        try {
            co_await HttpUtils::get(url);
        } catch (...) {
            co_return Outcome{std::current_exception()};
        }
        co_return Outcome{};
    };
    QCoro::Task<Outcome> slow = attempt(server_.baseUrl() + QStringLiteral("/slow"));
    QCoro::Task<Outcome> fast = attempt(server_.baseUrl() + QStringLiteral("/fast"));
    const std::exception_ptr slowFailure = TaskWait::wait(std::move(slow)).failure;
    const std::exception_ptr fastFailure = TaskWait::wait(std::move(fast)).failure;
    EXPECT_EQ(HttpUtils::statusOf(slowFailure), 403);
    EXPECT_EQ(HttpUtils::resultMess(slowFailure), QStringLiteral(" - slow"));
    EXPECT_EQ(HttpUtils::statusOf(fastFailure), 500);
    EXPECT_EQ(HttpUtils::resultMess(fastFailure), QStringLiteral(" - fast"));
}

}  // namespace

namespace {

bool carriesToken(const RecordedRequest& r) {
    return r.headers.contains("authorization") || r.query.hasQueryItem(QStringLiteral("auth_data"));
}

HttpError failureOf(QCoro::Task<Json> task) {
    try {
        TaskWait::wait(std::move(task));
    } catch (const HttpError& e) {
        return e;
    }
    ADD_FAILURE() << "the request succeeded";
    return HttpError(HttpError::Kind::connection, "none");
}

}  // namespace

// The token goes to the service's origin only: not to another host (the
// subscription host, an imported list's host), not after a redirect that
// leaves the origin; the device headers go everywhere.
TEST_F(HttpUtilsTest, TheTokenStaysWithTheServiceOrigin) {
    useService(server_.baseUrl());
    ASSERT_TRUE(Utils::setAuthData("secret-token").result());
    LocalHttpServer other([](const RecordedRequest&) { return CannedResponse::text(200, "list"); });

    EXPECT_EQ(TaskWait::wait(HttpUtils::get(other.baseUrl() + QStringLiteral("/sub"))),
              Json("list"));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(carriesToken(other.requests()[0]));
    EXPECT_EQ(other.requests()[0].headers.value("x-hwid").size(), 32);
    EXPECT_FALSE(other.requests()[0].headers.value("x-device").isEmpty());

    TaskWait::wait(HttpUtils::get(server_.baseUrl() + QStringLiteral("/api")));
    EXPECT_TRUE(carriesToken(server_.requests().back()));
    EXPECT_EQ(server_.requests().back().headers.value("authorization"), "secret-token");

    // The service sends the client elsewhere, even with the token in the
    // address: it arrives without it.
    const QByteArray away =
        (other.baseUrl() + QStringLiteral("/moved?auth_data=secret-token&x=1")).toUtf8();
    server_.setHandler([away](const RecordedRequest& r) {
        if (r.path == QStringLiteral("/away")) return CannedResponse::redirect(302, away);
        if (r.path == QStringLiteral("/home")) return CannedResponse::redirect(307, "/api2");
        return CannedResponse::json(200, R"({"ok":true})");
    });
    EXPECT_EQ(TaskWait::wait(HttpUtils::get(server_.baseUrl() + QStringLiteral("/away"))),
              Json("list"));
    ASSERT_EQ(other.requests().size(), 2u);
    EXPECT_FALSE(carriesToken(other.requests()[1]));
    EXPECT_EQ(other.requests()[1].query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));

    // Within the origin, the token stays (and a 307 repeats the POST).
    TaskWait::wait(HttpUtils::post(server_.baseUrl() + QStringLiteral("/home"), Json{{"a", 1}}));
    const RecordedRequest& second = server_.requests().back();
    EXPECT_EQ(second.path, QStringLiteral("/api2"));
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.body, R"({"a":1})");
    EXPECT_EQ(second.headers.value("authorization"), "secret-token");
    EXPECT_EQ(second.query.queryItemValue(QStringLiteral("auth_data"), QUrl::FullyDecoded),
              QStringLiteral("secret-token"));

    // A port of its own is another origin.
    useService(QStringLiteral("http://127.0.0.1:1"));
    TaskWait::wait(HttpUtils::get(server_.baseUrl() + QStringLiteral("/api")));
    EXPECT_FALSE(carriesToken(server_.requests().back()));
}

// A request that started elsewhere (a subscription or update address) or
// left the origin on the way is not stamped when a redirect brings it into
// the service: a foreign host cannot make the client call the service with
// the user's token, and a 307/308 would repeat its body there.
TEST_F(HttpUtilsTest, ARedirectIntoTheServiceCarriesNoToken) {
    useService(server_.baseUrl());
    ASSERT_TRUE(Utils::setAuthData("secret-token").result());
    const QByteArray serviceBase = server_.baseUrl().toUtf8();
    LocalHttpServer foreign([serviceBase](const RecordedRequest& r) {
        if (r.path == QStringLiteral("/307"))
            return CannedResponse::redirect(307, serviceBase + "/api/delete");
        if (r.path == QStringLiteral("/308"))
            return CannedResponse::redirect(308, serviceBase + "/api/delete");
        if (r.path == QStringLiteral("/302"))
            return CannedResponse::redirect(302, serviceBase + "/api/me");
        return CannedResponse::redirect(302, serviceBase + "/api/back");
    });
    const QByteArray foreignBase = foreign.baseUrl().toUtf8();
    server_.setHandler([foreignBase](const RecordedRequest& r) {
        if (r.path == QStringLiteral("/out"))
            return CannedResponse::redirect(302, foreignBase + "/bounce");
        return CannedResponse::json(200, R"({"ok":true})");
    });

    struct Case {
        const char* name;
        bool post;
        QString start;
        QString landsOn;
        QByteArray method;
    };
    const Case cases[] = {
        {"foreign 307 POST", true, foreign.baseUrl() + QStringLiteral("/307"),
         QStringLiteral("/api/delete"), "POST"},
        {"foreign 308 POST", true, foreign.baseUrl() + QStringLiteral("/308"),
         QStringLiteral("/api/delete"), "POST"},
        {"foreign 302 GET", false, foreign.baseUrl() + QStringLiteral("/302"),
         QStringLiteral("/api/me"), "GET"},
        {"service, foreign, service", false, server_.baseUrl() + QStringLiteral("/out"),
         QStringLiteral("/api/back"), "GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server_.requests().size();
        TaskWait::wait(c.post ? HttpUtils::post(c.start, Json{{"a", 1}}) : HttpUtils::get(c.start));
        ASSERT_GT(server_.requests().size(), before);
        const RecordedRequest& landed = server_.requests().back();
        EXPECT_EQ(landed.path, c.landsOn);
        EXPECT_EQ(landed.method, c.method);
        EXPECT_FALSE(carriesToken(landed));
        // The device headers still go.
        EXPECT_EQ(landed.headers.value("x-hwid").size(), 32);
    }
    for (const RecordedRequest& r : foreign.requests()) EXPECT_FALSE(carriesToken(r));
    // The first request of the round trip was the service's own and had it.
    EXPECT_TRUE(carriesToken(server_.requests()[server_.requests().size() - 2]));
}

// Bodies past the cap are refused without reserving what the header
// announces; the refusal is an ordinary failure.
TEST_F(HttpUtilsTest, BodiesPastTheCapAreRefused) {
    server_.setHandler([](const RecordedRequest&) {
        return CannedResponse::rawThenHold(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            "4294967295\r\n\r\n{");
    });
    HttpError announced = failureOf(HttpUtils::get(server_.baseUrl()));
    EXPECT_EQ(announced.kind, HttpError::Kind::badResponse);
    EXPECT_NE(std::string(announced.what()).find("larger than 16 MiB"), std::string::npos)
        << announced.what();

    HttpUtils::Limits small;
    small.maxBody = 1 << 20;
    server_.setHandler([](const RecordedRequest&) {
        return CannedResponse::text(200, QByteArray((1 << 20) + 1, 'x'));
    });
    HttpError sent = failureOf(HttpUtils::get(server_.baseUrl(), Json::object(), small));
    EXPECT_EQ(sent.kind, HttpError::Kind::badResponse);
    // Exactly at the cap is fine.
    server_.setHandler(
        [](const RecordedRequest&) { return CannedResponse::text(200, QByteArray(1 << 20, 'x')); });
    EXPECT_EQ(TaskWait::wait(HttpUtils::get(server_.baseUrl(), Json::object(), small))
                  .get<std::string>()
                  .size(),
              size_t(1) << 20);
    // Without a length: counted as it arrives.
    server_.setHandler([](const RecordedRequest&) {
        QByteArray raw = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
        raw += QByteArray((1 << 20) + 100, 'y');
        CannedResponse r = CannedResponse::rawThenHold(raw);
        r.close = true;
        return r;
    });
    EXPECT_EQ(failureOf(HttpUtils::get(server_.baseUrl(), Json::object(), small)).kind,
              HttpError::Kind::badResponse);
}

// Nesting past the bound is no JSON to the client: a service answer that
// deep fails cleanly, a downloaded list comes back as text, and a failure
// body so deep gives no message.
TEST_F(HttpUtilsTest, DeeplyNestedJsonIsNotParsed) {
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    server_.setHandler([deep](const RecordedRequest&) { return CannedResponse::json(200, deep); });
    const HttpError refused = failureOf(HttpUtils::get(server_.baseUrl()));
    EXPECT_EQ(refused.kind, HttpError::Kind::badResponse);
    EXPECT_STREQ(refused.what(), "the answer is not valid JSON");
    EXPECT_EQ(refused.statusCode, 200);
    const Json body = TaskWait::wait(HttpUtils::get(server_.baseUrl(), Json::object(),
                                                    HttpUtils::Limits::subscriptionDownload()));
    ASSERT_TRUE(body.is_string());
    EXPECT_EQ(body.get<std::string>().size(), size_t(deep.size()));
    const QByteArray deepMessage =
        "{\"message\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    EXPECT_EQ(HttpUtils::serverMessageFrom(deepMessage), std::nullopt);
    // A moderate depth still parses.
    const QByteArray fine = QByteArray(100, '[') + QByteArray(100, ']');
    server_.setHandler([fine](const RecordedRequest&) { return CannedResponse::json(200, fine); });
    EXPECT_TRUE(TaskWait::wait(HttpUtils::get(server_.baseUrl())).is_array());
}

// A server that stops answering ends the request at its deadline: the whole
// answer for a service call, the lack of progress for a download.
TEST_F(HttpUtilsTest, AStalledServerEndsAtTheDeadline) {
    server_.setHandler([](const RecordedRequest&) {
        return CannedResponse::rawThenHold(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\npart");
    });
    HttpUtils::Limits whole;
    whole.whole = std::chrono::milliseconds(700);
    QElapsedTimer clock;
    clock.start();
    HttpError e = failureOf(HttpUtils::get(server_.baseUrl(), Json::object(), whole));
    EXPECT_EQ(e.kind, HttpError::Kind::timeout);
    EXPECT_NE(std::string(e.what()).find("no complete answer"), std::string::npos) << e.what();
    EXPECT_LT(clock.elapsed(), 5000);

    HttpUtils::Limits download = HttpUtils::Limits::subscriptionDownload();
    download.noProgress = std::chrono::milliseconds(500);
    clock.restart();
    e = failureOf(HttpUtils::get(server_.baseUrl(), Json::object(), download));
    EXPECT_EQ(e.kind, HttpError::Kind::timeout);
    EXPECT_NE(std::string(e.what()).find("stalled"), std::string::npos) << e.what();
    EXPECT_LT(clock.elapsed(), 5000);

    // A head that never ends: the same deadline.
    server_.setHandler(
        [](const RecordedRequest&) { return CannedResponse::rawThenHold("HTTP/1.1 200 OK\r\n"); });
    clock.restart();
    e = failureOf(HttpUtils::get(server_.baseUrl(), Json::object(), whole));
    EXPECT_EQ(e.kind, HttpError::Kind::timeout);
    EXPECT_LT(clock.elapsed(), 5000);
}
