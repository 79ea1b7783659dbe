// The home screen's plan strip and expiry text in each of the window's
// languages: whole phrases where a word order or a count decides them,
// never the Vietnamese pieces glued around a translated word.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>

#include "app_fixture.h"
#include "case_name.h"
#include "common/json.h"
#include "i18n/locale.h"
#include "session/language.h"
#include "session/plan_figures.h"

namespace {

constexpr int64_t kNow = 1'700'000'000'000;  // milliseconds
constexpr int64_t kDay = 86'400;             // seconds

std::optional<Json> planExpiringIn(std::optional<int64_t> seconds) {
    Json info{{"plan", {{"name", "Pro"}}}, {"u", 0}, {"d", 0}, {"transfer_enable", 0}};
    info["expired_at"] = seconds ? Json(kNow / 1000 + *seconds) : Json(nullptr);
    return info;
}

struct StripCase {
    const char* name;
    const char* language;
    const char* country;
    std::optional<Json> info;
    const char* title;
    const char* expiry;
};

const StripCase kCases[] = {
    // As the window is written: "HSD " + the expiry text.
    {"vi_lifetime", "vi", "VN", planExpiringIn(std::nullopt), "HSD Trọn Đời", "Trọn Đời"},
    {"vi_one_day", "vi", "VN", planExpiringIn(kDay), "HSD 1 Ngày", "1 Ngày"},
    {"vi_days", "vi", "VN", planExpiringIn(12 * kDay), "HSD 12 Ngày", "12 Ngày"},
    {"vi_expired", "vi", "VN", planExpiringIn(-kDay), "HSD Hết Hạn", "Hết Hạn"},
    {"vi_no_plan", "vi", "VN", std::nullopt, "HSD Không Có", "Không Có"},
    {"en_lifetime", "en", "US", planExpiringIn(std::nullopt), "Never expires", "Lifetime"},
    {"en_one_day", "en", "US", planExpiringIn(kDay), "Expires in 1 day", "1 day"},
    {"en_days", "en", "US", planExpiringIn(12 * kDay), "Expires in 12 days", "12 days"},
    {"en_expired", "en", "US", planExpiringIn(-kDay), "Expired", "Expired"},
    {"en_no_plan", "en", "US", std::nullopt, "No plan", "None"},
    {"zh_lifetime", "zh", "CN", planExpiringIn(std::nullopt), "永久有效", "永久"},
    {"zh_one_day", "zh", "CN", planExpiringIn(kDay), "剩余 1 天", "1 天"},
    {"zh_days", "zh", "CN", planExpiringIn(12 * kDay), "剩余 12 天", "12 天"},
    {"zh_expired", "zh", "CN", planExpiringIn(-kDay), "已过期", "已过期"},
    {"zh_no_plan", "zh", "CN", std::nullopt, "无套餐", "无"},
};

class PlanStripText : public AppTest, public ::testing::WithParamInterface<StripCase> {
protected:
    void TearDown() override {
        Language::apply(Locale("vi", "VN"), Language::FrontEnd::window);
        AppTest::TearDown();
    }
};

TEST_P(PlanStripText, ReadsAsOnePhrase) {
    const StripCase& c = GetParam();
    ASSERT_TRUE(Language::apply(Locale(c.language, c.country), Language::FrontEnd::window).loaded);
    const PlanFigures::Figures f = PlanFigures::compute(c.info, kNow);
    EXPECT_EQ(f.stripTitle.toStdString(), c.title);
    EXPECT_EQ(f.expiryText.toStdString(), c.expiry);
}

INSTANTIATE_TEST_SUITE_P(Languages, PlanStripText, ::testing::ValuesIn(kCases),
                         testsupport::caseName);

}  // namespace
