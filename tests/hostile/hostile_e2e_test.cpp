// orvelvpn-cli sync and import against a service and a subscription host
// that misbehave on purpose (hostile_server.cpp): every case ends with a
// clear error within its deadline, the program exits normally, and the
// stored server list is what it was. A redirect to another origin carries
// no session token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/json.h"
#include "store/deployment.h"

using ::testing::HasSubstr;

namespace {

struct Result {
    int code = -1;  // -1: killed, crashed or still running at the limit
    std::string out;
    std::string err;
    double seconds = 0;
};

QString program(const char* env, const char* fallback) {
    const QByteArray v = qgetenv(env);
    return v.isEmpty() ? QString::fromUtf8(fallback) : QString::fromLocal8Bit(v);
}

class HostileServer {
public:
    HostileServer() {
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(program("ORVEL_HOSTILE_SERVER", ORVEL_HOSTILE_SERVER_PATH), {});
        if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(10000)) return;
        const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
        if (words.size() == 3 && words[0] == "ports") {
            ports_[0] = words[1].toInt();
            ports_[1] = words[2].toInt();
        }
    }
    ~HostileServer() {
        process_.kill();
        process_.waitForFinished();
    }
    int port(int i) const { return ports_[i]; }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(ports_[0]).arg(path);
    }

    // Every request it has seen so far.
    std::vector<Json> requests() {
        process_.waitForReadyRead(200);
        seen_ += process_.readAllStandardOutput().toStdString();
        std::vector<Json> out;
        std::istringstream lines(seen_);
        for (std::string line; std::getline(lines, line);) {
            Json j = Json::parse(line, nullptr, false);
            if (j.is_object()) out.push_back(std::move(j));
        }
        return out;
    }

private:
    QProcess process_;
    int ports_[2] = {0, 0};
    std::string seen_;
};

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server_.port(0), 0) << "the hostile server did not start";
        useService(QStringLiteral("ok/"));
        ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"),
                       QStringLiteral("AUTH_DATA"), QStringLiteral("tok-123456")})
                      .code,
                  0);
        const Result imported =
            run({QStringLiteral("import"), server_.url(QStringLiteral("list-ok/list"))});
        ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
        before_ = servers();
        ASSERT_EQ(before_.size(), 3u) << before_.dump();
    }

    void useService(const QString& path) {
        Json deployment = Json::parse(Deployment::builtInText());
        deployment["serviceBaseUrl"] = server_.url(path).toStdString();
        std::ofstream(dir_.filePath(QStringLiteral("deployment.json")).toStdString(),
                      std::ios::trunc)
            << deployment.dump();
    }

    Result run(const QStringList& args, int limitMs = 60000) {
        QProcess p;
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QStringList base = {
            QStringLiteral("--store"), dir_.filePath(QStringLiteral("store.json")),
            QStringLiteral("--deployment"), dir_.filePath(QStringLiteral("deployment.json"))};
        QElapsedTimer clock;
        clock.start();
        p.start(program("ORVEL_CLI", "orvelvpn-cli"), base + args);
        EXPECT_TRUE(p.waitForStarted(10000));
        p.closeWriteChannel();
        Result r;
        const bool finished = p.waitForFinished(limitMs);
        r.seconds = double(clock.elapsed()) / 1000.0;
        if (!finished) {
            p.kill();
            p.waitForFinished();
        } else if (p.exitStatus() == QProcess::NormalExit) {
            r.code = p.exitCode();
        }
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    Json servers() {
        const Result r = run({QStringLiteral("servers"), QStringLiteral("--json")});
        EXPECT_EQ(r.code, 0) << r.err;
        return Json::parse(r.out, nullptr, false);
    }

    HostileServer server_;
    QTemporaryDir dir_;
    Json before_;
};

struct Case {
    const char* name;
    const char* command;  // "sync" against the service at /<path>, or "import" of /<path>
    const char* path;
    const char* reason;   // what the output says went wrong
    int deadlineSeconds;  // the limit the client promises, plus slack for the run
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class HostileCase : public Hostile, public ::testing::WithParamInterface<Case> {};

TEST_P(HostileCase, EndsWithAClearErrorInTimeAndKeepsTheList) {
    const Case& c = GetParam();
    Result r;
    if (std::string(c.command) == "sync") {
        useService(QString::fromUtf8(c.path));
        r = run({QStringLiteral("sync")}, (c.deadlineSeconds + 30) * 1000);
    } else {
        r = run({QStringLiteral("import"), server_.url(QString::fromUtf8(c.path))},
                (c.deadlineSeconds + 30) * 1000);
    }
    EXPECT_EQ(r.code, 1) << "out: " << r.out << "\nerr: " << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.reason));
    EXPECT_LT(r.seconds, c.deadlineSeconds);
    EXPECT_EQ(servers(), before_);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileCase,
    ::testing::Values(
        Case{"SyncAnnounced4GiB", "sync", "huge/", "the answer is larger than 16 MiB", 15},
        Case{"SyncEndlessJson", "sync", "endless/", "the answer is larger than 16 MiB", 15},
        Case{"SyncDeepJson", "sync", "deep/", "the answer is not valid JSON", 15},
        Case{"SyncSilentServer", "sync", "stall/", "no complete answer within 60 s", 75},
        Case{"ImportAnnounced300MB", "import", "list-huge/list",
             "the answer is larger than 256 MiB", 15},
        Case{"ImportEndlessList", "import", "list-endless/list",
             "the answer is larger than 256 MiB", 45},
        Case{"ImportStalledList", "import", "list-stall/list", "the download stalled for 30 s",
             45}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(Hostile, ARedirectToAnotherOriginLosesTheToken) {
    useService(QStringLiteral("redirect/"));
    const Result r = run({QStringLiteral("sync")});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    bool serviceSawToken = false;
    bool otherSawRequest = false;
    for (const Json& request : server_.requests()) {
        SCOPED_TRACE(request.dump());
        if (request["port"] == server_.port(1)) {
            otherSawRequest = true;
            EXPECT_EQ(request["authorization"], false);
            EXPECT_EQ(request["auth_data"], false);
        } else if (request["path"] == "/redirect/api/v3/user/getSubscribe") {
            serviceSawToken = request["authorization"] == true && request["auth_data"] == true;
        }
    }
    EXPECT_TRUE(otherSawRequest);
    EXPECT_TRUE(serviceSawToken);
    EXPECT_EQ(servers(), before_);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
