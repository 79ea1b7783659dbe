// The typed accessors: defaults, range rules and clamps, as stored.
#include <gtest/gtest.h>

#include <ostream>

#include "case_name.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store_fixture.h"

namespace {

// Names the parameter in test listings instead of dumping its bytes.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

namespace K = SettingKeys;
using SettingsTest = StoreTest;

TEST_F(SettingsTest, ReadersGiveTheirDefaultsOnAnEmptyStore) {
    EXPECT_EQ(Utils::getAuthData(), std::nullopt);
    EXPECT_FALSE(WebHelper::getLogin());
    EXPECT_EQ(WebHelper::getEmail(), "");
    EXPECT_EQ(Utils::getSubscribeInfo(), std::nullopt);
    EXPECT_EQ(Utils::getActiveSubId(), std::nullopt);
    EXPECT_EQ(Utils::getListDataJson(), Json::array());
    EXPECT_EQ(Utils::getIndex(), -1);
    EXPECT_EQ(Utils::getLoadBalancingProfileIndex(), 0);
    EXPECT_FALSE(Utils::getIsLoadBalanced());
    EXPECT_TRUE(Utils::getIsOptimizeRouting());
    EXPECT_EQ(Utils::getConnectionTypeText(), "systemProxy");
    EXPECT_FALSE(Utils::getIsAutoConnect());
    EXPECT_TRUE(Utils::getIsAutoUpdateServer());
    EXPECT_EQ(Utils::getTimeUpdateServerInt(), 660);
    EXPECT_EQ(Utils::getTimeUpdateServer(), std::nullopt);
    EXPECT_EQ(Utils::selectedDnsCustom(), 0);
    EXPECT_EQ(Utils::getPingUsed(), 1);
    EXPECT_EQ(Utils::getThemeMode(), std::nullopt);
    EXPECT_EQ(Utils::getLocale(), std::nullopt);
    EXPECT_FALSE(Utils::getOnboarded());
}

TEST_F(SettingsTest, WritersStoreUnderTheirKeysAndReadersReadThemBack) {
    Utils::setAuthData("tok");
    WebHelper::setLogin(true);
    WebHelper::setEmail("a@example.com");
    Utils::setActiveSubId("17");
    Utils::setIndex(3);
    Utils::setIsLoadBalanced(true);
    Utils::setIsOptimizeRouting(false);
    Utils::setIsAutoConnect(true);
    Utils::setIsAutoUpdateServer(false);
    Utils::setTimeUpdateServer(1718000000123);
    Utils::setPingUsed(1);
    Utils::setThemeMode("dark");
    Utils::setLocale("zh");
    EXPECT_TRUE(Utils::setOnboarded(true).result());
    reopen();

    EXPECT_EQ(CacheUtil::getString(K::kAuthData), "tok");
    EXPECT_TRUE(CacheUtil::getBool(K::kIsLoginWeb));
    EXPECT_EQ(CacheUtil::getString(K::kEmail), "a@example.com");
    EXPECT_EQ(CacheUtil::getString(K::kActiveSubId), "17");
    EXPECT_EQ(CacheUtil::getInt(K::kDataIndex), 3);
    EXPECT_TRUE(CacheUtil::getBool(K::kIsLoadBalanced));
    EXPECT_FALSE(CacheUtil::getBool(K::kIsOptimizeRouting, true));
    EXPECT_TRUE(CacheUtil::getBool(K::kIsAutoConnect));
    EXPECT_FALSE(CacheUtil::getBool(K::kIsAutoUpdateServer, true));
    EXPECT_EQ(CacheUtil::getInt(K::kTimeServer), 1718000000123);
    EXPECT_EQ(CacheUtil::getInt(K::kPingUsed), 1);
    EXPECT_EQ(CacheUtil::getString(K::kTheme), "dark");
    EXPECT_EQ(CacheUtil::getString(K::kLocale), "zh");
    EXPECT_TRUE(CacheUtil::getBool(K::kOnboarded));

    EXPECT_EQ(Utils::getAuthData(), "tok");
    EXPECT_EQ(Utils::getIndex(), 3);
    EXPECT_EQ(Utils::getTimeUpdateServer(), 1718000000123);
    EXPECT_EQ(Utils::getThemeMode(), "dark");
    EXPECT_FALSE(Utils::getIsOptimizeRouting());
    EXPECT_FALSE(Utils::getIsAutoUpdateServer());
}

struct IntegerRule {
    const char* name;
    const char* key;
    QFuture<bool> (*write)(int64_t);
    int64_t (*read)();
    int64_t written;
    int64_t stored;
    int64_t readBack;
};

int64_t readMinutes() {
    return Utils::getTimeUpdateServerInt();
}
int64_t readDns() {
    return Utils::selectedDnsCustom();
}
int64_t readProfile() {
    return Utils::getLoadBalancingProfileIndex();
}

const IntegerRule kIntegerRules[] = {
    {"minutes_0_stored_as_1", K::kAutoUpdateMinutes, &Utils::setTimeUpdateServerInt, &readMinutes,
     0, 1, 1},
    {"minutes_negative_stored_as_1", K::kAutoUpdateMinutes, &Utils::setTimeUpdateServerInt,
     &readMinutes, -5, 1, 1},
    {"minutes_100000_stored_as_99999", K::kAutoUpdateMinutes, &Utils::setTimeUpdateServerInt,
     &readMinutes, 100000, 99999, 99999},
    {"minutes_in_range_unchanged", K::kAutoUpdateMinutes, &Utils::setTimeUpdateServerInt,
     &readMinutes, 30, 30, 30},
    {"dns_7_stored_as_0", K::kDnsCustom, &Utils::setSelectedDnsCustom, &readDns, 7, 0, 0},
    {"dns_negative_stored_as_0", K::kDnsCustom, &Utils::setSelectedDnsCustom, &readDns, -1, 0, 0},
    {"dns_3_kept", K::kDnsCustom, &Utils::setSelectedDnsCustom, &readDns, 3, 3, 3},
    {"profile_stored_unchanged_reads_0", K::kLoadBalancingProfileIndex,
     &Utils::setLoadBalancingProfileIndex, &readProfile, 7, 7, 0},
    {"profile_2_kept", K::kLoadBalancingProfileIndex, &Utils::setLoadBalancingProfileIndex,
     &readProfile, 2, 2, 2},
};

class IntegerRuleTest : public StoreTest, public ::testing::WithParamInterface<IntegerRule> {};

TEST_P(IntegerRuleTest, WriterClampsAndReaderAppliesItsRange) {
    const IntegerRule& r = GetParam();
    EXPECT_TRUE(r.write(r.written).result());
    EXPECT_EQ(CacheUtil::getInt(r.key), r.stored);
    EXPECT_EQ(r.read(), r.readBack);
}

INSTANTIATE_TEST_SUITE_P(Rules, IntegerRuleTest, ::testing::ValuesIn(kIntegerRules),
                         testsupport::caseName);

struct StoredRange {
    const char* name;
    const char* key;
    int64_t (*read)();
    int64_t stored;
    int64_t readBack;
};

const StoredRange kStoredRanges[] = {
    {"dns_5_reads_0", K::kDnsCustom, &readDns, 5, 0},
    {"dns_huge_reads_0", K::kDnsCustom, &readDns, int64_t{1} << 40, 0},
    {"profile_3_reads_0", K::kLoadBalancingProfileIndex, &readProfile, 3, 0},
    {"profile_negative_reads_0", K::kLoadBalancingProfileIndex, &readProfile, -1, 0},
    {"profile_1_reads_1", K::kLoadBalancingProfileIndex, &readProfile, 1, 1},
};

class StoredRangeTest : public StoreTest, public ::testing::WithParamInterface<StoredRange> {};

TEST_P(StoredRangeTest, OutOfRangeValuesFromTheFileReadAsZero) {
    CacheUtil::setInt(GetParam().key, GetParam().stored);
    EXPECT_EQ(GetParam().read(), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Rules, StoredRangeTest, ::testing::ValuesIn(kStoredRanges),
                         testsupport::caseName);

TEST_F(SettingsTest, ConnectionTypeReadsSystemProxyForAnyUnknownText) {
    for (const char* known : {"proxy", "systemProxy", "vpn"}) {
        Utils::setConnectionTypeText(known);
        EXPECT_EQ(Utils::getConnectionTypeText(), known);
    }
    for (const char* unknown : {"tun", "", "VPN", "proxy "}) {
        Utils::setConnectionTypeText(unknown);
        EXPECT_EQ(CacheUtil::getString(K::kConnectionType), unknown);  // stored as given
        EXPECT_EQ(Utils::getConnectionTypeText(), "systemProxy") << unknown;
    }
}

TEST_F(SettingsTest, SubscribeInfoIsAJsonObjectOrNone) {
    const Json info = Json::parse(R"({"plan":"Premium","expired_at":1735689600,"quota":null})");
    EXPECT_TRUE(Utils::setSubscribeInfo(info).result());
    EXPECT_EQ(Utils::getSubscribeInfo(), info);
    EXPECT_THROW(Utils::setSubscribeInfo(Json::array()), std::invalid_argument);

    for (const char* stored : {"[1,2]", "not json", "\"text\""}) {
        CacheUtil::setString(K::kSubscribeInfo, stored);
        EXPECT_EQ(Utils::getSubscribeInfo(), std::nullopt) << stored;
    }
}

TEST_F(SettingsTest, ListDataRoundTripsTheServerRecords) {
    const Json servers = Json::parse(R"([{"name":"a","data":"trojan://p@h:443"},{"name":"b"}])");
    EXPECT_TRUE(Utils::setListDataJson(servers).result());
    EXPECT_EQ(Utils::getListDataJson(), servers);
}

}  // namespace
