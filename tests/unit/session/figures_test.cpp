// The figures the home screen shows: byte counts, the plan strip and the
// public-IP answer.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "common/json.h"
#include "session/plan_figures.h"
#include "session/public_ip.h"
#include "session/transfer_util.h"

namespace {

// --- figures ----------------------------------------------------------------------

struct BytesCase {
    const char* name;
    double bytes;
    const char* text;
};

class TransferUtilCases : public ::testing::TestWithParam<BytesCase> {};

TEST_P(TransferUtilCases, FormatsWithTwoDecimalsAndTheUnit) {
    EXPECT_EQ(TransferUtil::format(GetParam().bytes).toStdString(), GetParam().text);
}

const BytesCase kBytes[] = {
    {"Zero", 0, "0.00 B"},
    {"ExactlyOneKiBStaysInBytes", 1024, "1024.00 B"},
    {"JustAboveOneKiB", 1025, "1.00 KB"},
    {"OneAndAHalfKiB", 1536, "1.50 KB"},
    {"OneMiBIs1024KB", 1048576, "1024.00 KB"},
    {"GiBRange", 3.5 * 1024 * 1024 * 1024, "3.50 GB"},
    {"BeyondPetabytesStaysInPB", 5.0 * 1024 * 1024 * 1024 * 1024 * 1024 * 1024, "5120.00 PB"},
};
INSTANTIATE_TEST_SUITE_P(Bytes, TransferUtilCases, ::testing::ValuesIn(kBytes),
                         testsupport::caseName);

constexpr int64_t kNow = 1'800'000'000'000;  // ms
constexpr int64_t kDay = 86'400;             // s
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

TEST(PlanFigures, DaysLeftRoundsUpAheadAndDownOncePast) {
    const Json in1h = kNow / 1000 + 3600;
    const Json ago1h = kNow / 1000 - 3600;
    const Json in10d = kNow / 1000 + 10 * kDay;
    const Json asText = std::to_string(kNow / 1000 + 2 * kDay);
    const Json garbage = Json::array();
    const Json null = nullptr;
    EXPECT_EQ(PlanFigures::daysLeft(&in1h, kNow), 1);
    EXPECT_EQ(PlanFigures::daysLeft(&ago1h, kNow), -1);
    EXPECT_EQ(PlanFigures::daysLeft(&in10d, kNow), 10);
    EXPECT_EQ(PlanFigures::daysLeft(&asText, kNow), 2);
    // Anything else counts as 0: long past.
    EXPECT_LT(*PlanFigures::daysLeft(&garbage, kNow), -20000);
    EXPECT_FALSE(PlanFigures::daysLeft(&null, kNow));
    EXPECT_FALSE(PlanFigures::daysLeft(nullptr, kNow));
}

TEST(PlanFigures, PercentageHasOneDecimalBelowTenAndNoneAbove) {
    EXPECT_EQ(PlanFigures::percentText(0.05).toStdString(), "5.0%");
    EXPECT_EQ(PlanFigures::percentText(0.5).toStdString(), "50%");
    EXPECT_EQ(PlanFigures::percentText(1.0).toStdString(), "100%");
    EXPECT_EQ(PlanFigures::percentText(0.0).toStdString(), "0.0%");
}

struct PlanCase {
    const char* name;
    Json info;
    bool stripVisible;
    const char* expiry;
    const char* figure;
    const char* warning;
    PlanFigures::BarLevel bar;
};

class PlanStripCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanStripCases, StripFollowsExpiryAndQuota) {
    const PlanCase& c = GetParam();
    const PlanFigures::Figures f = PlanFigures::compute(c.info, kNow);
    EXPECT_EQ(f.stripVisible, c.stripVisible);
    EXPECT_EQ(f.expiryText.toStdString(), c.expiry);
    EXPECT_EQ(f.stripTitle.toStdString(), std::string("HSD ") + c.expiry);
    EXPECT_EQ(f.stripFigure.toStdString(), c.figure);
    EXPECT_EQ(f.warning.toStdString(), c.warning);
    EXPECT_EQ(f.barLevel, c.bar);
}

const PlanCase kPlans[] = {
    {"NoPlan", Json{{"u", 0}}, false, "Không Có", "Không giới hạn", "",
     PlanFigures::BarLevel::good},
    {"LifetimeWithRoom",
     Json{{"plan", {{"name", "P"}}},
          {"expired_at", nullptr},
          {"u", kGiB},
          {"d", kGiB},
          {"transfer_enable", 20 * kGiB}},
     false, "Trọn Đời", "2.00 GB / 20.00 GB  10%", "", PlanFigures::BarLevel::good},
    {"ExpiredUnlimitedHasNoBar",
     Json{
         {"plan", {{"name", "P"}}}, {"expired_at", kNow / 1000 - 3 * kDay}, {"transfer_enable", 0}},
     true, "Hết Hạn", "Không giới hạn", "Gói đã hết hạn.", PlanFigures::BarLevel::good},
    {"QuotaUsedUpIsRed",
     Json{{"plan", {{"name", "P"}}},
          {"expired_at", kNow / 1000 + 5 * kDay},
          {"u", 6 * kGiB},
          {"d", 5 * kGiB},
          {"transfer_enable", 10 * kGiB}},
     true, "5 Ngày", "11.00 GB / 10.00 GB  100%", "Đã hết dung lượng gói.",
     PlanFigures::BarLevel::full},
    {"BothExpiredAndUsedUp",
     Json{{"plan", {{"name", "P"}}},
          {"expired_at", kNow / 1000 - kDay},
          {"u", 10 * kGiB},
          {"transfer_enable", 10 * kGiB}},
     true, "Hết Hạn", "10.00 GB / 10.00 GB  100%", "Gói đã hết hạn & hết dung lượng.",
     PlanFigures::BarLevel::full},
    {"AmberFromEightyPercent", Json{{"plan", 1}, {"u", 8 * kGiB}, {"transfer_enable", 10 * kGiB}},
     false, "Trọn Đời", "8.00 GB / 10.00 GB  80%", "", PlanFigures::BarLevel::warn},
};
INSTANTIATE_TEST_SUITE_P(Plans, PlanStripCases, ::testing::ValuesIn(kPlans), testsupport::caseName);

TEST(PlanFigures, FooterShowsUserIdElseId) {
    EXPECT_EQ(PlanFigures::compute(Json{{"user_id", 42}, {"id", 7}}, kNow).accountId.toStdString(),
              "42");
    EXPECT_EQ(PlanFigures::compute(Json{{"id", "u-7"}}, kNow).accountId.toStdString(), "u-7");
    EXPECT_EQ(PlanFigures::compute(std::nullopt, kNow).accountId.toStdString(), "");
}

TEST(PublicIpAnswer, TakesTheCityElseTheCountry) {
    auto a = PublicIp::parseAnswer(
        QStringLiteral(R"({"ip":"203.0.113.9","city":"Hà Nội","country":"VN"})"));
    EXPECT_EQ(a.ip, QStringLiteral("203.0.113.9"));
    EXPECT_EQ(a.place, QStringLiteral("Hà Nội"));
    a = PublicIp::parseAnswer(QStringLiteral(R"({"ip":"203.0.113.9","country":"VN"})"));
    EXPECT_EQ(a.place, QStringLiteral("VN"));
    // An empty city is no place at all.
    a = PublicIp::parseAnswer(QStringLiteral(R"({"ip":"203.0.113.9","city":"","country":"VN"})"));
    EXPECT_FALSE(a.place);
    a = PublicIp::parseAnswer(QStringLiteral(R"({"city":"X"})"));
    EXPECT_FALSE(a.ip);
    EXPECT_ANY_THROW(PublicIp::parseAnswer(QStringLiteral("[1]")));
    EXPECT_ANY_THROW(PublicIp::parseAnswer(QStringLiteral("<html>")));
    EXPECT_EQ(PublicIp::lookupUri(QStringLiteral("http://h/ip"), 123).toString().toStdString(),
              "http://h/ip?_=123");
}

}  // namespace
