// The panel's state file: it survives a restart, is replaced atomically,
// a corrupt one is moved aside, and a hand-written one (as tests write them)
// is read with its defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "panel_client.h"

using namespace paneltest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Gives 0 when the file cannot be examined. That would also differ from an earlier inode, so a
// caller comparing two results must check separately that the file is there.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
}

// Does not throw on a missing or broken file: the result is then a discarded value, for which
// `is_object()` is false.
Json stateOf(const QString& path) {
    return Json::parse(readFile(path), nullptr, false);
}

}  // namespace

TEST(DemoPanelState, SurvivesARestartAndIsReplacedWholeOnEveryChange) {
    QTemporaryDir dir;
    // `nested` does not exist yet, so the panel has to create the directory as well as the file.
    const QString stateFile = dir.filePath(QStringLiteral("nested/state.json"));
    std::string session;
    {
        auto panel = startPanel({}, stateFile);
        Client client(panel->port());
        // No request has been sent so far: the file has to be there from the start alone.
        ASSERT_TRUE(QFileInfo::exists(stateFile));
        // Masks the permissions down to the group and other read bits and expects neither to be
        // set.
        EXPECT_EQ(QFileInfo(stateFile).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                  QFile::Permissions());

        // Signing in comes before the inode is taken, so a save made by the login cannot be
        // mistaken for the one under test.
        session = client.login(kDemoEmail, kDemoPassword);
        // Written as a new file renamed over the old one, never in place. (One
        // change only: a second one could reuse the first file's freed inode.)
        const ino_t before = inodeOf(stateFile);
        // This GET changes state: asking for subscription 3 also makes it the active one, which
        // the saved file must show below.
        ASSERT_EQ(client.get("/api/v3/user/getSubscribe?subscription_id=3", session).status, 200);
        EXPECT_NE(inodeOf(stateFile), before);
        const Json saved = stateOf(stateFile);
        ASSERT_TRUE(saved.is_object()) << readFile(stateFile);
        EXPECT_EQ(saved["users"][0]["active_subscription_id"], 3);
        // No temporary file is left next to it.
        EXPECT_THAT(QDir(dir.filePath(QStringLiteral("nested"))).entryList(QDir::Files),
                    ElementsAre(QStringLiteral("state.json")));

        const Answer reg =
            client.post("/api/v3/passport/auth/register", Json{{"email", "kept@orvelvpn.local"},
                                                               {"password", "password8"},
                                                               {"email_code", ""},
                                                               {"invite_code", ""},
                                                               {"recaptcha_data", ""}});
        ASSERT_EQ(reg.status, 200) << reg.text;
        // Stopped explicitly, so that the exit code is checked and the first process is gone
        // before the second one opens the same file.
        EXPECT_EQ(panel->stop(), 0) << panel->log().toStdString();
    }
    // A second process on the same file. The client is built anew with the port this process
    // reports.
    auto panel = startPanel({}, stateFile);
    Client client(panel->port());
    // The session, the active subscription and the new account all came back.
    const Answer info = client.get("/api/v3/user/info", session);
    ASSERT_EQ(info.status, 200) << info.text;
    // The request named no subscription, so the 3 can only come from the restored state.
    EXPECT_EQ(info.body["data"]["subscription_id"], 3);
    EXPECT_FALSE(client.login("kept@orvelvpn.local", "password8").empty());
    // Finding no "seeded" in the log means little while the log may still be empty. Waiting for a
    // known line first makes the check below meaningful.
    ASSERT_TRUE(panel->waitForLog(QRegularExpression(QStringLiteral("^deployment: "))).hasMatch())
        << panel->log().toStdString();
    EXPECT_THAT(panel->log().toStdString(), Not(HasSubstr("seeded")));
}

TEST(DemoPanelState, CorruptFileIsMovedAsideAndReseeded) {
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    // Cut off in the middle of an array, so the parser itself fails, before the content of any
    // member matters.
    writeFile(stateFile, "{\"users\": [ truncated");
    auto panel = startPanel({}, stateFile);
    EXPECT_TRUE(
        panel->waitForLog(QRegularExpression(QStringLiteral("state: .* is corrupt \\(not JSON")))
            .hasMatch())
        << panel->log().toStdString();
    // The damaged text must be kept unchanged under the same name plus ".corrupt".
    EXPECT_EQ(readFile(stateFile + QStringLiteral(".corrupt")), "{\"users\": [ truncated");
    Client client(panel->port());
    // Signing in with the demo account shows that the panel went on to seed a new state instead of
    // refusing to start.
    EXPECT_FALSE(client.login(kDemoEmail, kDemoPassword).empty());
    EXPECT_TRUE(stateOf(stateFile).is_object());
}

TEST(DemoPanelState, WrongKindOfMemberCountsAsCorrupt) {
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    // Well-formed JSON this time; what makes it unusable is the unknown layer name "rot13". The
    // log line must name that value, so whoever wrote the file can find it.
    const std::string text =
        R"({"users": [{"id": 1, "email": "x@orvelvpn.local", "password": "password8"}],
            "subscriptions": [{"id": 1, "user_id": 1, "encoding": ["rot13"]}]})";
    writeFile(stateFile, text);
    auto panel = startPanel({}, stateFile);
    EXPECT_TRUE(
        panel->waitForLog(QRegularExpression(QStringLiteral("is corrupt .*rot13"))).hasMatch())
        << panel->log().toStdString();
    // Compared with the same string that was written, line break and indentation included, so a
    // parsed and re-dumped copy would not pass.
    EXPECT_EQ(readFile(stateFile + QStringLiteral(".corrupt")), text);
}

TEST(DemoPanelState, HandWrittenStateTakesDefaultsAndHashesAClearPassword) {
    QTemporaryDir dir;
    // The ids 7, 70 and 71 are chosen well above 1, so that the ids the panel hands out later show
    // whether it counts on from the highest one present.
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    // What a test writes: no plans (the seeded ones are added), a password in
    // clear, a subscription without a plan and one that ran out yesterday.
    writeFile(
        stateFile,
        Json{{"users", Json::array({Json{{"id", 7},
                                         {"email", "Case@OrvelVPN.local"},
                                         {"password", "password8"},
                                         {"active_subscription_id", 71}}})},
             {"subscriptions",
              Json::array(
                  {Json{{"id", 70}, {"user_id", 7}, {"plan_id", nullptr}},
                   Json{{"id", 71}, {"user_id", 7}, {"plan_id", 3}, {"expired_at", 1700000000}}})}}
            .dump());
    auto panel = startPanel({}, stateFile);
    Client client(panel->port());
    const std::string token = client.login("case@orvelvpn.local", "password8");

    // Without a `subscription_id` the user's `active_subscription_id` decides, here 71. It has
    // expired, yet it is still returned with its time unchanged.
    const Answer active = client.get("/api/v3/user/getSubscribe", token);
    ASSERT_EQ(active.status, 200) << active.text;
    EXPECT_EQ(active.body["data"]["subscription_id"], 71);
    EXPECT_EQ(active.body["data"]["expired_at"], 1700000000);
    // Plan 3 is not in the written file, so this name comes from the plans the panel added.
    EXPECT_EQ(active.body["data"]["plan"]["name"], "Trial");
    // Subscription 70 has a null plan. That must come through as null, and the device limit,
    // having no plan to come from, is null too.
    const Answer noPlan = client.get("/api/v3/user/getSubscribe?subscription_id=70", token);
    EXPECT_TRUE(noPlan.body["data"]["plan"].is_null()) << noPlan.text;
    EXPECT_TRUE(noPlan.body["data"]["device_limit"].is_null()) << noPlan.text;

    // Read while the panel is still running, so the completed state must already have been written
    // back.
    const Json saved = stateOf(stateFile);
    const Json& user = saved["users"][0];
    // The clear password must not stay in the file next to its hash.
    EXPECT_FALSE(user.contains("password"));
    EXPECT_THAT(user["password_hash"].get<std::string>(), ::testing::StartsWith("pbkdf2-sha256$"));
    EXPECT_EQ(user["email"], "case@orvelvpn.local");
    EXPECT_EQ(saved["plans"].size(), 3u);
    // The demo account joins the hand-written one with fresh ids.
    EXPECT_EQ(saved["users"].size(), 2u);
    // The highest user id was 7, so the added account gets 8. In the same way its first
    // subscription follows 71 with 72, at index 2 behind the two written by hand.
    EXPECT_EQ(saved["users"][1]["id"], 8);
    EXPECT_EQ(saved["subscriptions"][2]["id"], 72);
}

TEST(DemoPanelState, DeviceLimitCountsDistinctHashes) {
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    // One device is already recorded and the limit is 2, so exactly one place is free.
    writeFile(stateFile, Json{{"users", Json::array({Json{{"id", 1},
                                                          {"email", "one@orvelvpn.local"},
                                                          {"password", "password8"}}})},
                              {"subscriptions", Json::array({Json{{"id", 1},
                                                                  {"user_id", 1},
                                                                  {"plan_id", 1},
                                                                  {"token", "sub-one"},
                                                                  {"device_limit", 2},
                                                                  {"devices", {"aaaa"}}}})}}
                             .dump());
    auto panel = startPanel({}, stateFile);
    Client client(panel->port());
    // Needs no session: the subscription token in the URL names the subscription and the `X-Hwid`
    // header names the device.
    const auto fetch = [&client](const std::string& token, const std::string& hwid) {
        return client.get("/api/v1/client/subscribe?token=" + token, {}, {{"X-Hwid", hwid}});
    };
    // "aaaa" is already known and takes no new place. "bbbb" then fills the second, and asking
    // again with it must still succeed, since distinct devices are counted and not requests.
    EXPECT_EQ(fetch("sub-one", "aaaa").status, 200);
    EXPECT_EQ(fetch("sub-one", "bbbb").status, 200);
    EXPECT_EQ(fetch("sub-one", "bbbb").status, 200);
    // A third distinct device exceeds the limit of 2. The refusal is JSON with a `message`, unlike
    // the plain-text payload of a successful fetch.
    const Answer third = fetch("sub-one", "cccc");
    EXPECT_EQ(third.status, 403) << third.text;
    EXPECT_TRUE(third.body.contains("message")) << third.text;
    EXPECT_EQ(fetch("no-such-token", "aaaa").status, 403);
    // The refused "cccc" must not be recorded, and "bbbb" must appear once in spite of its two
    // fetches.
    EXPECT_EQ(stateOf(stateFile)["subscriptions"][0]["devices"], Json({"aaaa", "bbbb"}));
}

TEST(DemoPanelState, PortInUseFailsTheStartWithTheReason) {
    // Has to stay alive until the end of the test, as it is what holds the port.
    auto first = startPanel();
    try {
        // The constructor is expected to throw, carrying the panel's own reason, so the line after
        // it runs only when the start wrongly succeeds.
        auto second = startPanel({QStringLiteral("--port"), QString::number(first->port())});
        ADD_FAILURE() << "a second panel started on the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(first->port())));
    }
}
