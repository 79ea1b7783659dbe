#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app_options.h"
#include "app/hwid_model.h"
#include "app/session_controller.h"
#include "app/toast_center.h"
#include "app_fixture.h"
#include "case_name.h"
#include "session/detached.h"
#include "store/settings.h"

namespace {

class Toasts : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Utils::setToastSink(&center_);
    }
    void TearDown() override {
        Utils::setToastSink(nullptr);
        AppTest::TearDown();
    }
    ToastCenter center_{nullptr};
};

}  // namespace

TEST_F(Toasts, ANewToastReplacesTheVisibleOne) {
    Utils::showToast(QStringLiteral("first"), ToastType::err);
    Utils::showToast(QStringLiteral("second"), ToastType::success, std::chrono::milliseconds(80));
    EXPECT_TRUE(center_.visible());
    EXPECT_EQ(center_.text(), QStringLiteral("second"));
    EXPECT_EQ(center_.type(), QStringLiteral("success"));
    EXPECT_EQ(center_.serial(), 2);

    // The second toast's own duration applies, not the first's 3 s.
    QSignalSpy changed(&center_, &ToastCenter::changed);
    ASSERT_TRUE(changed.wait(1000));
    EXPECT_FALSE(center_.visible());
}

TEST_F(Toasts, LineLimitDependsOnTheType) {
    struct Row {
        ToastType type;
        const char* name;
        int lines;
    };
    for (const Row& row : {Row{ToastType::err, "err", 3}, Row{ToastType::info, "info", 1},
                           Row{ToastType::success, "success", 1}}) {
        SCOPED_TRACE(row.name);
        center_.showToast(QStringLiteral("text"), QLatin1String(row.name));
        EXPECT_EQ(center_.type(), QLatin1String(row.name));
        EXPECT_EQ(center_.maxLines(), row.lines);
        EXPECT_EQ(center_.durationMs(), 3000);
    }
    center_.showToast(QStringLiteral("text"), QStringLiteral("info"), 1500, 2);
    EXPECT_EQ(center_.maxLines(), 2);
    EXPECT_EQ(center_.durationMs(), 1500);
}

TEST_F(Toasts, ToastsFromAnotherThreadArriveOnTheInterfaceThread) {
    QSignalSpy changed(&center_, &ToastCenter::changed);
    std::thread worker([] { Utils::showToast(QStringLiteral("from a worker"), ToastType::info); });
    worker.join();
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(changed.wait(1000));
    EXPECT_EQ(center_.text(), QStringLiteral("from a worker"));
}

namespace {

struct GateCase {
    const char* name;
    bool login;
    bool onboarded;
    SessionController::GateTarget target;
};

const GateCase kGateCases[] = {
    {"FirstStart", false, false, SessionController::GateTarget::Onboarding},
    {"LoggedOut", false, true, SessionController::GateTarget::Login},
    {"SignedInNeverOnboarded", true, false, SessionController::GateTarget::Dashboard},
    {"SignedIn", true, true, SessionController::GateTarget::Dashboard},
};

class Gate : public AppTest, public ::testing::WithParamInterface<GateCase> {};

}  // namespace

TEST_P(Gate, DecidesFromTheStoredFlags) {
    ASSERT_TRUE(WebHelper::setLogin(GetParam().login).result());
    ASSERT_TRUE(Utils::setOnboarded(GetParam().onboarded).result());
    reopen();
    EXPECT_EQ(SessionController::gateTarget(), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(Flags, Gate, ::testing::ValuesIn(kGateCases), testsupport::caseName);

TEST(HwidMask, ShortensLongIds) {
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(HwidModel::mask(md5, false), QStringLiteral("..."));
    EXPECT_EQ(HwidModel::mask(md5, true), QStringLiteral("01234567…abcdef"));
    EXPECT_EQ(HwidModel::mask(md5.left(16), true), md5.left(16));
    EXPECT_EQ(HwidModel::mask(md5.left(17), true), QStringLiteral("01234567…bcdef0"));
    EXPECT_EQ(HwidModel::mask(QStringLiteral("abc"), true), QStringLiteral("abc"));
}

namespace {

QStringList toList(const std::vector<const char*>& args) {
    QStringList list;
    for (const char* a : args) list.append(QString::fromUtf8(a));
    return list;
}

struct OptionsCase {
    const char* name;
    std::vector<const char*> args;
    const char* error;  // nullptr when valid
};

const OptionsCase kOptionsCases[] = {
    {"Nothing", {}, nullptr},
    {"StoreAndDeployment", {"--store", "a.json", "--deployment", "d.json"}, nullptr},
    {"Screenshot", {"--screenshot", "/", "out.png", "--theme", "dark", "--locale", "zh"}, nullptr},
    {"StoreWithoutFile", {"--store"}, "--store needs a value"},
    {"ScreenshotWithoutFile", {"--screenshot", "/"}, "--screenshot needs a route and a file"},
    {"BadTheme",
     {"--screenshot", "/", "o.png", "--theme", "blue"},
     "--theme takes light, dark or system, not blue"},
    {"BadLocale",
     {"--screenshot", "/", "o.png", "--locale", "fr"},
     "--locale takes vi, en or zh, not fr"},
    {"ThemeWithoutScreenshot",
     {"--theme", "dark"},
     "--theme and --locale only go with --screenshot"},
    {"TunnelLostWithoutScreenshot",
     {"--tunnel-lost"},
     "--tunnel-lost and --scroll-to only go with --screenshot"},
    {"ScrollToWithoutName",
     {"--screenshot", "/", "o.png", "--scroll-to"},
     "--scroll-to needs a value"},
    {"Unknown", {"--verbose"}, "unknown argument --verbose"},
};

class Options : public ::testing::TestWithParam<OptionsCase> {};

}  // namespace

TEST_P(Options, Parse) {
    const OptionsCase& c = GetParam();
    if (c.error) {
        try {
            AppOptions::parse(toList(c.args));
            FAIL() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    } else {
        EXPECT_NO_THROW(AppOptions::parse(toList(c.args)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Options, ::testing::ValuesIn(kOptionsCases), testsupport::caseName);

TEST(OptionsValues, ScreenshotCarriesItsLook) {
    const AppOptions o = AppOptions::parse(
        {QStringLiteral("--store"), QStringLiteral("s.json"), QStringLiteral("--screenshot"),
         QStringLiteral("WelcomeOnboardPage"), QStringLiteral("w.png"), QStringLiteral("--locale"),
         QStringLiteral("en")});
    ASSERT_TRUE(o.screenshot.has_value());
    EXPECT_EQ(o.store, QStringLiteral("s.json"));
    EXPECT_EQ(o.screenshot->route, QStringLiteral("WelcomeOnboardPage"));
    EXPECT_EQ(o.screenshot->file, QStringLiteral("w.png"));
    EXPECT_EQ(o.screenshot->locale, QStringLiteral("en"));
    EXPECT_EQ(o.screenshot->theme, QString());
    EXPECT_FALSE(o.screenshot->tunnelLost);

    const AppOptions lost =
        AppOptions::parse({QStringLiteral("--screenshot"), QStringLiteral("SettingExPage"),
                           QStringLiteral("s.png"), QStringLiteral("--tunnel-lost"),
                           QStringLiteral("--scroll-to"), QStringLiteral("killSwitchRow")});
    ASSERT_TRUE(lost.screenshot.has_value());
    EXPECT_TRUE(lost.screenshot->tunnelLost);
    EXPECT_EQ(lost.screenshot->scrollTo, QStringLiteral("killSwitchRow"));
}

namespace {

QStringList gDetachedLog;

QCoro::Task<int> failLater() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    throw std::runtime_error("the service went away");
}

}  // namespace

// A task nobody waits for that fails after a suspension: the failure is
// logged with what the task was, and the program carries on.
TEST(Detached, AFailureIsLoggedNotLost) {
    gDetachedLog.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            gDetachedLog << message;
        });
    Detached::run(failLater(), QStringLiteral("Server list refresh"));
    const bool logged = QTest::qWaitFor([] { return !gDetachedLog.isEmpty(); }, 5000);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(logged);
    EXPECT_EQ(gDetachedLog.front(), QStringLiteral("Server list refresh: the service went away"));
}
