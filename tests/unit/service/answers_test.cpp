// The readers of the service's answers against shapes a hostile or broken
// service can send: each gives none, never throws, never reads past a limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/answers.h"

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

TEST(Answers, TokenIdAndLinkOnlyFromTheShapeTheServiceSends) {
    EXPECT_EQ(Answers::loginToken(parse(R"({"data":{"auth_data":"Bearer t"}})")),
              std::optional<std::string>("Bearer t"));
    EXPECT_EQ(Answers::subscriptionId(parse(R"({"data":{"subscription_id":42}})")),
              std::optional<int64_t>(42));
    EXPECT_EQ(Answers::quickLoginUrl(parse(R"({"data":"https://x.example/q"})")),
              std::optional<QString>(QStringLiteral("https://x.example/q")));

    const char* wrong[] = {
        "null",
        "\"text\"",
        "[1,2]",
        "{}",
        R"({"data":null})",
        R"({"data":[{"auth_data":"t"}]})",
        R"({"data":{"auth_data":""}})",
        R"({"data":{"auth_data":7,"subscription_id":"7"}})",
        R"({"data":{"subscription_id":1.5}})",
        R"({"data":{"subscription_id":18446744073709551615}})",
        R"({"data":{"url":"x"}})",
    };
    for (const char* text : wrong) {
        SCOPED_TRACE(text);
        const Json answer = parse(text);
        EXPECT_FALSE(Answers::loginToken(answer));
        EXPECT_FALSE(Answers::subscriptionId(answer));
        EXPECT_FALSE(Answers::quickLoginUrl(answer));
    }
}

TEST(Answers, SubscriptionNeedsAPlanKeyPlansNeedData) {
    EXPECT_TRUE(Answers::subscribeData(parse(R"({"data":{"plan":null,"u":1}})")));
    EXPECT_FALSE(Answers::subscribeData(parse(R"({"data":{"u":1}})")));
    EXPECT_FALSE(Answers::subscribeData(parse(R"({"data":"plan"})")));
    EXPECT_FALSE(Answers::subscribeData(parse(R"(["data"])")));

    EXPECT_EQ(Answers::plansData(parse(R"({"data":[{"id":1}]})")), parse(R"([{"id":1}])"));
    EXPECT_FALSE(Answers::plansData(parse(R"({"data":null})")));
    EXPECT_FALSE(Answers::plansData(parse(R"("data")")));
}

TEST(Answers, FiguresOfAbsurdNumbersStayDefined) {
    // A float beyond 64 bits has no integer value; a sum past the range
    // wraps instead of overflowing (both were undefined behaviour).
    EXPECT_EQ(Answers::trafficTotal(parse(R"({"transfer_enable":1e300})")), 0);
    EXPECT_EQ(Answers::trafficTotal(parse(R"({"transfer_enable":-1e300})")), 0);
    EXPECT_EQ(Answers::trafficTotal(parse(R"({"transfer_enable":2.9e9})")), 2900000000);
    EXPECT_EQ(Answers::trafficUsed(parse(R"({"u":9223372036854775807,"d":1})")), INT64_MIN);
    EXPECT_EQ(Answers::trafficUsed(parse(R"({"u":"5","d":[1]})")), 0);
    EXPECT_EQ(Answers::trafficUsed(parse(R"([1,2])")), 0);

    EXPECT_EQ(Answers::planName(parse(R"({"plan":{"name":"Pro"}})")),
              std::optional<std::string>("Pro"));
    EXPECT_FALSE(Answers::planName(parse(R"({"plan":{"name":5}})")));
    EXPECT_FALSE(Answers::planName(parse(R"({"plan":"Pro"})")));
}

TEST(Answers, BodiesAreJsonOnlyWhenTheyDeclareAndAreBoundedJson) {
    const QString json = QStringLiteral("application/json");
    EXPECT_EQ(Answers::decodeBody(std::string(), json), Json(nullptr));
    EXPECT_EQ(Answers::decodeBody(R"({"a":1})", QStringLiteral("application/json; charset=utf-8")),
              parse(R"({"a":1})"));
    EXPECT_EQ(Answers::decodeBody(R"({"a":1})", QStringLiteral("text/plain")), Json(R"({"a":1})"));
    // Too deep for the reader, or no JSON at all: a failed service answer,
    // a downloaded list kept as text; no stack exhausted either way.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(Answers::decodeBody(std::string(deep), json), std::nullopt);
    EXPECT_EQ(Answers::decodeBody("<html>", json), std::nullopt);
    EXPECT_EQ(Answers::decodeBody(std::string(deep), json, false), Json(deep));
}

TEST(Answers, TheDesktopEntryOfTheUpdateManifest) {
    const char* manifest = R"([
        {"device":"Android","version_name":"9.9","version_code":99,"link":"a"},
        {"device":"Unsupported Device","version_name":"1.2.0","version_code":12,"link":"https://x.example/u"},
        {"device":"Unsupported Device","version_name":"2.0","version_code":20,"link":"later"}])";
    for (const Json& body : {parse(manifest), Json(std::string(manifest))}) {
        const auto entry = Answers::desktopUpdate(body);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->versionName, "1.2.0");
        EXPECT_EQ(entry->versionCode, 12);
        EXPECT_EQ(entry->link, "https://x.example/u");
    }
    const char* none[] = {
        "[]",
        "{}",
        "not json",
        R"([{"device":"Android","version_name":"1","version_code":1,"link":"a"}])",
        // The first desktop entry decides, even when it is broken.
        R"([{"device":"Unsupported Device","version_name":"1","version_code":"1","link":"a"},
            {"device":"Unsupported Device","version_name":"1","version_code":1,"link":"a"}])",
        R"([{"device":"Unsupported Device","version_code":1,"link":"a"}])",
        R"([{"device":"Unsupported Device","version_name":"1","version_code":1}])",
        R"([{"device":"Unsupported Device","version_name":"1","version_code":18446744073709551615,"link":"a"}])",
    };
    for (const char* text : none) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Answers::desktopUpdate(Json(std::string(text))));
    }
    EXPECT_FALSE(Answers::desktopUpdate(Json(std::string(100000, '['))));
}

TEST(Answers, AnUpdateIsOfferedUnlessTheSameNameIsInstalledAtTheSameOrANewerBuild) {
    const Answers::UpdateEntry entry{"1.2.0", 12, "l"};
    const struct {
        const char* name;
        const char* build;
        std::optional<bool> update;
    } cases[] = {
        {"1.2.0", "12", false}, {"1.2.0", "11", true},          {"1.1.0", "13", true},
        {"1.2.0", "13", false}, {"1.2.0", "12b", std::nullopt}, {"1.2.0", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " build " + c.build);
        EXPECT_EQ(Answers::isUpdate(entry, QString::fromUtf8(c.name), QString::fromUtf8(c.build)),
                  c.update);
    }
}

}  // namespace
