// The proxy core's start-up and its delay probes, against real servers on
// loopback.
//
// BM_StartVpnToConnected          startVPN (proxy mode) until the connected event
// BM_XrayExecutableToSocksAccept  the Xray executable built from the module the
//                                 core runs, with the same configuration, until
//                                 its SOCKS port accepts
// BM_FirstByteThroughReality/C    a new connection through a VLESS + REALITY +
//                                 Vision server until the target's answer
//                                 arrives; C = 0 through the service, C = 1
//                                 through that Xray executable as the client
// BM_ConcurrentOutboundDelay/D    64 servers probed at most eight at a time
//                                 against the single probes one after the
//                                 other; D is the target's answer delay in ms
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "core/libcore_desktop_service.h"
#include "core/libcore_ffi.h"
#include "core_fixture.h"
#include "peers.h"
#include "store/task_wait.h"
#include "xray/xray_config_builder.h"

namespace {

// Deadline for an executable's SOCKS port to accept.
constexpr int kListenTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

// Started once for all runs of the probe benchmark, stopped before exit.
std::vector<std::unique_ptr<E2e::Peer>> gSsServers;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

XrayBuiltConfig buildOne(const CoreTest::HttpTarget& target, const std::string& link) {
    const XrayBuildInputs inputs{
        Json{{"servers", Json::array({"127.0.0.1"})}}, target.url("/generate_204"), {}};
    return XrayConfigBuilder::buildWith(inputs, LoadBalancingStrategy::leastPing, false, false, {},
                                        {link});
}

std::unique_ptr<E2e::Peer> vmessServer() {
    return E2e::startV2ray(
        Json{{"protocol", "vmess"},
             {"settings", {{"clients", Json::array({{{"id", E2e::kUuid}, {"alterId", 0}}})}}},
             {"streamSettings", {{"network", "tcp"}}}});
}

bool accepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

void BM_StartVpnToConnected(benchmark::State& state) {
    CoreTest::HttpTarget target;
    const auto server = vmessServer();
    LibcoreDesktopService::initialize();
    const XrayBuiltConfig built = buildOne(target, E2e::vmessLink(server->port(), "bench"));
    const Json& config = built.config;
    const QStringList hosts{QString::fromStdString(built.serverAddresses.at(0))};

    for (auto _ : state) {
        Clock::time_point connectedAt{};
        LibcoreDesktopService service(nullptr, [&](const V2rayStatus& s) {
            if (s.state == ConnectionState::connected && connectedAt == Clock::time_point{})
                connectedAt = Clock::now();
        });
        const auto begin = Clock::now();
        TaskWait::wait(service.startVPN(config, ConnectionType::proxy, hosts.first(), hosts));
        if (connectedAt == Clock::time_point{}) {
            state.SkipWithError("no connected event");
            break;
        }
        state.SetIterationTime(seconds(connectedAt - begin));
        // Only a connection that carries traffic counts.
        if (E2e::okBody(CoreTest::getThroughSocks(service.socksPort(), target.port(), "/bytes/100"))
                .size() != 100) {
            state.SkipWithError("the started core does not carry traffic");
            break;
        }
        TaskWait::wait(service.stopVPN());
    }
}
BENCHMARK(BM_StartVpnToConnected)
    ->Iterations(1)
    ->Repetitions(25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

// The configuration the service hands to the core for built, with the given
// ports, written where an executable can read it.
QString writeClientConfig(QTemporaryDir& dir, const XrayBuiltConfig& built, int socksPort,
                          int httpPort) {
    const std::string config = LibcoreDesktopService::coreText(
        LibcoreDesktopService::injectPortAndIp(built.config, socksPort, httpPort, {}, QString()));
    return E2e::PeerProcess::writeFile(dir, QStringLiteral("client.json"),
                                       QByteArray::fromStdString(config));
}

// Starts the Xray executable as a client of configPath and waits until
// socksPort accepts; false (with the output in *error) when it does not.
bool startXrayClient(QProcess& process, const QString& configPath, quint16 socksPort,
                     std::string* error) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(E2e::xrayProgram(), {QStringLiteral("run"), QStringLiteral("-c"), configPath});
    const QDeadlineTimer deadline(kListenTimeoutMs);
    while (!accepts(socksPort)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
            *error = "xray did not listen: " + process.readAll().toStdString();
            return false;
        }
        ::usleep(500);
    }
    return true;
}

void BM_XrayExecutableToSocksAccept(benchmark::State& state) {
    CoreTest::HttpTarget target;
    const auto server = vmessServer();
    const XrayBuiltConfig built = buildOne(target, E2e::vmessLink(server->port(), "bench"));
    const int socksPort = CoreTest::freePort();
    QTemporaryDir dir;
    const QString path = writeClientConfig(dir, built, socksPort, CoreTest::freePort());

    for (auto _ : state) {
        QProcess process;
        std::string error;
        const auto begin = Clock::now();
        if (!startXrayClient(process, path, static_cast<quint16>(socksPort), &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds(Clock::now() - begin));
        if (E2e::okBody(CoreTest::getThroughSocks(socksPort, target.port(), "/bytes/100")).size() !=
            100) {
            state.SkipWithError("the Xray client does not carry traffic");
            break;
        }
        process.kill();
        process.waitForFinished(5000);
    }
}
BENCHMARK(BM_XrayExecutableToSocksAccept)
    ->Iterations(1)
    ->Repetitions(25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

// A VLESS + REALITY + Vision server borrowing the handshake of a local TLS 1.3
// site, and the share link a subscription would carry for it.
struct RealityServer {
    E2e::KeyPair keys = E2e::xrayKeyPair("x25519");
    std::unique_ptr<E2e::Peer> site;
    std::unique_ptr<E2e::Peer> server;
    explicit RealityServer(quint16 sitePort) : site(E2e::startTls13Site(sitePort)) {
        static constexpr const char* kShortId = "6ba85179e30d4fc2";
        server = E2e::startXray(
            Json{{"protocol", "vless"},
                 {"settings",
                  {{"clients", Json::array({{{"id", E2e::kUuid}, {"flow", "xtls-rprx-vision"}}})},
                   {"decryption", "none"}}},
                 {"streamSettings",
                  {{"network", "tcp"},
                   {"security", "reality"},
                   {"realitySettings",
                    {{"target", "127.0.0.1:" + std::to_string(site->port())},
                     {"serverNames", Json::array({E2e::kServerName})},
                     {"privateKey", keys.privateKey},
                     {"shortIds", Json::array({kShortId})}}}}}});
        link =
            "vless://" + std::string(E2e::kUuid) + "@127.0.0.1:" + std::to_string(server->port()) +
            "?type=tcp&security=reality&flow=xtls-rprx-vision&encryption=none&pbk=" +
            keys.publicKey + "&sid=" + kShortId + "&sni=" + E2e::kServerName + "&fp=chrome#REALITY";
    }
    std::string link;
};

void BM_FirstByteThroughReality(benchmark::State& state) {
    const bool throughExecutable = state.range(0) == 1;
    CoreTest::HttpTarget target;
    RealityServer reality(target.port());
    const XrayBuiltConfig built = buildOne(target, reality.link);

    // Either client listens on socksPort with the same configuration.
    LibcoreDesktopService::initialize();
    LibcoreDesktopService service(nullptr, nullptr);
    QProcess executable;
    QTemporaryDir dir;
    quint16 socksPort = 0;
    if (throughExecutable) {
        socksPort = static_cast<quint16>(CoreTest::freePort());
        std::string error;
        if (!startXrayClient(executable,
                             writeClientConfig(dir, built, socksPort, CoreTest::freePort()),
                             socksPort, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    } else {
        const QString host = QString::fromStdString(built.serverAddresses.at(0));
        TaskWait::wait(service.startVPN(built.config, ConnectionType::proxy, host, {host}));
        if (!service.isRunning()) {
            state.SkipWithError("the service did not start");
            return;
        }
        socksPort = service.socksPort();
    }
    // Connections first until one goes through: the REALITY server holds its
    // first clients until it has looked at its target's handshake (seconds
    // after it starts), and neither side is timed on its first dial.
    const QDeadlineTimer warm(20000);
    while (!CoreTest::getThroughSocks(socksPort, target.port(), "/generate_204")
                .startsWith("HTTP/1.1 204")) {
        if (warm.hasExpired()) {
            state.SkipWithError("no answer through the REALITY server");
            return;
        }
    }

    int failures = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const QByteArray answer =
            CoreTest::getThroughSocks(socksPort, target.port(), "/generate_204");
        state.SetIterationTime(seconds(Clock::now() - begin));
        failures += !answer.startsWith("HTTP/1.1 204");
    }
    state.counters["failures"] = failures;
    if (throughExecutable) {
        executable.kill();
        executable.waitForFinished(5000);
    } else {
        TaskWait::wait(service.stopVPN());
    }
}
BENCHMARK(BM_FirstByteThroughReality)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

void BM_ConcurrentOutboundDelay(benchmark::State& state) {
    constexpr int kServers = 64;
    constexpr int kInFlight = 8;  // the probe pool's size
    auto& servers = gSsServers;
    if (servers.empty()) {
        for (int i = 0; i < kServers; ++i)
            servers.push_back(E2e::startSsServer("aes-256-gcm", E2e::kPassword));
    }
    CoreTest::HttpTarget target;
    const int answerDelayMs = static_cast<int>(state.range(0));
    CoreTest::useProbeUrl(target.url(answerDelayMs > 0 ? "/delay/" + std::to_string(answerDelayMs)
                                                       : std::string("/generate_204")));
    std::vector<QString> configs;
    for (const auto& s : servers) {
        const std::string link = "ss://" +
                                 E2e::base64(std::string("aes-256-gcm:") + E2e::kPassword) +
                                 "@127.0.0.1:" + std::to_string(s->port()) + "#bench";
        configs.push_back(QString::fromStdString(buildOne(target, link).configJson()));
    }
    TaskWait::wait(LibcoreFfi::measureOutboundDelayAsync(configs.front()));  // loads the library

    for (auto _ : state) {
        double sumWall = 0;
        double sumDelayMs = 0;
        int failures = 0;
        for (const QString& config : configs) {
            const auto begin = Clock::now();
            const qint64 units = TaskWait::wait(LibcoreFfi::measureOutboundDelayAsync(config));
            sumWall += seconds(Clock::now() - begin);
            sumDelayMs += static_cast<double>(units) / 5.0;  // units of 0.2 ms
            failures += units <= 0;
        }

        const auto begin = Clock::now();
        std::vector<QCoro::Task<qint64>> pending;
        for (const QString& config : configs)
            pending.push_back(LibcoreFfi::measureOutboundDelayAsync(config));
        for (auto& task : pending) failures += TaskWait::wait(std::move(task)) <= 0;
        const double wall = seconds(Clock::now() - begin);
        state.SetIterationTime(wall);

        state.counters["failures"] = failures;
        state.counters["sum_single_wall_ms"] = sumWall * 1000;
        state.counters["sum_single_delay_ms"] = sumDelayMs;
        state.counters["ratio_to_wall_over_8"] = wall / (sumWall / kInFlight);
        state.counters["ratio_to_delay_over_8"] = wall / (sumDelayMs / 1000 / kInFlight);
    }
}
BENCHMARK(BM_ConcurrentOutboundDelay)
    ->Arg(0)
    ->Arg(100)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The REALITY server's site presents the tests' certificate.
    QTemporaryDir pki;
    if (!std::getenv("ORVEL_E2E_PKI")) {
        E2e::makeTestPki(pki.path());
        ::setenv("ORVEL_E2E_PKI", pki.path().toLocal8Bit().constData(), 1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gSsServers.clear();
    return 0;
}
