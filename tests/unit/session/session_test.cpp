// What both front ends share: the language choice and the rights TUN mode
// needs before a connection starts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <vector>

#include "case_name.h"
#include "i18n/l10n.h"
#include "platform/tun_controller.h"
#include "session/connecting.h"
#include "session/language.h"
#include "store/task_wait.h"

namespace {

// --- the language choice ------------------------------------------------------

struct LanguageCase {
    const char* name;
    Locale locale;
    Language::FrontEnd frontEnd;
    std::vector<const char*> catalogueNames;
    // A text of the front end's own, and what it reads in that language.
    const char* context;
    const char* source;
    const char* shown;
};

using FE = Language::FrontEnd;

const LanguageCase kLanguages[] = {
    {"window_vi",
     Locale("vi", "VN"),
     FE::window,
     {},
     "HomeController",
     "Đang Kết Nối...",
     "Đang Kết Nối..."},
    {"window_en",
     Locale("en", "US"),
     FE::window,
     {"orvelvpn_en"},
     "HomeController",
     "Đang Kết Nối...",
     "Connecting..."},
    {"window_zh",
     Locale("zh", "CN"),
     FE::window,
     {"orvelvpn_zh_CN"},
     "HomeController",
     "Đang Kết Nối...",
     "正在连接..."},
    // An unsupported language shows the window's own texts.
    {"window_fr",
     Locale("fr", "FR"),
     FE::window,
     {},
     "HomeController",
     "Đang Kết Nối...",
     "Đang Kết Nối..."},
    {"cli_vi",
     Locale("vi", "VN"),
     FE::commandLine,
     {"orvelvpn-cli_vi"},
     "Cli",
     "disconnect takes no arguments",
     nullptr},
    // The command line's texts are written in English; the window's it
    // shares come from the window's catalogue.
    {"cli_en",
     Locale("en", "US"),
     FE::commandLine,
     {"orvelvpn_en"},
     "HomeController",
     "Đang Kết Nối...",
     "Connecting..."},
    {"cli_zh",
     Locale("zh", "CN"),
     FE::commandLine,
     {"orvelvpn-cli_zh_CN", "orvelvpn_zh_CN"},
     "HomeController",
     "Chưa có gói đăng ký, vui lòng mua gói và thử lại !!",
     nullptr},
};

class LanguageChoice : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageChoice, InstallsTheFrontEndsCataloguesAndLoadsTheMessages) {
    const LanguageCase& c = GetParam();
    QStringList catalogues;
    for (const char* name : c.catalogueNames) catalogues << QString::fromUtf8(name);
    EXPECT_EQ(Language::catalogues(c.locale, c.frontEnd), catalogues);
    // From another language first, so the catalogues really change.
    Language::apply(Locale("zh", "CN"), c.frontEnd == FE::window ? FE::commandLine : FE::window);
    const Language::Applied applied = Language::apply(c.locale, c.frontEnd);
    EXPECT_TRUE(applied.loaded);
    EXPECT_EQ(Language::installed(), catalogues);
    const QString shown = QCoreApplication::translate(c.context, c.source);
    if (c.shown) {
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
    } else {
        // Translated: no longer the text as written.
        EXPECT_NE(shown, QString::fromUtf8(c.source));
    }
    // The messages follow the same language.
    const std::string language = c.locale.languageCode();
    EXPECT_EQ(S::current().connected(),
              S::load(AppLocalizationDelegate::forStoredLanguage(language)).connected());
    // Applying the same language again changes nothing.
    EXPECT_FALSE(Language::apply(c.locale, c.frontEnd).changed);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageChoice, ::testing::ValuesIn(kLanguages),
                         testsupport::caseName);

// --- the rights TUN mode needs --------------------------------------------------

class FakeTun : public TunController {
public:
    bool admin = false;
    bool restartWorks = false;
    bool restarts = false;  // Windows: the rights come from restarting
    int restartCalls = 0;
    QCoro::Task<bool> isRunningAsAdmin() override { co_return admin; }
    QCoro::Task<bool> restartAsAdmin() override {
        ++restartCalls;
        co_return restartWorks;
    }
    QCoro::Task<bool> startTun(QString, QStringList) override { co_return false; }
    QCoro::Task<void> stopTun(QStringList) override { co_return; }
    QCoro::Task<QString> physicalInterface() override { co_return QString(); }
    bool restartsToElevate() const override { return restarts; }
};

struct RightsCase {
    const char* name;
    bool admin;
    bool answer;  // what the front end's question answers
    bool restartWorks;
    bool restarts;
    Connecting::Rights rights;
    int asked;
    int restartCalls;
};

using R = Connecting::Rights;

const RightsCase kRights[] = {
    {"held_asks_nothing", true, false, false, false, R::held, 0, 0},
    {"declined_stops_before_the_prompt", false, false, true, false, R::refused, 1, 0},
    {"tunnel_authorised", false, true, true, false, R::held, 1, 1},
    {"prompt_refused", false, true, false, false, R::refused, 1, 1},
    {"elevated_copy_starting", false, true, true, true, R::restarting, 1, 1},
};

class TunRights : public ::testing::TestWithParam<RightsCase> {};

TEST_P(TunRights, AskThenPrompt) {
    const RightsCase& c = GetParam();
    FakeTun tun;
    tun.admin = c.admin;
    tun.restartWorks = c.restartWorks;
    tun.restarts = c.restarts;
    int asked = 0;
    const bool answer = c.answer;
    const R rights =
        TaskWait::wait(Connecting::obtainRights(tun, [&asked, answer]() -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        }));
    EXPECT_EQ(rights, c.rights);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(tun.restartCalls, c.restartCalls);
}

INSTANTIATE_TEST_SUITE_P(Rights, TunRights, ::testing::ValuesIn(kRights), testsupport::caseName);

}  // namespace
