// The server list's latency run over 200 stored servers on loopback, for both
// methods: the time of one whole run against the sum of the same
// measurements taken one by one (divided by the eight workers), and the
// longest stall of the interface thread's event loop while results arrive.
//
// Peers: TCP method: 10 plain listeners; core method: 5 v2ray VMess servers
// (Debian's v2ray, found on PATH or through ORVEL_V2RAY) and an HTTP probe
// target. A quarter of the servers point at dead ports.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/server_list_controller.h"
#include "common/base64.h"
#include "core/libcore_desktop_service.h"
#include "core_fixture.h"
#include "loopback_servers.h"
#include "service/server.h"
#include "session/latency.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"
#include "xray/convert.h"

namespace {

using BenchServers::kServers;
using BenchServers::makeServers;

// One run of the list, timed, with a 1 ms ticker on the same thread.
struct RunFigures {
    double totalMs = 0;
    double maxGapMs = 0;
    size_t results = 0;
};

RunFigures runList() {
    ServerListController list;
    list.init();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        maxGapNs = std::max(maxGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    ticker.start();
    TaskWait::wait(list.pingAll());
    // The last batch is shown up to 80 ms after the last result.
    QEventLoop loop;
    QObject::connect(&list, &ServerListController::pingResultsChanged, &loop, [&] {
        if (!list.flushScheduled() && list.pinging().empty()) loop.quit();
    });
    if (list.flushScheduled() || !list.pinging().empty()) loop.exec();
    RunFigures figures;
    figures.totalMs = double(total.nsecsElapsed()) / 1e6;
    ticker.stop();
    figures.maxGapMs = double(maxGapNs) / 1e6;
    figures.results = list.pingResults().size();
    return figures;
}

// The same measurements one after another (core method: from configurations
// converted beforehand, as the run does).
double serialMs(const ServerList& servers, bool core) {
    std::vector<std::optional<std::string>> configs(servers.size());
    if (core) {
        std::vector<std::optional<std::string>> texts;
        for (const Server& s : servers) texts.push_back(s.data);
        configs = TaskWait::wait(Utils::parseConfigsV2RayInBackground(texts));
    }
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < servers.size(); ++i) {
        if (core && !configs[i]) continue;
        TaskWait::wait(
            Latency::pingCustom(QString::fromStdString(*servers[i].data), false, configs[i]));
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void report(benchmark::State& state, const ServerList& servers, bool core) {
    RunFigures run;
    for (auto _ : state) run = runList();
    const double serial = serialMs(servers, core);
    state.counters["run_ms"] = run.totalMs;
    state.counters["serial_ms"] = serial;
    state.counters["ideal_ms"] = serial / PingSchedule::kWorkers;
    state.counters["run_vs_ideal"] = run.totalMs / (serial / PingSchedule::kWorkers);
    state.counters["max_ui_gap_ms"] = run.maxGapMs;
    state.counters["results"] = double(run.results);
}

std::vector<quint16> deadPorts(int count) {
    std::vector<quint16> ports;
    for (int i = 0; i < count; ++i) ports.push_back(CoreTest::freePort());
    return ports;
}

void BM_PingAllTcp(benchmark::State& state) {
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    std::vector<quint16> live;
    for (int i = 0; i < 10; ++i) {
        auto listener = std::make_unique<QTcpServer>();
        listener->setMaxPendingConnections(1000);
        if (!listener->listen(QHostAddress::LocalHost, 0)) {
            state.SkipWithError("cannot listen");
            return;
        }
        // Accepted connections are closed at once.
        QTcpServer* raw = listener.get();
        QObject::connect(raw, &QTcpServer::newConnection, raw, [raw] {
            while (QTcpSocket* socket = raw->nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        live.push_back(listener->serverPort());
        listeners.push_back(std::move(listener));
    }
    const ServerList servers = makeServers(live, deadPorts(5));
    Utils::setPingUsed(0).waitForFinished();
    Utils::setListData(servers).waitForFinished();
    report(state, servers, false);
}

void BM_PingAllCore(benchmark::State& state) {
    BenchServers::LoopbackPeers peers;
    const ServerList servers = makeServers(peers.live, peers.dead);
    Utils::setPingUsed(1).waitForFinished();
    Utils::setListData(servers).waitForFinished();
    report(state, servers, true);
}

}  // namespace

BENCHMARK(BM_PingAllTcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PingAllCore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    LibcoreDesktopService::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CacheUtil::close();
    return 0;
}
