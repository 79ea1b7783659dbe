// The server-list import against the implementation it replaced
// (bench/baseline): for the same payload both must leave the same preference
// file, byte for byte, and the same servers in memory; the layers, the flag
// of a name, Base64 and the store's file reading and writing must agree with
// their old selves on well-formed and broken input alike.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baseline/common/base64.h"
#include "baseline/service/import_pipeline.h"
#include "baseline/store/preference_store.h"
#include "case_name.h"
#include "common/base64.h"
#include "common/errors.h"
#include "payload_encoder.h"
#include "service/server.h"
#include "service/subscription_codec.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/preference_store.h"

namespace {

// Binary mode keeps the bytes as stored, with no line-ending translation, which a byte-for-byte
// comparison depends on. A file that cannot be opened comes back as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so whatever opens the path next sees the whole text. Existing content is replaced, but
// missing directories are not created.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Links whose names and texts reach the stored form's corners: quotes,
// backslashes and control characters to escape, place names in both cases,
// flags, Vietnamese, a remark that is not UTF-8, lines that do not parse,
// blank lines and CR LF endings.
std::string awkwardLinks() {
    // The last line ends without a newline, so nothing may be appended directly: in AllLayersLarge
    // the generated links come first, because the other way round the first of them would run into
    // the final port number. The vmess body is encoded at run time, and its raw string keeps the
    // backslashes, so the quotes inside the name are JSON escapes.
    return "vless://b831381d-6324-4d53-ad4f-8cda48b30811@10.0.0.1:443?type=ws&security=tls&"
           "sni=a.example.com&path=%2Fws#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo\n"
           "trojan://secret@10.1.0.1:8443?security=tls#Quote%22Back%5Cslash%09Tab%01Ctl%7FDel\n"
           "ss://YWVzLTI1Ni1nY206c2VjcmV0@10.2.0.1:8388#HANOI%20VNPT\n"
           "socks://dXNlcjpwYXNz@10.3.0.1:1080#%C4%90%C3%80I%20B%E1%BA%AEC\n"
           "trojan://p@10.1.0.2:443#H%C3%80%20N%E1%BB%98I\n"
           "trojan://p@10.1.0.3:443#Bad%FFUtf8%C3\n"
           "trojan://p@10.1.0.4:443#%E2%84%AAelvin%20%C4%B0stanbul%20hk\n"
           "trojan://p@10.1.0.5:443#%F0%9F%87%B8%F0%9F%87%AC%F0%9F%87%AD%F0%9F%87%B0\n"
           "vmess://" +
           Base64::encode(R"({"v":"2","ps":"Vm \"ess\" SG","add":"10.4.0.1","port":"443",)"
                          R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811","net":"tcp"})") +
           "\n"
           "not a link\n"
           "\n"
           "trojan://p@10.1.0.6:443#Crlf%20Taiwan\r\n"
           "http://u:p@10.5.0.1:8080#Plain%20http\n"
           "trojan://p@10.1.0.7:443";
}

// Splitting i by 250 keeps each address distinct and its parts in range: i = 2999 gives
// 10.1.11.249. Each link ends with a newline, so other links can follow.
std::string manyLinks(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "trojan://secret-" + std::to_string(i) + "@10.1." + std::to_string(i / 250) + "." +
               std::to_string(i % 250) + ":8443?security=tls&sni=b.example.com#Singapore%20" +
               std::to_string(i) + "\n";
    }
    return out;
}

// The payload is held as a plain function pointer, so it is built when the test runs and not
// during static initialisation, before main. Only lambdas without captures convert to it.
struct PayloadCase {
    const char* name;
    std::string (*make)();
};

// Fetched on the first call and kept, so the reference stays valid for later callers and nothing
// is decoded before main starts.
const std::string& passphrase() {
    static const std::string text = EncodeUtil::decode();
    return text;
}
std::string table() {
    return Deployment::current()->subscription.symbolTable;
}

// The hand-built cases nest from the inside out: the text is encrypted first and the symbols are
// wrapped round the result, so decoding meets the symbols first. Each entry added here becomes a
// test of its own through the instantiation below.
const PayloadCase kPayloads[] = {
    {"AllLayers", [] { return TestPayload::allLayers(awkwardLinks()); }},
    // Over a megabyte of symbols: decoded in pieces on several threads.
    {"AllLayersLarge", [] { return TestPayload::allLayers(manyLinks(3000) + awkwardLinks()); }},
    {"Base64Only", [] { return TestPayload::base64(awkwardLinks()); }},
    {"PlainText", [] { return awkwardLinks(); }},
    // A stranger among the symbols: the layer is refused and the payload
    // read as Base64 (which it is not either).
    {"StrangerInSymbols",
     [] {
         // The x is followed by the symbols for one more letter, so the stranger is not simply the
         // last character, where it could pass for a trailing remnant.
         return TestPayload::allLayers(awkwardLinks()) + "x" + TestPayload::invisible("A", table());
     }},
    {"OddSymbolCount",
     [] {
         // With a table of three-byte symbols, the first three bytes are exactly one symbol. The
         // text therefore ends on a whole character and only the count is off by one.
         return TestPayload::allLayers(manyLinks(3000)) +
                TestPayload::invisible("A", table()).substr(0, 3);
     }},
    // Symbols that hide no AES layer: the next layer gets the text as it is.
    {"SymbolsWithoutAes",
     [] { return TestPayload::invisible(TestPayload::base64(awkwardLinks()), table()); }},
    {"AesOfNonBase64",
     [] {
         // The links are encrypted as they are, so what comes out of the AES layer is not Base64.
         return TestPayload::invisible(TestPayload::aes(awkwardLinks(), passphrase()), table());
     }},
    {"AesOfInvalidUtf8",
     [] {
         // The literal is split because a hex escape takes in every hex digit after it: without
         // the break, the abc would become part of the escape before it, and so would the d of
         // def. The bytes are a byte-order mark, an FF that UTF-8 never uses, and a C3 that lacks
         // its second byte.
         return TestPayload::invisible(TestPayload::aes("\xEF\xBB\xBF"
                                                        "abc\xFF\xC3"
                                                        "def",
                                                        passphrase()),
                                       table());
     }},
    {"Empty", [] { return std::string(); }},
};

// The fixture only carries the parameter. Its tests run under the prefixed name
// Payloads/ImportEquivalence, so the plain tests below can use the bare name without mixing two
// fixtures in one suite.
class ImportEquivalence : public testing::TestWithParam<PayloadCase> {};

TEST_P(ImportEquivalence, SameFileAndServersAsBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string oldPath = dir.filePath(QStringLiteral("old.json")).toStdString();
    const std::string newPath = dir.filePath(QStringLiteral("new.json")).toStdString();
    // Both files already hold another setting and a list, as after an
    // earlier import.
    const std::string before = std::string("{\n  \"other\": \"kept\",\n  \"") +
                               CacheUtil::encode("DATA_LIST") + "\": \"" + CacheUtil::encode("[]") +
                               "\"\n}\n";
    // Both sides start from the same bytes, so any difference at the end comes from the import
    // alone.
    writeFile(oldPath, before);
    writeFile(newPath, before);

    const std::string payload = GetParam().make();
    // Compares the decoding step by itself first, so a failure here can be told apart from one in
    // parsing or storing. The test carries on either way.
    EXPECT_EQ(Subscription::decodePayload(payload), baseline::decodePayload(payload));

    baseline::PreparedServerList oldList = baseline::prepareImport(payload);
    // A copy, because the prepared list is moved into the store below while the servers are still
    // needed for two later comparisons.
    const ServerList oldServers = *oldList.servers;
    {
        // The result is taken inside the block, so the store outlives the write, and the block
        // then destroys the store before its file is read.
        baseline::PreferenceStore store(oldPath);
        ASSERT_TRUE(baseline::storeList(store, std::move(oldList)).result());
    }
    // The newer import takes no store argument and works on the file opened here, so this call
    // must come before setListData.
    CacheUtil::open(newPath);
    Utils::PreparedServerList newList =
        Utils::prepareListData(Subscription::serversFromText(Subscription::decodePayload(payload)));
    // Checked before the list is moved away on the next line.
    EXPECT_EQ(*newList.servers, oldServers);
    ASSERT_TRUE(Utils::setListData(std::move(newList)).result());
    // Closed before the bytes are compared, so the file is read once the store has finished with
    // it.
    CacheUtil::close();

    EXPECT_EQ(readFile(newPath), readFile(oldPath));
    // And the list reads back as what was imported.
    CacheUtil::open(newPath);
    // Without this the check below could be answered from the list kept in memory and would say
    // nothing about the file.
    Utils::clearListDataCache();
    EXPECT_EQ(*Utils::getListData(), oldServers);
    // The open file and the cached list are shared by the whole process, so both are released for
    // the next payload.
    CacheUtil::close();
    Utils::clearListDataCache();
}

INSTANTIATE_TEST_SUITE_P(Payloads, ImportEquivalence, testing::ValuesIn(kPayloads),
                         testsupport::caseName);

// The symbol layer's result or its refusal, as text.
template <typename Decode>
std::string outcome(Decode decode) {
    // Folding both endings into one string lets a single comparison cover them. The prefix keeps a
    // decoded text from matching an error message, and since the message is included, both
    // versions must refuse in the same words.
    try {
        return "ok:" + decode();
    } catch (const std::exception& e) {
        return std::string("error:") + e.what();
    }
}

TEST(ImportEquivalence, SymbolLayerAcceptsAndRefusesAsBefore) {
    const std::string t = table();
    // A table of mixed lengths is decoded in one piece; the deployment's
    // (all three bytes) in pieces once the text is large.
    const std::string mixed =
        "\u200B\u200C\u200D\u2060\u2061\u2062\u2063\u2064\u206A\u206B\u206C\u206D\u206E\u206F"
        "\U0001D173\U0001D174";
    const std::string big = TestPayload::invisible(std::string(400000, 'a'), t);
    // The cuts assume three-byte symbols: dropping three bytes removes one whole symbol, while
    // dropping one leaves the last symbol incomplete. The case with two substr calls drops a
    // single byte in the middle, so everything after it is out of step: of 12 bytes, 0 to 6 and 8
    // to 11 remain. In the mixed table the first fourteen symbols take three bytes and the last
    // two take four.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {TestPayload::invisible("vless://a@b:1#Hà Nội", t), t},
        {TestPayload::invisible("vless://a@b:1#Hà Nội", mixed), mixed},
        {big, t},
        {big + "x", t},
        {big.substr(0, big.size() - 3), t},
        {big.substr(0, big.size() - 1), t},
        {"x" + big, t},
        {big.substr(0, big.size() / 2 + 1) + big.substr(big.size() / 2 + 2), t},
        {TestPayload::invisible("\xFF\xFE", t), t},
        {big + TestPayload::invisible("\xC3", t), t},
        {"ab", t},
        {"abc", mixed},
        {"\xE2\x80", t},
        {"\xE2\x80\x8B\xE2\x80", t},
        {"", t},
        {"", "\u200B\u200C"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [text, symbols] = cases[i];
        // Capturing structured bindings in a lambda needs C++20. The index names the failing case,
        // since symbols that do not show would not.
        EXPECT_EQ(outcome([&] { return giaima(text, symbols); }),
                  outcome([&] { return baseline::giaima(text, symbols); }))
            << "case " << i;
    }
}

TEST(ImportEquivalence, AesLayerGivesTheSameText) {
    const std::string pass = passphrase();
    // The length given for the text with a NUL keeps the part after it. The surrogate bytes stand
    // for U+D800, which UTF-8 forbids, and the last invalid sequence for U+110000, one past the
    // highest code point.
    const std::vector<std::string> plaintexts = {"plain",
                                                 "\xEF\xBB\xBF"
                                                 "with a byte-order mark",
                                                 std::string("nul\0inside", 10),
                                                 "bad \xFF byte",
                                                 "cut \xE2\x82",
                                                 "\xED\xA0\x80 surrogate",
                                                 "\xF4\x90\x80\x80 too high",
                                                 "Hà Nội ✓ \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"};
    for (const std::string& text : plaintexts) {
        // Sealed once and handed to both decoders, so they work on identical input.
        const std::string sealed = TestPayload::aes(text, pass);
        EXPECT_EQ(EncodeUtil::decodeAES256(sealed, pass), baseline::decodeAES256(sealed, pass))
            << text;
    }
}

TEST(ImportEquivalence, FlagOfANameAsBefore) {
    // Some letters change their byte length in lower case: the three-byte Kelvin sign becomes a
    // one-byte k. The flag cases cover a whole pair, one after other text, a lone half, a pair cut
    // one byte short and a pair split by an invalid byte.
    const std::vector<std::string> names = {"",
                                            "Tokyo",
                                            "SINGAPORE 1",
                                            "hong kong",
                                            "Hong Kong",
                                            "HK-01",
                                            "Ho Chi Minh",
                                            "hcm",
                                            "Viet Nam",
                                            "Taiwan",
                                            "ĐÀI BẮC",
                                            "Đài Loan",
                                            "HÀ NỘI",
                                            "Hà Nội",
                                            "\xE2\x84\xAA"
                                            "elvin",
                                            "\xC4\xB0stanbul hn",
                                            "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 Tokyo",
                                            "x \xF0\x9F\x87\xBB\xF0\x9F\x87\xB3",
                                            "\xF0\x9F\x87\xAF only one",
                                            "\xF0\x9F\x87\xAF\xF0\x9F\x87",
                                            "bad\xFF vn",
                                            "\xF0\x9F\x87\xAF\xFF\xF0\x9F\x87\xB5 sg",
                                            std::string("nul\0 sg", 7),
                                            "ÉCOLE HK"};
    for (const std::string& name : names) {
        EXPECT_EQ(parseFlagFromName(name), baseline::parseFlagFromName(name)) << name;
    }
}

TEST(ImportEquivalence, Base64AsBefore) {
    // AB== and AAB= carry bits that no output byte uses: AB== holds 12 bits for one byte, and the
    // spare four are 0001 instead of zero.
    std::vector<std::string> texts = {"",         "=",        "==",   "A===",  "AA==",
                                      "AB==",     "AAA=",     "AAB=", "AAAA",  "AA=A",
                                      "AAAA====", "AA==AAAA", "A",    "AAAAA", "QUJD",
                                      "QU*D",     "QUJD\n",   "-_AA", "////",  "++++AA=="};
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd, so the first 256 steps reach each byte value once before repeating. The
        // prefix length i % 11 never exceeds i, so those bytes already exist.
        bytes += static_cast<char>(i * 37 % 256);
        texts.push_back(baseline::Base64::encode(bytes.substr(0, static_cast<size_t>(i % 11))));
    }
    // Lengths 0 to 39 pass through each remainder of three, and so through each form of padding.
    for (size_t n = 0; n < 40; ++n)
        EXPECT_EQ(Base64::encode(bytes.substr(0, n)), baseline::Base64::encode(bytes.substr(0, n)));
    EXPECT_EQ(Base64::encode(bytes), baseline::Base64::encode(bytes));
    for (const std::string& text : texts) {
        // The decoders are not wrapped in outcome(), so a refusal has to show in the returned
        // value; an exception would fail the test.
        EXPECT_EQ(Base64::decode(text), baseline::Base64::decode(text)) << text;
        EXPECT_EQ(Base64::decodeAllowingStrayBits(text),
                  baseline::Base64::decodeAllowingStrayBits(text))
            << text;
    }
}

// Preference files of every shape: each store reads its copy, writes one
// setting, and both must then hold the same entries and the same file.
struct FileCase {
    const char* name;
    // A C string ends at its first NUL, so a file containing one cannot be described here.
    const char* text;
};
// In raw literals the backslashes reach the file, as Escapes needs; in ordinary ones C++ resolves
// them, so ControlInText holds a real tab. Numbers sits at the edges of the signed 64-bit range:
// 9223372036854775807 fits, and one more does not.
const FileCase kFiles[] = {
    {"Written", "{\n  \"a\": \"text\",\n  \"b\": 12,\n  \"c\": true,\n  \"d\": false\n}\n"},
    {"Compact", R"({"a":"x","b":-7,"c":false})"},
    {"EmptyObject", "{}"},
    {"Escapes", R"({"a\"b": "q\"\\\/\b\f\n\r\t\u0001\u00e9\ud83d\ude00", "k": "v"})"},
    {"ControlInText", "{\"a\": \"tab\there\"}"},
    {"Unicode", "{\"tên\": \"Hà Nội ✓\", \"x\": \"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\"}"},
    {"InvalidUtf8", "{\"a\": \"\xFF\"}"},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"a\": \"b\"}"},
    {"NullsFloatsAndNesting",
     R"({"n": null, "f": 1.5, "e": 1e3, "o": {"x": 1}, "l": [1, "s"], "s": "kept"})"},
    {"Numbers",
     R"({"max": 9223372036854775807, "over": 9223372036854775808, "min": -9223372036854775808,
       "under": -9223372036854775809, "zero": -0, "lead": 0, "big": 123456789012345678})"},
    {"LeadingZero", R"({"a": 01})"},
    {"DuplicateKeys", R"({"a": "1", "a": 2, "a": null})"},
    {"Trailing", R"({"a": "b"} x)"},
    {"TrailingComma", R"({"a": "b",})"},
    {"Unterminated", R"({"a": "b)"},
    {"TopLevelArray", R"(["a"])"},
    {"Empty", ""},
    {"Whitespace", " \r\n\t{ \"a\" :\t\"b\" , \"c\":1 } \n"},
};

// A template, so the same code can question both store classes. Each key is asked for all three
// types with no else, so answering to two of them would show, and a key with none appears as a
// bare name. The order of keys() counts as well.
template <typename Store>
std::string entriesOf(const Store& store) {
    std::string out;
    for (const std::string& key : store.keys()) {
        out += key + "=";
        if (auto s = store.getString(key)) out += "s:" + *s;
        if (auto i = store.getInt(key)) out += "i:" + std::to_string(*i);
        if (auto b = store.getBool(key)) out += *b ? "b:1" : "b:0";
        out += "\n";
    }
    return out;
}

class StoreFileEquivalence : public testing::TestWithParam<FileCase> {};

TEST_P(StoreFileEquivalence, ReadsAndWritesAsBefore) {
    // Declared before the stores and so destroyed after them, which keeps the directory in place
    // while they exist.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string oldPath = dir.filePath(QStringLiteral("old/p.json")).toStdString();
    const std::string newPath = dir.filePath(QStringLiteral("new/p.json")).toStdString();
    // The directories have to exist before writeFile runs, and the files before the stores are
    // constructed on them.
    std::filesystem::create_directories(std::filesystem::path(oldPath).parent_path());
    std::filesystem::create_directories(std::filesystem::path(newPath).parent_path());
    writeFile(oldPath, GetParam().text);
    writeFile(newPath, GetParam().text);
    baseline::PreferenceStore oldStore(oldPath);
    PreferenceStore newStore(newPath);
    // Compared before anything is written, so this shows what each store made of the file alone.
    EXPECT_EQ(entriesOf(newStore), entriesOf(oldStore));
    const std::string value = "new \"value\" \\ \x01 é";
    // The two results are compared with each other and not required to be true, so a refusal is
    // accepted if both stores refuse. The flushes below must succeed for every file.
    EXPECT_EQ(newStore.setString("written", value).result(),
              oldStore.setString("written", value).result());
    EXPECT_TRUE(newStore.flush());
    EXPECT_TRUE(oldStore.flush());
    // Read only after both flushes, so the new setting has reached the disk.
    EXPECT_EQ(readFile(newPath), readFile(oldPath));
    EXPECT_EQ(entriesOf(newStore), entriesOf(oldStore));
}

INSTANTIATE_TEST_SUITE_P(Files, StoreFileEquivalence, testing::ValuesIn(kFiles),
                         testsupport::caseName);

}  // namespace

int main(int argc, char** argv) {
    // The application object is created before any test and outlives them all, so Qt code that
    // relies on it can run inside the tests.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
