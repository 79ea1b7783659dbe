// Names for the rows of parameterised GoogleTest suites, so a failing row
// names itself: INSTANTIATE_TEST_SUITE_P(..., ValuesIn(kCases), caseName).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// A test name made of any text: each character other than an ASCII letter
// or digit becomes '_'; an empty text is "empty".
inline std::string identifier(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out.empty() ? "empty" : out;
}

// The row's `name` member as the test name.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return identifier(info.param.name);
    }
};
inline constexpr CaseName caseName{};

}  // namespace testsupport
