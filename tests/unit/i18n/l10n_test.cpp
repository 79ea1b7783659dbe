// Localized messages: locale names, the fallback order of the lookup, and
// every used message in each language.
#include <gtest/gtest.h>

#include <ostream>

#include <QString>

#include "case_name.h"
#include "i18n/l10n.h"
#include "i18n/locale.h"
#include "i18n/messages.h"

namespace {

// Names the parameter in test listings instead of dumping its bytes.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

std::string text(const QString& s) {
    return s.toStdString();
}

struct MessageRow {
    const char* key;
    QString (S::*accessor)() const;
    const char* english;
    const char* vietnamese;
    const char* chinese;
};

const MessageRow kMessages[] = {
    {"noServer", &S::noServer, "No Server Available, Login Account First !!",
     "Không Có Máy Chủ, Vui Lòng Đăng Nhập Trước!!", "没有可用服务器，请先登录！"},
    {"updateServerSuccess", &S::updateServerSuccess, "Update Server Successfully !!",
     "Cập Nhật Máy Chủ Thành Công!!", "服务器更新成功！"},
    {"updateServerFailed", &S::updateServerFailed, "Update Server Failed",
     "Cập Nhật Máy Chủ Thất Bại", "服务器更新失败"},
    {"gettingServer", &S::gettingServer, "Getting Server...", "Đang Lấy Máy Chủ...",
     "正在获取服务器..."},
    {"buySubsWeb", &S::buySubsWeb, "Visit Website", "Truy Cập Website", "访问网站"},
    {"connected", &S::connected, "Connected", "Đã Kết Nối", "已连接"},
    {"loginFailed", &S::loginFailed, "Login Failed", "Đăng Nhập Thất Bại", "登录失败"},
    {"loginSuccess", &S::loginSuccess, "Login Successfully", "Đăng Nhập Thành Công", "登录成功"},
    {"requiredPass", &S::requiredPass, "Password must be at least 8 characters long",
     "Mật khẩu phải có ít nhất 8 ký tự", "密码至少需8个字符"},
    {"inputPass", &S::inputPass, "Please input password", "Vui lòng nhập mật khẩu", "请输入密码"},
    {"inputMail", &S::inputMail, "Please input email", "Vui lòng nhập email", "请输入邮箱"},
    {"contactSupport", &S::contactSupport, "Contact Support", "Liên hệ hỗ trợ", "联系客服"},
    {"logoutSuccess", &S::logoutSuccess, "Logout Successfully !!", "Đăng Xuất Thành Công!!",
     "登出成功！"},
    {"close", &S::close, "Close", "Đóng", "关闭"},
    {"loading", &S::loading, "Loading", "Đang Tải", "加载中"},
};

void PrintTo(const MessageRow& m, std::ostream* os) {
    *os << m.key;
}

class MessageTest : public ::testing::TestWithParam<MessageRow> {};

TEST_P(MessageTest, EachLanguageShowsItsText) {
    const MessageRow& m = GetParam();
    const S s = S::load(Locale("vi", "VN"));
    EXPECT_EQ(text((s.*m.accessor)()), m.vietnamese);
    S::load(Locale("en", "US"));
    EXPECT_EQ(text((s.*m.accessor)()), m.english);
    S::load(Locale("zh", "CN"));
    EXPECT_EQ(text((s.*m.accessor)()), m.chinese);
    // No table: the accessor's own English default.
    S::load(Locale("fr", "FR"));
    EXPECT_EQ(text((s.*m.accessor)()), m.english);
}

INSTANTIATE_TEST_SUITE_P(AllUsedKeys, MessageTest, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.key); });

// The core's refusals of a server, as a person reads them in each language:
// what the server asks for, that this version cannot run it, and that the
// provider can offer another server.
struct RefusalRow {
    const char* name;
    const char* engineError;
    const char* english;
    const char* vietnamese;
    const char* chinese;
};

const RefusalRow kRefusals[] = {
    {"hysteria_v1",
     "unsupported by this core: Hysteria version 1 (this engine speaks Hysteria2 only)",
     "This server needs Hysteria version 1, which this version of OrvelVPN cannot run. Your "
     "provider can offer you another server.",
     "Máy chủ này cần Hysteria phiên bản 1, phiên bản OrvelVPN này không chạy được. Nhà cung cấp "
     "có thể cấp cho bạn máy chủ khác.",
     "此服务器需要 Hysteria 第 1 版，此版本的 OrvelVPN 无法运行。服务商可以为您提供其他服务器。"},
    {"http2", "unsupported by this core: HTTP/2 transport",
     "This server needs the HTTP/2 transport, which this version of OrvelVPN cannot run. Your "
     "provider can offer you another server.",
     "Máy chủ này cần kiểu truyền HTTP/2, phiên bản OrvelVPN này không chạy được. Nhà cung cấp "
     "có thể cấp cho bạn máy chủ khác.",
     "此服务器需要 HTTP/2 传输方式，此版本的 OrvelVPN 无法运行。服务商可以为您提供其他服务器。"},
    {"trojan_flow", "unsupported by this core: Trojan with flow \"xtls-rprx-direct\" (legacy XTLS)",
     "This server needs Trojan with the flow xtls-rprx-direct (legacy XTLS), which this version of "
     "OrvelVPN cannot run. Your provider can offer you another server.",
     "Máy chủ này cần Trojan với flow xtls-rprx-direct (XTLS kiểu cũ), phiên bản OrvelVPN này "
     "không chạy được. Nhà cung cấp có thể cấp cho bạn máy chủ khác.",
     "此服务器需要带 flow xtls-rprx-direct 的 Trojan（旧版 XTLS），此版本的 OrvelVPN "
     "无法运行。服务商可以为您提供其他服务器。"},
    {"insecure_tls",
     "unsupported by this core: TLS that skips certificate checks (allowInsecure) without a pinned "
     "certificate",
     "This server needs TLS without certificate checks, which this version of OrvelVPN cannot "
     "run. Your provider can offer you another server.",
     "Máy chủ này cần TLS không kiểm tra chứng chỉ, phiên bản OrvelVPN này không chạy được. Nhà "
     "cung cấp có thể cấp cho bạn máy chủ khác.",
     "此服务器需要不校验证书的 TLS，此版本的 OrvelVPN 无法运行。服务商可以为您提供其他服务器。"},
    {"unknown_protocol", "unsupported by this core: \"snell\" outbound",
     "This server needs the snell protocol, which this version of OrvelVPN cannot run. Your "
     "provider can offer you another server.",
     "Máy chủ này cần giao thức snell, phiên bản OrvelVPN này không chạy được. Nhà cung cấp có "
     "thể cấp cho bạn máy chủ khác.",
     "此服务器需要 snell 协议，此版本的 OrvelVPN 无法运行。服务商可以为您提供其他服务器。"},
    // A refusal this table does not know yet keeps the core's own name.
    {"other", "unsupported by this core: REALITY security",
     "This server needs REALITY security, which this version of OrvelVPN cannot run. Your "
     "provider can offer you another server.",
     "Máy chủ này cần REALITY security, phiên bản OrvelVPN này không chạy được. Nhà cung cấp có "
     "thể cấp cho bạn máy chủ khác.",
     "此服务器需要 REALITY security，此版本的 OrvelVPN 无法运行。服务商可以为您提供其他服务器。"},
};

class RefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusalTest, SaysWhatTheServerNeedsInEachLanguage) {
    const RefusalRow& r = GetParam();
    const S s = S::load(Locale("en", "US"));
    EXPECT_EQ(text(s.coreRefusal(r.engineError).value_or(QString())), r.english);
    S::load(Locale("vi", "VN"));
    EXPECT_EQ(text(s.coreRefusal(r.engineError).value_or(QString())), r.vietnamese);
    S::load(Locale("zh", "CN"));
    EXPECT_EQ(text(s.coreRefusal(r.engineError).value_or(QString())), r.chinese);
}

INSTANTIATE_TEST_SUITE_P(CoreRefusals, RefusalTest, ::testing::ValuesIn(kRefusals),
                         testsupport::caseName);

TEST(CoreRefusal, OtherEngineErrorsAreNoRefusal) {
    const S s = S::load(Locale("en", "US"));
    EXPECT_FALSE(s.coreRefusal("infra/conf: failed to build outbound config").has_value());
    EXPECT_FALSE(s.coreRefusal("").has_value());
    EXPECT_FALSE(s.coreRefusal("failed: unsupported by this core").has_value());
}

struct LoadCase {
    const char* name;
    Locale locale;
    const char* currentLocale;  // canonical name the messages are shown in
    const char* activatedAs;    // table name it was found under, "" for none
    const char* logoutSuccess;
    const char* close;
};

const LoadCase kLoads[] = {
    {"vi_VN", Locale("vi", "VN"), "vi_VN", "vi", "Đăng Xuất Thành Công!!", "Đóng"},
    {"vi", Locale("vi"), "vi", "vi", "Đăng Xuất Thành Công!!", "Đóng"},
    {"en_US", Locale("en", "US"), "en_US", "en", "Logout Successfully !!", "Close"},
    {"en_dash_us", Locale("en-us"), "en_US", "en", "Logout Successfully !!", "Close"},
    {"EN_upper", Locale("EN", "gb"), "en_GB", "en", "Logout Successfully !!", "Close"},
    {"zh_CN", Locale("zh", "CN"), "zh_CN", "zh_CN", "登出成功！", "关闭"},
    {"zh_dash_cn", Locale("zh-cn"), "zh_CN", "zh_CN", "登出成功！", "关闭"},
    {"zh_alone", Locale("zh"), "zh", "", "Logout Successfully !!", "Close"},
    {"zh_TW", Locale("zh", "TW"), "zh_TW", "", "Logout Successfully !!", "Close"},
    {"iw_is_he", Locale("iw"), "he", "", "Logout Successfully !!", "Close"},
    {"retired_region", Locale("vi", "ZR"), "vi_CD", "vi", "Đăng Xuất Thành Công!!", "Đóng"},
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, ResolvesTheTableByTheFallbackOrder) {
    const LoadCase& c = GetParam();
    const std::string activated =
        Messages::initialize(S::localeNameFor(c.locale)).value_or(std::string());
    EXPECT_EQ(activated, c.activatedAs);
    const S s = S::load(c.locale);
    EXPECT_EQ(Messages::currentLocale(), c.currentLocale);
    EXPECT_EQ(text(s.logoutSuccess()), c.logoutSuccess);
    EXPECT_EQ(text(s.close()), c.close);
}

INSTANTIATE_TEST_SUITE_P(Locales, LoadTest, ::testing::ValuesIn(kLoads), testsupport::caseName);

TEST(Messages, ChineseWithoutRegionStaysEnglishEvenAfterZhCnWasLoaded) {
    S::load(Locale("zh", "CN"));
    const S s = S::load(Locale("zh"));
    EXPECT_EQ(text(s.close()), "Close");
    S::load(Locale("zh", "CN"));
    EXPECT_EQ(text(s.close()), "关闭");
}

TEST(Messages, SwitchingLanguageChangesTextsOfExistingAccessors) {
    const S s = S::load(Locale("vi", "VN"));
    EXPECT_EQ(text(s.contactSupport()), "Liên hệ hỗ trợ");
    AppLocalizationDelegate().load(Locale("en", "US"));
    EXPECT_EQ(text(s.contactSupport()), "Contact Support");
    EXPECT_EQ(text(S::current().contactSupport()), "Contact Support");
    EXPECT_EQ(text(S::of().contactSupport()), "Contact Support");
    EXPECT_TRUE(S::maybeOf().has_value());
}

struct NameCase {
    const char* name;
    const char* input;
    const char* canonical;
};

const NameCase kNames[] = {
    {"dash_lower", "en-us", "en_US"},
    {"already_canonical", "zh_CN", "zh_CN"},
    {"upper_language", "VI_vn", "vi_VN"},
    {"language_only", "EN", "en"},
    {"script_and_region", "zh-hans-cn", "zh_Hans_CN"},
    {"numeric_region", "es-419", "es_419"},
};

class CanonicalNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CanonicalNameTest, LowersLanguageUppersRegion) {
    EXPECT_EQ(LocaleNames::canonicalize(GetParam().input), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(Names, CanonicalNameTest, ::testing::ValuesIn(kNames),
                         testsupport::caseName);

TEST(LocaleNames, CandidatesAreNameCanonicalLanguageThenFallback) {
    EXPECT_EQ(Messages::candidateNames("en-us"),
              (std::vector<std::string>{"en-us", "en_US", "en", "fallback"}));
}

struct AliasCase {
    const char* name;
    Locale locale;
    const char* language;
    const char* country;
    const char* formed;  // the name S::load starts from
};

const AliasCase kAliases[] = {
    {"BU_MM", Locale("my", "BU"), "my", "MM", "my_MM"},
    {"DD_DE", Locale("de", "DD"), "de", "DE", "de_DE"},
    {"FX_FR", Locale("fr", "FX"), "fr", "FR", "fr_FR"},
    {"TP_TL", Locale("pt", "TP"), "pt", "TL", "pt_TL"},
    {"YD_YE", Locale("ar", "YD"), "ar", "YE", "ar_YE"},
    {"ZR_CD", Locale("fr", "ZR"), "fr", "CD", "fr_CD"},
    {"in_id", Locale("in"), "id", "", "id"},
    {"iw_he", Locale("iw", "IL"), "he", "IL", "he_IL"},
    {"ji_yi", Locale("ji"), "yi", "", "yi"},
    {"jw_jv", Locale("jw"), "jv", "", "jv"},
    {"mo_ro", Locale("mo", "MD"), "ro", "MD", "ro_MD"},
    {"three_letter", Locale("aam"), "aas", "", "aas"},
    {"current_codes_unchanged", Locale("vi", "VN"), "vi", "VN", "vi_VN"},
};

class AliasTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasTest, RetiredCodesMapToTheirSuccessors) {
    const AliasCase& c = GetParam();
    EXPECT_EQ(c.locale.languageCode(), c.language);
    EXPECT_EQ(c.locale.countryCode(), c.country);
    EXPECT_EQ(S::localeNameFor(c.locale), c.formed);
}

INSTANTIATE_TEST_SUITE_P(Aliases, AliasTest, ::testing::ValuesIn(kAliases), testsupport::caseName);

TEST(AppLocalizationDelegate, SupportsEnglishVietnameseAndChineseOnly) {
    const AppLocalizationDelegate delegate;
    for (const Locale& l :
         {Locale("en"), Locale("en", "GB"), Locale("vi", "VN"), Locale("zh"), Locale("zh", "TW")}) {
        EXPECT_TRUE(delegate.isSupported(l)) << l.toString();
    }
    for (const Locale& l : {Locale("fr", "FR"), Locale("iw"), Locale("in"), Locale("en-us")}) {
        EXPECT_FALSE(delegate.isSupported(l)) << l.toString();
    }
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate()));
    const auto& supported = AppLocalizationDelegate::supportedLocales();
    ASSERT_EQ(supported.size(), 3u);
    EXPECT_EQ(supported[0].toString(), "en_US");
    EXPECT_EQ(supported[1].toString(), "vi_VN");
    EXPECT_EQ(supported[2].toString(), "zh_CN");
}

}  // namespace
