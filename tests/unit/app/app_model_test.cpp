#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <optional>
#include <string>

#include "app/app_model.h"
#include "app/messages_model.h"
#include "app/theme.h"
#include "app_fixture.h"
#include "case_name.h"
#include "i18n/l10n.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

AppModel::PlatformAppearance appearance(bool dark) {
    return [dark] { return dark; };
}

struct StartupCase {
    const char* name;
    std::optional<std::string> storedTheme;
    std::optional<std::string> storedLocale;
    bool platformDark;
    AppModel::ThemeMode mode;
    bool dark;
    const char* localeName;  // "" when none was chosen
    const char* effectiveLocale;
    const char* closeText;  // S.close in the locale shown
};

const StartupCase kStartupCases[] = {
    {"EmptyStore", {}, {}, false, AppModel::ThemeMode::System, false, "", "vi_VN", "Đóng"},
    {"EmptyStoreFollowsDarkPlatform",
     {},
     {},
     true,
     AppModel::ThemeMode::System,
     true,
     "",
     "vi_VN",
     "Đóng"},
    {"StoredDarkOnLightPlatform",
     "dark",
     {},
     false,
     AppModel::ThemeMode::Dark,
     true,
     "",
     "vi_VN",
     "Đóng"},
    {"StoredLightOnDarkPlatform",
     "light",
     {},
     true,
     AppModel::ThemeMode::Light,
     false,
     "",
     "vi_VN",
     "Đóng"},
    {"StoredSystemFollowsPlatform",
     "system",
     {},
     true,
     AppModel::ThemeMode::System,
     true,
     "",
     "vi_VN",
     "Đóng"},
    {"UnmatchedThemeKeepsSystem",
     "Dark",
     {},
     false,
     AppModel::ThemeMode::System,
     false,
     "",
     "vi_VN",
     "Đóng"},
    {"ChineseLocale",
     {},
     "zh",
     false,
     AppModel::ThemeMode::System,
     false,
     "zh_CN",
     "zh_CN",
     "关闭"},
    {"EnglishLocale",
     {},
     "en",
     false,
     AppModel::ThemeMode::System,
     false,
     "en_US",
     "en_US",
     "Close"},
    {"VietnameseLocale",
     {},
     "vi",
     false,
     AppModel::ThemeMode::System,
     false,
     "vi_VN",
     "vi_VN",
     "Đóng"},
    {"UnsupportedLocaleKeepsDefault",
     {},
     "fr",
     false,
     AppModel::ThemeMode::System,
     false,
     "",
     "vi_VN",
     "Đóng"},
    {"FullLocaleNameIsNotACode",
     {},
     "en_US",
     false,
     AppModel::ThemeMode::System,
     false,
     "",
     "vi_VN",
     "Đóng"},
};

class AppModelStartup : public AppTest, public ::testing::WithParamInterface<StartupCase> {};

}  // namespace

TEST_P(AppModelStartup, ReadsThemeAndLocaleFromTheStore) {
    const StartupCase& c = GetParam();
    if (c.storedTheme) {
        ASSERT_TRUE(CacheUtil::setString(SettingKeys::kTheme, *c.storedTheme).result());
    }
    if (c.storedLocale) {
        ASSERT_TRUE(CacheUtil::setString(SettingKeys::kLocale, *c.storedLocale).result());
    }
    reopen();

    AppModel model(appearance(c.platformDark));
    EXPECT_EQ(model.themeMode(), c.mode);
    EXPECT_EQ(model.isDarkMode(), c.dark);
    EXPECT_EQ(model.localeName().toStdString(), c.localeName);
    EXPECT_EQ(model.effectiveLocaleName().toStdString(), c.effectiveLocale);
    EXPECT_EQ(S::current().close().toStdString(), c.closeText);
    EXPECT_TRUE(model.isOptimizeRouting());
    EXPECT_FALSE(model.isLoadBalanced());
}

INSTANTIATE_TEST_SUITE_P(Table, AppModelStartup, ::testing::ValuesIn(kStartupCases),
                         testsupport::caseName);

TEST_F(AppTest, StartupReadsTheRoutingFlags) {
    ASSERT_TRUE(Utils::setIsOptimizeRouting(false).result());
    ASSERT_TRUE(Utils::setIsLoadBalanced(true).result());
    reopen();
    AppModel model(appearance(false));
    EXPECT_FALSE(model.isOptimizeRouting());
    EXPECT_TRUE(model.isLoadBalanced());
}

TEST_F(AppTest, SetThemeModeStoresTheNameAndNotifiesAtOnce) {
    AppModel model(appearance(true));
    Theme theme(&model);
    QSignalSpy changed(&model, &AppModel::changed);
    EXPECT_TRUE(theme.dark());

    model.setThemeMode(AppModel::ThemeMode::Light);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.isDarkMode());
    EXPECT_FALSE(theme.dark());
    EXPECT_TRUE(theme.animating());

    CacheUtil::prefs().flush();
    reopen();
    EXPECT_EQ(Utils::getThemeMode(), std::optional<std::string>("light"));
}

TEST_F(AppTest, ThemeFadesEveryColourOver200Ms) {
    AppModel model(appearance(false));
    Theme theme(&model);
    EXPECT_EQ(theme.surface(), QColor(Qt::white));
    EXPECT_EQ(theme.pageBackground(), QColor(0xF9, 0xFA, 0xFB));

    model.previewThemeMode(AppModel::ThemeMode::Dark);
    ASSERT_TRUE(theme.animating());
    QSignalSpy finished(&theme, &Theme::animatingChanged);
    ASSERT_TRUE(finished.wait(1000));
    EXPECT_FALSE(theme.animating());
    EXPECT_DOUBLE_EQ(theme.darkness(), 1.0);
    EXPECT_EQ(theme.surface(), QColor(0x16, 0x21, 0x37));
    EXPECT_EQ(theme.pageBackground(), QColor(0x10, 0x18, 0x28));
    EXPECT_EQ(theme.onSecondary(), QColor(0x10, 0x18, 0x28));
    EXPECT_EQ(theme.accent(), QColor(0xEC, 0x51, 0x68));
    // The dark accent tint is the accent at 10 % opacity.
    EXPECT_EQ(theme.accentTint().rgb(), QColor(0xEC, 0x51, 0x68).rgb());
    EXPECT_NEAR(theme.accentTint().alphaF(), 0.10, 0.005);
}

TEST_F(AppTest, SetLocateStoresTheLanguageCodeAndSwitchesMessages) {
    AppModel model(appearance(false));
    MessagesModel messages(&model);
    QSignalSpy changed(&messages, &MessagesModel::changed);

    model.setLocateCode(QStringLiteral("zh"));
    EXPECT_EQ(model.localeName(), QStringLiteral("zh_CN"));
    EXPECT_EQ(messages.close(), QStringLiteral("关闭"));
    EXPECT_EQ(changed.count(), 1);

    model.setLocateCode(QStringLiteral("en"));
    EXPECT_EQ(messages.logoutSuccess(), QStringLiteral("Logout Successfully !!"));

    CacheUtil::prefs().flush();
    EXPECT_EQ(Utils::getLocale(), std::optional<std::string>("en"));

    model.setLocateCode(QStringLiteral("fr"));
    EXPECT_EQ(model.localeName(), QStringLiteral("vi_VN"));
    EXPECT_EQ(messages.logoutSuccess(), QStringLiteral("Đăng Xuất Thành Công!!"));
}

TEST_F(AppTest, RoutingUpdatesAreKeptWhenStored) {
    AppModel model(appearance(false));
    EXPECT_TRUE(TaskWait::wait(model.updateLoadBalanced(true)));
    EXPECT_TRUE(model.isLoadBalanced());
    EXPECT_TRUE(TaskWait::wait(model.updateOptimizeRouting(false)));
    EXPECT_FALSE(model.isOptimizeRouting());
    reopen();
    EXPECT_TRUE(Utils::getIsLoadBalanced());
    EXPECT_FALSE(Utils::getIsOptimizeRouting());
}

TEST_F(AppTest, RoutingUpdatesRollBackWhenTheWriteFails) {
    // The store's folder is a plain file, so no write can succeed.
    CacheUtil::close();
    const QString blocked = dir_.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CacheUtil::open((blocked + QStringLiteral("/preferences.json")).toStdString());

    AppModel model(appearance(false));
    QSignalSpy changed(&model, &AppModel::changed);
    bool seenNewValue = false;
    QObject::connect(&model, &AppModel::changed,
                     [&] { seenNewValue |= !model.isOptimizeRouting(); });

    EXPECT_FALSE(TaskWait::wait(model.updateOptimizeRouting(false)));
    EXPECT_TRUE(seenNewValue) << "the new value is shown before the write completes";
    EXPECT_TRUE(model.isOptimizeRouting());
    EXPECT_EQ(changed.count(), 2);

    EXPECT_FALSE(TaskWait::wait(model.updateLoadBalanced(true)));
    EXPECT_FALSE(model.isLoadBalanced());
    EXPECT_EQ(changed.count(), 4);
}
