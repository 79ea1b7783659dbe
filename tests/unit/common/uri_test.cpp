// The URI reader behind every link kind except VMess.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "common/errors.h"
#include "common/uri.h"

using testsupport::caseName;

namespace {

struct UriCase {
    std::string name;
    std::string text;
    std::string scheme, userInfo, host;
    std::optional<int> port;
    std::string path, query, fragment;
};

const UriCase kValid[] = {
    {"full", "Trojan://p%40ss@Example.COM:8443/p/a?type=ws&x=1#My+Node", "trojan", "p%40ss",
     "example.com", 8443, "/p/a", "type=ws&x=1", "My+Node"},
    {"no_port", "http://proxy.example.com", "http", "", "proxy.example.com", std::nullopt, "", "",
     ""},
    {"empty_port", "http://host:/", "http", "", "host", std::nullopt, "/", "", ""},
    {"ipv6", "vless://id@[2001:DB8::1]:443", "vless", "id", "2001:db8::1", 443, "", "", ""},
    {"ipv6_without_port", "udp://[::1]", "udp", "", "::1", std::nullopt, "", "", ""},
    {"ipv6_full_form", "udp://[1:2:3:4:5:6:7:8]:1", "udp", "", "1:2:3:4:5:6:7:8", 1, "", "", ""},
    {"ipv6_embedded_ipv4", "udp://[::ffff:192.0.2.1]:53", "udp", "", "::ffff:192.0.2.1", 53, "", "",
     ""},
    {"last_at_ends_user_info", "trojan://a@b@host:1", "trojan", "a@b", "host", 1, "", "", ""},
    {"colon_in_user_info", "ss://aes-128-gcm:pw@h:1", "ss", "aes-128-gcm:pw", "h", 1, "", "", ""},
    {"empty_user_info", "vless://@h:1", "vless", "", "h", 1, "", "", ""},
    {"question_mark_in_fragment", "a://h#x?y#z", "a", "", "h", std::nullopt, "", "", "x?y#z"},
    {"max_port", "a://h:65535", "a", "", "h", 65535, "", "", ""},
    {"port_zero", "a://h:0", "a", "", "h", 0, "", "", ""},
    {"no_authority", "mailto:someone", "mailto", "", "", std::nullopt, "someone", "", ""},
    {"empty_authority", "vless://", "vless", "", "", std::nullopt, "", "", ""},
    {"percent_in_host_kept", "a://ex%41mple", "a", "", "ex%41mple", std::nullopt, "", "", ""},
};

class UriParses : public testing::TestWithParam<UriCase> {};

TEST_P(UriParses, Components) {
    const auto& c = GetParam();
    const auto uri = Uri::parse(c.text);
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->scheme, c.scheme);
    EXPECT_EQ(uri->userInfo, c.userInfo);
    EXPECT_EQ(uri->host, c.host);
    EXPECT_EQ(uri->port, c.port);
    EXPECT_EQ(uri->path, c.path);
    EXPECT_EQ(uri->query, c.query);
    EXPECT_EQ(uri->fragment, c.fragment);
}

INSTANTIATE_TEST_SUITE_P(Uri, UriParses, testing::ValuesIn(kValid), caseName);

struct InvalidUriCase {
    std::string name;
    std::string text;
};

const InvalidUriCase kInvalid[] = {
    {"empty", ""},
    {"no_scheme", "//host:1"},
    {"no_colon", "justtext"},
    {"scheme_starts_with_digit", "1vless://id@h"},
    {"space_in_scheme", "vl ess://id@h"},
    {"port_too_large", "vless://id@h:65536"},
    {"port_huge", "vless://id@h:99999999999999999999"},
    {"port_not_digits", "vless://id@h:44x"},
    {"port_negative", "vless://id@h:-1"},
    {"second_colon", "vless://id@h:1:2"},
    {"unclosed_bracket", "vless://id@[::1:443"},
    {"text_after_bracket", "vless://id@[::1]x:443"},
    {"not_ipv6_in_brackets", "vless://id@[example.com]:443"},
    {"two_gaps", "a://[1::2::3]"},
    {"too_many_groups", "a://[1:2:3:4:5:6:7:8:9]"},
    {"space_in_host", "vless://id@exa mple.com:443"},
    {"nul_in_host", std::string("vless://id@exa\0mple:443", 23)},
    {"bracket_in_reg_name", "a://ex]ample"},
    {"bad_escape_in_host", "a://ex%4"},
};

class UriRejects : public testing::TestWithParam<InvalidUriCase> {};

TEST_P(UriRejects, NotAUri) {
    EXPECT_FALSE(Uri::parse(GetParam().text).has_value());
}

INSTANTIATE_TEST_SUITE_P(Uri, UriRejects, testing::ValuesIn(kInvalid), caseName);

struct DecodeCase {
    std::string name;
    std::string text;
    bool plusAsSpace;
    std::optional<std::string> decoded;  // nullopt: FormatError
};

const DecodeCase kDecode[] = {
    {"plain", "abc", false, "abc"},
    {"space", "a%20b", false, "a b"},
    {"plus_kept", "a+b", false, "a+b"},
    {"plus_as_space", "a+b", true, "a b"},
    {"encoded_plus", "a%2Bb", true, "a+b"},
    {"lower_case_hex", "%c3%a9", false, "\xC3\xA9"},
    {"utf8", "Vi%E1%BB%87t", false, "Vi\xE1\xBB\x87t"},
    {"nul", "a%00b", false, std::string("a\0b", 3)},
    {"truncated_escape", "ab%4", false, std::nullopt},
    {"lone_percent", "100%", false, std::nullopt},
    {"non_hex_escape", "%zz", false, std::nullopt},
    {"invalid_utf8", "%FF", false, std::nullopt},
    {"overlong_slash", "%C0%AF", false, std::nullopt},
    {"surrogate", "%ED%A0%80", false, std::nullopt},
};

class PercentDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, Decodes) {
    const auto& c = GetParam();
    if (c.decoded)
        EXPECT_EQ(percentDecode(c.text, c.plusAsSpace), *c.decoded);
    else
        EXPECT_THROW(percentDecode(c.text, c.plusAsSpace), FormatError);
}

INSTANTIATE_TEST_SUITE_P(Uri, PercentDecode, testing::ValuesIn(kDecode), caseName);

TEST(UriQuery, ItemsAreDecodedInLinkOrder) {
    const auto uri = Uri::parse("a://h?b=2&&a=x+y%2Bz&flag&=v&b=3&e=");
    ASSERT_TRUE(uri);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b", "2"}, {"a", "x y+z"}, {"flag", ""}, {"", "v"}, {"b", "3"}, {"e", ""}};
    EXPECT_EQ(uri->queryItems(), expected);
    EXPECT_EQ(uri->queryValue("b"), "2");
    EXPECT_EQ(uri->queryValue("flag"), "");
    EXPECT_EQ(uri->queryValue("missing"), std::nullopt);
}

TEST(UriQuery, NoQueryAndEmptyQuery) {
    const auto none = Uri::parse("a://h");
    const auto empty = Uri::parse("a://h?#f");
    ASSERT_TRUE(none && empty);
    EXPECT_FALSE(none->hasQuery);
    EXPECT_TRUE(empty->hasQuery);
    EXPECT_TRUE(empty->hasFragment);
    EXPECT_TRUE(none->queryItems().empty());
    EXPECT_TRUE(empty->queryItems().empty());
}

TEST(UriQuery, BadEscapeAnywhereThrows) {
    const auto uri = Uri::parse("a://h?good=1&bad=%G1");
    ASSERT_TRUE(uri);
    EXPECT_THROW(uri->queryItems(), FormatError);
    EXPECT_THROW(uri->queryValue("good"), FormatError);
}

}  // namespace
