// Importing a downloaded server list: the payload through its three layers
// (symbols, AES-256-CBC, Base64), split, parsed and enciphered for the store
// (the worker's part), handed to the store (the calling thread's part), the
// wait for the file, and the list read back from the store with the cache
// cleared. Counters: ui_ms is the time the calling thread spends handing the
// list over; servers is how many came back.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "../tests/unit/service/payload_encoder.h"
#include "baseline/service/import_pipeline.h"
#include "service/api_helper.h"
#include "service/server.h"
#include "service/subscription_codec.h"
#include "store/cache_util.h"
#include "store/task_wait.h"

namespace {

std::string links(int64_t n) {
    static const char* const kinds[] = {
        "vless://"
        "b831381d-6324-4d53-ad4f-8cda48b30811@10.0.%1.%2:443?type=ws&security=tls&sni=a.example."
        "com&path=%2Fws#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo%20%3",
        "trojan://secret-%3@10.1.%1.%2:8443?security=tls&sni=b.example.com#Singapore%20%3",
        "ss://YWVzLTI1Ni1nY206c2VjcmV0@10.2.%1.%2:8388#Hanoi%20%3",
        "socks://dXNlcjpwYXNz@10.3.%1.%2:1080#Frankfurt%20%3",
    };
    std::string out;
    for (int64_t i = 0; i < n; ++i) {
        QString line =
            QString::fromLatin1(kinds[i % 4]).arg((i / 250) % 250).arg(i % 250 + 1).arg(i);
        out += line.toStdString();
        out += '\n';
    }
    return out;
}

// One payload per size, shared by the benchmarks so that old and new code
// decode the very same bytes.
const std::string& payloadOf(int64_t n) {
    static std::map<int64_t, std::string> payloads;
    auto it = payloads.find(n);
    if (it == payloads.end()) it = payloads.emplace(n, TestPayload::allLayers(links(n))).first;
    return it->second;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_ImportThreeLayerPayload(benchmark::State& state) {
    QTemporaryDir dir;
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    const std::string& payload = payloadOf(state.range(0));
    double uiMs = 0;
    size_t count = 0;
    for (auto _ : state) {
        // The worker's part.
        Utils::PreparedServerList prepared = Utils::prepareListData(
            Subscription::serversFromText(Subscription::decodePayload(payload)));
        QElapsedTimer ui;
        ui.start();
        QFuture<bool> written = Utils::setListData(std::move(prepared));
        uiMs += ui.nsecsElapsed() / 1e6;
        if (!written.result()) state.SkipWithError("the store write failed");
        Utils::clearListDataCache();
        count = Utils::getListData()->size();
    }
    state.counters["servers"] = static_cast<double>(count);
    state.counters["ui_ms"] = uiMs / static_cast<double>(state.iterations());
    state.SetComplexityN(state.range(0));
    CacheUtil::close();
}
BENCHMARK(BM_ImportThreeLayerPayload)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->UseRealTime();

// The import as it was (bench/baseline) and as it is, taking turns on the
// same payload, each into its own store that already holds a list of that
// size (a refresh, as at every start): decoding, parsing, the stored form and
// its encipherment, the hand-over and the wait until the file holds it.
// Counters per import: wall and process CPU time (every thread) of each, and
// old/new ratios of both.
void BM_ImportOldVsNew(benchmark::State& state) {
    const std::string& payload = payloadOf(state.range(0));
    QTemporaryDir dir;
    baseline::PreferenceStore oldStore(dir.filePath(QStringLiteral("old.json")).toStdString());
    CacheUtil::open(dir.filePath(QStringLiteral("new.json")).toStdString());
    auto importOld = [&] {
        return baseline::storeList(oldStore, baseline::prepareImport(payload)).result();
    };
    auto importNew = [&] {
        Utils::PreparedServerList prepared = Utils::prepareListData(
            Subscription::serversFromText(Subscription::decodePayload(payload)));
        return Utils::setListData(std::move(prepared)).result();
    };
    if (!importOld() || !importNew()) state.SkipWithError("the store write failed");
    double oldWall = 0, oldCpu = 0, newWall = 0, newCpu = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        // Alternating which goes first keeps a trend in the machine's load
        // from favouring either.
        const bool oldFirst = state.iterations() % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool old = (turn == 0) == oldFirst;
            wall.start();
            const double cpu = processCpuMs();
            const bool ok = old ? importOld() : importNew();
            (old ? oldCpu : newCpu) += processCpuMs() - cpu;
            (old ? oldWall : newWall) += wall.nsecsElapsed() / 1e6;
            if (!ok) state.SkipWithError("the store write failed");
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["old_ms"] = oldWall / n;
    state.counters["new_ms"] = newWall / n;
    state.counters["old_cpu_ms"] = oldCpu / n;
    state.counters["new_cpu_ms"] = newCpu / n;
    state.counters["wall_x"] = oldWall / newWall;
    state.counters["cpu_x"] = oldCpu / newCpu;
    state.counters["servers"] = static_cast<double>(Utils::getListData()->size());
    CacheUtil::close();
}
BENCHMARK(BM_ImportOldVsNew)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Serves one canned HTTP answer per connection from its own thread, so that
// the event loop under test does nothing for it.
class BlockingServer {
public:
    explicit BlockingServer(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~BlockingServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sub").arg(port_); }

private:
    void serve() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            const std::string* parts[] = {&head, &body_};
            for (const std::string* part : parts) {
                size_t sent = 0;
                while (sent < part->size()) {
                    const ssize_t n = ::write(c, part->data() + sent, part->size() - sent);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
            ::close(c);
        }
    }

    std::string body_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// The whole import as the window starts it (download, worker decoding,
// store), with a 1 ms timer on the event loop: max_gap_ms is the longest time
// the loop could not run it, i.e. the longest block of the interface thread;
// max_busy_ms is the most CPU time the thread itself used between two ticks
// (a gap much longer than that was the thread waiting for a core, on a
// loaded machine).
void BM_ImportFromUrlEventLoopGap(benchmark::State& state) {
    QTemporaryDir dir;
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    BlockingServer server(payloadOf(state.range(0)));
    double maxGap = 0;
    double maxBusy = 0;
    size_t count = 0;
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        double lastCpu = threadCpuMs();
        double gap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = threadCpuMs();
            gap = std::max(gap, (now - last) / 1e6);
            maxBusy = std::max(maxBusy, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        tick.start(1);
        clock.start();
        QObject screen;
        const ServerImportResult r = TaskWait::wait(
            ApiHelper::getServerFromURL({}, ScreenContext{&screen, nullptr}, server.url()));
        const qint64 end = clock.nsecsElapsed();
        gap = std::max(gap, (end - last) / 1e6);
        maxBusy = std::max(maxBusy, threadCpuMs() - lastCpu);
        tick.stop();
        if (!r.payload) state.SkipWithError("the download failed");
        maxGap = std::max(maxGap, gap);
        count = Utils::getListData()->size();
    }
    state.counters["servers"] = static_cast<double>(count);
    state.counters["max_gap_ms"] = maxGap;
    state.counters["max_busy_ms"] = maxBusy;
    CacheUtil::close();
}
BENCHMARK(BM_ImportFromUrlEventLoopGap)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // --write-payload FILE N: the benchmarks' payload of N servers, for
    // import_cli.sh to serve.
    if (argc == 4 && std::string_view(argv[1]) == "--write-payload") {
        const std::string& payload = payloadOf(std::stoll(argv[3]));
        std::ofstream out(argv[2], std::ios::binary);
        out << payload;
        return out.good() ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
