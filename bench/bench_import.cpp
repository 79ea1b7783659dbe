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

#include <string>

#include "../tests/unit/service/payload_encoder.h"
#include "service/server.h"
#include "service/subscription_codec.h"
#include "store/cache_util.h"

namespace {

std::string links(int64_t n) {
    static const char* const kinds[] = {
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@10.0.%1.%2:443?type=ws&security=tls&sni=a.example.com&path=%2Fws#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo%20%3",
        "trojan://secret-%3@10.1.%1.%2:8443?security=tls&sni=b.example.com#Singapore%20%3",
        "ss://YWVzLTI1Ni1nY206c2VjcmV0@10.2.%1.%2:8388#Hanoi%20%3",
        "socks://dXNlcjpwYXNz@10.3.%1.%2:1080#Frankfurt%20%3",
    };
    std::string out;
    for (int64_t i = 0; i < n; ++i) {
        QString line = QString::fromLatin1(kinds[i % 4]).arg((i / 250) % 250).arg(i % 250 + 1).arg(i);
        out += line.toStdString();
        out += '\n';
    }
    return out;
}

void BM_ImportThreeLayerPayload(benchmark::State& state) {
    QTemporaryDir dir;
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    const std::string payload = TestPayload::allLayers(links(state.range(0)));
    double uiMs = 0;
    size_t count = 0;
    for (auto _ : state) {
        // The worker's part.
        Utils::PreparedServerList prepared =
            Utils::prepareListData(Subscription::serversFromText(Subscription::decodePayload(payload)));
        QElapsedTimer ui;
        ui.start();
        QFuture<bool> written = Utils::setListData(prepared);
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
    ->Arg(1000)->Arg(10000)->Arg(20000)->Arg(50000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
