// The account screens' controllers: validation, the code countdown, failure
// paths against a closed loopback port, and the real requests against the
// demo panel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <fstream>
#include <memory>
#include <vector>

#include "app/app_model.h"
#include "app/forgot_controller.h"
#include "app/login_controller.h"
#include "app/navigator_util.h"
#include "app/register_controller.h"
#include "app_fixture.h"
#include "case_name.h"
#include "demo_panel_process.h"
#include "i18n/l10n.h"
#include "service/toast.h"
#include "store/deployment.h"
#include "store/settings.h"

namespace {

class RecordingToasts : public ToastSink {
public:
    void show(const ToastRequest& toast) override { shown.push_back(toast); }
    std::vector<ToastRequest> shown;
};

// Beats by hand instead of once a second.
class ManualTicker : public CountdownTicker {
public:
    void start(std::function<void()> onTick) override {
        onTick_ = std::move(onTick);
        running_ = true;
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }
    void beat() {
        if (running_) onTick_();
    }

private:
    std::function<void()> onTick_;
    bool running_ = false;
};

class AuthTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        S::load(Locale("vi", "VN"));
        // Nothing listens on the discard port: every request fails at once.
        useService(QStringLiteral("http://127.0.0.1:9"));
        Utils::setToastSink(&toasts_);
    }
    void TearDown() override {
        Utils::setToastSink(nullptr);
        AppTest::TearDown();
    }

    void useService(const QString& baseUrl) {
        Json doc = Json::parse(Deployment::builtInText());
        doc["serviceBaseUrl"] = baseUrl.toStdString() + "/";
        const std::string path = dir_.filePath(QStringLiteral("deployment.json")).toStdString();
        std::ofstream(path, std::ios::trunc) << doc.dump(2);
        Deployment::useFile(path);
    }

    QStringList toastTexts() const {
        QStringList texts;
        for (const ToastRequest& t : toasts_.shown) texts << t.text;
        return texts;
    }

    RecordingToasts toasts_;
};

const QString kInputMail = QStringLiteral("Vui lòng nhập email");
const QString kInputPass = QStringLiteral("Vui lòng nhập mật khẩu");
const QString kMin6 = QStringLiteral("Mật khẩu tối thiểu 6 ký tự");
const QString kConfirm = QStringLiteral("Vui lòng xác nhận mật khẩu");
const QString kMismatch = QStringLiteral("Mật khẩu xác nhận không khớp");
const QString kInputCode = QStringLiteral("Vui lòng nhập mã xác minh");

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// --- login ------------------------------------------------------------------

struct LoginCase {
    const char* name;
    const char* email;
    const char* password;
    const char* emailError;
    const char* passwordError;
};

const LoginCase kLoginCases[] = {
    {"empty e-mail wins over empty password", "", "", "Vui lòng nhập email", ""},
    {"empty e-mail", "", "longenough", "Vui lòng nhập email", ""},
    {"empty password", "a@b.c", "", "", "Vui lòng nhập mật khẩu"},
    {"seven characters", "a@b.c", "1234567", "", "Mật khẩu phải có ít nhất 8 ký tự"},
    {"spaces count as typed", "  ", "1234567", "", "Mật khẩu phải có ít nhất 8 ký tự"},
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginValidation : public AuthTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginValidation, StopsBeforeAnythingIsStoredOrSent) {
    const LoginCase& c = GetParam();
    LoginController login;
    login.setEmail(q(c.email));
    login.setPassword(q(c.password));
    QCoro::waitFor(login.signIn());
    EXPECT_EQ(login.emailError(), q(c.emailError));
    EXPECT_EQ(login.passwordError(), q(c.passwordError));
    EXPECT_FALSE(login.loading());
    EXPECT_EQ(login.result(), QString());
    // Step 5 never ran: no e-mail stored.
    EXPECT_EQ(WebHelper::getEmail(), "");
}

INSTANTIATE_TEST_SUITE_P(Auth, LoginValidation, ::testing::ValuesIn(kLoginCases),
                         testsupport::caseName);

TEST_F(AuthTest, LoginTypingClearsTheResultLineAndThatFieldsError) {
    LoginController login;
    login.setPassword(QStringLiteral("12345678"));
    QCoro::waitFor(login.signIn());  // empty e-mail
    ASSERT_EQ(login.emailError(), kInputMail);

    login.setEmail(QStringLiteral("a@b.c"));
    EXPECT_EQ(login.emailError(), QString());
    QCoro::waitFor(login.signIn());  // the closed port: a red result line
    ASSERT_FALSE(login.result().isEmpty());
    EXPECT_FALSE(login.resultSuccess());
    EXPECT_TRUE(login.result().startsWith(QStringLiteral("Đăng Nhập Thất Bại")));

    login.setPassword(QStringLiteral("1234"));
    QCoro::waitFor(login.signIn());
    ASSERT_FALSE(login.passwordError().isEmpty());
    login.setPassword(QStringLiteral("12345"));
    EXPECT_EQ(login.passwordError(), QString());
    EXPECT_EQ(login.result(), QString());
}

TEST_F(AuthTest, FailedLoginKeepsWhatItStoredAndStaysSignedOut) {
    ASSERT_TRUE(WebHelper::setLogin(true).result());
    LoginController login;
    login.setEmail(QStringLiteral(" typed@as.is "));
    login.setPassword(QStringLiteral("password1"));
    QCoro::waitFor(login.signIn());
    EXPECT_FALSE(login.loading());
    EXPECT_FALSE(login.resultSuccess());
    EXPECT_TRUE(login.result().startsWith(QStringLiteral("Đăng Nhập Thất Bại")));
    EXPECT_EQ(WebHelper::getEmail(), " typed@as.is ");
    EXPECT_FALSE(WebHelper::getLogin());
}

TEST_F(AuthTest, LoginPrefillsTheStoredEmail) {
    ASSERT_TRUE(WebHelper::setEmail("saved@orvelvpn.local").result());
    LoginController login;
    EXPECT_EQ(login.email(), QStringLiteral("saved@orvelvpn.local"));
    ASSERT_TRUE(WebHelper::setEmail("").result());
    LoginController none;
    EXPECT_EQ(none.email(), QString());
}

// --- registration -------------------------------------------------------------

struct RegisterCase {
    const char* name;
    const char* email;
    const char* password;
    const char* confirm;
    bool terms;
    const char* emailError;
    const char* passwordError;
    const char* confirmError;
    const char* toast;  // "" for none
};

const RegisterCase kRegisterCases[] = {
    {"all empty without terms keeps errors and toasts", "", "", "", false, "Vui lòng nhập email",
     "Vui lòng nhập mật khẩu", "Vui lòng xác nhận mật khẩu", "Bạn cần đồng ý điều khoản dịch vụ"},
    {"all empty with terms", "", "", "", true, "Vui lòng nhập email", "Vui lòng nhập mật khẩu",
     "Vui lòng xác nhận mật khẩu", ""},
    {"spaces only e-mail is empty", "   ", "123456", "123456", true, "Vui lòng nhập email", "", "",
     ""},
    {"five characters", "a@b.c", "12345", "12345", true, "", "Mật khẩu tối thiểu 6 ký tự", "", ""},
    {"filled password empty confirmation", "a@b.c", "123456", "", true, "", "",
     "Vui lòng xác nhận mật khẩu", ""},
    {"mismatch", "a@b.c", "123456", "1234567", true, "", "", "Mật khẩu xác nhận không khớp", ""},
    {"valid fields without terms", "a@b.c", "123456", "123456", false, "", "", "",
     "Bạn cần đồng ý điều khoản dịch vụ"},
};

void PrintTo(const RegisterCase& c, std::ostream* os) {
    *os << c.name;
}

class RegisterValidation : public AuthTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterValidation, ShowsEveryFieldErrorAndSendsNothing) {
    const RegisterCase& c = GetParam();
    RegisterController reg;
    QSignalSpy loading(&reg, &RegisterController::loadingChanged);
    reg.setEmail(q(c.email));
    reg.setPassword(q(c.password));
    reg.setConfirm(q(c.confirm));
    reg.setTermsAccepted(c.terms);
    QCoro::waitFor(reg.registerAccount());
    EXPECT_EQ(reg.emailError(), q(c.emailError));
    EXPECT_EQ(reg.passwordError(), q(c.passwordError));
    EXPECT_EQ(reg.confirmError(), q(c.confirmError));
    if (*c.toast) {
        EXPECT_EQ(toastTexts(), QStringList{q(c.toast)});
        EXPECT_EQ(toasts_.shown.front().type, ToastType::err);
    } else {
        EXPECT_TRUE(toasts_.shown.empty());
    }
    EXPECT_EQ(loading.count(), 0) << "a request was started";
}

INSTANTIATE_TEST_SUITE_P(Auth, RegisterValidation, ::testing::ValuesIn(kRegisterCases),
                         testsupport::caseName);

TEST_F(AuthTest, RegisterTypingClearsOnlyThatFieldsError) {
    RegisterController reg;
    reg.setTermsAccepted(true);
    QCoro::waitFor(reg.registerAccount());
    reg.setPassword(QStringLiteral("x"));
    EXPECT_EQ(reg.passwordError(), QString());
    EXPECT_EQ(reg.emailError(), kInputMail);
    EXPECT_EQ(reg.confirmError(), kConfirm);
}

TEST_F(AuthTest, RegisterFailureToastsTheFixedTextAndKeepsTheSheet) {
    RegisterController reg;
    QSignalSpy finished(&reg, &RegisterController::finished);
    reg.setEmail(QStringLiteral("new@orvelvpn.local"));
    reg.setPassword(QStringLiteral("123456"));
    reg.setConfirm(QStringLiteral("123456"));
    reg.setTermsAccepted(true);
    QCoro::waitFor(reg.registerAccount());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Đăng ký thất bại")});
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(reg.loading());
}

// --- password reset -------------------------------------------------------------

struct ForgotCase {
    const char* name;
    const char* email;
    const char* code;
    const char* password;
    const char* confirm;
    const char* errors[4];  // e-mail, code, password, confirmation
};

const ForgotCase kForgotCases[] = {
    {"all empty",
     "",
     "",
     "",
     "",
     {"Vui lòng nhập email", "Vui lòng nhập mã xác minh", "Vui lòng nhập mật khẩu",
      "Vui lòng xác nhận mật khẩu"}},
    {"spaces are empty for e-mail and code",
     " ",
     "  ",
     "123456",
     "123456",
     {"Vui lòng nhập email", "Vui lòng nhập mã xác minh", "", ""}},
    {"five characters",
     "a@b.c",
     "123456",
     "12345",
     "12345",
     {"", "", "Mật khẩu tối thiểu 6 ký tự", ""}},
    {"empty confirmation",
     "a@b.c",
     "123456",
     "123456",
     "",
     {"", "", "", "Vui lòng xác nhận mật khẩu"}},
    {"mismatch",
     "a@b.c",
     "123456",
     "123456",
     "654321",
     {"", "", "", "Mật khẩu xác nhận không khớp"}},
};

void PrintTo(const ForgotCase& c, std::ostream* os) {
    *os << c.name;
}

class ForgotValidation : public AuthTest, public ::testing::WithParamInterface<ForgotCase> {};

TEST_P(ForgotValidation, ShowsEveryFieldErrorAndSendsNothing) {
    const ForgotCase& c = GetParam();
    ForgotController forgot;
    QSignalSpy loading(&forgot, &ForgotController::loadingChanged);
    forgot.setEmail(q(c.email));
    forgot.setCode(q(c.code));
    forgot.setPassword(q(c.password));
    forgot.setConfirm(q(c.confirm));
    QCoro::waitFor(forgot.resetPassword());
    EXPECT_EQ(forgot.emailError(), q(c.errors[0]));
    EXPECT_EQ(forgot.codeError(), q(c.errors[1]));
    EXPECT_EQ(forgot.passwordError(), q(c.errors[2]));
    EXPECT_EQ(forgot.confirmError(), q(c.errors[3]));
    EXPECT_TRUE(toasts_.shown.empty());
    EXPECT_EQ(loading.count(), 0) << "a request was started";
}

INSTANTIATE_TEST_SUITE_P(Auth, ForgotValidation, ::testing::ValuesIn(kForgotCases),
                         testsupport::caseName);

TEST_F(AuthTest, CodeRequestNeedsAnEmailAndClearsTheOtherErrors) {
    ForgotController forgot;
    QCoro::waitFor(forgot.resetPassword());
    ASSERT_EQ(forgot.codeError(), kInputCode);
    forgot.setEmail(QStringLiteral("   "));
    QCoro::waitFor(forgot.requestCode());
    EXPECT_EQ(forgot.emailError(), kInputMail);
    EXPECT_EQ(forgot.codeError(), QString());
    EXPECT_EQ(forgot.passwordError(), QString());
    EXPECT_EQ(forgot.confirmError(), QString());
    EXPECT_TRUE(toasts_.shown.empty());
    EXPECT_TRUE(forgot.sendEnabled());
}

TEST_F(AuthTest, FieldErrorsAndTheCodeButtonFollowALanguageChange) {
    AppModel appModel{AppModel::PlatformAppearance()};
    ForgotController forgot;
    QSignalSpy errors(&forgot, &ForgotController::errorsChanged);
    QSignalSpy button(&forgot, &ForgotController::codeButtonChanged);
    forgot.setPassword(QStringLiteral("abc"));
    QCoro::waitFor(forgot.resetPassword());
    ASSERT_EQ(forgot.passwordError(), QStringLiteral("Mật khẩu tối thiểu 6 ký tự"));
    ASSERT_EQ(forgot.sendLabel(), QStringLiteral("Gửi"));
    errors.clear();
    button.clear();

    appModel.setLocateCode(QStringLiteral("en"));
    EXPECT_GE(errors.count(), 1);
    EXPECT_GE(button.count(), 1);
    EXPECT_EQ(forgot.emailError(), QStringLiteral("Please enter your email"));
    EXPECT_EQ(forgot.codeError(), QStringLiteral("Please enter the verification code"));
    EXPECT_EQ(forgot.passwordError(), QStringLiteral("Password must be at least 6 characters"));
    EXPECT_EQ(forgot.sendLabel(), QStringLiteral("Send"));

    appModel.setLocateCode(QStringLiteral("zh"));
    EXPECT_EQ(forgot.passwordError(), QStringLiteral("密码至少 6 个字符"));
    appModel.setLocateCode(QStringLiteral("vi"));
    EXPECT_EQ(forgot.emailError(), kInputMail);
}

TEST_F(AuthTest, FailedCodeRequestMarksTheEmailAndLeavesTheButtonEnabled) {
    auto ticker = std::make_unique<ManualTicker>();
    ManualTicker* beat = ticker.get();
    ForgotController forgot(std::move(ticker));
    forgot.setEmail(QStringLiteral("a@b.c"));
    QSignalSpy button(&forgot, &ForgotController::codeButtonChanged);
    QCoro::waitFor(forgot.requestCode());
    EXPECT_GE(button.count(), 2);  // sending on, then off
    EXPECT_EQ(forgot.emailError(), QStringLiteral("Gửi mã thất bại"));
    ASSERT_EQ(toastTexts(), QStringList{QStringLiteral("Gửi mã thất bại")});
    EXPECT_EQ(toasts_.shown.front().type, ToastType::err);
    EXPECT_FALSE(forgot.sending());
    EXPECT_TRUE(forgot.sendEnabled());
    EXPECT_EQ(forgot.sendLabel(), QStringLiteral("Gửi"));
    EXPECT_FALSE(beat->running());
}

TEST_F(AuthTest, ResetFailureToastsTheFixedText) {
    ForgotController forgot;
    QSignalSpy finished(&forgot, &ForgotController::finished);
    forgot.setEmail(QStringLiteral("a@b.c"));
    forgot.setCode(QStringLiteral("123456"));
    forgot.setPassword(QStringLiteral("123456"));
    forgot.setConfirm(QStringLiteral("123456"));
    QCoro::waitFor(forgot.resetPassword());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Đổi mật khẩu thất bại")});
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(forgot.loading());
}

// A server that takes connections and never answers keeps a request open
// while its screen goes away.
TEST_F(AuthTest, ResultsForAClosedSheetAreDropped) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    useService(QStringLiteral("http://127.0.0.1:") + QString::number(silent.serverPort()));

    auto* forgot = new ForgotController;
    forgot->setEmail(QStringLiteral("a@b.c"));
    QCoro::Task<> pending = forgot->requestCode();
    ASSERT_TRUE(forgot->sending());
    QSignalSpy accepted(&silent, &QTcpServer::newConnection);
    ASSERT_TRUE(accepted.wait(5000));
    delete forgot;
    silent.close();  // the request now fails; nobody may hear of it
    QCoro::waitFor(std::move(pending));
    EXPECT_TRUE(toasts_.shown.empty()) << toastTexts().join(u'|').toStdString();

    auto* reg = new RegisterController;
    reg->setEmail(QStringLiteral("a@b.c"));
    reg->setPassword(QStringLiteral("123456"));
    reg->setConfirm(QStringLiteral("123456"));
    reg->setTermsAccepted(true);
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    useService(QStringLiteral("http://127.0.0.1:") + QString::number(silent.serverPort()));
    QCoro::Task<> pendingRegister = reg->registerAccount();
    ASSERT_TRUE(reg->loading());
    ASSERT_TRUE(accepted.wait(5000));
    delete reg;
    silent.close();
    QCoro::waitFor(std::move(pendingRegister));
    EXPECT_TRUE(toasts_.shown.empty()) << toastTexts().join(u'|').toStdString();
}

// --- against the demo panel ------------------------------------------------------

class PanelAuthTest : public AuthTest {
protected:
    void SetUp() override {
        AuthTest::SetUp();
        panel_ = std::make_unique<DemoPanelProcess>(QStringLiteral(ORVEL_DEMO_PANEL_PATH),
                                                    QStringList{QStringLiteral("--no-proxies")});
        useService(panel_->baseUrl());
    }
    void TearDown() override {
        panel_.reset();
        AuthTest::TearDown();
    }

    // Signs in through a fresh login screen; its result line.
    std::pair<QString, bool> signIn(const QString& email, const QString& password) {
        LoginController login;
        login.setEmail(email);
        login.setPassword(password);
        QCoro::waitFor(login.signIn());
        return {login.result(), login.resultSuccess()};
    }

    std::unique_ptr<DemoPanelProcess> panel_;
};

TEST_F(PanelAuthTest, DemoLoginStoresTheAccountAndOpensTheHomeScreen) {
    QObject window;
    NavigatorUtil navigator(nullptr);
    NavigatorUtil* nav = &navigator;
    nav->attach(&window);
    QSignalSpy navigate(nav, &NavigatorUtil::navigate);

    LoginController login;
    login.setNavigator(nav);
    login.setEmail(QStringLiteral("demo@orvelvpn.local"));
    login.setPassword(QStringLiteral("demo12345"));
    QCoro::waitFor(login.signIn());
    nav->detach(&window);

    EXPECT_EQ(login.result(), QStringLiteral("Đăng Nhập Thành Công"));
    EXPECT_TRUE(login.resultSuccess());
    // The subscription step's notes: plain information on one line.
    ASSERT_FALSE(toasts_.shown.empty());
    for (const ToastRequest& toast : toasts_.shown) {
        EXPECT_EQ(toast.type, ToastType::info) << toast.text.toStdString();
        EXPECT_EQ(toast.maxLines, 1) << toast.text.toStdString();
    }
    EXPECT_FALSE(login.loading());
    EXPECT_TRUE(WebHelper::getLogin());
    EXPECT_EQ(WebHelper::getEmail(), "demo@orvelvpn.local");
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).toUrl(), NavigatorUtil::pageUrl(QStringLiteral("/dashboard")));
    EXPECT_TRUE(navigate.at(0).at(2).toBool()) << "the login screen is replaced, not covered";
}

TEST_F(PanelAuthTest, WrongPasswordShowsTheServersReasonInRed) {
    const auto [result, success] =
        signIn(QStringLiteral("demo@orvelvpn.local"), QStringLiteral("wrong-password"));
    EXPECT_FALSE(success);
    EXPECT_TRUE(result.startsWith(QStringLiteral("Đăng Nhập Thất Bại"))) << result.toStdString();
    EXPECT_GT(result.size(), QStringLiteral("Đăng Nhập Thất Bại").size()) << "no server reason";
    EXPECT_FALSE(WebHelper::getLogin());
}

TEST_F(PanelAuthTest, RegisterTrimsTheEmailAndTheNewAccountCanSignIn) {
    RegisterController reg;
    QSignalSpy finished(&reg, &RegisterController::finished);
    reg.setEmail(QStringLiteral("  fresh@orvelvpn.local  "));
    reg.setPassword(QStringLiteral("fresh-pass-1"));
    reg.setConfirm(QStringLiteral("fresh-pass-1"));
    reg.setInviteCode(QStringLiteral("   "));
    reg.setTermsAccepted(true);
    QCoro::waitFor(reg.registerAccount());
    ASSERT_EQ(toastTexts(), QStringList{QStringLiteral("Đăng ký thành công")});
    EXPECT_EQ(toasts_.shown.front().type, ToastType::success);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(WebHelper::getLogin()) << "registration does not sign in";

    EXPECT_TRUE(
        signIn(QStringLiteral("fresh@orvelvpn.local"), QStringLiteral("fresh-pass-1")).second);
}

TEST_F(PanelAuthTest, CodeCountdownThenResetWithTheMailedCode) {
    auto ticker = std::make_unique<ManualTicker>();
    ManualTicker* beat = ticker.get();
    ForgotController forgot(std::move(ticker));
    QSignalSpy finished(&forgot, &ForgotController::finished);
    forgot.setEmail(QStringLiteral(" demo@orvelvpn.local "));
    QCoro::waitFor(forgot.requestCode());
    ASSERT_EQ(toastTexts(), QStringList{QStringLiteral("Đã gửi mã xác minh")});
    EXPECT_EQ(forgot.emailError(), QString());

    EXPECT_EQ(forgot.countdown(), 60);
    EXPECT_EQ(forgot.sendLabel(), QStringLiteral("Gửi (60s)"));
    EXPECT_FALSE(forgot.sendEnabled());
    ASSERT_TRUE(beat->running());
    forgot.sendCode();  // ignored during the countdown
    EXPECT_EQ(forgot.countdown(), 60);
    for (int expected = 59; expected >= 1; --expected) {
        beat->beat();
        ASSERT_EQ(forgot.countdown(), expected);
        ASSERT_EQ(forgot.sendLabel(), QStringLiteral("Gửi (%1s)").arg(expected));
        ASSERT_FALSE(forgot.sendEnabled());
    }
    beat->beat();
    EXPECT_EQ(forgot.countdown(), 0);
    EXPECT_EQ(forgot.sendLabel(), QStringLiteral("Gửi"));
    EXPECT_TRUE(forgot.sendEnabled());
    EXPECT_FALSE(beat->running());

    const QRegularExpressionMatch mailed = panel_->waitForLog(
        QRegularExpression(QStringLiteral("email code for demo@orvelvpn.local: (\\d{6})")));
    ASSERT_TRUE(mailed.hasMatch()) << panel_->log().toStdString();
    forgot.setCode(QStringLiteral(" ") + mailed.captured(1) + QStringLiteral(" "));
    forgot.setPassword(QStringLiteral("new-pass-42"));
    forgot.setConfirm(QStringLiteral("new-pass-42"));
    QCoro::waitFor(forgot.resetPassword());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Đổi mật khẩu thành công"));
    EXPECT_EQ(finished.count(), 1);

    EXPECT_TRUE(
        signIn(QStringLiteral("demo@orvelvpn.local"), QStringLiteral("new-pass-42")).second);
    EXPECT_FALSE(signIn(QStringLiteral("demo@orvelvpn.local"), QStringLiteral("demo12345")).second)
        << panel_->log().toStdString();
}

}  // namespace
