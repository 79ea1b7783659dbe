// Typed settings calls as the screens make them: a read answered from the
// in-memory store (protecting the name, decrypting a text) and a write that
// updates memory and queues the file write. The file write itself happens on
// the store's writer thread and is not part of the measured call.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "store/cache_util.h"
#include "store/settings.h"

namespace {

class OpenStore {
public:
    OpenStore() {
        CacheUtil::open(dir_.filePath(QStringLiteral("preferences.json")).toStdString());
        WebHelper::setEmail("someone@example.com");
        Utils::setSelectedDnsCustom(2);
        Utils::setIsOptimizeRouting(false);
    }
    ~OpenStore() { CacheUtil::close(); }

private:
    QTemporaryDir dir_;
};

void BM_ReadTextSetting(benchmark::State& state) {
    OpenStore store;
    for (auto _ : state) benchmark::DoNotOptimize(WebHelper::getEmail());
}
BENCHMARK(BM_ReadTextSetting);

void BM_ReadIntegerSetting(benchmark::State& state) {
    OpenStore store;
    for (auto _ : state) benchmark::DoNotOptimize(Utils::selectedDnsCustom());
}
BENCHMARK(BM_ReadIntegerSetting);

void BM_ReadFlagSetting(benchmark::State& state) {
    OpenStore store;
    for (auto _ : state) benchmark::DoNotOptimize(Utils::getIsOptimizeRouting());
}
BENCHMARK(BM_ReadFlagSetting);

void BM_WriteTextSetting(benchmark::State& state) {
    OpenStore store;
    for (auto _ : state) benchmark::DoNotOptimize(WebHelper::setEmail("other@example.com"));
    CacheUtil::prefs().flush();
}
BENCHMARK(BM_WriteTextSetting);

void BM_WriteIntegerSetting(benchmark::State& state) {
    OpenStore store;
    int64_t preset = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Utils::setSelectedDnsCustom(++preset & 3));
    CacheUtil::prefs().flush();
}
BENCHMARK(BM_WriteIntegerSetting);

}  // namespace
