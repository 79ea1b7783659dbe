// The update check: its thirty-minute gate, the versions that bring the
// dialog and the manifests that end it silently.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "common/json.h"
#include "session/update_check.h"

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// --- the update check ---------------------------------------------------------------

struct UpdateHarness {
    int64_t now = 1'000'000;
    int requests = 0;
    std::vector<std::tuple<QString, int64_t, QString>> shown;
    Json manifest = Json::array();
    bool fail = false;

    UpdateCheck make(QString name, QString build) {
        return UpdateCheck({[this] { return now; },
                            [this](QString) -> QCoro::Task<Json> {
                                ++requests;
                                if (fail) throw std::runtime_error("unreachable");
                                co_return manifest;
                            },
                            [this](QString link, int64_t code, QString versionName) {
                                shown.emplace_back(link, code, versionName);
                            },
                            std::move(name), std::move(build)});
    }
    static Json entry(const char* name, int64_t code) {
        return Json::array(
            {Json{
                 {"device", "Android"}, {"version_name", "9"}, {"version_code", 99}, {"link", "a"}},
             Json{{"device", "Unsupported Device"},
                  {"version_name", name},
                  {"version_code", code},
                  {"link", "https://x.example/get"}}});
    }
};

TEST(UpdateCheck, ThirtyMinuteGate) {
    UpdateHarness h;
    UpdateCheck check = h.make(q("1.2.0"), q("12"));
    h.manifest = UpdateHarness::entry("1.2.0", 12);
    EXPECT_TRUE(QCoro::waitFor(check.check()));
    h.now += 10 * 60 * 1000;
    EXPECT_FALSE(QCoro::waitFor(check.check())) << "10 minutes later: no request";
    h.now = 1'000'000 + 1'799'999;
    EXPECT_FALSE(QCoro::waitFor(check.check()));
    h.now = 1'000'000 + 1'800'000;
    EXPECT_TRUE(QCoro::waitFor(check.check()));
    EXPECT_EQ(h.requests, 2);
    EXPECT_TRUE(h.shown.empty());

    // A failed request is silent and the next check still waits.
    h.fail = true;
    h.now += 1'800'000;
    EXPECT_TRUE(QCoro::waitFor(check.check()));
    h.now += 60'000;
    EXPECT_FALSE(QCoro::waitFor(check.check()));
    EXPECT_EQ(h.requests, 3);
    EXPECT_TRUE(h.shown.empty());
}

struct VersionCase {
    const char* name;
    const char* installedName;
    const char* installedBuild;
    int64_t code;
    bool dialog;
};
class UpdateVersions : public ::testing::TestWithParam<VersionCase> {};
TEST_P(UpdateVersions, DialogOnlyForAnotherVersion) {
    const VersionCase& c = GetParam();
    UpdateHarness h;
    UpdateCheck check = h.make(q(c.installedName), q(c.installedBuild));
    h.manifest = UpdateHarness::entry(c.name, c.code);
    QCoro::waitFor(check.check());
    ASSERT_EQ(h.shown.size(), c.dialog ? 1u : 0u);
    EXPECT_EQ(check.dialogShown(), c.dialog);
    if (c.dialog) {
        EXPECT_EQ(std::get<0>(h.shown[0]), q("https://x.example/get"));
        EXPECT_EQ(std::get<1>(h.shown[0]), c.code);
        EXPECT_EQ(std::get<2>(h.shown[0]), q(c.name));
        // Shown once: no further check in this run, however long it waits.
        h.now += 100LL * 1'800'000;
        EXPECT_FALSE(QCoro::waitFor(check.check()));
        EXPECT_EQ(h.requests, 1);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, UpdateVersions,
                         ::testing::Values(VersionCase{"1.2.0", "1.2.0", "12", 12, false},
                                           VersionCase{"1.2.0", "1.2.0", "11", 12, true},
                                           VersionCase{"1.2.0", "1.1.9", "13", 12, true},
                                           VersionCase{"1.2.0", "1.2.0", "13", 12, false},
                                           VersionCase{"1.2.0", "1.2.0", "twelve", 12, false}),
                         [](const auto& info) {
                             return testsupport::identifier(std::string(info.param.installedName) +
                                                            "_" + info.param.installedBuild +
                                                            "_vs_" +
                                                            std::to_string(info.param.code));
                         });

TEST(UpdateCheck, BrokenManifestsEndSilently) {
    for (
        const Json& body :
        {Json(nullptr), Json(""), Json("not json"), Json::parse(R"([{"device":"Android"}])"),
         Json::parse(
             R"([{"device":"Unsupported Device","version_name":"2","version_code":"2","link":"x"}])"),
         Json::object()}) {
        SCOPED_TRACE(body.dump());
        UpdateHarness h;
        UpdateCheck check = h.make(q("1"), q("1"));
        h.manifest = body;
        EXPECT_TRUE(QCoro::waitFor(check.check()));
        EXPECT_TRUE(h.shown.empty());
        EXPECT_FALSE(check.dialogShown());
    }
}

}  // namespace
