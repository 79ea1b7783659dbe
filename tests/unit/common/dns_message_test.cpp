#include "common/dns_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace std::string_literals;

// A response to queryA("node.example"): the header with the given counts and
// flags, the question, then `answers` as written.
std::string response(const std::string& answers, int count, int flags = 0x8180,
                     const std::string& question =
                         "\x04node\x07"
                         "example\x00\x00\x01\x00\x01"s) {
    std::string m;
    m += '\0';
    m += '\0';
    m += static_cast<char>(flags >> 8);
    m += static_cast<char>(flags & 0xFF);
    m += "\x00\x01"s;
    m += static_cast<char>(count >> 8);
    m += static_cast<char>(count & 0xFF);
    m += "\x00\x00\x00\x00"s;
    return m + question + answers;
}

// An A record for the question's name (a pointer to offset 12).
std::string aRecord(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    std::string r = "\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04"s;
    r += static_cast<char>(a);
    r += static_cast<char>(b);
    r += static_cast<char>(c);
    r += static_cast<char>(d);
    return r;
}

TEST(DnsMessage, TheQueryIsARecursiveAQuestionWithIdZero) {
    EXPECT_EQ(DnsMessage::queryA("Node.Example."),
              "\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"s
              "\x04node\x07"
              "example\x00\x00\x01\x00\x01"s);
    for (const std::string& bad :
         {""s, "."s, "a..b"s, ".a"s, std::string(64, 'a') + ".example", std::string(254, 'a')}) {
        EXPECT_THROW(DnsMessage::queryA(bad), std::invalid_argument) << bad;
    }
}

TEST(DnsMessage, AddressesOfAnAnswerWithACnameChain) {
    // node.example CNAME edge.example (a name written out), then two A
    // records for it, one repeated.
    std::string cname =
        "\xC0\x0C\x00\x05\x00\x01\x00\x00\x00\x3C\x00\x0E\x04"
        "edge\x07"
        "example\x00"s;
    std::string edgeA =
        "\x04"
        "edge\xC0\x11\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\xC6\x33\x64\x14"s;
    const auto answer = DnsMessage::parseA(
        response(cname + edgeA + aRecord(203, 0, 113, 5) + aRecord(203, 0, 113, 5), 4),
        "node.example");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rcode, 0);
    EXPECT_EQ(answer->ipv4, (std::vector<std::uint32_t>{0xC6336414, 0xCB007105}));
}

struct BadCase {
    const char* name;
    std::string message;
};

class DnsMessageRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(DnsMessageRefuses, WhatIsNoValidAnswer) {
    EXPECT_FALSE(DnsMessage::parseA(GetParam().message, "node.example"));
}

const BadCase kBad[] = {
    {"empty", ""},
    {"header_cut", "\x00\x00\x81\x80\x00\x01"s},
    {"a_query_not_a_response", response(aRecord(1, 2, 3, 4), 1, 0x0100)},
    {"another_question", response(aRecord(1, 2, 3, 4), 1, 0x8180,
                                  "\x05other\x07"
                                  "example\x00\x00\x01\x00\x01"s)},
    {"another_type", response("", 0, 0x8180,
                              "\x04node\x07"
                              "example\x00\x00\x1C\x00\x01"s)},
    {"record_cut", response(aRecord(1, 2, 3, 4).substr(0, 13), 1)},
    {"more_records_than_sent", response(aRecord(1, 2, 3, 4), 2)},
    {"a_record_of_five_bytes",
     response("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x05\x01\x02\x03\x04\x05"s, 1)},
    {"pointer_to_itself",
     response("\xC0\x1E\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x01\x02\x03\x04"s, 1)},
    {"pointer_forward",
     response("\xC0\x40\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x01\x02\x03\x04"s, 1)},
    {"label_past_the_end", response("\x3F"
                                    "abc"s,
                                    1)},
    {"reserved_label_kind",
     response("\x80\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x01\x02\x03\x04"s, 1)},
};

INSTANTIATE_TEST_SUITE_P(Messages, DnsMessageRefuses, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DnsMessage, NoSuchNameIsAnAnswerWithoutAddresses) {
    const auto answer = DnsMessage::parseA(response("", 0, 0x8183), "node.example");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rcode, 3);
    EXPECT_TRUE(answer->ipv4.empty());
}

}  // namespace
