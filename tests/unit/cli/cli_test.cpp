// The command-line front end as other programs use it: the real executable,
// its standard output, standard error and exit code.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <functional>

#include "common/json.h"
#include "links/link_utils.h"
#include "store/preference_store.h"
#include "xray/dns_presets.h"

namespace {

struct Result {
    // The exit code, or -1 when the process did not end by itself, for example after a crash.
    int code;
    std::string out;
    std::string err;
};

// Each test has its own temporary folder, and the runs within a test share the store in it. That
// is how a setting written by one run reaches the next. The program comes from the ORVEL_CLI
// environment variable, which has to be set for these tests.
class CliTest : public testing::Test {
protected:
    // QTemporaryDir reports a folder it could not create only through isValid(). Stopping here
    // keeps a test from running without a place for its store.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string path(const char* name) const {
        return (dir_.path() + QLatin1Char('/') + QLatin1String(name)).toStdString();
    }

    // Runs the program once to its end and returns all it printed. The arguments go over as a list
    // with no shell between, so tabs, quotes and the & in links need no escaping. childSetup, when
    // given, runs in the child process before the program is started there.
    Result run(std::vector<std::string> args, const std::string& input = {},
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               std::function<void()> childSetup = {}) {
        // The store option comes first in each run, even when a test passes no arguments, so the
        // user's own settings are not used.
        QStringList list{QStringLiteral("--store"), QString::fromStdString(path("prefs.json"))};
        // Converts with the explicit size, so a zero byte inside an argument does not cut it
        // short.
        for (const auto& a : args)
            list << QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
        QProcess p;
        p.setProcessEnvironment(env);
        if (childSetup) p.setChildProcessModifier(childSetup);
        p.start(QString::fromLocal8Bit(qgetenv("ORVEL_CLI")), list);
        EXPECT_TRUE(p.waitForStarted(10000));
        // Writes by size and not as a C string: one test sends a zero byte within its input.
        p.write(input.data(), static_cast<qint64>(input.size()));
        // Tells the program that its input has ended. A command that reads servers until the end
        // would otherwise wait until the time limit.
        p.closeWriteChannel();
        // QProcess goes on collecting both output streams while it waits, so a long output does
        // not block the child on a full pipe.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
    }

    QTemporaryDir dir_;
};

const std::string kVless =
    "vless://"
    "6a1c2d3e-0000-4000-8000-00000000abcd@127.0.0.1:8443?type=ws&host=h.example&path=%2Fws&"
    "security=tls#N";

// An environment whose language settings are only those given.
QProcessEnvironment languageEnvironment(const char* lang, const char* lcAll = nullptr,
                                        const char* lcMessages = nullptr) {
    auto env = QProcessEnvironment::systemEnvironment();
    // Cleared first, so the language of the machine that runs the tests cannot leak in. LANGUAGE
    // is removed as well and not set again.
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    // A null pointer leaves the variable unset, while an empty text sets it to empty. The two are
    // different environments, and the language test uses both.
    const auto set = [&env](const char* name, const char* value) {
        if (value) env.insert(QLatin1String(name), QLatin1String(value));
    };
    set("LANG", lang);
    set("LC_ALL", lcAll);
    set("LC_MESSAGES", lcMessages);
    return env;
}

}  // namespace

TEST_F(CliTest, ConvertPrintsExactlyTheConversion) {
    auto r = run({"convert", "--dns", "3", kVless});
    EXPECT_EQ(r.code, 0) << r.err;
    // The expected text comes from the same conversion called in this process, so no large JSON
    // has to be kept here. The program may add the final newline and nothing else.
    EXPECT_EQ(r.out, Utils::parseConfigV2RaySync(kVless, Utils::dnsBlockFor(3)) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ConvertDefaultsToTheStoredDnsPreset) {
    // A separate run, so the preset can reach the conversion below only through the store file.
    ASSERT_EQ(run({"settings", "set", "DNSCustom", "1"}).code, 0);
    auto r = run({"convert", kVless});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Utils::parseConfigV2RaySync(kVless, Utils::dnsBlockFor(1)) + "\n");
}

TEST_F(CliTest, ConvertFailurePrintsTheMessageAlone) {
    struct Case {
        std::string text, message;
    };
    // The scheme is reported in lower case, FOO as foo. The text 42 is valid JSON but no Xray
    // configuration, and so gets a message of its own. The trojan link has a host but an empty
    // password.
    for (const Case& c : std::vector<Case>{
             {"FOO://x", "url is invalid - foo"},
             {"vmess://%%%", "url is invalid"},
             {"42", "JSON cấu hình Xray không hợp lệ"},
             {"trojan://@host:1", "url is invalid: trojan missing host or password"}}) {
        auto r = run({"convert", c.text});
        // 1 stands for work that failed, against 2 for a command line that cannot be understood.
        // The message comes without the program's name in front, and standard output stays empty,
        // so a reader of it never takes an error for a configuration.
        EXPECT_EQ(r.code, 1) << c.text;
        EXPECT_EQ(r.err, c.message + "\n") << c.text;
        EXPECT_EQ(r.out, "") << c.text;
    }
}

TEST_F(CliTest, BuildReadsNamedServersFromStandardInput) {
    // One server to a line, with an optional name and a tab before the link. The input mixes a
    // line ending in a carriage return, a blank line, a line that is no link and a link without a
    // name.
    const std::string input =
        "Alpha\tsocks://127.0.0.1:1080\r\n\nbroken-without-name\n" + kVless + "\n";
    // The warnings are checked in Vietnamese, the system's language here.
    auto r = run({"build", "--balanced", "--strategy", "leastLoad", "--no-optimize", "--dns", "2"},
                 input, languageEnvironment("vi_VN.UTF-8"));
    ASSERT_EQ(r.code, 0) << r.err;
    const Json result = Json::parse(r.out);
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this check also relies on Json keeping the
    // members in the order in which they were written.
    for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"configJson", "serverAddresses", "isBalanced",
                                              "skippedCount", "warnings"}));
    EXPECT_TRUE(result["configJson"].is_object());
    // The configuration's own outbound comes before the servers', so the first server's is at
    // position 1.
    EXPECT_EQ(result["configJson"]["outbounds"][1]["tag"], "orvelvpn-node-0001");
    // Belongs to the leastLoad strategy chosen here. The balanced build in the deployment test
    // names no strategy and has observatory instead.
    EXPECT_TRUE(result["configJson"].contains("burstObservatory"));
    EXPECT_EQ(result["configJson"]["dns"]["servers"][0], "94.140.14.14");
    EXPECT_EQ(result["serverAddresses"], Json::parse(R"(["127.0.0.1"])"));
    EXPECT_EQ(result["isBalanced"], true);
    EXPECT_EQ(result["skippedCount"], 1);
    // The bad line is server 2 because the blank line before it is not counted. It has no name, so
    // the warning calls it by its number; it is skipped, and the build still succeeds with the
    // other two.
    EXPECT_EQ(result["warnings"], Json::parse(R"(["Máy chủ 2: link cấu hình không hợp lệ"])"));
}

TEST_F(CliTest, BuildDefaultsFollowTheStore) {
    // Stored optimized routing (default on) and a single server by default.
    auto r = run({"build"}, "socks://127.0.0.1:1080\n");
    ASSERT_EQ(r.code, 0) << r.err;
    Json result = Json::parse(r.out);
    EXPECT_EQ(result["isBalanced"], false);
    EXPECT_EQ(result["configJson"]["routing"]["domainStrategy"], "AsIs");

    ASSERT_EQ(run({"settings", "set", "IS_OPTIMIZE_ROUTING", "false"}).code, 0);
    result = Json::parse(run({"build"}, "socks://127.0.0.1:1080\n").out);
    // The whole object is compared and not one member, so a routing rule left over from the
    // optimised form would fail here.
    EXPECT_EQ(result["configJson"]["routing"], Json::parse(R"({"domainStrategy":"UseIp"})"));
}

TEST_F(CliTest, BuildFailurePrintsTheMessageAlone) {
    // The length is given because the literal begins with a zero byte, at which a C string would
    // already end. The message must show the server's name and none of these bytes.
    const std::string hostile = std::string("Bad\tvmess://") + std::string("\0\xff\xfe", 3);
    const auto vietnamese = languageEnvironment("vi_VN.UTF-8");
    auto r = run({"build"}, hostile + "\n", vietnamese);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Bad: link cấu hình không hợp lệ\n");
    EXPECT_EQ(r.out, "");

    // No input at all is a failed build with its own message, and not an empty configuration.
    r = run({"build", "--balanced"}, "", vietnamese);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Không có máy chủ để tạo cấu hình Xray\n");
}

TEST_F(CliTest, SettingsSetAppliesClampsAndShowHidesTheToken) {
    // A number out of range is accepted and clamped, 0 to 1, and the exit code is 0. Text that is
    // no number is refused with 2, as the test of bad usage shows.
    ASSERT_EQ(run({"settings", "set", "auto_update_minutes", "0"}).code, 0);
    ASSERT_EQ(run({"settings", "set", "AUTH_DATA", "tok-very-secret"}).code, 0);
    ASSERT_EQ(run({"settings", "set", "DATA_LIST", R"([{"name":"a"},{"name":"b"}])"}).code, 0);
    auto r = run({"settings", "show"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json shown = Json::parse(r.out);
    EXPECT_EQ(shown["auto_update_minutes"], 1);
    // The token appears only as true, meaning that one is stored, and the server list only as its
    // length.
    EXPECT_EQ(shown["AUTH_DATA"], true);
    EXPECT_EQ(shown["DATA_LIST"], 2);
    // This and the next one were not set above, so they are the defaults.
    EXPECT_EQ(shown["CONNECTION_TYPE"], "systemProxy");
    EXPECT_EQ(shown["DATA_INDEX"], -1);
    EXPECT_EQ(r.out.find("tok-very-secret"), std::string::npos);

    // Looks at the file itself and not through the program: neither the token nor the name of its
    // key may be readable there.
    std::ifstream file(path("prefs.json"));
    std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find("tok-very-secret"), std::string::npos);
    EXPECT_EQ(stored.find("AUTH_DATA"), std::string::npos);
}

TEST_F(CliTest, BadUsageIsAClearMessageAndExitTwo) {
    // Missing and unknown commands, missing and surplus operands, values of the wrong kind or out
    // of range (70000 is above the highest port, 65535) and a deployment file that does not exist.
    // All of them have to be caught before the command does its work, so the two connect rows with
    // bad ports must not start a connection.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"fly"},
        {"convert"},
        {"convert", "--dns", "7", kVless},
        {"convert", "--dns", "x1", kVless},
        {"build", "--strategy", "fastest"},
        {"settings", "set", "NO_SUCH_KEY", "1"},
        {"settings", "set", "auto_update_minutes", "ten"},
        {"settings", "set", "IS_AUTO_CONNECT", "maybe"},
        {"connect", "--socks-port", "70000", kVless},
        {"connect", "--http-port", "x1", kVless},
        {"connect", "--socks-port"},
        {"disconnect", "now"},
        {"--deployment", "/nonexistent/deployment.json", "settings", "show"},
    };
    for (const auto& args : cases) {
        auto r = run(args);
        // Only for the failure message, to tell which row went wrong.
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.code, 2) << joined << r.err;
        EXPECT_FALSE(r.err.empty()) << joined;
    }
}

TEST_F(CliTest, DeploymentFileFromTheEnvironmentOrTheOption) {
    // A full document, since a deployment replaces the built-in one. The test looks for two of its
    // values in the output, probeUrl and directDomains; the store's iv is changed further down.
    Json deployment = Json::parse(R"({
      "serviceBaseUrl": "http://127.0.0.1:1/",
      "store": {"key": "0123456789abcdef0123456789abcdef", "iv": "AAECAwQFBgcICQoLDA0ODw==", "associatedData": "abcdefg"},
      "probeUrl": "http://127.0.0.1:2/probe",
      "subscription": {"symbolTable": "4oCL", "passphrase": "AA==", "passphraseKey": "0123456789abcdef0123456789abcdef",
                       "passphraseAssociatedData": "0123456789abcd"},
      "directDomains": ["domain:ru", "domain:example.ru"]})");
    const std::string file = path("deploy.json");
    // The unnamed stream is closed at the end of the statement, so the whole document is on disk
    // before the program starts.
    std::ofstream(file) << deployment.dump();

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVELVPN_DEPLOYMENT"), QString::fromStdString(file));
    // Here the file is named by the environment variable alone, with no option on the command
    // line.
    auto r = run({"build", "--balanced", "--optimize"}, "socks://127.0.0.1:1080\n", env);
    ASSERT_EQ(r.code, 0) << r.err;
    Json config = Json::parse(r.out)["configJson"];
    EXPECT_EQ(config["observatory"]["probeURL"], "http://127.0.0.1:2/probe");
    // The deployment's direct domains must form the first rule, in the order given. Xray takes the
    // first rule that matches, so their place in the list matters.
    EXPECT_EQ(config["routing"]["rules"][0]["domain"],
              Json::parse(R"(["domain:ru","domain:example.ru"])"));

    deployment["store"]["iv"] = "short";
    std::ofstream(file, std::ios::trunc) << deployment.dump();
    // This time the option names the file. A bad value counts as bad usage, and the message has to
    // name the member at fault.
    r = run({"--deployment", file, "settings", "show"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("iv"), std::string::npos) << r.err;
}

// Messages read as the window's: in the stored language when it is one of
// ours, else in the system's (LC_ALL, LC_MESSAGES, LANG, the first set),
// English when that is none of ours; the command line's own texts too.
TEST_F(CliTest, MessagesFollowTheStoredLanguageElseTheSystems) {
    // One text for each way out of the program: the result of a command, an error and the help.
    struct Texts {
        std::string loggedOut, unknownCommand, usageLine;
    };
    const Texts vi{"Đăng Xuất Thành Công!!", "không có lệnh \"fly\"", "cách dùng: orvelvpn-cli"};
    const Texts en{"Logout Successfully !!", "unknown command \"fly\"", "usage: orvelvpn-cli"};
    const Texts zh{"登出成功！", "未知命令 \"fly\"", "用法：orvelvpn-cli"};
    struct Case {
        const char* stored;  // KEY_LOCALE, or none
        const char *lang, *lcAll, *lcMessages;
        // Refers to one of the three objects above, which therefore have to outlive the list of
        // cases.
        const Texts& shown;
    };
    // The first variable that is set and not empty decides alone. With de_DE in LC_ALL and vi_VN
    // in LANG the answer is English: the search does not move on to a variable with a known
    // language. The part after the dot is optional, so vi_VN counts like vi_VN.UTF-8.
    const std::vector<Case> cases{
        {nullptr, "en_US.UTF-8", nullptr, nullptr, en},
        {nullptr, "zh_CN.UTF-8", nullptr, nullptr, zh},
        {nullptr, "vi_VN.UTF-8", nullptr, nullptr, vi},
        {nullptr, "de_DE.UTF-8", nullptr, nullptr, en},
        {nullptr, nullptr, nullptr, nullptr, en},
        {nullptr, "C.UTF-8", nullptr, nullptr, en},
        {nullptr, "vi_VN", nullptr, nullptr, vi},
        {nullptr, "en_US.UTF-8", nullptr, "zh_CN.UTF-8", zh},
        {nullptr, "zh_CN.UTF-8", "vi_VN.UTF-8", "en_US.UTF-8", vi},
        {nullptr, "vi_VN.UTF-8", "de_DE.UTF-8", nullptr, en},  // LC_ALL wins, not ours
        {nullptr, "vi_VN.UTF-8", "", "", vi},                  // empty means unset
        {"en", "vi_VN.UTF-8", nullptr, nullptr, en},
        {"zh", "en_US.UTF-8", nullptr, nullptr, zh},
        {"vi", "de_DE.UTF-8", nullptr, nullptr, vi},
        {"vi", "zh_CN.UTF-8", nullptr, nullptr, vi},
        {"fr", "zh_CN.UTF-8", nullptr, nullptr, zh},  // not ours: as if none were stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "none") +
                     " LANG=" + (c.lang ? c.lang : "-") + " LC_ALL=" + (c.lcAll ? c.lcAll : "-") +
                     " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-"));
        // Removes the store of the row before, whose language would otherwise decide this one. On
        // the first pass there is no file yet, so its absence is accepted too.
        ASSERT_TRUE(QFile::remove(QString::fromStdString(path("prefs.json"))) ||
                    !QFile::exists(QString::fromStdString(path("prefs.json"))));
        if (c.stored) {
            // Even "fr" is stored without an error. It is passed over when the language is chosen,
            // not when it is set.
            ASSERT_EQ(run({"settings", "set", "KEY_LOCALE", c.stored}).code, 0);
        }
        const auto env = languageEnvironment(c.lang, c.lcAll, c.lcMessages);
        // Works on a store with no login and still exits with 0, which makes it a simple way to
        // get a message out.
        auto r = run({"logout"}, {}, env);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.shown.loggedOut + "\n");
        r = run({"fly"}, {}, env);
        EXPECT_EQ(r.code, 2);
        // rfind() with position 0 finds the text only at the very start, so this means "begins
        // with". The usage text may follow the message.
        EXPECT_EQ(r.err.rfind("orvelvpn-cli: " + c.shown.unknownCommand + "\n", 0), 0u) << r.err;
        r = run({"--help"}, {}, env);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind(c.shown.usageLine, 0), 0u) << r.out;
        // --locale still wins over both.
        r = run({"--locale", "zh", "fly"}, {}, env);
        EXPECT_EQ(r.err.rfind("orvelvpn-cli: " + zh.unknownCommand + "\n", 0), 0u) << r.err;
    }
}

// --locale picks the language of one run, the window's catalogue included
// (the texts the two share), and stores nothing.
TEST_F(CliTest, LocaleOptionPicksTheLanguageOfOneRun) {
    // A stored server but no plan: connect stops at the window's message.
    ASSERT_EQ(run({"settings", "set", "DATA_LIST",
                   R"(["{\"name\":\"a\",\"data\":\"socks://127.0.0.1:1080\"}"])"})
                  .code,
              0);
    struct Case {
        const char* locale;
        std::string usageLine, logoutLine, unknownCommand, noPlan;
    };
    // The help lines are compared with their spacing and line end, so the column of the
    // descriptions has to stay the same in the three languages.
    const std::vector<Case> cases{
        {"vi", "cách dùng: orvelvpn-cli", "  logout                       đăng xuất\n",
         "không có lệnh \"fly\"", "Chưa có gói đăng ký, vui lòng mua gói và thử lại !!"},
        {"en", "usage: orvelvpn-cli", "  logout                       sign out\n",
         "unknown command \"fly\"", "You have no plan yet, please buy one and try again!"},
        {"zh", "用法：orvelvpn-cli", "  logout                       退出登录\n",
         "未知命令 \"fly\"", "您还没有套餐，请购买后重试！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        auto r = run({"--locale", c.locale, "--help"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.usageLine + " [--store FILE] [--deployment FILE] [--locale "
                                            "vi|en|zh] COMMAND\n",
                              0),
                  0u)
            << r.out;
        EXPECT_NE(r.out.find(c.logoutLine), std::string::npos) << r.out;

        // The option stands behind the unknown command here. It must be read before the error is
        // printed, or the message would come in another language.
        r = run({"fly", "--locale", c.locale});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind("orvelvpn-cli: " + c.unknownCommand + "\n" + c.usageLine, 0), 0u)
            << r.err;

        // The window's message is printed without the program's name in front and exits with 1,
        // unlike the usage error just above.
        r = run({"--locale", c.locale, "connect"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.noPlan + "\n");
    }
    // Nothing stored: the system's language again.
    EXPECT_EQ(run({"logout"}, {}, languageEnvironment("vi_VN.UTF-8")).out,
              "Đăng Xuất Thành Công!!\n");

    // zh_CN is refused although zh is known: the option takes the three short words as they are
    // and not the system's longer form. The last row has the option without a value.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--locale", "fr", "logout"},
                                               {"--locale", "zh_CN", "--help"},
                                               {"logout", "--locale"}}) {
        const auto bad = run(args);
        EXPECT_EQ(bad.code, 2) << args[1];
        EXPECT_EQ(bad.err.rfind("orvelvpn-cli: ", 0), 0u) << bad.err;
        // An empty output shows that the logout and the help were not carried out in spite of the
        // bad option.
        EXPECT_EQ(bad.out, "") << args[1];
    }
}

// Without administrator rights, TUN mode is refused before anything starts.
TEST_F(CliTest, TunModeWithoutRightsIsRefused) {
    // The uid that Linux systems commonly give to nobody. What matters here is that it is not 0.
    constexpr uid_t kNobody = 65534;
    std::function<void()> unprivileged;
    // As root the right to use TUN mode would be there, so the child has to give it up first. For
    // another user unprivileged stays empty, and run() then sets up nothing in the child.
    if (::geteuid() == 0) {
        // The store's folder must be the unprivileged user's to write.
        ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0777), 0);
        // The order matters: once setuid() has given up root, the process may no longer change its
        // groups. It runs in the forked child, so a failure leaves by _exit(), which does not run
        // the exit handlers or flush the buffers copied from the parent.
        unprivileged = [] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(125);
        };
        // A build tree the unprivileged user cannot reach says nothing.
        QProcess reach;
        // Checked with the same reduced rights as the real run. A child that could not give up
        // root ends with 125, and that too leads to the skip.
        reach.setChildProcessModifier(unprivileged);
        reach.start(QStringLiteral("/usr/bin/test"),
                    {QStringLiteral("-x"), QString::fromLocal8Bit(qgetenv("ORVEL_CLI"))});
        ASSERT_TRUE(reach.waitForFinished(10000));
        if (reach.exitCode() != 0) {
            GTEST_SKIP() << "the CLI is not executable for uid 65534";
        }
    }
    auto env = QProcessEnvironment::systemEnvironment();
    // Root's own home would be closed to the unprivileged user, so the program gets the test's
    // folder instead.
    env.insert(QStringLiteral("HOME"), dir_.path());
    const auto r =
        run({"--locale", "en", "connect", "--type", "vpn", kVless}, {}, env, unprivileged);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("TUN mode needs administrator rights"), std::string::npos) << r.err;
    // Neither line may appear, which shows that the refusal comes before the core is started and
    // not after a failed attempt. The run is fixed to English because these texts are searched
    // for.
    EXPECT_EQ(r.out.find("Starting xray-core"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CONNECTED"), std::string::npos) << r.out;
}

// The window and the command line on one store: neither loses the other's
// settings.
TEST_F(CliTest, TheCommandLineKeepsWhatAnotherProgramWrote) {
    // Stays open during the runs below, as a window would, and so was loaded before the command
    // line wrote anything. result() waits for each write to finish.
    PreferenceStore window(path("prefs.json"));
    ASSERT_TRUE(window.setString("window-only", "1").result());
    ASSERT_EQ(run({"settings", "set", "DATA_INDEX", "3"}).code, 0);
    // Comes after the command line's first write. A store that saved its own older copy of the
    // whole file here would drop DATA_INDEX, and the command line could lose window-only in the
    // same way.
    ASSERT_TRUE(window.setString("window-later", "2").result());
    ASSERT_EQ(run({"settings", "set", "IS_AUTO_CONNECT", "true"}).code, 0);

    const auto r = run({"settings", "show"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json shown = Json::parse(r.out);
    EXPECT_EQ(shown["DATA_INDEX"], 3);
    EXPECT_EQ(shown["IS_AUTO_CONNECT"], true);
    // A new object, so the values come from the file and not from what window holds in memory.
    PreferenceStore after(path("prefs.json"));
    EXPECT_EQ(after.getString("window-only"), "1");
    EXPECT_EQ(after.getString("window-later"), "2");
}

// Launch at login is an XDG autostart entry that starts the window hidden:
// written when turned on, removed when turned off, and nothing else in the
// autostart folder is touched. XDG_CONFIG_HOME, else ~/.config.
TEST_F(CliTest, LaunchAtLoginWritesAndRemovesOnlyItsAutostartEntry) {
    const QString cli = QString::fromLocal8Bit(qgetenv("ORVEL_CLI"));
    // The entry has to start the window and not this program. It is looked for in the same folder,
    // by absolute path, as ORVEL_CLI may be relative and a login session starts elsewhere.
    const QString window = QFileInfo(cli).absolutePath() + QStringLiteral("/orvelvpn");
    struct Case {
        const char* name;
        bool xdgSet;
    };
    for (const Case c : {Case{"XDG_CONFIG_HOME", true}, Case{"HOME", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        auto env = QProcessEnvironment::systemEnvironment();
        // Set in both cases, so the user's own home is left alone even where XDG_CONFIG_HOME
        // decides.
        env.insert(QStringLiteral("HOME"), home.path());
        QString config = home.path() + QStringLiteral("/.config");
        if (c.xdgSet) {
            // Not the .config folder under this home, so an entry written by the wrong rule would
            // be missed below.
            config = home.path() + QStringLiteral("/xdg");
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        } else {
            // Removed because the environment of the tester may have it set, and it would then win
            // over HOME.
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        }
        const QString autostart = config + QStringLiteral("/autostart");
        const QString entry = autostart + QStringLiteral("/orvelvpn.desktop");
        ASSERT_TRUE(QDir().mkpath(autostart));
        const QString other = autostart + QStringLiteral("/other.desktop");
        {
            // The block closes the file, so its content is on disk before the program runs.
            QFile f(other);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Desktop Entry]\nExec=other\n");
        }

        auto r = run({"settings", "show"}, {}, env);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Json::parse(r.out)["LAUNCH_AT_LOGIN"], false);
        // Showing the settings must not create the entry.
        EXPECT_FALSE(QFile::exists(entry));

        ASSERT_EQ(run({"settings", "set", "LAUNCH_AT_LOGIN", "true"}, {}, env).code, 0);
        EXPECT_EQ(Json::parse(run({"settings", "show"}, {}, env).out)["LAUNCH_AT_LOGIN"], true);
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << entry.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        f.close();
        // The desktop entry format wants this group first, so the text must begin with it.
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
        EXPECT_TRUE(
            text.contains(QStringLiteral("\nExec=\"") + window + QStringLiteral("\" --hidden\n")))
            << text.toStdString();

        // Turning it on again leaves one entry as it was.
        ASSERT_EQ(run({"settings", "set", "LAUNCH_AT_LOGIN", "true"}, {}, env).code, 0);
        // The other program's entry and ours. A second entry or a temporary file left behind would
        // raise the count.
        EXPECT_EQ(QDir(autostart).entryList(QDir::Files).size(), 2);

        ASSERT_EQ(run({"settings", "set", "LAUNCH_AT_LOGIN", "false"}, {}, env).code, 0);
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_TRUE(QFile::exists(other));

        // An orvelvpn.desktop the user wrote is not ours to remove.
        {
            // Has the same file name as our entry but starts something else, so the name alone
            // must not decide whether the file is removed.
            QFile own(entry);
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
            own.write("[Desktop Entry]\nExec=my-wrapper\n");
        }
        ASSERT_EQ(run({"settings", "set", "LAUNCH_AT_LOGIN", "false"}, {}, env).code, 0);
        EXPECT_TRUE(QFile::exists(entry));
        // The home is new in each pass, but the store belongs to the fixture. Without this the
        // second pass would not start from the default.
        ASSERT_TRUE(QFile::remove(QString::fromStdString(path("prefs.json"))));
    }
}
