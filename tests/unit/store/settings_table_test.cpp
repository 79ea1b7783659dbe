// The settings table of the command-line front end.
#include <gtest/gtest.h>

#include <ostream>

#include "case_name.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/settings_table.h"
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

using SettingsTableTest = StoreTest;

TEST_F(SettingsTableTest, ShowsEverySettingInTableOrderWithDefaults) {
    const Json expected = Json::parse(R"({
        "AUTH_DATA": false, "isLoginWeb": false, "email": "", "SUBSCRIBE_INFO": null,
        "ACTIVE_SUB_ID": null, "DATA_LIST": 0, "DATA_INDEX": -1,
        "LOAD_BALANCING_PROFILE_INDEX": 0, "IS_LOAD_BALANCED": false,
        "IS_OPTIMIZE_ROUTING": true, "CONNECTION_TYPE": "systemProxy", "IS_AUTO_CONNECT": false,
        "LAUNCH_AT_LOGIN": false, "SHOW_NOTIFICATIONS": true,
        "IS_AUTO_UPDATE_SERVER": true, "auto_update_minutes": 660, "TIME_SERVER": null,
        "DNSCustom": 0, "ping_used_connect": 1, "KEY_THEME": null, "KEY_LOCALE": null,
        "ONBOARDED": false, "KILL_SWITCH": false})");
    EXPECT_EQ(SettingsTable::showAll(), expected);  // ordered: member order counts
}

TEST_F(SettingsTableTest, ShowsTheTokenOnlyAsSetAndTheListAsItsSize) {
    Utils::setAuthData("secret-session-token");
    Utils::setListDataJson(Json::parse(R"([{"name":"a"},{"name":"b"},{"name":"c"}])"));
    Utils::setSubscribeInfo(Json::parse(R"({"plan":"Basic"})"));
    const Json all = SettingsTable::showAll();
    EXPECT_EQ(all["AUTH_DATA"], true);
    EXPECT_EQ(all["DATA_LIST"], 3);
    EXPECT_EQ(all["SUBSCRIBE_INFO"], Json::parse(R"({"plan":"Basic"})"));
    EXPECT_EQ(all.dump().find("secret-session-token"), std::string::npos);
}

struct TextWrite {
    const char* name;
    const char* key;
    const char* value;
    const char* shown;  // the setting as showAll gives it afterwards, as JSON
};

const TextWrite kTextWrites[] = {
    {"flag_true", "IS_AUTO_CONNECT", "true", "true"},
    {"flag_1", "ONBOARDED", "1", "true"},
    {"kill_switch", "KILL_SWITCH", "true", "true"},
    {"flag_0", "IS_OPTIMIZE_ROUTING", "0", "false"},
    {"flag_false", "isLoginWeb", "false", "false"},
    {"integer", "DATA_INDEX", "12", "12"},
    {"negative_integer", "DATA_INDEX", "-1", "-1"},
    {"minutes_clamped_low", "auto_update_minutes", "0", "1"},
    {"minutes_clamped_high", "auto_update_minutes", "100000", "99999"},
    {"dns_out_of_range", "DNSCustom", "7", "0"},
    {"dns", "DNSCustom", "2", "2"},
    {"profile_out_of_range_reads_0", "LOAD_BALANCING_PROFILE_INDEX", "3", "0"},
    {"time", "TIME_SERVER", "1718000000123", "1718000000123"},
    {"connection_type", "CONNECTION_TYPE", "vpn", "\"vpn\""},
    {"unknown_connection_type", "CONNECTION_TYPE", "tun", "\"systemProxy\""},
    {"text_as_given", "email", " a b ", "\" a b \""},
    {"theme", "KEY_THEME", "light", "\"light\""},
    {"locale", "KEY_LOCALE", "vi", "\"vi\""},
    {"sub_id", "ACTIVE_SUB_ID", "42", "\"42\""},
    {"subscribe_info", "SUBSCRIBE_INFO", R"({"plan":"x"})", R"({"plan":"x"})"},
    {"server_list", "DATA_LIST", R"([{"name":"a"},{"name":"b"}])", "2"},
    {"token", "AUTH_DATA", "abc", "true"},
};

class TextWriteTest : public StoreTest, public ::testing::WithParamInterface<TextWrite> {};

TEST_P(TextWriteTest, ParsesByKindAndWritesThroughTheTypedWriter) {
    const TextWrite& w = GetParam();
    EXPECT_TRUE(SettingsTable::setFromText(w.key, w.value).result());
    reopen();
    EXPECT_EQ(SettingsTable::showAll()[w.key], Json::parse(w.shown));
}

INSTANTIATE_TEST_SUITE_P(Table, TextWriteTest, ::testing::ValuesIn(kTextWrites),
                         testsupport::caseName);

struct BadWrite {
    const char* name;
    const char* key;
    const char* value;
};

const BadWrite kBadWrites[] = {
    {"unknown_key", "NO_SUCH_SETTING", "1"},
    {"key_case_matters", "dnscustom", "1"},
    {"integer_with_letters", "DATA_INDEX", "12x"},
    {"integer_empty", "DNSCustom", ""},
    {"integer_float", "auto_update_minutes", "1.5"},
    {"integer_overflow", "TIME_SERVER", "99999999999999999999"},
    {"integer_spaces", "DATA_INDEX", " 1"},
    {"flag_word", "ONBOARDED", "yes"},
    {"flag_uppercase", "ONBOARDED", "TRUE"},
    {"subscribe_info_array", "SUBSCRIBE_INFO", "[1]"},
    {"subscribe_info_broken", "SUBSCRIBE_INFO", "{"},
    {"list_object", "DATA_LIST", "{}"},
    {"sub_id_not_decimal", "ACTIVE_SUB_ID", "abc"},
};

class BadWriteTest : public StoreTest, public ::testing::WithParamInterface<BadWrite> {};

TEST_P(BadWriteTest, ThrowsAndWritesNothing) {
    EXPECT_THROW(SettingsTable::setFromText(GetParam().key, GetParam().value),
                 std::invalid_argument);
    EXPECT_TRUE(CacheUtil::prefs().keys().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadWriteTest, ::testing::ValuesIn(kBadWrites),
                         testsupport::caseName);

TEST_F(SettingsTableTest, ListsTheKeysInTableOrder) {
    const auto keys = SettingsTable::keys();
    ASSERT_EQ(keys.size(), 23u);
    EXPECT_EQ(keys.front(), "AUTH_DATA");
    EXPECT_EQ(keys.back(), "KILL_SWITCH");
}

}  // namespace
