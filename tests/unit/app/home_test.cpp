// The home screen's state: the connection control against the demo panel's
// real v2ray servers through the real core on loopback.
#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app_model.h"
#include "app/home_controller.h"
#include "app/login_controller.h"
#include "app/settings_controller.h"
#include "app_fixture.h"
#include "case_name.h"
#include "core/libcore_desktop_service.h"
#include "core/libcore_ffi.h"
#include "demo_panel_process.h"
#include "i18n/l10n.h"
#include "platform/tun_controller.h"
#include "service/api_helper.h"
#include "service/server.h"
#include "service/toast.h"
#include "session/latency.h"
#include "store/deployment.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

using namespace std::chrono_literals;

// --- the controller -------------------------------------------------------------

class RecordingToasts : public ToastSink {
public:
    // Toasts pile up in order until a test or signIn() clears them, so has() and startingWith()
    // also match toasts from earlier steps of the same test.
    void show(const ToastRequest& toast) override { shown.push_back(toast); }
    bool has(const QString& text) const {
        for (const auto& t : shown) {
            if (t.text == text) return true;
        }
        return false;
    }
    // Returns the first match, or null if there is none. The pointer refers to an element of
    // `shown`, so it is valid only until the next toast or clear(); read it before the event loop
    // runs again.
    const ToastRequest* startingWith(const QString& prefix) const {
        for (const auto& t : shown) {
            if (t.text.startsWith(prefix)) return &t;
        }
        return nullptr;
    }
    // Joins the texts for assertion messages, so that a failed wait shows what the app told the
    // user.
    QString all() const {
        QStringList texts;
        for (const auto& t : shown) texts << t.text;
        return texts.join(QStringLiteral(" | "));
    }
    std::vector<ToastRequest> shown;
};

// Administrator rights as a test decides them; counts the restarts asked for.
class FakeAdmin : public TunController {
public:
    // With the defaults the process has no administrator rights and a restart with them fails.
    bool admin = false;
    bool restartWorks = false;
    int restarts = 0;
    QCoro::Task<bool> isRunningAsAdmin() override { co_return admin; }
    QCoro::Task<bool> restartAsAdmin() override {
        // Counted before the answer is given, so a restart that fails is counted too.
        ++restarts;
        co_return restartWorks;
    }
    // No tunnel is ever made: a start reports failure, a stop does nothing and the physical
    // interface has no name.
    QCoro::Task<bool> startTun(QString, QStringList) override { co_return false; }
    QCoro::Task<void> stopTun(QStringList) override { co_return; }
    QCoro::Task<QString> physicalInterface() override { co_return QString(); }
};

// Stands in for the administrator dialog. `value` is copied into the coroutine when it is called,
// while `asked` must point to a counter that outlives the call.
QCoro::Task<bool> answerWith(bool value, int* asked) {
    ++*asked;
    co_return value;
}

// A lookup answer held back until `release` fires.
struct HeldAnswer : QObject {
    Q_OBJECT

public:
    int requests = 0;
    QStringList states;
Q_SIGNALS:
    void release();
};

// The body is taken by value because it has to survive the suspension; a reference to the caller's
// temporary could dangle by then. `held` must outlive the wait. The task runs up to its first
// await when it is called, so a `release` emitted after the call is seen and one emitted before it
// is missed.
QCoro::Task<PublicIpReply> heldReply(HeldAnswer* held, QString body) {
    co_await qCoro(held, &HeldAnswer::release);
    co_return PublicIpReply{body, 200};
}

// Each test gets its own controller, hub, toast list and app model, and shares only the panel
// process with the rest of its suite. Changes to `deps_` take effect if they are made before
// setDependencies() is called.
class HomeTest : public AppTest {
protected:
    // Runs once per suite, not once per test. PlanChecks inherits it and is a suite of its own, so
    // it starts a panel process of its own.
    static void SetUpTestSuite() {
        panel_ = new DemoPanelProcess(QStringLiteral(ORVEL_DEMO_PANEL_PATH));
    }
    static void TearDownTestSuite() {
        delete panel_;
        panel_ = nullptr;
    }

    void SetUp() override {
        // The base fixture goes first, because the steps below write to its directory and its
        // store.
        AppTest::SetUp();
        // The list cache belongs to the store an earlier test used.
        Utils::clearListDataCache();
        // The expected texts in these tests are written in Vietnamese, so the language is fixed
        // before anything reads a text.
        S::load(Locale("vi", "VN"));
        // Starts from the built-in deployment and replaces just the three addresses, so the other
        // values stay as built in while the service, IP lookup and probe requests go to the demo
        // panel.
        Json doc = Json::parse(Deployment::builtInText());
        doc["serviceBaseUrl"] = panel_->baseUrl().toStdString() + "/";
        doc["publicIpUrl"] = panel_->baseUrl().toStdString() + "/api/v3/ip";
        doc["probeUrl"] = panel_->baseUrl().toStdString() + "/generate_204";
        const std::string path = dir_.filePath(QStringLiteral("deployment.json")).toStdString();
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before useFile() gets its path.
        std::ofstream(path, std::ios::trunc) << doc.dump(2);
        Deployment::useFile(path);
        // The sink is a plain pointer to a member of this fixture, so TearDown() has to take it
        // away before the fixture is destroyed.
        Utils::setToastSink(&toasts_);
        // Proxy mode is the starting point for every test; the administrator test switches to VPN
        // mode itself.
        ASSERT_TRUE(V2rayDesktop::setConnectionType(ConnectionType::proxy).result());
        // The window's app-wide model, read from this test's store.
        appModel_ = std::make_unique<AppModel>(AppModel::PlatformAppearance());
        deps_.admin = &admin_;
        deps_.hub = &hub_;
        // Shortened so that the waits stay brief. The sync interval is left at its default, and a
        // test that needs a faster one sets it before the screen is shown.
        deps_.timings.clock = 100ms;
        deps_.timings.cooldown = 400ms;
        deps_.timings.publicIpDelay = 100ms;
    }

    void TearDown() override {
        // The controller goes first, since it was given pointers to the hub, the administrator
        // fake and the app model. The hub is shut down only when no controller uses it any more,
        // and the toast sink stays in place until both are done.
        home_.reset();
        hub_.shutdown();
        Utils::setToastSink(nullptr);
        AppTest::TearDown();
    }

    // Signs in to the demo account: subscription information and servers
    // stored, as after the login screen.
    void signIn() {
        // A failed ASSERT in this helper only leaves the helper. The test body goes on, so later
        // failures in the same test may merely follow from a failed sign-in.
        LoginController login;
        login.setEmail(QStringLiteral("demo@orvelvpn.local"));
        login.setPassword(QStringLiteral("demo12345"));
        TaskWait::wait(login.signIn());
        ASSERT_TRUE(login.resultSuccess()) << login.result().toStdString();
        ASSERT_GT(Utils::getListData()->size(), 0u);
        // Drops the toasts of the sign-in itself, so that a test sees only those of its own steps.
        toasts_.shown.clear();
    }

    // The home screen shown, its start-up over.
    HomeController& show() {
        // The order matters: the app model and the dependencies have to be in place before
        // initState() begins the start-up work. Anything a test stores for the start-up to read
        // must be stored before show(), and a server list of its own after it.
        makeHome();
        home_->setDependencies(deps_);
        home_->initState();
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // timeout the test continues with a screen that has not finished starting.
        EXPECT_TRUE(QTest::qWaitFor([this] { return home_->started(); }, 15000))
            << toasts_.all().toStdString();
        return *home_;
    }

    // Runs the event loop while it waits and returns at once if the state already holds. It
    // compares the state at intervals, so a state that is passed through quickly can be missed.
    bool waitForState(const char* state, int ms = 10000) {
        return QTest::qWaitFor([&] { return home_->stateText() == QLatin1String(state); }, ms);
    }

    // A server of the demo list that the panel's v2ray really serves.
    static Server liveServer() {
        for (const Server& s : *Utils::getListData()) {
            if (s.data && s.data->rfind("vmess://", 0) == 0) return s;
        }
        ADD_FAILURE() << "no vmess server in the demo list";
        return {};
    }

    static DemoPanelProcess* panel_;
    RecordingToasts toasts_;
    FakeAdmin admin_;
    // Members are destroyed in reverse order, so `home_`, declared last, goes before the hub, the
    // dependencies and the app model it points to.
    ConnectionHub hub_;
    HomeController::Dependencies deps_;
    std::unique_ptr<AppModel> appModel_;
    std::unique_ptr<HomeController> home_;
    // A new home screen with the window's app-wide model.
    void makeHome() {
        // Replaces any earlier controller. The caller still has to call setDependencies() and
        // initState(), which lets a test attach signal spies in between.
        home_ = std::make_unique<HomeController>();
        home_->setAppModel(appModel_.get());
    }
};

DemoPanelProcess* HomeTest::panel_ = nullptr;

TEST_F(HomeTest, ConnectShowsFiguresAndTheNewIpThenDisconnectCoolsDown) {
    signIn();
    ASSERT_TRUE(Utils::setIndex(0).result());
    HomeController& home = show();
    EXPECT_EQ(home.statusTitle().toStdString(), "Đã Ngắt Kết Nối");
    EXPECT_EQ(home.timeFigure().toStdString(), "00:00:00");
    EXPECT_EQ(home.downloadFigure().toStdString(), "--");
    EXPECT_EQ(home.locationSubtitle().toStdString(), "Sẵn sàng");
    // The direct lookup at start-up reached the panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.publicIp().has_value(); }, 10000));
    EXPECT_EQ(home.ipLine().toStdString(), "IP thật · 127.0.0.1 · Localhost");

    home.toggle(true);
    // Checked before the event loop runs again, so toggle() itself has to enter the connecting
    // state; the interface may not wait for the core to show it.
    EXPECT_TRUE(home.isConnecting());
    EXPECT_EQ(home.statusTitle().toStdString(), "Đang Kết Nối...");
    ASSERT_TRUE(waitForState("CONNECTED")) << toasts_.all().toStdString();
    EXPECT_FALSE(home.isConnecting());
    EXPECT_EQ(home.connectedLoadBalanced(), false);
    EXPECT_EQ(home.statusTitle(), S::current().connected());
    EXPECT_EQ(home.locationSubtitle().toStdString(), "Đang kết nối");
    // The state change cleared the IP line; the lookup through the tunnel
    // fills it again and its bytes show up in the traffic figures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.publicIp().has_value(); }, 15000));
    EXPECT_EQ(home.ipLine().toStdString(), "IP mới · 127.0.0.1 · Localhost");
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.download() > 0; }, 5000));
    // Both units are accepted because the number of bytes depends on the traffic of the lookup.
    EXPECT_TRUE(home.downloadFigure().endsWith(QLatin1String(" B")) ||
                home.downloadFigure().endsWith(QLatin1String(" KB")));
    // The clock ticks every 100 ms here, but the figure shows whole seconds, so it leaves 00:00:00
    // only after about one second.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return home.timeFigure() != QLatin1String("00:00:00"); }, 3000));
    // "Đổi" while connected to one server.
    EXPECT_FALSE(home.canChangeLocation());
    // canChangeLocation() does more than answer: when it refuses, it also shows the reason as a
    // toast.
    EXPECT_TRUE(toasts_.has(QStringLiteral("Hãy ngắt kết nối trước khi đổi máy chủ")))
        << toasts_.all().toStdString();

    home.toggle(false);
    ASSERT_TRUE(waitForState("DISCONNECTED"));
    EXPECT_TRUE(home.manualStop());
    // These checks have to run within the 400 ms cooldown, so no long wait may be put between the
    // disconnect and the refused tap below.
    EXPECT_TRUE(home.inCooldown());
    EXPECT_EQ(home.statusTitle().toStdString(), "Vui Lòng Chờ...");
    EXPECT_EQ(home.ipLine().toStdString(), "IP thật · đang kiểm tra...");
    // A tap during the cooldown is refused with a message.
    EXPECT_FALSE(TaskWait::wait(home.handleManualConnectToggle(true)));
    // The message names 2 seconds even though this fixture's cooldown lasts 400 ms.
    EXPECT_TRUE(toasts_.has(QStringLiteral("Vui Lòng Chờ 2 Giây...")))
        << toasts_.all().toStdString();
    EXPECT_FALSE(home.canChangeLocation());
    EXPECT_TRUE(toasts_.has(QStringLiteral("Vui lòng chờ kết nối hoàn tất")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home.inCooldown(); }, 3000));
    EXPECT_EQ(home.statusTitle().toStdString(), "Đã Ngắt Kết Nối");
    EXPECT_TRUE(home.canChangeLocation());
}

namespace {

// Looks for the library in the process's memory map, which shows whether it is loaded without
// calling into it. The leading slash ties the match to the start of a file name. If the map cannot
// be read the answer is false, so the checks for true would fail.
bool libcoreMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcore.so");
}

}  // namespace

// The home screen's start, its public IP lookup and the settings' version
// line leave the proxy core (and its Go runtime) out of the process; the
// first connection loads it.
TEST_F(HomeTest, TheCoreIsLoadedByTheFirstConnectionNotByTheStart) {
    // The library stays loaded once a connection has been made, so the test means something only
    // in a process where no earlier test has connected.
    if (LibcoreFfi::isInitialized()) GTEST_SKIP() << "needs a process without the core";
    ASSERT_FALSE(libcoreMapped());
    signIn();
    ASSERT_TRUE(Utils::setIndex(0).result());
    HomeController& home = show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.publicIp().has_value(); }, 10000));
    SettingsController settings;
    TaskWait::wait(settings.loadDeviceAndCoreInfo());
    // The version comes from the build, so showing the settings does not need the core; the two
    // checks below confirm that asking for it loaded nothing.
    EXPECT_EQ(settings.coreVersion(), LibcoreFfi::builtVersion());
    EXPECT_FALSE(LibcoreFfi::isInitialized());
    EXPECT_FALSE(libcoreMapped());

    home.toggle(true);
    ASSERT_TRUE(waitForState("CONNECTED")) << toasts_.all().toStdString();
    EXPECT_TRUE(LibcoreDesktopService::isInitialized());
    EXPECT_TRUE(libcoreMapped());
    // Loaded, the library answers the same version itself.
    EXPECT_EQ(LibcoreFfi::version(), LibcoreFfi::builtVersion());
    home.toggle(false);
    ASSERT_TRUE(waitForState("DISCONNECTED"));
}

// The core's errors become toasts, but never with a server's id, key or
// link in them.
TEST_F(HomeTest, CoreErrorsReachTheToastWithoutSecrets) {
    signIn();
    HomeController& home = show();
    const QString id = QStringLiteral("6a1c2d3e-0000-4000-8000-00000000abcd");
    const QString key = QStringLiteral("Zf1Xq8kP0y7WmN3dS2rV9uBcE4hJ6tLgQ5aYoIxKz1M");
    // Feeds the log handler directly, without a connection. The sample holds the id twice, once
    // bare and once inside a link, then a host and a key as plain words, so each form has to be
    // masked separately.
    home.onServiceLog(QStringLiteral("StartCore failed: infra/conf: invalid VLESS user ") + id +
                      QStringLiteral(" for vless://") + id +
                      QStringLiteral("@h.example:443?pbk=x#N > reality public key ") + key);
    const ToastRequest* toast = toasts_.startingWith(QStringLiteral("StartCore failed: "));
    ASSERT_TRUE(toast) << toasts_.all().toStdString();
    EXPECT_FALSE(toast->text.contains(id)) << toast->text.toStdString();
    EXPECT_FALSE(toast->text.contains(key)) << toast->text.toStdString();
    EXPECT_FALSE(toast->text.contains(QStringLiteral("h.example"))) << toast->text.toStdString();
    // Masking keeps the useful part of the message: the bare id becomes "<id>" and the words
    // around it stay.
    EXPECT_TRUE(toast->text.contains(QStringLiteral("invalid VLESS user <id>")))
        << toast->text.toStdString();
}

// Links, ids, passwords, keys and the session token go through an import, a
// latency measurement and a start the core refuses: no log line (of any
// category or level) and no toast carries one of them.
TEST_F(HomeTest, NoSecretReachesALogLineOrAToast) {
    signIn();
    // Distinctive values, so that finding one in a line can only mean that it leaked from the
    // inputs below.
    const std::string id = "0f0e0d0c-1111-4222-8333-444455556666";
    const std::string password = "pw-VerySecretWord";
    const std::string key = "NotAKeyButSecretText";
    const std::string token = "tok-RatherPrivate";
    const std::string reality = "vless://" + id + "@127.0.0.1:9?security=reality&pbk=" + key +
                                "&sni=x.example&fp=chrome&type=tcp#Reality";
    // One link the core refuses at the start, followed by four malformed lines, so that different
    // parsing errors get a chance to quote their input.
    const std::vector<std::string> lines = {
        reality,
        id + "@127.0.0.1:443?password=" + password,             // no scheme
        "trojan://" + password + "@127.0.0.1:notaport#Trojan",  // a bad port
        "vmess://" + password,                                  // no Base64 body
        "ss://" + password + "@127.0.0.1:8388#SS",              // no method
    };
    const std::vector<std::string> secrets = {id,    password,         key,
                                              token, "://" + password, "vless://" + id};
    ASSERT_TRUE(Utils::setAuthData(token).result());

    // Static because the message handler is a plain function pointer and its lambda can capture
    // nothing. The mutex is needed because Qt calls the handler on whichever thread logs.
    static std::mutex mutex;
    static std::vector<QString>* captured = nullptr;
    std::vector<QString> messages;
    {
        std::lock_guard<std::mutex> lock(mutex);
        captured = &messages;
    }
    // Debug output is switched on for all categories, so that messages normally filtered out are
    // checked as well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // Installed after signIn(), so the sign-in's own messages are not collected. The handler does
    // not pass messages on to the previous one; they are only recorded.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
            std::lock_guard<std::mutex> lock(mutex);
            if (captured)
                captured->push_back(QString::fromUtf8(c.category ? c.category : "") +
                                    QStringLiteral(": ") + m);
        });

    std::string text;
    for (const auto& line : lines) text += line + "\n";
    QObject screen;
    // The import reports success even though most of the lines are malformed, so bad lines are
    // skipped instead of failing the whole text.
    EXPECT_TRUE(TaskWait::wait(ApiHelper::tryAddServer(ScreenContext{&screen, nullptr}, text)));
    // The lines are measured under setting 1, and the one without a scheme again under setting 0,
    // so that the failure messages of both are collected. -1 is the result of a failed
    // measurement.
    ASSERT_TRUE(Utils::setPingUsed(1).result());
    for (const auto& line : lines)
        EXPECT_EQ(TaskWait::wait(Latency::pingCustom(QString::fromStdString(line))), -1);
    ASSERT_TRUE(Utils::setPingUsed(0).result());
    EXPECT_EQ(TaskWait::wait(Latency::pingCustom(QString::fromStdString(lines[1]))), -1);

    HomeController& home = show();
    // Stored after show(), since the start-up sync would replace it with the panel's list.
    // initData() then makes the screen read the new list and index.
    ServerList list{Server{"JP", "Reality", reality, std::nullopt, std::nullopt}};
    ASSERT_TRUE(Utils::setListData(list).result());
    ASSERT_TRUE(Utils::setIndex(0).result());
    home.initData();
    TaskWait::wait(home.startOrStop());
    EXPECT_EQ(home.stateText().toStdString(), "DISCONNECTED");

    // The order matters: the handler is removed first, then `captured` is cleared under the lock.
    // A thread still inside the handler either finishes its push before that or finds null
    // afterwards, so `messages` can then be read without the lock.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    {
        std::lock_guard<std::mutex> lock(mutex);
        captured = nullptr;
    }
    std::vector<QString> seen = messages;
    for (const auto& t : toasts_.shown) seen.push_back(QStringLiteral("toast: ") + t.text);
    // The run said what went wrong: the refusal reached a toast and the log.
    EXPECT_TRUE(toasts_.startingWith(QStringLiteral("StartCore failed: ")))
        << toasts_.all().toStdString();
    // Together with the toast check above and the count below, this keeps the test from passing
    // just because nothing was logged: a line describing its input by its number of characters has
    // to be there.
    bool loggedSkippedLine = false;
    for (const QString& line : seen) {
        loggedSkippedLine = loggedSkippedLine || line.contains(QLatin1String("characters"));
        for (const auto& secret : secrets) {
            EXPECT_FALSE(line.contains(QString::fromStdString(secret))) << line.toStdString();
        }
    }
    EXPECT_TRUE(loggedSkippedLine);
    EXPECT_GT(messages.size(), 5u);
}

TEST_F(HomeTest, FailedStartEndsConnectingAtOnceWithoutCooldown) {
    signIn();
    // An obfuscation the core does not run: the build succeeds, the start
    // fails.
    ServerList list{Server{"JP", "Hysteria",
                           "hysteria2://auth@127.0.0.1:9?sni=example.com&obfs=gecko&obfs-password=x"
                           "#Hysteria",
                           std::nullopt, std::nullopt}};
    HomeController& home = show();
    // After the start-up sync, which stores the panel's list.
    ASSERT_TRUE(Utils::setListData(list).result());
    ASSERT_TRUE(Utils::setIndex(0).result());
    home.initData();
    // True although the core refused to start: the result says nothing about being connected, the
    // state does. Compare the declined administrator dialog, where the result is false.
    EXPECT_TRUE(TaskWait::wait(home.startOrStop()));
    // Reflected as soon as the start returned.
    EXPECT_FALSE(home.isConnecting());
    EXPECT_FALSE(home.inCooldown());
    EXPECT_EQ(home.stateText().toStdString(), "DISCONNECTED");
    EXPECT_FALSE(home.connectedLoadBalanced());
    const ToastRequest* error = toasts_.startingWith(QStringLiteral("StartCore failed: "));
    ASSERT_NE(error, nullptr) << toasts_.all().toStdString();
    EXPECT_EQ(error->type, ToastType::err);
    // The refusal names what the server asks for, in the window's language.
    EXPECT_TRUE(error->text.contains(QStringLiteral("kiểu làm rối Hysteria2 gecko")))
        << error->text.toStdString();
    // A failed start is not a stop by the user, so it must not set the flag that blocks automatic
    // connections.
    EXPECT_FALSE(home.manualStop());
}

TEST_F(HomeTest, BalancedModeSkipsABrokenServerAndSaysSo) {
    signIn();
    // One server that works and one that cannot be parsed, so the connection is possible only if
    // the second is left out.
    ServerList list{liveServer(),
                    Server{"VN", "Hỏng", "vmess://not-a-server", std::nullopt, std::nullopt}};
    ASSERT_TRUE(Utils::setLoadBalancingProfileIndex(1).result());
    // Balanced mode is switched on before the screen is shown, and through the app model that the
    // screen shares.
    ASSERT_TRUE(TaskWait::wait(appModel_->updateLoadBalanced(true)));
    HomeController& home = show();
    // After the start-up sync, which stores the panel's list.
    ASSERT_TRUE(Utils::setListData(list).result());
    home.initData();
    EXPECT_TRUE(home.balancedShown());
    const LoadBalancingProfile& profile = LoadBalancingProfile::fromIndex(1);
    EXPECT_EQ(home.locationName().toStdString(), profile.title);
    EXPECT_EQ(home.locationFlag().toStdString(), "AUTO");
    // The count is that of the stored list: 2, with the broken server included. It is found to be
    // unusable only at the start.
    EXPECT_EQ(home.locationSubtitle().toStdString(), "2 máy chủ · " + profile.subtitle);

    EXPECT_TRUE(TaskWait::wait(home.startOrStop()));
    ASSERT_TRUE(waitForState("CONNECTED")) << toasts_.all().toStdString();
    const ToastRequest* skipped = toasts_.startingWith(QStringLiteral("Đã bỏ qua 1 máy chủ lỗi. "));
    ASSERT_NE(skipped, nullptr) << toasts_.all().toStdString();
    EXPECT_EQ(skipped->type, ToastType::info);
    EXPECT_EQ(skipped->duration, 5000ms);
    EXPECT_EQ(skipped->maxLines, 2);
    // Longer than its fixed opening, so something more than the number of skipped servers is told.
    EXPECT_GT(skipped->text.size(), QStringLiteral("Đã bỏ qua 1 máy chủ lỗi. ").size());
    EXPECT_EQ(home.connectedLoadBalanced(), true);
    EXPECT_EQ(home.connectedProfileIndex(), 1);

    // While connected the card keeps the running profile; another choice
    // applies at the next connection.
    ASSERT_TRUE(Utils::setLoadBalancingProfileIndex(2).result());
    EXPECT_EQ(home.locationName().toStdString(), profile.title);
    // Allowed while connected, unlike the connection to a single server in the first test: the
    // choice is stored now and used later.
    EXPECT_TRUE(home.canChangeLocation());
    home.locationChosen(2);
    EXPECT_TRUE(toasts_.has(QStringLiteral("Chế độ mới áp dụng ở lần kết nối tiếp theo")));
}

TEST_F(HomeTest, ABuildFailureIsToldInTheWindowsLanguage) {
    signIn();
    HomeController& home = show();
    ASSERT_TRUE(
        Utils::setListData(ServerList{Server{std::nullopt, std::nullopt, "vmess://not-a-server",
                                             std::nullopt, std::nullopt}})
            .result());
    ASSERT_TRUE(Utils::setIndex(0).result());
    home.initData();
    // Puts the language back when the test body ends, also when an ASSERT leaves it early. It runs
    // before TearDown(), so the app model still exists.
    struct Vietnamese {
        AppModel* model;
        ~Vietnamese() { model->setLocateCode(QStringLiteral("vi")); }
    } restore{appModel_.get()};
    // Changed after the list was loaded, so the sentence has to be made in the language of the
    // moment of the failure.
    appModel_->setLocateCode(QStringLiteral("en"));
    TaskWait::wait(home.startOrStop());
    // The window's sentence, the builder's name for a nameless server and
    // its reason: all in English.
    const ToastRequest* toast =
        toasts_.startingWith(QStringLiteral("Could not build the configuration: Chosen server: "));
    ASSERT_NE(toast, nullptr) << toasts_.all().toStdString();
    EXPECT_EQ(toast->type, ToastType::err);
    EXPECT_EQ(home.stateText().toStdString(), "DISCONNECTED");
}

struct PlanCheckCase {
    const char* name;
    // A function rather than a value, so the JSON is made when the test runs and an expiry time is
    // relative to that moment, not to the start of the program.
    std::function<Json()> info;
    // Expected in every case, including the one that connects, where it is a warning and not a
    // refusal.
    const char* toast;
    bool starts;
};

class PlanChecks : public HomeTest, public ::testing::WithParamInterface<PlanCheckCase> {};

TEST_P(PlanChecks, SubscriptionDecidesTheStart) {
    signIn();
    ASSERT_TRUE(Utils::setIndex(0).result());
    // Uses `home_` below instead of the returned reference. The screen has to be started before
    // the information is replaced, or the sync would overwrite it.
    show();
    // After the start-up sync, which stores the panel's answer: the stored
    // information is what is checked.
    ASSERT_TRUE(Utils::setSubscribeInfo(GetParam().info()).result());
    const bool started = TaskWait::wait(home_->startOrStop());
    EXPECT_EQ(started, GetParam().starts);
    EXPECT_TRUE(toasts_.has(QString::fromUtf8(GetParam().toast))) << toasts_.all().toStdString();
    if (GetParam().starts) {
        EXPECT_TRUE(waitForState("CONNECTED")) << toasts_.all().toStdString();
    } else {
        EXPECT_FALSE(home_->isConnecting());
        EXPECT_EQ(home_->stateText().toStdString(), "DISCONNECTED");
    }
}

const PlanCheckCase kPlanChecks[] = {
    {"NoPlan",
     [] {
         // No "plan" entry at all, which is what counts as having no subscription.
         return Json{{"u", 0}, {"transfer_enable", 0}};
     },
     "Chưa có gói đăng ký, vui lòng mua gói và thử lại !!", false},
    {"Expired",
     [] {
         // One hour in the past, in seconds, so a small clock difference cannot make the plan
         // valid again. The plan itself is present, so only the expiry can refuse the start.
         return Json{{"plan", {{"name", "P"}}},
                     {"expired_at", QDateTime::currentSecsSinceEpoch() - 3600}};
     },
     "Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!", false},
    {"QuotaUsedUpStillConnects",
     [] {
         // The exact limit: 10 up plus 0 down equals the 10 allowed, which already counts as used
         // up. The user is warned, but the start goes on.
         return Json{{"plan", {{"name", "P"}}}, {"u", 10}, {"d", 0}, {"transfer_enable", 10}};
     },
     "Bạn đã hết dung lượng, kết nối có thể bị gián đoạn. Vui lòng mua thêm dung lượng.", true},
};
INSTANTIATE_TEST_SUITE_P(Plans, PlanChecks, ::testing::ValuesIn(kPlanChecks),
                         testsupport::caseName);

TEST_F(HomeTest, AutomaticConnectionRunsOnceAndNeverAfterAManualStop) {
    signIn();
    ASSERT_TRUE(Utils::setIndex(0).result());
    // Stored before show(), because the automatic connection is part of the start-up; the test
    // never presses the toggle to get connected.
    ASSERT_TRUE(Utils::setIsAutoConnect(true).result());
    HomeController& home = show();
    ASSERT_TRUE(waitForState("CONNECTED")) << toasts_.all().toStdString();
    EXPECT_TRUE(home.autoConnectTried());

    home.toggle(false);
    ASSERT_TRUE(waitForState("DISCONNECTED"));
    // The cooldown is waited out first, so the refusals below can come only from the manual stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home.inCooldown(); }, 3000));
    EXPECT_TRUE(home.manualStop());
    // Neither the start-up step nor a connect-only start runs again...
    TaskWait::wait(home.maybeAutoConnectOnce());
    // With true the call may only connect, never disconnect; after a manual stop it returns false
    // and the state does not change.
    EXPECT_FALSE(TaskWait::wait(home.startOrStop(true)));
    EXPECT_EQ(home.stateText().toStdString(), "DISCONNECTED");
    // ...but the toggle still works.
    EXPECT_TRUE(TaskWait::wait(home.handleManualConnectToggle(true)));
    EXPECT_TRUE(waitForState("CONNECTED"));
}

TEST_F(HomeTest, SyncRunsEveryIntervalOnlyWhileDisconnected) {
    signIn();
    ASSERT_TRUE(Utils::setIndex(0).result());
    int syncs = 0;
    // Called once per sync, which makes it a counter for them.
    deps_.tryUpdateApp = [&syncs] { ++syncs; };
    deps_.timings.syncInterval = 150ms;
    HomeController& home = show();
    EXPECT_EQ(syncs, 1);  // the start-up sync
    EXPECT_EQ(home.syncTimer().interval(), 150);
    // Three means the start-up sync and at least two from the timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncs >= 3; }, 5000));

    EXPECT_TRUE(TaskWait::wait(home.startOrStop()));
    ASSERT_TRUE(waitForState("CONNECTED"));
    // A sync that started while the connection was being made may end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home.isSyncing(); }, 5000));
    const int whileConnected = syncs;
    // More than five intervals of 150 ms, so a timer still running would have raised the count.
    QTest::qWait(800);
    EXPECT_EQ(syncs, whileConnected);

    // The same call that connected now disconnects, since it acts on the current state.
    EXPECT_TRUE(TaskWait::wait(home.startOrStop()));
    ASSERT_TRUE(waitForState("DISCONNECTED"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return syncs > whileConnected; }, 3000));
}

TEST_F(HomeTest, DefaultTimingsAreTheDocumentedOnes) {
    // A fresh object, not the fixture's `deps_`, whose timings are shortened.
    const HomeController::Timings t;
    EXPECT_EQ(t.clock, 1000ms);
    EXPECT_EQ(t.cooldown, 2000ms);
    EXPECT_EQ(t.publicIpDelay, 2000ms);
    EXPECT_EQ(t.syncInterval, 300000ms);
}

TEST_F(HomeTest, LatePublicIpAnswersAreDropped) {
    HeldAnswer first;
    HeldAnswer second;
    int calls = 0;
    deps_.publicIpRequest = [&](QUrl uri, ConnectionState state) {
        // Call 1 gets the first held answer and later calls the second. heldReply() is already
        // waiting when the lambda returns, so once the count is seen the matching `release` can be
        // emitted.
        ++calls;
        // The address carries exactly one query item, "_", added to the deployment's own address,
        // which has none.
        EXPECT_EQ(QUrlQuery(uri).queryItems().size(), 1);
        EXPECT_TRUE(QUrlQuery(uri).hasQueryItem(QStringLiteral("_")));
        EXPECT_EQ(state, ConnectionState::disconnected);
        return heldReply(calls == 1 ? &first : &second,
                         calls == 1 ? QStringLiteral(R"({"ip":"198.51.100.1"})")
                                    : QStringLiteral(R"({"ip":"198.51.100.2"})"));
    };
    ASSERT_TRUE(Utils::setIsAutoUpdateServer(false).result());
    makeHome();
    home_->setDependencies(deps_);
    home_->initState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    // A newer check starts before the first one answers.
    home_->schedulePublicIpRefresh(ConnectionState::disconnected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 5000));
    // The older answer arrives while the newer request is still open. It has to be thrown away, or
    // it would show an address from an outdated check.
    Q_EMIT first.release();
    QCoreApplication::processEvents();
    EXPECT_FALSE(home_->publicIp());
    Q_EMIT second.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home_->publicIp().has_value(); }, 2000));
    EXPECT_EQ(home_->publicIp(), QStringLiteral("198.51.100.2"));
    // The body holds only an address, so the line ends after it, without a place name as in the
    // first test.
    EXPECT_EQ(home_->ipLine().toStdString(), "IP thật · 198.51.100.2");
}

TEST_F(HomeTest, AdminDialogDeclinedOrElevationFailedReturnsToIdle) {
    signIn();
    ASSERT_TRUE(Utils::setIndex(0).result());
    // VPN mode asks for administrator rights, and the fake has none, so each start leads to the
    // dialog.
    ASSERT_TRUE(V2rayDesktop::setConnectionType(ConnectionType::vpn).result());
    int asked = 0;
    bool answer = false;
    // The lambda reads `answer` at each call, so changing the variable later changes the reply of
    // the next dialog.
    deps_.adminDialog = [&] { return answerWith(answer, &asked); };
    HomeController& home = show();

    EXPECT_FALSE(TaskWait::wait(home.startOrStop()));
    EXPECT_EQ(asked, 1);
    // A declined dialog ends the start there; no restart is attempted.
    EXPECT_EQ(admin_.restarts, 0);
    EXPECT_FALSE(home.isConnecting());
    EXPECT_FALSE(home.connectedLoadBalanced());

    answer = true;  // accepted, but no elevated copy started
    EXPECT_FALSE(TaskWait::wait(home.startOrStop()));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(admin_.restarts, 1);
    EXPECT_FALSE(home.isConnecting());
    EXPECT_EQ(home.stateText().toStdString(), "DISCONNECTED");
}

TEST_F(HomeTest, ShownServerFollowsTheStoredChoice) {
    ASSERT_TRUE(Utils::setIsAutoUpdateServer(false).result());
    ServerList list{Server{"JP", "Tokyo", "vmess://a", std::nullopt, std::nullopt},
                    Server{std::nullopt, std::nullopt, "vmess://b", std::nullopt, std::nullopt}};
    makeHome();
    home_->setDependencies(deps_);
    home_->initState();
    // No servers at all.
    EXPECT_EQ(home_->locationFlag().toStdString(), "NO_SERVER");
    EXPECT_EQ(home_->locationName(), S::current().noServer());
    EXPECT_FALSE(TaskWait::wait(home_->startOrStop()));
    // An empty list ends the start before the subscription is judged, so no message about a
    // missing plan appears.
    EXPECT_EQ(toasts_.startingWith(QStringLiteral("Chưa có gói")), nullptr);

    ASSERT_TRUE(Utils::setListData(list).result());
    home_->initData();  // no "DATA_INDEX": automatic choice
    EXPECT_EQ(home_->locationName().toStdString(), "Auto Server");
    EXPECT_EQ(home_->locationFlag().toStdString(), "AUTO");
    // Index 7 in a list of 2 is out of range; the screen falls back to index 0, as happens when a
    // stored choice outlives a longer list.
    ASSERT_TRUE(Utils::setIndex(7).result());
    home_->initData();  // past the end: the first server
    EXPECT_EQ(home_->locationName().toStdString(), "Tokyo");
    ASSERT_TRUE(Utils::setIndex(1).result());
    home_->initData();  // no flag, no name
    EXPECT_EQ(home_->locationFlag().toStdString(), "VN");
    EXPECT_EQ(home_->locationName().toStdString(), "Vietnam");
    // A choice made on the screen shows at once, without another initData().
    home_->locationChosen(0);
    EXPECT_EQ(home_->locationName().toStdString(), "Tokyo");
    // An invalid QVariant stands for a picker closed without a choice and leaves the selection as
    // it was.
    home_->locationChosen(QVariant());
    EXPECT_EQ(home_->selectedIndex(), 0);
}

TEST_F(HomeTest, NoPlanPromptsOnceAndAsksForThePlansDialog) {
    ASSERT_TRUE(Utils::setIsAutoUpdateServer(false).result());
    makeHome();
    home_->setDependencies(deps_);
    QSignalSpy pay(home_.get(), &HomeController::payDialogRequested);
    home_->initState();
    // wait() needs an emission that comes after it has begun, so the request has to come from the
    // event loop and not from inside initState().
    ASSERT_TRUE(pay.wait(3000));
    EXPECT_TRUE(toasts_.has(QStringLiteral("Vui Lòng Mua 1 Gói Trước !!")));
    EXPECT_TRUE(home_->planPromptShown());
    home_->initData();
    // Gives a second prompt time to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(pay.count(), 1);
}

TEST_F(HomeTest, ItsTextsFollowALanguageChangeAtOnce) {
    ASSERT_TRUE(Utils::setIsAutoUpdateServer(false).result());
    ASSERT_TRUE(Utils::setListData(
                    ServerList{Server{"JP", "Tokyo", "vmess://a", std::nullopt, std::nullopt}})
                    .result());
    makeHome();
    home_->setDependencies(deps_);
    home_->initState();
    home_->initData();  // automatic choice: a name of ours
    // Attached after initData(), and the counts are taken anew for each language, so only signals
    // caused by the change are counted.
    QSignalSpy changed(home_.get(), &HomeController::statusChanged);
    QSignalSpy plan(home_.get(), &HomeController::planChanged);

    struct Case {
        const char* code;
        const char* status;
        const char* subtitle;
        const char* autoName;
        const char* planTitle;
    };
    // The test starts in Vietnamese, so each entry is a real change from the one before it, and
    // the last returns to the start.
    const Case cases[] = {
        {"en", "Disconnected", "Ready", "Auto Server", "No plan"},
        {"zh", "已断开连接", "就绪", "自动选择", "无套餐"},
        {"vi", "Đã Ngắt Kết Nối", "Sẵn sàng", "Auto Server", "HSD Không Có"},
    };
    for (const Case& c : cases) {
        const auto before = changed.count();
        const auto planBefore = plan.count();
        appModel_->setLocateCode(QString::fromLatin1(c.code));
        // Checked without running the event loop: the signals have to be emitted inside
        // setLocateCode(), or bound texts would stay in the old language for a moment.
        EXPECT_GT(changed.count(), before) << c.code << ": the status texts were not announced";
        EXPECT_GT(plan.count(), planBefore) << c.code << ": the plan texts were not announced";
        EXPECT_EQ(home_->statusTitle().toStdString(), c.status);
        EXPECT_EQ(home_->locationSubtitle().toStdString(), c.subtitle);
        EXPECT_EQ(home_->locationName().toStdString(), c.autoName);
        EXPECT_EQ(home_->planTitle().toStdString(), c.planTitle);
    }
    // A server's own name is never translated.
    home_->locationChosen(0);
    appModel_->setLocateCode(QStringLiteral("zh"));
    EXPECT_EQ(home_->locationName().toStdString(), "Tokyo");
    appModel_->setLocateCode(QStringLiteral("vi"));
}

}  // namespace

#include "home_test.moc"
