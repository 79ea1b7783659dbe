// The service road as a user walks it with orvelvpn-cli against the demo
// panel: sign in, sync (all three payload layers), list, choose, connect
// through a real local proxy server, and the service's error paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>

#include "../support/demo_panel_process.h"
#include "common/json.h"
#include "core_fixture.h"
#include "peers.h"
#include "store/deployment.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ORVEL_DEMO_PANEL in the environment, else the panel this build made.
QString panelProgram() {
    return E2e::tool("ORVEL_DEMO_PANEL", ORVEL_DEMO_PANEL_PATH);
}

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// One store and one deployment (pointing at the panel) for every run.
class ServiceRoad : public ::testing::Test {
protected:
    void SetUp() override {
        panel_ = std::make_unique<DemoPanelProcess>(panelProgram());
        Json deployment = Json::parse(Deployment::builtInText());
        deployment["serviceBaseUrl"] = panel_->baseUrl().toStdString() + "/";
        deployment_ = dir_.filePath(QStringLiteral("deployment.json"));
        std::ofstream(deployment_.toStdString()) << deployment.dump();
    }

    QStringList base() const {
        return {QStringLiteral("--store"), dir_.filePath(QStringLiteral("store.json")),
                QStringLiteral("--deployment"), deployment_};
    }

    Result run(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        // The messages below are checked in Vietnamese: no language is
        // stored, so the command line speaks the system's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("vi_VN.UTF-8"));
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p.start(E2e::tool("ORVEL_CLI", "orvelvpn-cli"), base() + args);
        EXPECT_TRUE(p.waitForStarted(10000));
        p.write(input);
        p.closeWriteChannel();
        Result r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    Result login(const char* password = "demo12345") {
        return run({QStringLiteral("login"), QStringLiteral("demo@orvelvpn.local")},
                   QByteArray(password) + "\n");
    }

    Json servers() {
        const Result r = run({QStringLiteral("servers"), QStringLiteral("--json")});
        EXPECT_EQ(r.code, 0) << r.err;
        return Json::parse(r.out, nullptr, false);
    }

    // The panel's state file, changed while the panel is stopped.
    void editPanelState(const std::function<void(Json&)>& edit) {
        const QString state = panel_->stateFile();
        ASSERT_EQ(panel_->stop(), 0);
        Json doc;
        {
            std::ifstream in(state.toStdString());
            doc = Json::parse(in);
        }
        edit(doc);
        std::ofstream(state.toStdString(), std::ios::trunc) << doc.dump(2);
        panel_ = std::make_unique<DemoPanelProcess>(panelProgram(), QStringList{}, state);
        Json deployment = Json::parse(Deployment::builtInText());
        deployment["serviceBaseUrl"] = panel_->baseUrl().toStdString() + "/";
        std::ofstream(deployment_.toStdString(), std::ios::trunc) << deployment.dump();
    }

    QTemporaryDir dir_;
    QString deployment_;
    std::unique_ptr<DemoPanelProcess> panel_;
};

TEST_F(ServiceRoad, SignInSyncListChooseAndConnect) {
    Result r = login();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The login stored the token; the payload of the active subscription has
    // all three layers.
    const Json list = servers();
    ASSERT_TRUE(list.is_array());
    ASSERT_GE(list.size(), 6u) << list.dump();
    std::vector<std::string> keys;
    for (const auto& [key, value] : list[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "info", "data", "flag", "ping"}));
    for (const Json& s : list) {
        EXPECT_TRUE(s["flag"].is_string()) << s.dump();
        EXPECT_TRUE(s["info"].is_null());
    }
    r = run({QStringLiteral("sync")});
    EXPECT_EQ(r.code, 0) << r.err;

    r = run({QStringLiteral("servers")});
    ASSERT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("\tvmess\n"));
    EXPECT_THAT(r.out, HasSubstr("\tss\n"));

    // The first server is the panel's vmess server, live on loopback.
    ASSERT_EQ(run({QStringLiteral("use"), QStringLiteral("0")}).code, 0);
    QProcess connect;
    connect.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    connect.start(E2e::tool("ORVEL_CLI", "orvelvpn-cli"),
                  base() + QStringList{QStringLiteral("--locale"), QStringLiteral("en"),
                                       QStringLiteral("connect"), QStringLiteral("--socks-port"),
                                       QStringLiteral("0"), QStringLiteral("--http-port"),
                                       QStringLiteral("0"), QStringLiteral("--type"),
                                       QStringLiteral("proxy")});
    QString output;
    quint16 socks = 0;
    const QDeadlineTimer deadline(30000);
    const QRegularExpression starting(QStringLiteral("Starting xray-core on port (\\d+)\\.\\.\\."));
    while (!deadline.hasExpired() && !output.contains(QStringLiteral("status CONNECTED"))) {
        connect.waitForReadyRead(200);
        output += QString::fromUtf8(connect.readAllStandardOutput());
    }
    const auto m = starting.match(output);
    ASSERT_TRUE(m.hasMatch()) << output.toStdString()
                              << connect.readAllStandardError().toStdString();
    socks = m.captured(1).toUShort();
    EXPECT_THAT(output.toStdString(), HasSubstr("server: " + list[0]["name"].get<std::string>()));

    const QByteArray answer = CoreTest::getThroughSocks(socks, panel_->port(), "/api/v3/ip");
    EXPECT_THAT(answer.toStdString(), HasSubstr("\"ip\":\"127.0.0.1\""));
    ::kill(static_cast<pid_t>(connect.processId()), SIGTERM);
    ASSERT_TRUE(connect.waitForFinished(15000));
    EXPECT_EQ(connect.exitCode(), 0);
}

TEST_F(ServiceRoad, WrongPasswordIsRefusedWithTheServersReason) {
    const Result r = login("not the password");
    EXPECT_EQ(r.code, 1);
    // loginFailed followed by " - " and the panel's message.
    EXPECT_THAT(r.err, HasSubstr(" - ")) << r.err;
    EXPECT_TRUE(servers().empty());
}

TEST_F(ServiceRoad, EachSubscriptionsEncodingImportsAndAnExpiredOneWarns) {
    ASSERT_EQ(login().code, 0);
    const size_t count = servers().size();
    ASSERT_GT(count, 0u);
    // Subscription 2 sends Base64 only, 3 plain text and has expired.
    for (const char* id : {"2", "3"}) {
        ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"),
                       QStringLiteral("ACTIVE_SUB_ID"), QString::fromLatin1(id)})
                      .code,
                  0);
        ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"),
                       QStringLiteral("DATA_LIST"), QStringLiteral("[]")})
                      .code,
                  0);
        const Result r = run({QStringLiteral("sync")});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(servers().size(), count) << "subscription " << id;
        if (std::string(id) == "3") {
            EXPECT_THAT(r.out, HasSubstr("Tài Khoản Hết Hạn, Vui Lòng Gia Hạn Trước !!"));
            EXPECT_THAT(r.out, HasSubstr("Account is expired"));
        } else {
            EXPECT_THAT(r.out, Not(HasSubstr("Account is expired")));
        }
    }
}

TEST_F(ServiceRoad, AnUnknownTokenEndsTheSessionAndKeepsTheServers) {
    ASSERT_EQ(login().code, 0);
    const size_t count = servers().size();
    ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("AUTH_DATA"),
                   QStringLiteral("bogus")})
                  .code,
              0);
    const Result r = run({QStringLiteral("sync")});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!"));
    EXPECT_EQ(servers().size(), count);
    const Result shown = run({QStringLiteral("settings"), QStringLiteral("show")});
    const Json settings = Json::parse(shown.out, nullptr, false);
    ASSERT_TRUE(settings.is_object()) << shown.out;
    EXPECT_EQ(settings["isLoginWeb"], false);
}

TEST_F(ServiceRoad, AccountWithoutAPlanSignsInWithoutServers) {
    editPanelState([](Json& state) {
        for (Json& sub : state["subscriptions"]) sub["plan_id"] = nullptr;
    });
    const Result r = login();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Không Có Gói Đăng Ký, Vui Lòng Kiểm Tra Lại !!"));
    EXPECT_TRUE(servers().empty());
}

}  // namespace
