// UTF-8 validation and decimal numbers: the text checks every reader leans
// on, with the standard's edge cases and illegal input.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "case_name.h"
#include "common/text.h"
#include "common/utf8.h"

using testsupport::caseName;

namespace {

struct Utf8Case {
    std::string name;
    std::string bytes;
    bool valid;
};

const Utf8Case kUtf8[] = {
    {"ascii", "plain", true},
    {"nul_is_a_character", std::string("a\0b", 3), true},
    {"two_byte", "\xC3\xA9", true},
    {"three_byte_vietnamese", "Vi\xE1\xBB\x87t", true},
    {"four_byte", "\xF0\x9F\x98\x80", true},
    {"last_code_point", "\xF4\x8F\xBF\xBF", true},
    {"last_before_surrogates", "\xED\x9F\xBF", true},
    {"first_after_surrogates", "\xEE\x80\x80", true},
    {"stray_continuation", "\x80", false},
    {"overlong_two_byte", "\xC0\xAF", false},
    {"overlong_c1", "\xC1\xBF", false},
    {"overlong_three_byte", "\xE0\x80\xAF", false},
    {"overlong_four_byte", "\xF0\x80\x80\xAF", false},
    {"high_surrogate", "\xED\xA0\x80", false},
    {"low_surrogate", "\xED\xBF\xBF", false},
    {"above_10ffff", "\xF4\x90\x80\x80", false},
    {"f5_lead", "\xF5\x80\x80\x80", false},
    {"ff_byte", "\xFF", false},
    {"truncated_at_end", "ab\xE1\x80", false},
    {"lead_followed_by_ascii",
     "\xC3"
     "A",
     false},
};

class Utf8Validation : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, StrictValidation) {
    EXPECT_EQ(Utf8::isValid(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Text, Utf8Validation, testing::ValuesIn(kUtf8), caseName);

struct DecimalCase {
    std::string name;
    std::string text;
    std::optional<std::int64_t> value;
};

const DecimalCase kDecimals[] = {
    {"plain", "443", 443},
    {"surrounding_whitespace", " \t8443\n", 8443},
    {"plus_sign", "+5", 5},
    {"minus_sign", "-7", -7},
    {"leading_zeros", "0080", 80},
    {"int64_max", "9223372036854775807", INT64_MAX},
    {"int64_min", "-9223372036854775808", INT64_MIN},
    {"overflow", "9223372036854775808", std::nullopt},
    {"negative_overflow", "-9223372036854775809", std::nullopt},
    {"empty", "", std::nullopt},
    {"blank", "   ", std::nullopt},
    {"sign_only", "-", std::nullopt},
    {"double_sign", "--1", std::nullopt},
    {"fraction", "1.0", std::nullopt},
    {"hex", "0x10", std::nullopt},
    {"inner_space", "1 2", std::nullopt},
    {"trailing_letter", "80a", std::nullopt},
};

class Decimal : public testing::TestWithParam<DecimalCase> {};

TEST_P(Decimal, Parses) {
    EXPECT_EQ(Text::parseDecimal(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Text, Decimal, testing::ValuesIn(kDecimals), caseName);

}  // namespace
