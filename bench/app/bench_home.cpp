// A tap on the home screen's toggle until the service reports "CONNECTED":
// proxy mode, the real core, the demo panel's vmess server on loopback. Each
// iteration is timed by hand from the tap to the status; the disconnect in
// between is not counted.
//
//   bench_home [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/app_model.h"
#include "app/home_controller.h"
#include "app/login_controller.h"
#include "demo_panel_process.h"
#include "i18n/l10n.h"
#include "service/server.h"
#include "session/connection_hub.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

using namespace std::chrono_literals;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<AppModel> appModel;
    std::unique_ptr<ConnectionHub> hub;
    std::unique_ptr<HomeController> home;
};
World* gWorld = nullptr;

bool waitFor(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

void setUp() {
    gWorld = new World;
    World& w = *gWorld;
    w.panel = std::make_unique<DemoPanelProcess>(QStringLiteral(ORVEL_DEMO_PANEL_PATH));
    Json doc = Json::parse(Deployment::builtInText());
    doc["serviceBaseUrl"] = w.panel->baseUrl().toStdString() + "/";
    doc["publicIpUrl"] = w.panel->baseUrl().toStdString() + "/api/v3/ip";
    doc["probeUrl"] = w.panel->baseUrl().toStdString() + "/generate_204";
    const std::string path = w.dir.filePath(QStringLiteral("deployment.json")).toStdString();
    std::ofstream(path, std::ios::trunc) << doc.dump(2);
    Deployment::useFile(path);
    CacheUtil::open(w.dir.filePath(QStringLiteral("store.json")).toStdString());
    S::load(Locale("vi", "VN"));

    LoginController login;
    login.setEmail(QStringLiteral("demo@orvelvpn.local"));
    login.setPassword(QStringLiteral("demo12345"));
    TaskWait::wait(login.signIn());
    if (!login.resultSuccess())
        throw std::runtime_error("sign-in failed: " + login.result().toStdString());
    const auto servers = Utils::getListData();
    int64_t vmess = -1;
    for (size_t i = 0; i < servers->size(); ++i) {
        const auto& data = (*servers)[i].data;
        if (data && data->rfind("vmess://", 0) == 0) {
            vmess = static_cast<int64_t>(i);
            break;
        }
    }
    if (vmess < 0) throw std::runtime_error("no vmess server in the demo list");
    Utils::setIndex(vmess).waitForFinished();
    V2rayDesktop::setConnectionType(ConnectionType::proxy).waitForFinished();
    w.appModel = std::make_unique<AppModel>(AppModel::PlatformAppearance());
    w.hub = std::make_unique<ConnectionHub>();

    HomeController::Dependencies deps;
    deps.timings.cooldown = 50ms;
    deps.hub = w.hub.get();
    w.home = std::make_unique<HomeController>();
    w.home->setAppModel(w.appModel.get());
    w.home->setDependencies(deps);
    w.home->initState();
    if (!waitFor([&] { return w.home->started(); }, 20000))
        throw std::runtime_error("home start-up did not end");
}

void tearDown() {
    gWorld->home.reset();
    gWorld->hub->shutdown();
    CacheUtil::close();
    delete gWorld;
}

void BM_TapToConnected(benchmark::State& state) {
    HomeController& home = *gWorld->home;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        home.toggle(true);
        if (!waitFor([&] { return home.stateText() == QLatin1String("CONNECTED"); }, 10000)) {
            state.SkipWithError("no CONNECTED status within 10 s");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);

        home.toggle(false);
        if (!waitFor(
                [&] {
                    return home.stateText() == QLatin1String("DISCONNECTED") && !home.inCooldown();
                },
                10000)) {
            state.SkipWithError("no DISCONNECTED status within 10 s");
            break;
        }
    }
}
BENCHMARK(BM_TapToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        setUp();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_home: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    tearDown();
    benchmark::Shutdown();
    return 0;
}
