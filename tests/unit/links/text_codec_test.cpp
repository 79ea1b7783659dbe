// The links' Base64 readers and JSON detection: the primitives every parser
// leans on, checked with the standard's vectors and with illegal input.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/base64.h"
#include "common/errors.h"
#include "links/link_utils.h"
#include "test_support.h"

using linktest::caseName;

namespace {

struct Base64Case {
    std::string name;
    std::string encoded;
    std::string decoded;
};

// RFC 4648, section 10.
const Base64Case kRfc4648[] = {
    {"empty", "", ""},
    {"f", "Zg==", "f"},
    {"fo", "Zm8=", "fo"},
    {"foo", "Zm9v", "foo"},
    {"foob", "Zm9vYg==", "foob"},
    {"fooba", "Zm9vYmE=", "fooba"},
    {"foobar", "Zm9vYmFy", "foobar"},
};

class Rfc4648Vectors : public testing::TestWithParam<Base64Case> {};

TEST_P(Rfc4648Vectors, BothDecodersReadThePaddedForm) {
    EXPECT_EQ(Utils::safeBase64Decode(GetParam().encoded), GetParam().decoded);
    EXPECT_EQ(Utils::safeDecodeBase64(GetParam().encoded), GetParam().decoded);
}

TEST_P(Rfc4648Vectors, SafeBase64DecodeAddsMissingPadding) {
    std::string unpadded = GetParam().encoded;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(Utils::safeBase64Decode(unpadded), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Base64, Rfc4648Vectors, testing::ValuesIn(kRfc4648), caseName);

struct IllegalBase64Case {
    std::string name;
    std::string text;
};

// Each of these must make safeBase64Decode throw and safeDecodeBase64 give
// its input back.
const IllegalBase64Case kIllegalBase64[] = {
    {"remainder_one_gets_three_pads", "Zm9vY"},
    {"character_outside_alphabet", "Zm9v!mFy"},
    {"embedded_space", "Zm9v YmFy"},
    {"embedded_newline", "Zm9v\nYmFy"},
    {"nul_byte", std::string("Zm9v\0mFy", 8)},
    {"padding_in_the_middle", "Zg==Zm9v"},
    {"padding_then_data", "Zm=v"},
    {"three_pads", "Z==="},
    {"only_padding", "===="},
    {"non_ascii_byte", "Zm9v\xC3\xA9mFy"},
    {"decodes_to_invalid_utf8", "/w=="},        // 0xFF
    {"decodes_to_overlong_utf8", "wK8="},       // C0 AF
    {"decodes_to_utf16_surrogate", "7aCA"},     // ED A0 80
    {"decodes_to_truncated_sequence", "4oI="},  // E2 82
};

class IllegalBase64 : public testing::TestWithParam<IllegalBase64Case> {};

TEST_P(IllegalBase64, SafeBase64DecodeThrowsFormatError) {
    EXPECT_THROW(Utils::safeBase64Decode(GetParam().text), FormatError);
}

TEST_P(IllegalBase64, SafeDecodeBase64ReturnsInputUnchanged) {
    EXPECT_EQ(Utils::safeDecodeBase64(GetParam().text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Base64, IllegalBase64, testing::ValuesIn(kIllegalBase64), caseName);

TEST(Base64, SafeBase64DecodeReadsTheUrlSafeAlphabet) {
    // Two '?' and a '>' are "Pz8+", three '?' are "Pz8/" in the standard alphabet.
    EXPECT_EQ(Utils::safeBase64Decode("Pz8-Pz8_"),
              "?"
              "?>???");
    EXPECT_EQ(Utils::safeBase64Decode("Pz8+Pz8/"),
              "?"
              "?>???");
}

TEST(Base64, SafeDecodeBase64TakesTheTextUnchanged) {
    // No padding is added and no alphabet is mapped: such payloads are
    // treated as not encoded at all.
    EXPECT_EQ(Utils::safeDecodeBase64("Zm9vYg"), "Zm9vYg");
    EXPECT_EQ(Utils::safeDecodeBase64("Pz8-Pz8_"), "Pz8-Pz8_");
    EXPECT_EQ(Utils::safeDecodeBase64("Vmnhu4d0"), "Vi\xe1\xbb\x87t");
}

TEST(Base64, SafeBase64DecodeDoesNotTrim) {
    EXPECT_THROW(Utils::safeBase64Decode(" Zm9v"), FormatError);
    EXPECT_THROW(Utils::safeBase64Decode("Zm9v\n"), FormatError);
}

struct IsJsonCase {
    std::string name;
    std::string text;
    bool json;
};

const IsJsonCase kIsJson[] = {
    {"object", R"({"a": 1})", true},
    {"array", "[1, 2]", true},
    {"number", "42", true},
    {"string", R"("vmess://abc")", true},
    {"null", "null", true},
    {"surrounding_whitespace", "\n {} \n", true},
    {"empty", "", false},
    {"share_link", "vless://id@host:443", false},
    {"unterminated", R"({"a": 1)", false},
    {"trailing_comma", R"({"a": 1,})", false},
    {"two_values", "{} {}", false},
    {"invalid_utf8_in_string", "\"\xC0\xAF\"", false},
};

class IsJson : public testing::TestWithParam<IsJsonCase> {};

TEST_P(IsJson, Detects) {
    EXPECT_EQ(Utils::isJSON(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Text, IsJson, testing::ValuesIn(kIsJson), caseName);

TEST(IsJson, NestingIsBounded) {
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_TRUE(Utils::isJSON(nested(512)));
    EXPECT_FALSE(Utils::isJSON(nested(513)));
    EXPECT_FALSE(Utils::isJSON(nested(200000)));
}

}  // namespace
