// The settings screen, the subscription and plan dialogs and the support
// links: their rules on tables of cases, the controllers against a real
// settings store, and sign-in, switching and the update manifest against
// the demo panel.
#include <gtest/gtest.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <fstream>

#include "app/account_summary.h"
#include "app/app_model.h"
#include "app/dialog_hub.h"
#include "app/login_controller.h"
#include "app/navigator_util.h"
#include "app/pay_controller.h"
#include "app/settings_controller.h"
#include "app/support_model.h"
#include "app/switch_package_controller.h"
#include "app/web_view_support.h"
#include "app_fixture.h"
#include "case_name.h"
#include "core/v2ray_status.h"
#include "demo_panel_process.h"
#include "i18n/l10n.h"
#include "platform/device_info.h"
#include "service/http_utils.h"
#include "service/toast.h"
#include "session/update_check.h"
#include "store/deployment.h"
#include "store/settings.h"

namespace {

// Stands in for the visible toasts: show() keeps a copy of each request in the order raised, so a
// test can check the text, the type and how many came.
class RecordingToasts : public ToastSink {
public:
    void show(const ToastRequest& toast) override { shown.push_back(toast); }
    std::vector<ToastRequest> shown;
};

// Reads the literal as UTF-8, which the Vietnamese texts and the emoji need. QString compares
// empty and null as equal, so q("") also matches a default QString.
QString q(const char* s) {
    return QString::fromUtf8(s);
}

// The fixed time that tests pass in as the clock. Expiries are in seconds, so they are built from
// kNow / 1000, which is 1,700,000,000 with no remainder.
constexpr int64_t kNow = 1'700'000'000'000;  // ms
// Goes with kNow / 1000 and not with kNow itself: 45 * kDay is 3,888,000 seconds.
constexpr int64_t kDay = 86'400;             // s

// --- initials -----------------------------------------------------------------

struct InitialsCase {
    const char* email;
    const char* initials;
};
class Initials : public ::testing::TestWithParam<InitialsCase> {};
TEST_P(Initials, FromThePartBeforeTheAt) {
    EXPECT_EQ(AccountSummary::initialsFromEmail(q(GetParam().email)), q(GetParam().initials));
}
// Two pieces around a separator give the first letter of each: john.smith is JS, mai+vpn is MV. A
// single piece gives up to two letters, so alice is AL and a is A. Empty pieces do not count,
// which is why "an. .binh" is AB and two dots give nothing. Text without an @ is taken whole. The
// lambda at the end names each row after its address; GoogleTest accepts only unique, non-empty
// names of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Initials,
    ::testing::Values(InitialsCase{"john.smith@example.com", "JS"},
                      InitialsCase{"alice@x.io", "AL"}, InitialsCase{"a@x.io", "A"},
                      InitialsCase{"..@x.io", ""}, InitialsCase{"", ""},
                      InitialsCase{"mai+vpn@x.io", "MV"}, InitialsCase{"_-bob@x@y", "BO"},
                      InitialsCase{"an. .binh", "AB"}, InitialsCase{"noat", "NO"}),
    [](const auto& info) { return testsupport::identifier(info.param.email); });

// --- the account card -----------------------------------------------------------

TEST(AccountCard, FiguresFollowTheStoredInformation) {
    using AccountSummary::compute;
    // No information, or text that is no object: no plan anywhere.
    for (const std::optional<Json>& none :
         {std::optional<Json>(), std::optional<Json>(Json("x"))}) {
        // Json("x") is a JSON string, on which operator[] with a key throws, so compute() has to
        // test for an object before it reads a member. Both forms must give the same card.
        const auto card = compute(none, kNow);
        EXPECT_FALSE(card.hasPlan);
        EXPECT_EQ(card.daysLabel, q("—"));
        EXPECT_EQ(card.expiryText, q("—"));
        EXPECT_EQ(card.capacity, q("—"));
        EXPECT_EQ(card.used, q("—"));
        EXPECT_EQ(card.daysFigure, q("—"));
        EXPECT_TRUE(card.barIndeterminate);
        EXPECT_EQ(card.planName, QString());
    }

    // A lifetime plan.
    auto card = compute(Json{{"plan", {{"name", "Lifetime"}}}, {"expired_at", nullptr}}, kNow);
    // A null expired_at beside a plan means that the plan has no end. The bar stays indeterminate
    // because there is no number of days to fill it from.
    EXPECT_TRUE(card.lifetime);
    EXPECT_EQ(card.planName, q("Lifetime"));
    EXPECT_EQ(card.daysLabel, q("Trọn đời"));
    EXPECT_EQ(card.expiryText, q("Trọn đời"));
    EXPECT_EQ(card.daysFigure, q("∞"));
    EXPECT_TRUE(card.barIndeterminate);

    // One second past: −1 day, "Hết hạn", 0, an empty bar.
    card = compute(Json{{"plan", Json::object()}, {"expired_at", kNow / 1000 - 1}}, kNow);
    // A division that cuts toward zero would make -1 / 86400 into 0. The card has to report a
    // negative number here, while the figure shown and the bar stop at 0 and do not follow it
    // down.
    EXPECT_EQ(card.daysLeft, -1);
    EXPECT_EQ(card.daysLabel, q("Hết hạn"));
    EXPECT_EQ(card.daysFigure, q("0"));
    EXPECT_FALSE(card.barIndeterminate);
    EXPECT_DOUBLE_EQ(card.barFill, 0.0);
    EXPECT_EQ(card.planName, QString()) << "a plan without a name";

    // 45 days ahead fill the bar (30-day cap); the date is local.
    const int64_t expiry = kNow / 1000 + 45 * kDay;
    // A limit of 0 and no traffic at all are both given as zeros here, and they read differently:
    // the zero limit becomes ∞, the zero use a dash.
    card = compute(Json{{"plan", {{"name", "P"}}},
                        {"expired_at", expiry},
                        {"transfer_enable", 0},
                        {"u", 0},
                        {"d", 0}},
                   kNow);
    EXPECT_EQ(card.daysLabel, q("Còn lại 45 ngày"));
    // 45 / 30 would be 1.5, so this is the upper stop of the fill. Below the cap the fill is the
    // plain share, as the card with 10 days shows.
    EXPECT_DOUBLE_EQ(card.barFill, 1.0);
    // The expected text goes through local time as well, so the test holds in each time zone. This
    // expiry is 29/12/2023 in UTC but already 30/12/2023 at UTC+7, and a date written out here
    // would fail in one of them. Qt takes milliseconds, hence the factor 1000.
    EXPECT_EQ(card.expiryText,
              QDateTime::fromMSecsSinceEpoch(expiry * 1000).toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(card.capacity, q("∞")) << "no limit with a plan";
    EXPECT_EQ(card.used, q("—")) << "nothing used yet";

    // Traffic figures in human form.
    card = compute(Json{{"plan", {{"name", "P"}}},
                        {"expired_at", kNow / 1000 + 10 * kDay},
                        {"transfer_enable", int64_t(200) << 30},
                        {"u", 1024},
                        {"d", 512}},
                   kNow);
    // Units are powers of 1024: 200 << 30 bytes are 200 GB. The shift is done in int64_t because
    // the result does not fit a 32-bit int. The used traffic is the sum of u and d, 1024 + 512 =
    // 1536 bytes, or 1.50 KB.
    EXPECT_EQ(card.capacity, q("200.00 GB"));
    EXPECT_EQ(card.used, q("1.50 KB"));
    EXPECT_EQ(card.daysFigure, q("10"));
    // 10 of the 30 days that fill the bar. The tolerance leaves room for rounding in the last
    // digits of the division.
    EXPECT_NEAR(card.barFill, 10.0 / 30.0, 1e-9);

    // Figures of the wrong type do not break the card; an expiry given as
    // text counts for the days but gives no date.
    card = compute(Json{{"plan", {{"name", 5}}},
                        {"expired_at", std::to_string(kNow / 1000 + 2 * kDay)},
                        {"transfer_enable", "lots"},
                        {"u", 1.5},
                        {"d", Json::array()}},
                   kNow);
    // Each bad figure may spoil only its own line. The expiry arrives as the text "1700172800" and
    // still counts as two days, but the date line takes a number only. A name that is the number 5
    // counts as no name.
    EXPECT_EQ(card.daysLeft, 2);
    EXPECT_EQ(card.expiryText, q("—"));
    EXPECT_EQ(card.planName, QString());
}

// --- the period field -------------------------------------------------------------

struct PeriodCase {
    const char* typed;
    const char* text;
    // What gets stored, from 1 to 99999, or 660 when the text holds no usable number. It can
    // differ from the text shown: "0" stays in the field and stands for 1.
    int64_t minutes;
};
class PeriodField : public ::testing::TestWithParam<PeriodCase> {};
TEST_P(PeriodField, CleanedAndClamped) {
    const auto p = SettingsController::cleanPeriod(q(GetParam().typed));
    EXPECT_EQ(p.text, q(GetParam().text));
    // changed speaks of the text alone and needs no column in the table. For "12a3" it is true,
    // because the field has to be rewritten to "123"; for "999999" it is false, although the
    // minutes are clamped to 99999.
    EXPECT_EQ(p.changed, p.text != q(GetParam().typed));
    EXPECT_EQ(p.minutes, GetParam().minutes);
}
// ASCII digits are kept and the rest is dropped, so " 4-5 " becomes 45 and the Arabic digit leaves
// an empty text. The row with twenty digits is above the int64_t maximum of
// 9,223,372,036,854,775,807 and cannot be read as a number, so it falls back to 660 and not to the
// upper limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodField,
    ::testing::Values(PeriodCase{"12a3", "123", 123}, PeriodCase{"", "", 660},
                      PeriodCase{"0", "0", 1}, PeriodCase{"999999", "999999", 99999},
                      PeriodCase{"99999999999999999999", "99999999999999999999", 660},
                      PeriodCase{" 4-5 ", "45", 45}, PeriodCase{"abc", "", 660},
                      PeriodCase{"٣", "", 660}),
    [](const auto& info) {
        // The prefix gives the row with the empty text a name too, since GoogleTest refuses an
        // empty one.
        return testsupport::identifier(std::string("typed_") + info.param.typed);
    });

// --- subscriptions ------------------------------------------------------------------

TEST(SubscriptionCards, TheCurrentItemRule) {
    using namespace SubscriptionCards;
    // Items 7 and 8 share plan 3, so a match by plan can hit more than one item and a match by
    // subscription id has something to tell apart.
    const Json items = Json::parse(R"([
        {"id": 7, "plan_id": 3}, {"id": 8, "plan_id": 3}, {"id": 9, "plan_id": 4}])");
    // Applies the rule as a list would: currentOf() reads the stored information once, then
    // isCurrent() compares item by item. The ids come back in list order, so the expected vectors
    // depend on the order of the items above.
    auto marked = [&](const std::optional<Json>& info) {
        const Current current = currentOf(info);
        std::vector<int> ids;
        for (const Json& item : items)
            if (isCurrent(item, current)) ids.push_back(item["id"].get<int>());
        return ids;
    };
    // The subscription id decides alone when it is there. Plan 3 fits item 8 as well, and item 8
    // must not be marked.
    EXPECT_EQ(marked(Json{{"subscription_id", 7}, {"plan_id", 3}}), std::vector<int>{7});
    // Without a subscription id the plan decides, and both subscriptions to plan 3 are marked.
    EXPECT_EQ(marked(Json{{"plan_id", 3}}), (std::vector<int>{7, 8}));
    // A null subscription id counts as absent, so the plan decides here too.
    EXPECT_EQ(marked(Json{{"subscription_id", nullptr}, {"plan_id", 4}}), std::vector<int>{9});
    // A subscription id that is no integer: nothing is current.
    EXPECT_EQ(marked(Json{{"subscription_id", "7"}, {"plan_id", 3}}), std::vector<int>{});
    // A plan id that is no integer: only the subscription id counts.
    EXPECT_EQ(marked(Json{{"subscription_id", 9}, {"plan_id", "x"}}), std::vector<int>{9});
    // With no integer to compare, nothing is marked: the text "3" is not turned into a number.
    // Missing information and an array in place of the object end the same way, without an
    // exception.
    EXPECT_EQ(marked(Json{{"plan_id", "3"}}), std::vector<int>{});
    EXPECT_EQ(marked(std::nullopt), std::vector<int>{});
    EXPECT_EQ(marked(Json::array()), std::vector<int>{});
}

TEST(SubscriptionCards, CardTexts) {
    using SubscriptionCards::cardOf;
    auto card = cardOf(Json{{"id", 1},
                            {"plan", {{"name", "Premium"}, {"device_limit", 3}}},
                            {"transfer_enable", int64_t(200) << 30},
                            {"expired_at", nullptr}});
    EXPECT_EQ(card.name, q("Premium"));
    // Whole gigabytes with no unit, unlike the account card, which writes 200.00 GB for the same
    // number of bytes.
    EXPECT_EQ(card.capacity, q("200"));
    EXPECT_EQ(card.devices, q("3")) << "the plan's limit when the item has none";
    EXPECT_EQ(card.expiry, q("Trọn đời"));

    const int64_t expiry = kNow / 1000;
    // An item with no plan at all: the name falls back to a fixed text, a transfer limit given as
    // text counts as 0, and the item's own device limit is used.
    card = cardOf(
        Json{{"id", 2}, {"device_limit", 5}, {"transfer_enable", "x"}, {"expired_at", expiry}});
    EXPECT_EQ(card.name, q("Unknown Plan"));
    EXPECT_EQ(card.capacity, q("0"));
    EXPECT_EQ(card.devices, q("5"));
    EXPECT_EQ(card.expiry,
              QDateTime::fromMSecsSinceEpoch(expiry * 1000).toString(QStringLiteral("dd/MM/yyyy")));

    // A null plan must read like an absent one. No device limit is found in the item or the plan,
    // hence Unlimited, and 1,610,612,736 / 1,073,741,824 is exactly 1.5.
    card = cardOf(Json{{"id", 3}, {"plan", nullptr}, {"transfer_enable", 1610612736}});
    EXPECT_EQ(card.devices, q("Unlimited"));
    EXPECT_EQ(card.capacity, q("2")) << "1.5 GB rounds to 2";
}

// --- plans ---------------------------------------------------------------------------

TEST(PlanOffer, MoneyPriceFilterAndDescription) {
    using namespace PlanOffer;
    // Groups of three are counted from the right. 999 is the last number without a comma and 1000
    // the first with one; 100000 has a multiple of three digits and must not begin with a comma.
    EXPECT_EQ(formatMoney(999), q("999"));
    EXPECT_EQ(formatMoney(1000), q("1,000"));
    EXPECT_EQ(formatMoney(1234567), q("1,234,567"));
    EXPECT_EQ(formatMoney(0), q("0"));
    EXPECT_EQ(formatMoney(100000), q("100,000"));

    // Prices arrive in hundredths: 5,000,000 / 100 is 50,000. The remainder is cut and not
    // rounded, so 1999 gives 19. Where a one-day and a month price are both present, the one-day
    // price is shown, and a plan with no price reads as 0đ.
    EXPECT_EQ(priceText(Json{{"month_price", 5000000}}), q("50,000đ"));
    EXPECT_EQ(priceText(Json{{"one_day_price", 1999}, {"month_price", 5000000}}), q("19đ"));
    EXPECT_EQ(priceText(Json{{"onetime_price", 99900000}}), q("999,000đ"));
    EXPECT_EQ(priceText(Json{{"name", "free"}}), q("0đ"));

    // Two entries carry the number 15 and both are kept, while the entry with "15" as text does
    // not match. An object in place of the list offers nothing.
    const Json plans =
        Json::parse(R"([{"id": 1}, {"id": 15, "name": "a"}, {"id": "15"}, {"id": 15}])");
    EXPECT_EQ(offered(plans, 15).size(), 2u);
    EXPECT_TRUE(offered(plans, 99).empty());
    EXPECT_TRUE(offered(Json::object(), 15).empty());

    // One i element carries a class and the other does not. Both must turn into the green dot, so
    // a replacement that looks for the bare tag alone would miss the first.
    const QString html =
        planHtmlContent(q("<ul><li><i class=\"x\"></i>A</li><li><i></i>B</li></ul>"), true);
    // No list for Qt to draw bullets and an indent for: one paragraph a line.
    EXPECT_TRUE(html.contains(q("<div><p class=\"li\">🟢 A</p><p class=\"li\">🟢 B</p></div>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(q("li { display: block; margin-bottom: 10px; }")));
    EXPECT_TRUE(html.contains(q("i { color: #12A15E; margin-right: 8px; }")));
    // Asks only that the two themes differ, so either colour can be changed without touching this
    // test.
    EXPECT_NE(planHtmlContent(QString(), true), planHtmlContent(QString(), false))
        << "the text colour follows the theme";
}

// --- support links --------------------------------------------------------------------

class SupportLinks : public ::testing::Test {
protected:
    // The locale comes first because the tests compare Vietnamese toast texts. The opener takes
    // the place of the system's: it notes the address and answers with handles_, so no browser or
    // dialler starts and a test can play both outcomes.
    void SetUp() override {
        S::load(Locale("vi", "VN"));
        Utils::setToastSink(&toasts_);
        model_.setOpener([this](const QUrl& url) {
            opened_.push_back(url.toString());
            return handles_;
        });
    }
    // toasts_ is a member of this fixture and dies with it. A sink left installed would point at a
    // destroyed object when the next test raises a toast.
    void TearDown() override { Utils::setToastSink(nullptr); }

    // Declared before model_, which takes its address: members are built in this order and
    // destroyed in reverse, so the hub outlives the model.
    DialogHub dialogs_{nullptr};
    SupportModel model_{&dialogs_};
    RecordingToasts toasts_;
    std::vector<QString> opened_;
    // The opener's answer. False plays a system that has no program for the address.
    bool handles_ = true;
};

TEST_F(SupportLinks, DeploymentSettingsAndChannels) {
    // Read from the built-in deployment document, so adding a hotline there, or changing their
    // order, changes what is expected below.
    const auto s = SupportModel::fromDeployment(Json::parse(Deployment::builtInText()));
    EXPECT_FALSE(s.zalo.isEmpty());
    EXPECT_FALSE(s.telegram.isEmpty());
    EXPECT_FALSE(s.whatsapp.isEmpty());
    ASSERT_EQ(s.hotlines.size(), 3u);
    EXPECT_EQ(s.hotlines[0].country, q("RU"));
    EXPECT_EQ(s.hotlines[1].country, q("VN"));
    EXPECT_EQ(s.hotlines[2].country, q("VN"));

    model_.setSettings(s);
    const QVariantList channels = model_.channels();
    // Four entries from three messengers and three numbers: the hotlines share a single channel.
    ASSERT_EQ(channels.size(), 4);
    QStringList labels;
    for (const QVariant& c : channels)
        labels << c.toMap().value(QStringLiteral("label")).toString();
    EXPECT_EQ(labels, (QStringList{q("Zalo"), q("Telegram"), q("WhatsApp"), q("Hotline")}));
    // The handle comes from the settings, while the languages after the dot are a fixed text. The
    // position 1 relies on the order of labels checked just above.
    EXPECT_EQ(channels[1].toMap().value(QStringLiteral("subLabel")).toString(),
              s.telegramHandle + q(" · русский / tiếng Việt"));
    // The page name is joined to the website with nothing between them, so the website in the
    // deployment has to end with a slash.
    EXPECT_EQ(model_.privacyUrl(),
              QString::fromStdString(Deployment::current()->website) + q("privacy.html"));

    // A document without the members gives empty settings, not a failure.
    const auto empty = SupportModel::fromDeployment(Json::parse(R"({"support": {"hotlines": 5}})"));
    // The number 5 stands where the list belongs and counts as no hotlines; the missing zalo link
    // becomes an empty text.
    EXPECT_TRUE(empty.hotlines.empty());
    EXPECT_TRUE(empty.zalo.isEmpty());
}

TEST_F(SupportLinks, OpeningAndItsFailure) {
    model_.setSettings(SupportModel::fromDeployment(Json::parse(Deployment::builtInText())));
    // Channels are opened by a fixed id and not by the label on the screen. A link that opens
    // raises no toast.
    model_.openChannel(QStringLiteral("telegram"));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], q("https://t.me/orvelvpn_support"));
    EXPECT_TRUE(toasts_.shown.empty());

    handles_ = false;
    // The address still reaches the opener; its answer alone makes the call return false and
    // raises the toast, which carries the whole address.
    EXPECT_FALSE(model_.callHotline(q("+78000000000")));
    EXPECT_EQ(opened_.back(), q("tel:+78000000000"));
    ASSERT_EQ(toasts_.shown.size(), 1u);
    EXPECT_EQ(toasts_.shown[0].text, q("Không thể mở liên kết: tel:+78000000000"));

    // The manifest's link opens only as a web address.
    handles_ = true;
    // handles_ is true again, so the opener would accept whatever it is given. A false result with
    // an unchanged count therefore shows that the scheme was refused before the opener was
    // reached.
    const size_t before = opened_.size();
    EXPECT_FALSE(model_.openWebLink(q("file:///etc/passwd")));
    EXPECT_FALSE(model_.openWebLink(q("javascript:alert(1)")));
    EXPECT_EQ(opened_.size(), before);
    EXPECT_TRUE(model_.openWebLink(q("https://x.example/get")));
}

TEST(WebView, StartsOnlyWhereItCan) {
    using F = WebViewSupport::Facts;  // module, program, root, sandbox turned off
    // The facts are given by position and all are bool, so a new order of the struct's members
    // would still compile and quietly change the meaning of these rows. Module and program are
    // both needed; root is accepted only together with the sandbox turned off.
    EXPECT_TRUE(WebViewSupport::availableFor(F{true, true, false, false}));
    EXPECT_FALSE(WebViewSupport::availableFor(F{false, true, false, false})) << "module missing";
    EXPECT_FALSE(WebViewSupport::availableFor(F{true, false, false, false})) << "program missing";
    EXPECT_FALSE(WebViewSupport::availableFor(F{true, true, true, false})) << "root: no sandbox";
    EXPECT_TRUE(WebViewSupport::availableFor(F{true, true, true, true}))
        << "sandbox turned off on purpose";
}

// --- the settings controller on a real store ----------------------------------------------

class SettingsScreen : public AppTest {
protected:
    // The base class sets up first, as the controller works on the store it provides. The three
    // dependencies are, in order, the clock, the device name and the core version. The last one
    // throws, to play a core that cannot be asked.
    void SetUp() override {
        AppTest::SetUp();
        S::load(Locale("vi", "VN"));
        Utils::setToastSink(&toasts_);
        settings_.setDependencies({[] { return kNow; }, [] { return q("box • Linux"); },
                                   []() -> QString { throw std::runtime_error("no core"); }});
    }
    // The reverse of SetUp(): the sink goes first, then the base class takes down its part.
    void TearDown() override {
        Utils::setToastSink(nullptr);
        AppTest::TearDown();
    }
    // The raw file, for comparing the whole store byte by byte. A file that cannot be opened gives
    // the same empty array as an empty one, so write something to the store before relying on a
    // comparison.
    QByteArray storeBytes() {
        QFile f(QString::fromStdString(prefsPath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    SettingsController settings_;
    RecordingToasts toasts_;
};

TEST_F(SettingsScreen, PeriodFieldAndAutomaticUpdate) {
    // Loads the field and the switch from a store in which neither has been set, so what follows
    // are the defaults.
    settings_.initState();
    EXPECT_EQ(settings_.periodText(), q("660"));
    EXPECT_TRUE(settings_.autoUpdate()) << "the store's default";

    // editPeriod() does two things: it returns the cleaned text for the field and stores the
    // clamped minutes. The checks after reopen() look at the stored half.
    EXPECT_EQ(settings_.editPeriod(q("12a3")), q("123"));
    QCoreApplication::processEvents();
    reopen();
    EXPECT_EQ(Utils::getTimeUpdateServerInt(), 123);
    EXPECT_EQ(settings_.editPeriod(q("")), q(""));
    reopen();
    EXPECT_EQ(Utils::getTimeUpdateServerInt(), 660) << "an empty field stores 660";
    EXPECT_EQ(settings_.periodText(), q("")) << "and stays empty";

    settings_.setAutoUpdate(false);
    reopen();
    EXPECT_FALSE(Utils::getIsAutoUpdateServer());
    // Turned on with an empty field: it becomes 660.
    settings_.setAutoUpdate(true);
    EXPECT_EQ(settings_.periodText(), q("660"));
    reopen();
    EXPECT_TRUE(Utils::getIsAutoUpdateServer());
    EXPECT_EQ(Utils::getTimeUpdateServerInt(), 660);

    settings_.editPeriod(q("999999"));
    reopen();
    EXPECT_EQ(Utils::getTimeUpdateServerInt(), 99999);
    EXPECT_EQ(settings_.periodText(), q("999999")) << "the field is not rewritten with the clamp";
}

TEST_F(SettingsScreen, ConnectionTypeDnsAndTheDeviceLines) {
    struct {
        // What the store may hold against the position shown. "proxy" and "systemProxy" share
        // position 0, and a word the control does not know, such as "warp", falls there as well.
        const char* stored;
        int index;
    } const cases[] = {{"proxy", 0}, {"systemProxy", 0}, {"vpn", 1}, {"warp", 0}};
    for (const auto& c : cases) {
        // The setter returns a future. Waiting for it makes sure that the index is read after the
        // write and not before.
        Utils::setConnectionTypeText(c.stored).waitForFinished();
        EXPECT_EQ(settings_.connectionTypeIndex(), c.index) << c.stored;
    }
    settings_.setConnectionTypeIndex(0);
    // Position 0 is written as "systemProxy", although "proxy" also reads back as 0.
    EXPECT_EQ(Utils::getConnectionTypeText(), "systemProxy");
    settings_.setConnectionTypeIndex(1);
    EXPECT_EQ(Utils::getConnectionTypeText(), "vpn");

    // Kept so that the test can show the subtitle changing with the choice and not only matching
    // afterwards.
    const QString before = settings_.dnsSubtitle();
    settings_.selectDns(1);
    EXPECT_EQ(Utils::selectedDnsCustom(), 1);
    ASSERT_FALSE(toasts_.shown.empty());
    EXPECT_EQ(toasts_.shown.back().text, q("Đã chọn: Cloudflare DNS"));
    EXPECT_NE(settings_.dnsSubtitle(), before);
    // Only the part up to the separator is fixed; what follows the dot is left free.
    EXPECT_TRUE(settings_.dnsSubtitle().startsWith(q("Cloudflare DNS · ")));

    // The device name and the core version fail or succeed on their own.
    QCoro::waitFor(settings_.loadDeviceAndCoreInfo());
    EXPECT_EQ(settings_.deviceName(), q("box • Linux"));
    // The core's dependency throws in this fixture. The exception has to end here as "unknown" and
    // must not keep the device name from being set.
    EXPECT_EQ(settings_.coreVersion(), q("unknown"));
}

TEST_F(SettingsScreen, FactoryResetChangesNothingAndLogoutOnlyTheLoginFlag) {
    // The store gets a login, a token, a subscription and a setting, so there is something to lose
    // in both halves of the test. Each write is waited for, because the file is read as bytes
    // right after.
    WebHelper::setLogin(true).waitForFinished();
    Utils::setAuthData("token-1").waitForFinished();
    Utils::setSubscribeInfo(Json{{"plan", {{"name", "P"}}}}).waitForFinished();
    Utils::setIsAutoConnect(true).waitForFinished();
    const QByteArray before = storeBytes();
    settings_.factoryReset();
    // Gives work queued by factoryReset() its turn, so that a late write would still show up in
    // the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(storeBytes(), before);
    ASSERT_EQ(toasts_.shown.size(), 1u);
    EXPECT_EQ(toasts_.shown[0].text, q("Đã khôi phục (UI)"));

    // A bare QObject is enough to play the window. Attaching it and reporting the settings page as
    // shown gives the navigator a state from which it can go to the login page.
    QObject window;
    NavigatorUtil navigator(nullptr);
    NavigatorUtil* nav = &navigator;
    settings_.setNavigator(nav);
    nav->attach(&window);
    nav->shown(QStringLiteral("/settings"));
    // A spy records only what is emitted after it was created, so both have to exist before the
    // logout starts.
    QSignalSpy reset(nav, &NavigatorUtil::resetRequested);
    QSignalSpy closed(&settings_, &SettingsController::loggedOut);
    QCoro::waitFor(settings_.logoutAsync());
    nav->detach(&window);
    EXPECT_FALSE(WebHelper::getLogin());
    // Just the flag is cleared. The token, the subscription and the connect setting outlive a
    // logout, and code that runs afterwards has to ask getLogin() and not whether a token is
    // there.
    EXPECT_EQ(Utils::getAuthData(), std::optional<std::string>("token-1"));
    EXPECT_TRUE(Utils::getSubscribeInfo().has_value());
    EXPECT_TRUE(Utils::getIsAutoConnect());
    EXPECT_EQ(closed.count(), 1);
    // The last toast and not the first, since the one from factoryReset() is still in the list.
    EXPECT_EQ(toasts_.shown.back().type, ToastType::success);
    ASSERT_EQ(reset.count(), 1) << "the login screen replaces every route";
    EXPECT_EQ(reset.at(0).at(0).toUrl(), NavigatorUtil::pageUrl(QStringLiteral("/login")));
}

TEST_F(SettingsScreen, LanguageSegmentShowsEnglishOnlyForEnglish) {
    AppModel appModel{AppModel::PlatformAppearance()};
    AppModel* model = &appModel;
    settings_.setAppModel(model);
    // The control has two positions, and position 1 is English alone. Chinese therefore falls on
    // position 0, together with Vietnamese.
    model->setLocateCode(q("zh"));
    EXPECT_EQ(settings_.languageIndex(), 0) << "Chinese shows VI";
    settings_.setLanguageIndex(1);
    EXPECT_EQ(settings_.languageIndex(), 1);
    // Choosing position 0 sets Vietnamese. It does not bring back the Chinese that was set at the
    // start.
    settings_.setLanguageIndex(0);
    EXPECT_EQ(model->localeLanguage(), q("vi"));
    EXPECT_EQ(settings_.languageIndex(), 0);
}

// --- against the demo panel ------------------------------------------------------------------

class PanelDialogs : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        S::load(Locale("vi", "VN"));
        Utils::setToastSink(&toasts_);
        // The panel has to run before the deployment is written, because its address goes into
        // that file.
        panel_ = std::make_unique<DemoPanelProcess>(QStringLiteral(ORVEL_DEMO_PANEL_PATH),
                                                    QStringList{QStringLiteral("--no-proxies")});
        // Starts from the built-in document and changes two members, so the rest keeps its usual
        // values. The base address needs the slash added here; plan 1 is the one that the plan
        // test expects to be offered.
        Json doc = Json::parse(Deployment::builtInText());
        doc["serviceBaseUrl"] = panel_->baseUrl().toStdString() + "/";
        doc["offeredPlanId"] = 1;
        const std::string path = dir_.filePath(QStringLiteral("deployment.json")).toStdString();
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before useFile() reads it.
        std::ofstream(path, std::ios::trunc) << doc.dump(2);
        Deployment::useFile(path);
        LoginController login;
        login.setEmail(q("demo@orvelvpn.local"));
        login.setPassword(q("demo12345"));
        QCoro::waitFor(login.signIn());
        // A fatal failure in SetUp() keeps the test body from running, so no test here goes on
        // with an account that is not signed in.
        ASSERT_TRUE(login.resultSuccess()) << login.result().toStdString();
    }
    void TearDown() override {
        // Ends the panel here and not in the destructor, so it is gone before the base class
        // cleans up.
        panel_.reset();
        Utils::setToastSink(nullptr);
        AppTest::TearDown();
    }

    RecordingToasts toasts_;
    std::unique_ptr<DemoPanelProcess> panel_;
};

TEST_F(PanelDialogs, SwitchingMakesAnotherSubscriptionActive) {
    SwitchPackageController dialog;
    // The fixed clock makes the time stamp written by the switch predictable; it is compared
    // further down.
    dialog.setDependencies({[] { return kNow; }});
    QCoro::waitFor(dialog.loadAsync());
    EXPECT_FALSE(dialog.loading());
    const QVariantList items = dialog.items();
    ASSERT_GE(items.size(), 3) << "the demo account has several subscriptions";
    // -1 means not found yet. The loop notes the current item and the first one that is not
    // current, and a second current item fails the expectation inside it.
    int current = -1, other = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].toMap().value(QStringLiteral("current")).toBool()) {
            EXPECT_EQ(current, -1) << "one item is current";
            current = i;
        } else if (other < 0) {
            other = i;
        }
    }
    ASSERT_GE(current, 0);
    ASSERT_GE(other, 0);
    // Taken before the switch, to show afterwards that the stored information was replaced.
    const auto oldInfo = Utils::getSubscribeInfo();

    QSignalSpy switched(&dialog, &SwitchPackageController::switched);
    // Takes the position in items() and not the subscription's id.
    QCoro::waitFor(dialog.switchToAsync(other));
    // On failure the last toast is printed, as the dialog reports its outcome there.
    ASSERT_EQ(switched.count(), 1)
        << (toasts_.shown.empty() ? "" : toasts_.shown.back().text.toStdString());
    EXPECT_FALSE(dialog.switching());
    EXPECT_EQ(toasts_.shown.back().text, q("Đổi gói thành công!"));
    const auto info = Utils::getSubscribeInfo();
    ASSERT_TRUE(info);
    // The stored information carries a time in milliseconds from the clock passed in above, so it
    // equals kNow exactly.
    EXPECT_EQ((*info)["time"], kNow);
    const auto activeId = Utils::getActiveSubId();
    ASSERT_TRUE(activeId);
    // The active id is stored as text and the information holds a number, hence the conversion.
    // Both must name the same subscription.
    EXPECT_EQ((*info)["subscription_id"].get<int64_t>(), std::stoll(*activeId));
    EXPECT_NE(info, oldInfo);
    // Read again without another loadAsync(): the switch itself has to move the mark. The
    // positions found earlier are reused, so it must also keep the order of the items.
    const QVariantList after = dialog.items();
    EXPECT_TRUE(after[other].toMap().value(QStringLiteral("current")).toBool());
    EXPECT_FALSE(after[current].toMap().value(QStringLiteral("current")).toBool());
}

TEST_F(PanelDialogs, PlansShowTheOfferedPlanAndOrderThroughTheLoginLink) {
    PayController pay;
    QCoro::waitFor(pay.loadAsync());
    EXPECT_FALSE(pay.loading());
    const QVariantList plans = pay.plans();
    // The fixture's deployment offers plan 1, so the panel's list is cut down to that plan, and it
    // is selected without a choice by the user.
    ASSERT_EQ(plans.size(), 1);
    const QVariantMap plan = plans[0].toMap();
    EXPECT_EQ(plan.value(QStringLiteral("id")).toLongLong(), 1);
    EXPECT_EQ(pay.selectedId(), 1);
    EXPECT_EQ(plan.value(QStringLiteral("price")).toString(), q("99,000đ"));
    EXPECT_TRUE(plan.value(QStringLiteral("content")).toString().contains(q("🟢 ")));

    QObject window;
    NavigatorUtil navigator(nullptr);
    NavigatorUtil* nav = &navigator;
    pay.setNavigator(nav);
    nav->attach(&window);
    QSignalSpy navigate(nav, &NavigatorUtil::navigate);
    const QString link = QCoro::waitFor(pay.buyAsync());
    nav->detach(&window);
    // Here the base address has no slash at its end, which is why the expected text begins with
    // one.
    EXPECT_TRUE(link.startsWith(panel_->baseUrl() + q("/#/login?verify="))) << link.toStdString();
    // The page to open after login is itself a parameter of the link, so its separators are
    // percent-encoded. Decoded, this reads /order-confirm?id=1; left plain, the question mark and
    // the equals sign would mix with those of the outer link.
    EXPECT_TRUE(link.contains(q("%2Forder-confirm%3Fid%3D1"))) << link.toStdString();
    // The link returned by buyAsync() is also the one sent to the web page: the signal's second
    // argument holds the page's properties.
    ASSERT_EQ(navigate.count(), 1);
    const QVariantMap props = navigate.at(0).at(1).toMap();
    EXPECT_EQ(props.value(QStringLiteral("url")).toString(), link);
    EXPECT_EQ(props.value(QStringLiteral("subtitleName")).toString(), q("Auth - OrvelVPN"));
    EXPECT_EQ(props.value(QStringLiteral("titleName")).toString(), q("OrvelVPN"));
}

TEST_F(PanelDialogs, UpdateCheckReadsThePanelsManifest) {
    // The panel started for tests offers the client's own version.
    int shown = 0;
    // The parts are, in order, the clock, the download, the call that shows an update, and the
    // running version and build. The panel's manifest names the same version, so the third must
    // stay unused.
    UpdateCheck same({[] { return kNow; },
                      [](QString url) { return HttpUtils::get(std::move(url)); },
                      [&shown](QString, int64_t, QString) { ++shown; }, applicationVersionName(),
                      applicationBuildNumber()});
    // True means that the check went through, not that there is an update: it comes with no dialog
    // here and with one below.
    EXPECT_TRUE(QCoro::waitFor(same.check()));
    EXPECT_EQ(shown, 0);

    DemoPanelProcess newer(
        QStringLiteral(ORVEL_DEMO_PANEL_PATH),
        {QStringLiteral("--no-proxies"), QStringLiteral("--app-version"), QStringLiteral("9.9.9"),
         QStringLiteral("--app-build"), QStringLiteral("99")});
    QString link;
    int64_t code = 0;
    UpdateCheck check({[] { return kNow; },
                       [&newer, base = panel_->baseUrl()](QString url) {
                           // The client still asks for the manifest of the fixture's panel.
                           // Swapping the base address sends the request to the second one, with
                           // no change to the deployment or the sign-in.
                           url.replace(base, newer.baseUrl());
                           return HttpUtils::get(std::move(url));
                       },
                       [&](QString l, int64_t c, QString) {
                           link = l;
                           code = c;
                       },
                       applicationVersionName(), applicationBuildNumber()});
    EXPECT_TRUE(QCoro::waitFor(check.check()));
    EXPECT_EQ(code, 99);
    // The link in the manifest points at the panel that served it, which confirms that the second
    // one answered.
    EXPECT_TRUE(link.startsWith(newer.baseUrl()));
}

}  // namespace

// The launch-at-login row writes the autostart entry for the window beside
// this program and removes it again; a start from another place rewrites
// the entry to point there.
TEST_F(SettingsScreen, LaunchAtLoginKeepsTheAutostartEntry) {
    // Takes the place of the user's configuration folder, so the test leaves the real autostart
    // entries alone.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString entry = config.path() + q("/autostart/orvelvpn.desktop");
    // The variable was changed while the program was already running, so the path has to follow
    // the environment as it is now.
    EXPECT_EQ(Utils::launchAtLoginEntryPath(), entry);
    // Reads the file anew at each call. A missing entry gives an empty text, which fails the
    // searches below instead of stopping the test.
    const auto entryText = [&entry] {
        QFile f(entry);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    settings_.initState();
    EXPECT_FALSE(settings_.launchAtLogin()) << "off by default";
    settings_.setLaunchAtLogin(true);
    EXPECT_TRUE(settings_.launchAtLogin());
    reopen();
    EXPECT_TRUE(Utils::getLaunchAtLogin());
    // The newlines on both sides make this a match of the whole line. The window's program is
    // expected in the folder of the running executable, here that of the test.
    EXPECT_TRUE(entryText().contains(q("\nExec=\"") + QCoreApplication::applicationDirPath() +
                                     q("/orvelvpn\" --hidden\n")))
        << entryText().toStdString();

    // The install moved: the next start points the entry at the new place,
    // quoted as the desktop entry format asks.
    EXPECT_TRUE(Utils::syncLaunchAtLogin(q("/opt/Orvel VPN/$bin/orvelvpn")));
    // The four backslashes in the source are two in the file. The desktop entry format unescapes
    // twice, first the value and then the quoted argument: two become one, and that one protects
    // the dollar sign. The space needs nothing beyond the quotes.
    EXPECT_TRUE(entryText().contains(q("\nExec=\"/opt/Orvel VPN/\\\\$bin/orvelvpn\" --hidden\n")))
        << entryText().toStdString();

    settings_.setLaunchAtLogin(false);
    reopen();
    EXPECT_FALSE(Utils::getLaunchAtLogin());
    // Turning it off deletes the entry; it is not rewritten as a disabled one.
    EXPECT_FALSE(QFile::exists(entry));
    // Off stays off at the next start.
    EXPECT_TRUE(Utils::syncLaunchAtLogin(q("/usr/bin/orvelvpn")));
    EXPECT_FALSE(QFile::exists(entry));

    // The environment belongs to the whole process, so later tests would see the temporary folder.
    // An unset variable reads as empty and goes back to unset, which the XDG rules treat alike.
    // Keep ASSERT checks out of the lines between the change and this point, as they return early
    // and would skip the restoring.
    if (savedXdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
}
