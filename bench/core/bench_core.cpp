// The proxy core's start-up and its delay probes, against real servers on
// loopback.
//
// BM_StartVpnToConnected          startVPN (proxy mode) until the connected event
// BM_V2rayExecutableToSocksAccept the v2ray executable with the same
//                                 configuration until its SOCKS port accepts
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

#include "core/libcore_desktop_service.h"
#include "core/libcore_ffi.h"
#include "core_fixture.h"
#include "peers.h"
#include "store/task_wait.h"
#include "xray/xray_config_builder.h"

namespace {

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
    const QString config = QString::fromStdString(built.configJson);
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

void BM_V2rayExecutableToSocksAccept(benchmark::State& state) {
    CoreTest::HttpTarget target;
    const auto server = vmessServer();
    const XrayBuiltConfig built = buildOne(target, E2e::vmessLink(server->port(), "bench"));
    // The configuration the service hands to the core, with its ports.
    const int socksPort = CoreTest::freePort();
    const int httpPort = CoreTest::freePort();
    const QString config = LibcoreDesktopService::injectPortAndIp(
        QString::fromStdString(built.configJson), socksPort, httpPort, {}, QString());
    QTemporaryDir dir;
    const QString path =
        E2e::PeerProcess::writeFile(dir, QStringLiteral("client.json"), config.toUtf8());
    const QString program = E2e::tool("ORVEL_V2RAY", "v2ray");

    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const auto begin = Clock::now();
        process.start(program, {QStringLiteral("-config"), path});
        bool up = false;
        const QDeadlineTimer deadline(10000);
        while (!(up = accepts(static_cast<quint16>(socksPort)))) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning) break;
            ::usleep(500);
        }
        const auto end = Clock::now();
        if (!up) {
            process.kill();
            process.waitForFinished(5000);
            state.SkipWithError(
                ("v2ray did not listen: " + process.readAll().toStdString()).c_str());
            break;
        }
        state.SetIterationTime(seconds(end - begin));
        if (E2e::okBody(CoreTest::getThroughSocks(socksPort, target.port(), "/bytes/100")).size() !=
            100) {
            state.SkipWithError("the v2ray client does not carry traffic");
            break;
        }
        process.kill();
        process.waitForFinished(5000);
    }
}
BENCHMARK(BM_V2rayExecutableToSocksAccept)
    ->Iterations(1)
    ->Repetitions(25)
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
        configs.push_back(QString::fromStdString(buildOne(target, link).configJson));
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gSsServers.clear();
    return 0;
}
