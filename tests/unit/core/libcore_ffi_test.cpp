/*
 * Exercises the core library through LibcoreFfi and LibcoreDesktopService: loading and binding,
 * release of returned texts, traffic and delay figures, and which configurations start. The loaded
 * state belongs to the process, so tests that need an unloaded core skip themselves once another
 * test has loaded it. The tests with peers share a fixture that sets the probe address, loads the
 * core and stops it afterwards. The dialect and bad input tests run from tables, where each row
 * alters or replaces a configuration and names the text the start must return.
 */
#include "core/libcore_ffi.h"
#include "case_name.h"
#include "core/libcore_desktop_service.h"
#include "store/task_wait.h"

#include <QtCore/qtestsupport_core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <vector>

#include "core_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace CoreTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

QString text(const Json& config) {
    return QString::fromStdString(config.dump());
}

// The -1 defaults mark an answer that could not be split, so a malformed text fails the lower
// bounds in the tests instead of passing as zero traffic.
struct Traffic {
    qint64 download = -1;
    qint64 upload = -1;
};

// The text is "download,upload": "7,3" reads as 7 down and 3 up.
Traffic traffic() {
    const QStringList parts = LibcoreFfi::getTraffic().split(QLatin1Char(','));
    if (parts.size() != 2) return {};
    return {parts[0].toLongLong(), parts[1].toLongLong()};
}

// A probe through the library without the event loop, as a worker runs it.
qint64 probeNow(const Json& config) {
    // The one caller passes configurations that must be refused and expects 0 or less, so nothing
    // has to answer at this address.
    return LibcoreFfi::pingInWorker({config.dump(), "http://127.0.0.1:9/", false});
}

// Points the path rule somewhere else for the life of a scope.
struct LibraryDirectory {
    explicit LibraryDirectory(const QString& directory) {
        LibcoreFfi::setLibraryDirectoryForTests(directory);
    }
    // Runs also when a failed assertion or an exception leaves the scope early, so later tests do
    // not inherit the changed directory.
    ~LibraryDirectory() { LibcoreFfi::setLibraryDirectoryForTests(QString()); }
};

// A port another program holds for the life of the object.
struct OccupiedPort {
    // Nothing ever takes or answers a connection here. The system still completes the TCP
    // handshake from the listen backlog, so a client connects and then hears nothing, which the
    // stall test relies on.
    OccupiedPort() { server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

// Counts bytes in live allocations, not the size of the process, so memory that was freed but kept
// by the allocator does not look like a leak. A sanitizer build replaces malloc, hence the
// separate source for the number.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace

// ---- loading and binding

TEST(LibcoreInit, LoadsFromTheExecutableDirectoryOnce) {
    LibcoreFfi::init();
    ASSERT_TRUE(LibcoreFfi::isInitialized());
    EXPECT_THAT(LibcoreFfi::version().toStdString(), StartsWith("libcore "));

    // A second init must not load again: with nothing loadable at the path,
    // it still returns quietly.
    QTemporaryDir empty;
    LibraryDirectory moved(empty.path());
    // loadLib really tries the path and throws, which proves the directory unusable. The quiet
    // init below therefore shows that it skipped the load.
    EXPECT_THROW(LibcoreFfi::loadLib(), LibcoreError);
    EXPECT_NO_THROW(LibcoreFfi::init());
    EXPECT_TRUE(LibcoreFfi::isInitialized());
}

// Goes through three states in one process: no library at all, a stub that lacks one export, and
// the real library. The order matters, because once the real one is loaded init returns without
// trying the path again.
TEST(LibcoreInit, MissingLibraryOrExportLeavesItUninitialized) {
    if (LibcoreFfi::isInitialized()) GTEST_SKIP() << "needs a process where init has not run";
    {
        QTemporaryDir empty;
        LibraryDirectory moved(empty.path());
        EXPECT_THROW(LibcoreFfi::init(), LibcoreError);
        EXPECT_FALSE(LibcoreFfi::isInitialized());
        // With nothing bound, a call has to end in an exception that callers can catch.
        EXPECT_THROW(LibcoreFfi::startCore(QStringLiteral("{}")), LibcoreError);
    }
    {
        // The directory of the stub comes from the build as a macro. The stub has some of the
        // exports, so binding gets part of the way before it fails.
        LibraryDirectory stub(QStringLiteral(ORVEL_STUB_CORE_DIR));
        try {
            LibcoreFfi::init();
            ADD_FAILURE() << "a library without MeasureOutboundDelay was accepted";
        } catch (const LibcoreError& error) {
            EXPECT_THAT(error.what(), HasSubstr("MeasureOutboundDelay"));
        }
        EXPECT_FALSE(LibcoreFfi::isInitialized());
        // What was bound before the missing export stays bound.
        EXPECT_EQ(LibcoreFfi::startCore(QStringLiteral("{}")), QStringLiteral("stub core"));
        EXPECT_EQ(LibcoreFfi::getTraffic(), QStringLiteral("7,3"));
        // version was not bound from the stub, so it throws although the two calls above work. A
        // partly bound library is thus reported per function.
        EXPECT_THROW(LibcoreFfi::version(), LibcoreError);
    }
    // Two failed attempts must not block a later one. The version text shows that the real library
    // now answers in place of the stub.
    LibcoreFfi::init();
    EXPECT_TRUE(LibcoreFfi::isInitialized());
    EXPECT_THAT(LibcoreFfi::version().toStdString(), StartsWith("libcore "));
}

TEST(LibcoreInit, TheBuildKnowsTheLibrarysVersion) {
    // The settings screen shows builtVersion() until the core is loaded.
    ASSERT_FALSE(LibcoreFfi::builtVersion().isEmpty());
    LibcoreFfi::init();
    // The built-in text has to equal what the library reports, or the settings screen would change
    // its version once the core is loaded.
    EXPECT_EQ(LibcoreFfi::builtVersion(), LibcoreFfi::version());
}

// ---- loading on first use, off the calling thread

namespace {

// Asks the system itself, independently of the flags kept by the classes under test. It depends on
// Linux's /proc, matches a libcore.so in any directory, and reports false if the list cannot be
// read.
bool libcoreMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("/libcore.so");
}

}  // namespace

TEST(LibcoreLoad, ALoadThatFailsIsToldAndTheNextOneLoads) {
    if (LibcoreDesktopService::isInitialized()) GTEST_SKIP() << "needs a process without the core";
    {
        QTemporaryDir empty;
        LibraryDirectory moved(empty.path());
        try {
            // The load runs off this thread, yet its exception has to reach whoever waits on the
            // task; the test also wants the file name in its text.
            TaskWait::wait(LibcoreDesktopService::initializeAsync());
            ADD_FAILURE() << "a missing library loaded";
        } catch (const LibcoreError& error) {
            EXPECT_THAT(error.what(), HasSubstr("libcore.so"));
        }
        // The failure must not be remembered as a finished load, or the calls below would have
        // nothing left to do.
        EXPECT_FALSE(LibcoreDesktopService::isInitialized());
    }
    // Callers that ask at the same time share one load.
    QCoro::Task<void> first = LibcoreDesktopService::initializeAsync();
    // QCoro tasks start running when they are called, so the second request is made before anyone
    // has waited for the first.
    QCoro::Task<void> second = LibcoreDesktopService::initializeAsync();
    TaskWait::wait(std::move(first));
    TaskWait::wait(std::move(second));
    EXPECT_TRUE(LibcoreDesktopService::isInitialized());
    EXPECT_TRUE(LibcoreFfi::isInitialized());
    EXPECT_TRUE(libcoreMapped());
}

TEST(LibcoreLoad, TheEventLoopRunsWhileTheGoRuntimeStarts) {
    if (LibcoreDesktopService::isInitialized()) GTEST_SKIP() << "needs a process without the core";
    // A library that is already mapped would load almost at once, and the tick count would prove
    // nothing.
    ASSERT_FALSE(libcoreMapped());
    // Ticks of this thread's event loop during the load: none at all when
    // the load holds the thread.
    int ticks = 0;
    QTimer ticker;
    // The load may last only a few milliseconds, so the ticker needs a 1 ms interval with precise
    // timing to fit in a tick.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    QElapsedTimer clock;
    clock.start();
    TaskWait::wait(LibcoreDesktopService::initializeAsync());
    const qint64 loadMs = clock.elapsed();
    ticker.stop();
    EXPECT_TRUE(LibcoreDesktopService::isInitialized());
    EXPECT_TRUE(libcoreMapped());
    // The checks above still count when this skips. A load of 3 ms, say, may end before the first
    // tick is delivered even though the thread was free.
    if (loadMs < 5) GTEST_SKIP() << "the load took " << loadMs << " ms, too short to tell";
    EXPECT_GE(ticks, 1) << "the load took " << loadMs << " ms";
}

TEST(LibcoreInit, RuleFilesAreLookedUpInTheGivenDirectory) {
    LibcoreFfi::init();
    LibcoreFfi::setMemoryLimit();
    QTemporaryDir directory;
    LibcoreFfi::initEnv(directory.path());
    Json config = clientConfig(freePort(), freePort());
    // A "geoip:" rule makes the engine open geoip.dat. The directory is empty, so the start fails,
    // and the path in its error shows where the engine looked.
    config["routing"]["rules"] = {
        {{"type", "field"}, {"ip", {"geoip:private"}}, {"outboundTag", "direct"}}};
    EXPECT_THAT(LibcoreFfi::startCore(text(config)).toStdString(),
                HasSubstr(directory.filePath(QStringLiteral("geoip.dat")).toStdString()));
}

TEST(LibcoreInit, ReturnedTextsAreReleased) {
    LibcoreFfi::init();
    // Each round makes four calls that return a text, including an error text from a start that
    // cannot succeed. No core is left running, so rounds do not build on each other.
    const auto exercise = [](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            LibcoreFfi::getTraffic();
            LibcoreFfi::version();
            LibcoreFfi::stopCore();
            LibcoreFfi::startCore(QStringLiteral("not json"));
        }
    };
    exercise(50);  // the Go runtime settles its threads first
    const std::size_t before = heapInUse();
    exercise(1000);
    const std::size_t after = heapInUse();
    // Four texts a round, each at least four bytes: a text that is never
    // released leaves 4000 bytes or more behind.
    EXPECT_LT(after, before + 2000) << "before " << before << " after " << after;
}

// ---- the core against real peers

class LibcoreWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // The members are constructed before SetUp runs, so the target already has its port when
        // its address is built.
        useProbeUrl(target.url("/generate_204"));
        LibcoreFfi::init();
    }
    // Runs before the members are destroyed, so the core is stopped while its peers are still
    // there.
    void TearDown() override { LibcoreFfi::stopCore(); }

    // googletest builds a new fixture object for each test, so the hit count starts at zero and
    // the peers listen on newly chosen ports.
    HttpTarget target;
    V2rayServer server;
};

TEST_F(LibcoreWithPeers, StartsListeningCountsTrafficAndStops) {
    const quint16 socks = freePort();
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(socks, server.port()))), QString());

    // No waiting: the start returns only once the inbound listens.
    const QByteArray answer = getThroughSocks(socks, target.port(), "/bytes/100000");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    // The body is compared in full, so bytes lost or altered on the way through both proxies would
    // show.
    EXPECT_TRUE(answer.endsWith(QByteArray(100000, 'x')));

    const Traffic moved = traffic();
    EXPECT_GE(moved.download, answer.size());
    // The configuration turns on counters for inbounds and outbounds alike. The same bytes pass
    // both, so adding them up would give about twice the size of the answer.
    EXPECT_LT(moved.download, 2 * answer.size()) << "traffic counted more than once";
    EXPECT_GE(moved.upload, 40);  // the request line and headers
    EXPECT_LT(moved.upload, 4096);

    LibcoreFfi::stopCore();
    // When stopCore returns, the port must be closed already and the counters back at zero; there
    // is no wait here either.
    EXPECT_FALSE(isListening(socks));
    EXPECT_EQ(LibcoreFfi::getTraffic(), QStringLiteral("0,0"));
}

TEST_F(LibcoreWithPeers, StartingAgainReplacesTheRunningCore) {
    const quint16 first = freePort();
    const quint16 second = freePort();
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(first, server.port()))), QString());
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(second, server.port()))), QString());
    // The first core must be gone by the time the second start returns, not at some later point.
    EXPECT_FALSE(isListening(first));
    EXPECT_TRUE(isListening(second));

    // Restarting on the same port, as a reconnect does.
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(second, server.port()))), QString());
    EXPECT_TRUE(getThroughSocks(second, target.port(), "/bytes/10").startsWith("HTTP/1.1 200"));

    // A start that fails leaves no core running.
    OccupiedPort taken;
    EXPECT_THAT(
        LibcoreFfi::startCore(text(clientConfig(taken.port(), server.port()))).toStdString(),
        HasSubstr("address already in use"));
    // The core that was running before is not brought back after a failed start, so a caller that
    // gets an error text has no connection at all.
    EXPECT_FALSE(isListening(second));
}

TEST_F(LibcoreWithPeers, DelaysThroughTheRunningCoreAndThroughAConfiguration) {
    const quint16 socks = freePort();
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(socks, server.port()))), QString());
    // Later counts are compared with this number, so a request made before this point does not
    // disturb the check.
    const int hitsBefore = target.hits();

    EXPECT_GT(TaskWait::wait(LibcoreFfi::measureDelayAsync()), 0);
    // The probe must not open the configuration's inbounds. The engine binds
    // with SO_REUSEPORT, so sharing the running core's port would not fail
    // (it would steal some of its connections instead); a port held by an
    // ordinary listener does make an opened inbound fail.
    OccupiedPort taken;
    EXPECT_GT(TaskWait::wait(LibcoreFfi::measureOutboundDelayAsync(
                  text(clientConfig(taken.port(), server.port())))),
              0);
    // Nobody listens on the server port, so the connection is refused and the probe has to report
    // 0 or less instead of a time.
    const Json deadServer = clientConfig(freePort(), freePort());
    EXPECT_LE(TaskWait::wait(LibcoreFfi::measureOutboundDelayAsync(text(deadServer))), 0);
    // One hit comes from the probe through the running core and one from the probe with its own
    // configuration. The dead server never passes a request on.
    EXPECT_EQ(target.hits(), hitsBefore + 2) << "each good probe reaches the target once";

    // The running core is undisturbed.
    EXPECT_TRUE(getThroughSocks(socks, target.port(), "/bytes/10").startsWith("HTTP/1.1 200"));

    LibcoreFfi::stopCore();
    // With no core running there is nothing to measure through, and the result must say so by
    // value, not by an exception.
    EXPECT_LE(TaskWait::wait(LibcoreFfi::measureDelayAsync()), 0);
}

TEST_F(LibcoreWithPeers, DelayIsCountedInFifthsOfAMillisecond) {
    // Replaces the address set in SetUp; the next test's SetUp sets it again.
    useProbeUrl(target.url("/delay/300"));
    const qint64 units = TaskWait::wait(
        LibcoreFfi::measureOutboundDelayAsync(text(clientConfig(freePort(), server.port()))));
    // 300 ms times 5 units is 1500, so a result in plain milliseconds, about 300, would fail here.
    // The upper limit of 4000 units is 800 ms, which leaves 500 ms for setting up the connection.
    EXPECT_GE(units, 1500);  // 300 ms
    EXPECT_LT(units, 1500 + 2500);
}

TEST_F(LibcoreWithPeers, EightProbesAtOnceWhileTheCoreRuns) {
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(freePort(), server.port()))), QString());

    // The UI thread keeps polling the traffic while the probes run.
    int polls = 0;
    // The timer fires only while this thread's event loop turns, so a poll count above zero also
    // shows that waiting for the probes did not hold the thread.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&polls] {
        LibcoreFfi::getTraffic();
        ++polls;
    });
    poll.start(5);

    // Through the running core, through a live server, through a dead port.
    enum class Probe { Running, Live, Dead };
    // Two probes use the running core, four a live server and two a dead port, interleaved so that
    // failures happen beside successes.
    const Probe kinds[] = {Probe::Running, Probe::Live, Probe::Dead, Probe::Live,
                           Probe::Running, Probe::Live, Probe::Dead, Probe::Live};
    // The tasks start as they are created, so all eight are under way before the first one is
    // awaited.
    std::vector<QCoro::Task<qint64>> probes;
    for (const Probe kind : kinds) {
        const quint16 serverPort = kind == Probe::Dead ? freePort() : server.port();
        probes.push_back(kind == Probe::Running ? LibcoreFfi::measureDelayAsync()
                                                : LibcoreFfi::measureOutboundDelayAsync(
                                                      text(clientConfig(freePort(), serverPort))));
    }
    // Awaits the tasks in the order they were made, so delays[i] belongs to kinds[i] whichever
    // finishes first. The vector is taken by value and the lambda captures nothing, so the
    // coroutine depends on no local that could go away.
    const auto collect =
        [](std::vector<QCoro::Task<qint64>> tasks) -> QCoro::Task<std::vector<qint64>> {
        std::vector<qint64> results;
        for (auto& task : tasks) results.push_back(co_await task);
        co_return results;
    };
    const std::vector<qint64> delays = TaskWait::wait(collect(std::move(probes)));
    poll.stop();

    for (size_t i = 0; i < delays.size(); ++i) {
        if (kinds[i] == Probe::Dead)
            EXPECT_LE(delays[i], 0) << "probe " << i;
        else
            EXPECT_GT(delays[i], 0) << "probe " << i;
    }
    EXPECT_GT(polls, 0);
}

// The running connection's check answers at once while eight server probes
// wait on a server that never speaks (each until its ten-second time-out).
TEST_F(LibcoreWithPeers, TheRunningChecksAnswerWhileEightProbesStall) {
    ASSERT_EQ(LibcoreFfi::startCore(text(clientConfig(freePort(), server.port()))), QString());
    OccupiedPort silent;
    int stalledDone = 0;
    std::vector<qint64> stalledDelays;
    // The captures live in this lambda object and not in the coroutine, so it must stay a named
    // local that outlives the tasks; calling a temporary lambda would leave the references
    // dangling.
    const auto track = [&](QCoro::Task<qint64> probe) -> QCoro::Task<void> {
        stalledDelays.push_back(co_await probe);
        ++stalledDone;
    };
    std::vector<QCoro::Task<void>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(track(
            LibcoreFfi::measureOutboundDelayAsync(text(clientConfig(freePort(), silent.port())))));
    }
    QTest::qWait(200);  // the eight are on their workers

    EXPECT_GT(TaskWait::wait(LibcoreFfi::measureDelayAsync()), 0);
    // Still zero means the check finished while all eight probes were pending. Waiting behind even
    // one of them would have raised the count.
    EXPECT_EQ(stalledDone, 0) << "the check waited for the stalled probes";

    // Each task writes to the locals above, so all of them must be finished before the test
    // returns.
    for (auto& task : stalled) TaskWait::wait(std::move(task));
    EXPECT_EQ(stalledDelays.size(), 8u);
    for (const qint64 delay : stalledDelays) EXPECT_LE(delay, 0);
}

// A probe with its own configuration does not need the core to be initialized, and running one
// must not mark it as initialized either.
TEST(LibcoreProbe, WorksWithoutInit) {
    if (LibcoreFfi::isInitialized()) GTEST_SKIP() << "needs a process where init has not run";
    HttpTarget target;
    V2rayServer server;
    useProbeUrl(target.url("/generate_204"));
    EXPECT_GT(TaskWait::wait(LibcoreFfi::measureOutboundDelayAsync(
                  text(clientConfig(freePort(), server.port())))),
              0);
    EXPECT_FALSE(LibcoreFfi::isInitialized());
}

TEST_F(LibcoreWithPeers, XrayOnlyOptionsRunWithTheSameMeaning) {
    // Starts from the working configuration and changes several parts at once, so the options are
    // tried together and with real traffic. The table below tries them mostly one by one and only
    // checks the start.
    const quint16 socks = freePort();
    Json config = clientConfig(socks, server.port());
    // Xray speaks AEAD whatever alterId says; the server here refuses
    // anything else.
    config["outbounds"][0]["settings"]["vnext"][0]["users"][0]["alterId"] = 64;
    config["outbounds"][0]["streamSettings"]["network"] = "raw";
    config["outbounds"][0]["streamSettings"]["rawSettings"] = {{"header", {{"type", "none"}}}};
    config["inbounds"][0]["sniffing"] = {
        {"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}};
    // Index 1 is the "direct" outbound of clientConfig.
    config["outbounds"][1]["settings"]["domainStrategy"] = "UseIP";
    config["observatory"] = {{"subjectSelector", {"proxy"}}, {"probeURL", target.url("/")}};
    // Replaces the routing section as a whole. Connections from the SOCKS inbound now go to the
    // balancer, which selects outbounds by the tag prefix "proxy"; its leastPing strategy needs
    // the observatory set just above.
    config["routing"] = {
        {"domainStrategy", "UseIp"},
        {"balancers",
         {{{"tag", "balanced"},
           {"selector", {"proxy"}},
           {"strategy", {{"type", "leastPing"}}},
           {"fallbackTag", "direct"}}}},
        {"rules",
         {{{"type", "field"}, {"inboundTag", {"in_proxy"}}, {"balancerTag", "balanced"}}}}};

    ASSERT_EQ(LibcoreFfi::startCore(text(config)), QString());
    EXPECT_TRUE(getThroughSocks(socks, target.port(), "/bytes/10").startsWith("HTTP/1.1 200"));
}

// ---- the configuration dialect: what is adapted, what is refused

struct DialectCase {
    const char* name;
    // Edits the configuration in place, so a row only states what differs from clientConfig.
    std::function<void(Json&)> change;  // applied to a working client configuration
    const char* refusal;                // part of the error text; empty when it must start
};

// Needs no peers: the rows are judged by the start alone, so nothing has to listen on the server
// port.
class LibcoreDialect : public ::testing::TestWithParam<DialectCase> {
protected:
    void SetUp() override { LibcoreFfi::init(); }
    void TearDown() override { LibcoreFfi::stopCore(); }
};

// An empty refusal means the start must return no error and open the SOCKS port. Otherwise the
// error has to contain the refusal text, and a probe with the same configuration must fail too, so
// that starting and probing agree on what is refused.
TEST_P(LibcoreDialect, StartsOrNamesWhatItRefuses) {
    const quint16 socks = freePort();
    Json config = clientConfig(socks, freePort());
    GetParam().change(config);
    const std::string result = LibcoreFfi::startCore(text(config)).toStdString();
    const std::string refusal = GetParam().refusal;
    if (refusal.empty()) {
        EXPECT_EQ(result, "");
        EXPECT_TRUE(isListening(socks));
        return;
    }
    EXPECT_THAT(result, HasSubstr(refusal));
    EXPECT_LE(probeNow(config), 0);
}

// Returns a reference into the configuration, so a row can set a single key or assign a whole new
// stream section.
Json& proxyStream(Json& config) {
    return config["outbounds"][0]["streamSettings"];
}

Json tlsStream(Json tls) {
    return {{"network", "tcp"}, {"security", "tls"}, {"tlsSettings", std::move(tls)}};
}

// 32 bytes of key material in the two encodings the engine reads.
constexpr const char* kKeyBase64Url = "dGVzdHRlc3R0ZXN0dGVzdHRlc3R0ZXN0dGVzdHRlc3Q";
// Differs from the constant above only in the final padding character. The WireGuard row uses this
// form and the REALITY row the other.
constexpr const char* kKeyBase64 = "dGVzdHRlc3R0ZXN0dGVzdHRlc3R0ZXN0dGVzdHRlc3Q=";

Json& proxyOutbound(Json& config) {
    return config["outbounds"][0];
}

// The port range matches every connection, so all traffic goes to the balancer. The fallback tag
// is part of the result, which is why even roundRobin needs an observatory unless a row removes
// the tag.
Json balancedRouting(const char* strategy) {
    return {{"domainStrategy", "AsIs"},
            {"balancers",
             {{{"tag", "balanced"},
               {"selector", {"proxy"}},
               {"strategy", {{"type", strategy}}},
               {"fallbackTag", "direct"}}}},
            {"rules", {{{"type", "field"}, {"port", "0-65535"}, {"balancerTag", "balanced"}}}}};
}

// A Hysteria2 outbound to a closed port, as the link reader writes one.
Json hysteria2Outbound(Json hysteriaSettings) {
    return {{"tag", "proxy"},
            {"protocol", "hysteria"},
            {"settings", {{"address", "127.0.0.1"}, {"port", 9}, {"version", 2}}},
            {"streamSettings",
             {{"network", "hysteria"},
              {"security", "tls"},
              {"hysteriaSettings", std::move(hysteriaSettings)}}}};
}

// Refused rows give the part of the error text that names the feature, so a changed message has to
// be changed here as well. Rows with an empty text must start.
const DialectCase kDialectCases[] = {
    // What this engine cannot run, each named.
    {"HysteriaVersion3",
     [](Json& c) {
         // The version is written in two places, the outbound settings and the stream settings,
         // and both say 3 here.
         proxyOutbound(c) = {{"tag", "proxy"},
                             {"protocol", "hysteria"},
                             {"settings", {{"address", "127.0.0.1"}, {"port", 9}, {"version", 3}}},
                             {"streamSettings",
                              {{"network", "hysteria"},
                               {"security", "tls"},
                               {"hysteriaSettings", {{"auth", "a"}, {"version", 3}}}}}};
     },
     "unsupported by this core: Hysteria version 3"},
    {"Http2Transport", [](Json& c) { proxyStream(c)["network"] = "h2"; },
     "unsupported by this core: HTTP/2 transport"},
    {"QuicTransport", [](Json& c) { proxyStream(c)["network"] = "quic"; },
     "unsupported by this core: QUIC transport"},
    {"LegacyXtls", [](Json& c) { proxyStream(c)["security"] = "xtls"; },
     "unsupported by this core: legacy XTLS security"},
    {"Hysteria2OtherObfuscation",
     [](Json& c) {
         // The refusal repeats the type that was given, so the user can tell which value is meant.
         // The same outbound with "salamander" is accepted further down.
         proxyOutbound(c) = hysteria2Outbound(
             {{"auth", "a"}, {"obfs", {{"type", "gecko"}, {"password", "p"}}}, {"version", 2}});
     },
     "unsupported by this core: Hysteria2 obfuscation \"gecko\""},
    // What the engine runs as written.
    {"RealityVision",
     [](Json& c) {
         // The user entry is replaced as a whole because VLESS has its own fields: "alterId" and
         // "security" belong to VMess, while "encryption" must be given as "none".
         c["outbounds"][0]["protocol"] = "vless";
         c["outbounds"][0]["settings"]["vnext"][0]["users"][0] = {
             {"id", kUserId}, {"encryption", "none"}, {"flow", "xtls-rprx-vision"}};
         // The Vision flow works on plain TCP with TLS or REALITY on top, so the network stays
         // "tcp" and the security changes with the flow.
         proxyStream(c) = {{"network", "tcp"},
                           {"security", "reality"},
                           {"realitySettings",
                            {{"publicKey", kKeyBase64Url},
                             {"shortId", "6ba85179"},
                             {"serverName", "localhost"},
                             {"fingerprint", "chrome"}}}};
     },
     ""},
    {"Grpc",
     [](Json& c) {
         proxyStream(c) = {{"network", "grpc"}, {"grpcSettings", {{"serviceName", "gun"}}}};
     },
     ""},
    {"Xhttp",
     [](Json& c) {
         proxyStream(c) = {{"network", "xhttp"}, {"xhttpSettings", {{"path", "/x"}}}};
     },
     ""},
    {"HttpUpgrade",
     [](Json& c) {
         proxyStream(c) = {{"network", "httpupgrade"}, {"httpupgradeSettings", {{"path", "/u"}}}};
     },
     ""},
    {"Hysteria2Salamander",
     [](Json& c) {
         proxyOutbound(c) =
             hysteria2Outbound({{"auth", "a"},
                                {"down", "100 mbps"},
                                {"up", ""},
                                {"obfs", {{"type", "salamander"}, {"password", "p"}}},
                                {"version", 2}});
         // Has to follow the assignment above, which replaces the whole outbound and would discard
         // a stream setting made earlier. Hysteria2 runs over QUIC with HTTP/3, hence the "h3"
         // protocol name.
         proxyStream(c)["tlsSettings"] = {{"serverName", "localhost"}, {"alpn", {"h3"}}};
     },
     ""},
    {"WireGuard",
     [](Json& c) {
         // The new outbound has no stream section, as WireGuard brings its own transport. One key
         // serves as own and peer key, since a start only has to read them and no handshake is
         // checked.
         proxyOutbound(c) = {
             {"tag", "proxy"},
             {"protocol", "wireguard"},
             {"settings",
              {{"secretKey", kKeyBase64},
               {"address", {"10.0.0.2/32"}},
               {"peers", {{{"publicKey", kKeyBase64}, {"endpoint", "127.0.0.1:9"}}}}}}};
     },
     ""},
    {"Shadowsocks2022",
     [](Json& c) {
         // The 2022 methods take a base64 key as password, 16 bytes for aes-128, where older
         // methods accept any text.
         proxyOutbound(c) = {{"tag", "proxy"},
                             {"protocol", "shadowsocks"},
                             {"settings",
                              {{"servers",
                                {{{"address", "127.0.0.1"},
                                  {"port", 9},
                                  {"method", "2022-blake3-aes-128-gcm"},
                                  {"password", "dGFlcSPvb0S4NGS9yKZlkR=="}}}}}}};
     },
     ""},
    {"PinnedCertificate",
     [](Json& c) {
         // A SHA-256 value is 32 bytes, so 64 hex digits. No certificate is compared during a
         // start, so any digits will do.
         proxyStream(c) = tlsStream(
             {{"serverName", "localhost"}, {"pinnedPeerCertSha256", std::string(64, 'a')}});
     },
     ""},
    {"TlsOnly13",
     [](Json& c) {
         proxyStream(c) = tlsStream({{"minVersion", "1.3"}});
     },
     ""},
    {"InterfaceAndDialerProxy",
     [](Json& c) {
         // Adds to the stream section and keeps the rest of it. The dialer proxy refers to another
         // outbound by tag, here the "direct" one that clientConfig provides.
         proxyStream(c)["sockopt"] = {{"interface", "lo"}, {"dialerProxy", "direct"}};
     },
     ""},
    {"LeastPingWithObservatory",
     [](Json& c) {
         // Nothing answers at the probe address. The start has to succeed regardless, since the
         // members' health is only learned later.
         c["observatory"] = {{"subjectSelector", {"proxy"}},
                             {"probeURL", "http://127.0.0.1:9/generate_204"},
                             {"probeInterval", "10s"}};
         c["routing"] = balancedRouting("leastPing");
     },
     ""},
    {"LeastLoadWithBurstObservatory",
     [](Json& c) {
         // leastLoad ranks by the burst observatory, which keeps its address under "pingConfig" as
         // "destination" and not as "probeURL".
         c["burstObservatory"] = {
             {"subjectSelector", {"proxy"}},
             {"pingConfig",
              {{"destination", "http://127.0.0.1:9/generate_204"}, {"interval", "10s"}}}};
         c["routing"] = balancedRouting("leastLoad");
         // balancedRouting writes only the strategy's type, so its settings are added afterwards
         // to the single balancer at index 0.
         c["routing"]["balancers"][0]["strategy"]["settings"] = {{"baselines", {"100ms", "300ms"}},
                                                                 {"expected", 2},
                                                                 {"maxRTT", "2s"},
                                                                 {"tolerance", 0.4}};
     },
     ""},
    {"RoundRobin",
     [](Json& c) {
         // The strategy does not rank members, but the fallback tag still calls for health probes.
         // The same routing without this section is refused in FallbackWithoutObservatory.
         c["observatory"] = {{"subjectSelector", {"proxy"}},
                             {"probeURL", "http://127.0.0.1:9/generate_204"}};
         c["routing"] = balancedRouting("roundRobin");
     },
     ""},
    {"RandomWithoutFallback",
     [](Json& c) {
         c["routing"] = balancedRouting("random");
         // With the tag gone nothing depends on health probes any more, so this balancer starts
         // without an observatory.
         c["routing"]["balancers"][0].erase("fallbackTag");
     },
     ""},
    // A fallback, or a strategy that ranks members, works from health
    // probes: without an observatory the engine could only say "not all
    // dependencies are resolved".
    {"FallbackWithoutObservatory", [](Json& c) { c["routing"] = balancedRouting("roundRobin"); },
     "balancer \"balanced\" needs an observatory"},
    {"LeastPingWithoutObservatory", [](Json& c) { c["routing"] = balancedRouting("leastPing"); },
     "balancer \"balanced\" needs an observatory"},
    {"QuicSniffingAndRouteOnly",
     [](Json& c) {
         c["inbounds"][0]["sniffing"] = {
             {"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}};
     },
     ""},
    {"RawTransport",
     [](Json& c) {
         proxyStream(c) = {{"network", "raw"}, {"rawSettings", {{"header", {{"type", "none"}}}}}};
     },
     ""},
    {"TlsClientHelloMimicry",
     [](Json& c) {
         // Asks for a browser's ClientHello together with an explicit protocol list and lowest
         // version, so the start has to accept them side by side.
         proxyStream(c) = tlsStream({{"serverName", "localhost"},
                                     {"fingerprint", "chrome"},
                                     {"alpn", {"h2", "http/1.1"}},
                                     {"minVersion", "1.2"},
                                     {"show", false},
                                     {"allowInsecure", false}});
     },
     ""},
    {"WebSocketHost",
     [](Json& c) {
         // The host stands directly in the WebSocket settings and not among the headers, and the
         // socket options are given in the same stream section.
         proxyStream(c) = {{"network", "ws"},
                           {"wsSettings", {{"path", "/ws"}, {"host", "cdn.test"}}},
                           {"sockopt", {{"domainStrategy", "UseIP"}, {"tcpKeepAliveIdle", 30}}}};
     },
     ""},
};

// Test listings show the row's name rather than the bytes of the row.
void PrintTo(const DialectCase& row, std::ostream* out) {
    *out << row.name;
}

// Each row becomes a test of its own with a new configuration, so rows cannot affect one another
// through it. googletest wants the names made by the last argument to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LibcoreDialect, ::testing::ValuesIn(kDialectCases),
                         testsupport::caseName);

// ---- input that must not take the process down

struct BadInputCase {
    const char* name;
    // Raw text instead of a Json value, because some rows are not valid JSON and could not be
    // built as one.
    const char* config;
    const char* error;  // part of the error text
};

class LibcoreBadInput : public ::testing::TestWithParam<BadInputCase> {
protected:
    void SetUp() override { LibcoreFfi::init(); }
    void TearDown() override { LibcoreFfi::stopCore(); }
};

// The process surviving is part of the check: a Go panic that nobody recovers ends the whole
// program, so the lines after the bad start would never run.
TEST_P(LibcoreBadInput, GivesAnErrorAndTheCoreStillWorks) {
    const QString config = QString::fromUtf8(GetParam().config);
    EXPECT_THAT(LibcoreFfi::startCore(config).toStdString(), HasSubstr(GetParam().error));
    // The probe takes the same text by another way into the library and must also fail by value.
    EXPECT_LE(LibcoreFfi::pingInWorker({GetParam().config, "http://127.0.0.1:9/", false}), 0);

    const quint16 socks = freePort();
    // A bad start must leave nothing behind that keeps the next one from opening its port.
    EXPECT_EQ(LibcoreFfi::startCore(text(clientConfig(socks, freePort()))), QString());
    EXPECT_TRUE(isListening(socks));
}

// "[1, 2]" is valid JSON but no object, and it gets the same message as broken text. The null rows
// expect "internal error", which shows that the failure inside the engine was caught and returned
// as text.
const BadInputCase kBadInputs[] = {
    {"Empty", "", "invalid configuration JSON"},
    {"Garbage", "garbage{", "invalid configuration JSON"},
    {"NotAnObject", "[1, 2]", "invalid configuration JSON"},
    {"WrongType", R"({"inbounds": [{"protocol": "socks", "port": {"x": 1}}]})", "failed"},
    {"UnknownInbound", R"({"inbounds": [{"protocol": "snell", "port": 1080}]})", "snell"},
    // Null entries where the engine dereferences without checking.
    {"NullBalancer", R"({"routing": {"balancers": [null]}})", "internal error"},
    {"NullServer", R"({"outbounds": [{"protocol": "vmess", "settings": {"vnext": [null]}}]})",
     "internal error"},
};

void PrintTo(const BadInputCase& row, std::ostream* out) {
    *out << row.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LibcoreBadInput, ::testing::ValuesIn(kBadInputs),
                         testsupport::caseName);
