// The primitives under the settings store: AES-256-GCM with the standard's
// vectors, Base64 with RFC 4648's, and the UTF-8 repair of decrypted text.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "case_name.h"
#include "common/base64.h"
#include "common/utf8.h"
#include "store/aes_gcm.h"

namespace {

// Names the parameter in test listings instead of dumping its bytes.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

std::string unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

struct GcmVector {
    const char* name;
    const char* key;
    const char* iv;
    const char* aad;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
};

// AES-256 with 16-byte IVs: Project Wycheproof aes_gcm_test.json, group
// ivSize 128 / keySize 256 (tcId in the name). With associated data: the
// original GCM paper's (McGrew-Viega) test cases 16 (12-byte IV) and 18
// (60-byte IV).
const GcmVector kGcmVectors[] = {
    {"wycheproof186_iv16_40bytes",
     "00112233445566778899aabbccddeeff102132435465768798a9bacbdcedfe0f",
     "5c2ea9b695fcf6e264b96074d6bfa572", "",
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
     "28e1c5232f4ee8161dbe4c036309e0b3254e9212bef0a93431ce5e5604c8f6a73c18a3183018b770",
     "d5808a1bd11a01129bf3c6919aff2339"},
    {"wycheproof200_iv16_empty", "b4cd11db0b3e0b9b34eafd9fe027746976379155e76116afde1b96d21298e34f",
     "00c49f4ebb07393f07ebc3825f7b0830", "", "", "", "306fe8c9645cc849823e333a685b90b2"},
    {"wycheproof201_iv16_1byte", "b7797eb0c1a6089ad5452d81fdb14828c040ddc4589c32b565aad8cb4de3e4a0",
     "0ad570d8863918fe89124e09d125a271", "", "ed", "3f", "fd8f593b83314e33c5a72efbeb7095e8"},
    {"wycheproof202_iv16_15bytes",
     "4c010d9561c7234c308c01cea3040c925a9f324dc958ff904ae39b37e60e1e03",
     "2a55caa137c5b0b66cf3809eb8f730c4", "", "2a093c9ed72b8ff4994201e9f9e010",
     "041341078f0439e50b43c991635117", "5b8a2f2da20ef657c903da88ef5f57bb"},
    {"wycheproof204_iv16_32bytes",
     "4f84782bfbb64a973c3de3dcfa3430367fd68bc0b4c3b31e5d7c8141ba3e6a67",
     "5d1bde6fa0994b33efd8f23f531248a7", "",
     "78cb6650a1908a842101ea85804fed00cc56fbdafafba0ef4d1ca607dcae57b6",
     "cb960201fa5ad41d41d1c2c8037c71d52b72e76b16b589d71b976627c9734c9d",
     "8dfce16467c3a6ebb3e7242c9a551962"},
    {"wycheproof199_iv16_all_ones",
     "00112233445566778899aabbccddeeff102132435465768798a9bacbdcedfe0f",
     "ffffffffffffffffffffffffffffffff", "", "884df0e76f3ce227bf9595d103825a46",
     "988f47668ea650cbaa6714711abe268d", "ffffffffffffffffffffffffffffffff"},
    {"mcgrew_viega16_iv12_aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
     "49a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
     "56828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    {"mcgrew_viega18_iv60_aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e242"
     "9a6b525416aedbf5a0de6a57a637b39b",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
     "49a6b525b16aedf5aa0de657ba637b39",
     "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf40fc0c3b780f244452da3ebf1"
     "c5d82cdea2418997200ef82e44ae7e3f",
     "a44a8266ee1c8eb0c8b5d4cf5ae9f19a"},
};

class GcmVectorTest : public ::testing::TestWithParam<GcmVector> {};

TEST_P(GcmVectorTest, SealsAndOpensToTheStandardsBytes) {
    const GcmVector& v = GetParam();
    const std::string sealed =
        AesGcm::seal(unhex(v.key), unhex(v.iv), unhex(v.aad), unhex(v.plaintext));
    EXPECT_EQ(hex(sealed), std::string(v.ciphertext) + v.tag);
    EXPECT_EQ(hex(AesGcm::open(unhex(v.key), unhex(v.iv), unhex(v.aad), sealed)), v.plaintext);
}

TEST_P(GcmVectorTest, RejectsAnyChangedByte) {
    const GcmVector& v = GetParam();
    const std::string key = unhex(v.key), iv = unhex(v.iv), aad = unhex(v.aad);
    const std::string sealed = unhex(std::string(v.ciphertext) + v.tag);
    for (size_t i : {size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
        std::string tampered = sealed;
        tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
        EXPECT_THROW(AesGcm::open(key, iv, aad, tampered), AesGcm::AuthenticationError) << i;
    }
    EXPECT_THROW(AesGcm::open(key, iv, aad + "x", sealed), AesGcm::AuthenticationError);
    std::string otherIv = iv;
    otherIv[0] = static_cast<char>(otherIv[0] ^ 0x80);
    EXPECT_THROW(AesGcm::open(key, otherIv, aad, sealed), AesGcm::AuthenticationError);
}

INSTANTIATE_TEST_SUITE_P(Vectors, GcmVectorTest, ::testing::ValuesIn(kGcmVectors),
                         testsupport::caseName);

TEST(AesGcm, RefusesBadInput) {
    const std::string key(32, 'k'), iv(16, 'v');
    EXPECT_THROW(AesGcm::open(key, iv, "", std::string(15, 'x')), AesGcm::AuthenticationError);
    EXPECT_THROW(AesGcm::seal(std::string(31, 'k'), iv, "", "x"), std::invalid_argument);
    EXPECT_THROW(AesGcm::seal(key, "", "", "x"), std::invalid_argument);
}

struct Base64Case {
    const char* name;
    const char* bytes;
    const char* text;
};

// RFC 4648 section 10.
const Base64Case kBase64Vectors[] = {
    {"empty", "", ""},
    {"f", "f", "Zg=="},
    {"fo", "fo", "Zm8="},
    {"foo", "foo", "Zm9v"},
    {"foob", "foob", "Zm9vYg=="},
    {"fooba", "fooba", "Zm9vYmE="},
    {"foobar", "foobar", "Zm9vYmFy"},
};

class Base64VectorTest : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64VectorTest, EncodesAndDecodes) {
    EXPECT_EQ(Base64::encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(Base64::decode(GetParam().text), std::string(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64VectorTest, ::testing::ValuesIn(kBase64Vectors),
                         testsupport::caseName);

TEST(Base64, AllBytesRoundTripThroughTheFullAlphabet) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::string text = Base64::encode(all);
    EXPECT_NE(text.find('+'), std::string::npos);
    EXPECT_NE(text.find('/'), std::string::npos);
    EXPECT_EQ(Base64::decode(text), all);
}

struct IllegalBase64 {
    const char* name;
    const char* text;
};

const IllegalBase64 kIllegalBase64[] = {
    {"length_not_multiple_of_4", "Zm9"},
    {"too_much_padding", "Z==="},
    {"padding_in_the_middle", "Zg==Zm9v"},
    {"data_after_padding", "Zm=v"},
    {"url_safe_alphabet", "-_-_"},
    {"whitespace", "Zm9v\n"},
    {"non_zero_unused_bits", "Zh=="},
    {"non_zero_unused_bits_one_pad", "Zm9="},
    {"non_ascii", "Zm9\xC3"},
};

class IllegalBase64Test : public ::testing::TestWithParam<IllegalBase64> {};

TEST_P(IllegalBase64Test, IsRefused) {
    EXPECT_EQ(Base64::decode(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Strict, IllegalBase64Test, ::testing::ValuesIn(kIllegalBase64),
                         testsupport::caseName);

struct Utf8Case {
    const char* name;
    std::string input;
    std::string expected;
};

const std::string kFffd = "\xEF\xBF\xBD";

const Utf8Case kUtf8Cases[] = {
    {"ascii", "plain", "plain"},
    {"vietnamese", "Đăng Xuất", "Đăng Xuất"},
    {"four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"lone_continuation",
     "a\x80"
     "b",
     "a" + kFffd + "b"},
    {"truncated_three_byte_is_one_replacement",
     "a\xE2\x82"
     "b",
     "a" + kFffd + "b"},
    {"truncated_at_end", "a\xE2\x82", "a" + kFffd},
    {"overlong", "\xC0\xAF", kFffd + kFffd},
    {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    {"above_u10ffff", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"invalid_lead",
     "\xFF"
     "x",
     kFffd + "x"},
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ReplacesEachMaximalSubpart) {
    EXPECT_EQ(Utf8::replaceInvalid(GetParam().input), GetParam().expected);
    EXPECT_EQ(Utf8::isValid(GetParam().input), GetParam().input == GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Repair, Utf8Test, ::testing::ValuesIn(kUtf8Cases), testsupport::caseName);

}  // namespace
