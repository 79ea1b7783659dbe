// Frames of the real window while the server list measures 200 servers
// through the proxy core (5 v2ray servers on loopback, a quarter of the
// entries on dead ports). A small endless animation keeps the window drawing
// for the whole run, so the longest interval between two presented frames
// is how long the interface was stuck. Prints the run time, the number of
// frames, the longest gap and how many gaps were over 50 ms.
//
//   list_frames            (under xvfb-run without a display)
#include <QtQml/qqmlextensionplugin.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/asset_image_provider.h"
#include "app/assets.h"
#include "app/server_list_controller.h"
#include "core/libcore_desktop_service.h"
#include "core_fixture.h"
#include "loopback_servers.h"
#include "service/server.h"
#include "store/cache_util.h"
#include "store/settings.h"

Q_IMPORT_QML_PLUGIN(OrvelVPNPlugin)

using BenchServers::kServers;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QTemporaryDir dir;
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    LibcoreDesktopService::initialize();
    AppAssets::load();

    BenchServers::LoopbackPeers peers;
    const auto& live = peers.live;
    const auto& dead = peers.dead;
    const ServerList servers = BenchServers::makeServers(live, dead);
    Utils::setPingUsed(1).waitForFinished();
    Utils::setListData(servers).waitForFinished();

    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("orvel"), new AssetImageProvider);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties(
        {{QStringLiteral("initialRoute"), QStringLiteral("ServerListPage")}});
    engine.load(QUrl(QStringLiteral("qrc:/OrvelVPN/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "list_frames: no window\n");
        return 1;
    }

    // Something that moves all the time, so the window draws every frame it
    // can and a stuck interface thread shows as a gap (the spinners of the
    // rows on screen stop once those rows have their results).
    QQmlComponent ticker(&engine);
    ticker.setData(
        "import QtQuick\nRectangle { width: 4; height: 4; color: \"#01000000\"\n"
        "  NumberAnimation on rotation { from: 0; to: 360; duration: 1000; loops: "
        "Animation.Infinite } }",
        QUrl());
    QObject* tick = ticker.create();
    if (auto* item = qobject_cast<QQuickItem*>(tick)) item->setParentItem(window->contentItem());

    ServerListController* list = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (list = window->findChild<ServerListController*>()) != nullptr; },
            10000)) {
        std::fprintf(stderr, "list_frames: the server list did not open\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> frames;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] { frames.push_back(clock.nsecsElapsed()); }, Qt::DirectConnection);
    // Measuring starts with the first worker and ends when the last batch
    // is on screen.
    if (!QTest::qWaitFor([&] { return !list->pinging().empty(); }, 10000)) {
        std::fprintf(stderr, "list_frames: no measurement started\n");
        return 1;
    }
    const qint64 start = clock.nsecsElapsed();
    const bool done = QTest::qWaitFor(
        [&] {
            return list->pingResults().size() == size_t(kServers) && list->pinging().empty() &&
                   !list->flushScheduled();
        },
        120000);
    const qint64 end = clock.nsecsElapsed();
    if (!done) {
        std::fprintf(stderr, "list_frames: the run did not end within 120 s\n");
        return 1;
    }

    qint64 maxGap = 0;
    int over50 = 0;
    int counted = 0;
    qint64 previous = start;
    for (qint64 t : frames) {
        if (t < start || t > end) continue;
        maxGap = std::max(maxGap, t - previous);
        if (t - previous > 50'000'000) ++over50;
        previous = t;
        ++counted;
    }
    maxGap = std::max(maxGap, end - previous);
    if (end - previous > 50'000'000) ++over50;
    std::printf(
        "run %.0f ms, %d frames (%.1f per second), longest gap %.1f ms, gaps over 50 ms: %d\n",
        double(end - start) / 1e6, counted, counted / (double(end - start) / 1e9),
        double(maxGap) / 1e6, over50);
    CacheUtil::close();
    return 0;
}
