#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/navigator_util.h"
#include "app/routes.h"
#include "app_fixture.h"
#include "case_name.h"
#include "service/base_model.h"

namespace {

struct ParamCase {
    const char* name;
    const char* text;
};

const ParamCase kParamCases[] = {
    {"Plain", "OrvelVPN"},
    {"Empty", ""},
    {"Vietnamese", "Gói cước Premium – 30 ngày"},
    {"Chinese", "选择语言"},
    {"Emoji", "🚀 nhanh"},
    {"UrlWithQuery", "https://example.com/pay?plan=7&lang=vi#top"},
    {"QuotesAndBackslash", "say \"hi\" \\ bye"},
    {"PercentPlusAmpersand", "100% + 5 & more = ?"},
    {"ControlCharacters", "line\nnext\ttab"},
};

class ParamRoundTrip : public ::testing::TestWithParam<ParamCase> {};

}  // namespace

TEST_P(ParamRoundTrip, DecodesToTheSameText) {
    const QString text = QString::fromUtf8(GetParam().text);
    const QString encoded = Routes::encodeParam(text);
    // Safe inside a query: nothing that would split or end it.
    EXPECT_FALSE(encoded.contains(QLatin1Char('&')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('=')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('#')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('+')));
    EXPECT_EQ(Routes::decodeParam(encoded), text);

    const QString route = Routes::webViewRoute({QStringLiteral("OrvelVPN"), text, text});
    const Routes::WebViewParams back = Routes::webViewParams(Routes::parse(route));
    EXPECT_EQ(back.titleName, QStringLiteral("OrvelVPN"));
    EXPECT_EQ(back.subtitleName, text);
    EXPECT_EQ(back.url, text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParamRoundTrip, ::testing::ValuesIn(kParamCases),
                         testsupport::caseName);

TEST(RouteParams, EncodeLikeEncodeUriComponentOfTheJsonText) {
    EXPECT_EQ(Routes::encodeParam(QStringLiteral("OrvelVPN")), QStringLiteral("%22OrvelVPN%22"));
    EXPECT_EQ(Routes::encodeParam(QStringLiteral("a b/c")), QStringLiteral("%22a%20b%2Fc%22"));
    EXPECT_EQ(Routes::encodeParam(QStringLiteral("(it's)!*~-_.")),
              QStringLiteral("%22(it's)!*~-_.%22"));
    EXPECT_EQ(Routes::encodeParam(QStringLiteral("đ")), QStringLiteral("%22%C4%91%22"));
}

TEST(RouteParams, TakesTheFirstValueAndRejectsWhatIsNotAJsonString) {
    const auto parsed = Routes::parse(
        QStringLiteral("/web-view?url=%22a%22&url=%22b%22&titleName=abc&subtitleName=42"));
    EXPECT_EQ(parsed.path, QStringLiteral("/web-view"));
    const Routes::WebViewParams params = Routes::webViewParams(parsed);
    EXPECT_EQ(params.url, QStringLiteral("a"));
    EXPECT_EQ(params.titleName, QString());     // not JSON
    EXPECT_EQ(params.subtitleName, QString());  // JSON, but a number
    EXPECT_EQ(Routes::parse(QStringLiteral("/login")).path, QStringLiteral("/login"));
    EXPECT_TRUE(Routes::parse(QStringLiteral("/login")).query.isEmpty());
}

namespace {

class Navigation : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        nav_.attach();
    }

    struct Request {
        QUrl page;
        QVariantMap properties;
        bool replace;
    };
    Request take(QSignalSpy& spy) {
        EXPECT_EQ(spy.count(), 1);
        if (spy.isEmpty()) return {};
        const QList<QVariant> args = spy.takeFirst();
        return {args[0].toUrl(), args[1].toMap(), args[2].toBool()};
    }

    NavigatorUtil nav_{nullptr};
};

}  // namespace

TEST_F(Navigation, HelpersPushOrReplaceTheirRoutes) {
    QSignalSpy spy(&nav_, &NavigatorUtil::navigate);
    struct Row {
        void (NavigatorUtil::*go)();
        const char* screen;
        bool replace;
    };
    const Row rows[] = {
        {&NavigatorUtil::goLoginPage, "AuthLoginExactV2Page.qml", true},
        {&NavigatorUtil::goDashboardPage, "HomeExPage.qml", true},
        {&NavigatorUtil::goSettingPage, "SettingExPage.qml", false},
        {&NavigatorUtil::goAboutPage, "AboutPage.qml", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        (nav_.*row.go)();
        const Request r = take(spy);
        EXPECT_TRUE(r.page.toString().endsWith(QLatin1String(row.screen)))
            << r.page.toString().toStdString();
        EXPECT_EQ(r.replace, row.replace);
    }
}

TEST_F(Navigation, NothingHappensBeforeTheWindowAttaches) {
    NavigatorUtil detached{nullptr};
    QSignalSpy spy(&detached, &NavigatorUtil::navigate);
    detached.goLoginPage();
    detached.goWebView(QStringLiteral("x"), QStringLiteral("https://example.com"));
    EXPECT_FALSE(detached.open(QStringLiteral("/settings")));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Navigation, UnknownRouteIsRefused) {
    QSignalSpy spy(&nav_, &NavigatorUtil::navigate);
    EXPECT_FALSE(nav_.open(QStringLiteral("/nowhere")));
    EXPECT_FALSE(nav_.replaceWithScreen(QStringLiteral("Nowhere")));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Navigation, WebViewGetsDecodedParametersAndArguments) {
    QSignalSpy spy(&nav_, &NavigatorUtil::navigate);
    nav_.goWebView(QStringLiteral("Gói & giá"), QStringLiteral("https://example.com/p?a=1&b=2"));
    const Request r = take(spy);
    EXPECT_TRUE(r.page.toString().endsWith(QLatin1String("WebViewCustom.qml")));
    EXPECT_FALSE(r.replace);
    EXPECT_EQ(r.properties.value(QStringLiteral("titleName")).toString(),
              QStringLiteral("OrvelVPN"));
    EXPECT_EQ(r.properties.value(QStringLiteral("subtitleName")).toString(),
              QStringLiteral("Gói & giá"));
    EXPECT_EQ(r.properties.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://example.com/p?a=1&b=2"));
    EXPECT_FALSE(r.properties.value(QStringLiteral("requiredClearCacheAndStorage")).toBool());
    EXPECT_FALSE(r.properties.value(QStringLiteral("exitedUrlTest")).isValid());

    // Arguments that are not the expected map count as none / false.
    ASSERT_TRUE(nav_.open(QStringLiteral("/web-view?url=%22u%22"), {{QStringLiteral("other"), 1}}));
    const Request bare = take(spy);
    EXPECT_EQ(bare.properties.value(QStringLiteral("url")).toString(), QStringLiteral("u"));
    EXPECT_FALSE(bare.properties.value(QStringLiteral("requiredClearCacheAndStorage")).toBool());
    ASSERT_TRUE(
        nav_.open(QStringLiteral("/web-view"),
                  {{QStringLiteral("requiredClearCacheAndStorage"), QStringLiteral("true")}}));
    EXPECT_TRUE(
        take(spy).properties.value(QStringLiteral("requiredClearCacheAndStorage")).toBool());
}

TEST_F(Navigation, EachDashboardVisitGetsAFreshStateModel) {
    QSignalSpy spy(&nav_, &NavigatorUtil::navigate);
    nav_.goDashboardPage();
    auto* first = qobject_cast<StateModel*>(
        take(spy).properties.value(QStringLiteral("stateModel")).value<QObject*>());
    ASSERT_NE(first, nullptr);
    first->doTimeServerChange();
    EXPECT_NE(first->timeServerChange(), 0);

    // Pushing a screen above the home route keeps its model.
    nav_.goSettingPage();
    take(spy);
    EXPECT_EQ(nav_.stateModel(), first);
    EXPECT_FALSE(first->disposed());

    nav_.goDashboardPage();
    auto* second = qobject_cast<StateModel*>(
        take(spy).properties.value(QStringLiteral("stateModel")).value<QObject*>());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->timeServerChange(), 0);
    EXPECT_TRUE(first->disposed());

    nav_.releaseStateModel(second);
    EXPECT_TRUE(second->disposed());
    EXPECT_EQ(nav_.stateModel(), nullptr);
}

TEST_F(Navigation, LockedNavigatorKeepsItsScreen) {
    QSignalSpy spy(&nav_, &NavigatorUtil::navigate);
    nav_.setLocked(true);
    nav_.goLoginPage();
    EXPECT_FALSE(nav_.replaceWithScreen(QStringLiteral("LanguageSelectPage")));
    EXPECT_EQ(spy.count(), 0);
}
