// The server list of the real window with a large stored list. The program
// makes its own store (N servers: three in four on five v2ray servers on
// loopback, the rest on dead loopback ports, names "<city> <n>" over 36
// countries) and opens the list the way the home screen does, while the
// list measures latency through the proxy core as it always does. It prints:
//
//   open      from the open request to the first frame with rows (5 opens);
//   keystroke from each key event of a typed search word (then erased key by
//             key) to the first frame drawn after it, which shows the
//             filtered rows;
//   scroll    the longest interval between two frames while the whole list
//             is scrolled: mouse wheel, a page-per-frame run from the top to
//             the end (as a dragged scroll bar does), flicks, end and home;
//   memory    the window's resident memory once the list is open and at the
//             end (with the largest it reached).
//
// A small endless animation keeps the window drawing, so a stuck interface
// thread shows as a gap between frames.
//
//   list_scale                  both cases (7 and 10000 servers), each in a
//                               process of its own, and the memory growth
//   list_scale --servers N      one case
//   --tcp-ping                  latency by TCP connection instead of the core
// (under xvfb-run without a display; QT_QUICK_BACKEND picks another renderer)
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/asset_image_provider.h"
#include "app/assets.h"
#include "app/navigator_util.h"
#include "app/server_list_controller.h"
#include "core/libcore_desktop_service.h"
#include "core_fixture.h"
#include "loopback_servers.h"
#include "service/server.h"
#include "store/cache_util.h"
#include "store/settings.h"

Q_IMPORT_QML_PLUGIN(OrvelVPNPlugin)

namespace {

struct Country {
    const char* code;
    const char* city;
};
constexpr Country kCountries[] = {
    {"JP", "Tokyo"},        {"SG", "Singapore"},    {"VN", "Hà Nội"},
    {"US", "New York"},     {"DE", "Frankfurt"},    {"GB", "London"},
    {"FR", "Paris"},        {"NL", "Amsterdam"},    {"KR", "Seoul"},
    {"HK", "Hong Kong"},    {"TW", "Taipei"},       {"AU", "Sydney"},
    {"CA", "Toronto"},      {"IN", "Mumbai"},       {"BR", "São Paulo"},
    {"SE", "Stockholm"},    {"CH", "Zürich"},       {"ES", "Madrid"},
    {"IT", "Milano"},       {"PL", "Warszawa"},     {"TR", "İstanbul"},
    {"AE", "Dubai"},        {"TH", "Bangkok"},      {"MY", "Kuala Lumpur"},
    {"ID", "Jakarta"},      {"PH", "Manila"},       {"MX", "Ciudad de México"},
    {"AR", "Buenos Aires"}, {"ZA", "Johannesburg"}, {"FI", "Helsinki"},
    {"NO", "Oslo"},         {"DK", "København"},    {"IE", "Dublin"},
    {"AT", "Wien"},         {"CZ", "Praha"},        {"RU", "Moskva"},
};

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

long statusKb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QString text = QString::fromLatin1(file.readAll());
    const QRegularExpression re(QLatin1String(field) + QStringLiteral(":\\s*(\\d+)"));
    const auto match = re.match(text);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Frame times of a window, in nanoseconds on one clock: when each frame was
// presented, and when the render loop began each frame (its update request).
class Frames : public QObject {
public:
    explicit Frames(QQuickWindow* window) {
        clock_.start();
        window->installEventFilter(this);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] { times_.push_back(clock_.nsecsElapsed()); }, Qt::DirectConnection);
    }
    qint64 now() const { return clock_.nsecsElapsed(); }
    // The first frame presented after `t`, waiting for it up to 5 s; -1 if none.
    qint64 firstAfter(qint64 t) {
        qint64 found = -1;
        (void)QTest::qWaitFor([&] { return (found = earliestAfter(times_, t)) >= 0; }, 5000);
        return found;
    }
    // The longest time from the start of a frame to its presentation.
    qint64 longestFrame(qint64 from, qint64 to) const {
        qint64 longest = 0;
        for (qint64 swapped : times_) {
            if (swapped <= from || swapped > to) continue;
            const auto began = std::upper_bound(begins_.begin(), begins_.end(), swapped);
            if (began == begins_.begin()) continue;
            longest = std::max(longest, swapped - *std::prev(began));
        }
        return longest;
    }
    // When the render loop began the first frame after `t`; -1 if none.
    qint64 beganAfter(qint64 t) const { return earliestAfter(begins_, t); }

    struct Gaps {
        qint64 longest = 0;
        int over50 = 0;
        int frames = 0;
        // When the first gaps over 50 ms ended, from the start.
        std::vector<qint64> late;
    };
    Gaps gaps(qint64 from, qint64 to) const {
        Gaps g;
        qint64 previous = from;
        auto add = [&](qint64 t) {
            g.longest = std::max(g.longest, t - previous);
            if (t - previous > 50'000'000) {
                ++g.over50;
                if (g.late.size() < 8) g.late.push_back(t - from);
            }
            previous = t;
        };
        for (qint64 t : times_) {
            if (t <= from || t > to) continue;
            add(t);
            ++g.frames;
        }
        add(to);
        return g;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) begins_.push_back(clock_.nsecsElapsed());
        return false;
    }

private:
    static qint64 earliestAfter(const std::vector<qint64>& times, qint64 t) {
        const auto it = std::upper_bound(times.begin(), times.end(), t);
        return it == times.end() ? -1 : *it;
    }
    QElapsedTimer clock_;
    std::vector<qint64> times_;
    std::vector<qint64> begins_;
};

ServerList makeServers(int count, const std::vector<quint16>& live,
                       const std::vector<quint16>& dead) {
    ServerList servers;
    servers.reserve(size_t(count));
    constexpr int kCountryCount = int(std::size(kCountries));
    for (int i = 0; i < count; ++i) {
        const Country& country = kCountries[i % kCountryCount];
        const bool isDead = i % 4 == 3;
        const quint16 port = isDead ? dead[size_t(i) % dead.size()] : live[size_t(i) % live.size()];
        Server entry;
        entry.name = std::string(country.city) + " " + std::to_string(i / kCountryCount + 1);
        entry.flag = country.code;
        entry.data = BenchServers::vmessLink(port, i);
        servers.push_back(std::move(entry));
    }
    return servers;
}

// Delegates are visual children only, not QObject children.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

int fail(const char* what) {
    std::fprintf(stderr, "list_scale: %s\n", what);
    return 1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runCase(int count, bool tcpPing) {
    QTemporaryDir dir;
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    LibcoreDesktopService::initialize();

    BenchServers::LoopbackPeers peers;
    const auto& live = peers.live;
    const auto& dead = peers.dead;
    Utils::setListData(makeServers(count, live, dead)).waitForFinished();
    // The core method is what a new user has; the TCP method converts nothing.
    Utils::setPingUsed(tcpPing ? 0 : 1).waitForFinished();
    // The window reads its store from the file, as at a start.
    CacheUtil::close();
    Utils::clearListDataCache();
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());

    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    AppAssets::load();
    QFont font(QStringLiteral("BeVietnamPro"));
    font.setPixelSize(15);
    QGuiApplication::setFont(font);
    AppServices services;
    QQmlApplicationEngine engine;
    services.attachTo(engine);
    engine.addImageProvider(QStringLiteral("orvel"), new AssetImageProvider);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties(
        {{QStringLiteral("initialRoute"), QStringLiteral("LanguageSelectPage")}});
    engine.load(QUrl(QStringLiteral("qrc:/OrvelVPN/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return fail("no window");
    if (!QTest::qWaitForWindowExposed(window)) return fail("the window was not shown");
    if (!QTest::qWaitFor([&] { return window->property("settled").toBool(); }, 10000))
        return fail("the first screen did not settle");
    // The home screen, the list's opener, has read the stored list already.
    if (int(Utils::getListData()->size()) != count) return fail("the store lost servers");

    QQmlComponent ticker(&engine);
    ticker.setData(
        "import QtQuick\nRectangle { width: 4; height: 4; color: \"#01000000\"\n"
        "  NumberAnimation on rotation { from: 0; to: 360; duration: 1000; loops: "
        "Animation.Infinite } }",
        QUrl());
    std::unique_ptr<QObject> tick(ticker.create());
    if (auto* item = qobject_cast<QQuickItem*>(tick.get()))
        item->setParentItem(window->contentItem());

    Frames frames(window);
    NavigatorUtil& navigator = services.navigator();
    QObject* stack = window->property("stack").value<QObject*>();

    // --- open: the request to the first frame with rows, five times --------
    // A frame has rows when the list page is on top with its first row made
    // by the time the frame is synchronised (after the polish that lays out
    // the list); the frame counts once it is presented.
    bool watching = false;
    bool rowsInFrame = false;
    qint64 rowsShown = -1;
    auto top = [&] { return stack->property("currentItem").value<QQuickItem*>(); };
    auto isList = [](QQuickItem* item) {
        return item && item->objectName() == QLatin1String("ServerListPage");
    };
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] {
            if (!watching) return;
            QQuickItem* page = top();
            rowsInFrame = isList(page) && findItem(page, QStringLiteral("tile_0")) != nullptr;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (watching && rowsInFrame && rowsShown < 0) rowsShown = frames.now();
        },
        Qt::DirectConnection);
    std::vector<double> opens;
    std::vector<double> settles;
    QQuickItem* list = nullptr;
    ServerListController* controller = nullptr;
    long openRss = 0;
    for (int round = 0; round < 5; ++round) {
        rowsShown = -1;
        rowsInFrame = false;
        watching = true;
        const qint64 asked = frames.now();
        navigator.pushScreen(
            QStringLiteral("ServerListPage"),
            {{QStringLiteral("selectedIndex"), 0}, {QStringLiteral("loadBalancing"), false}});
        if (!QTest::qWaitFor([&] { return rowsShown >= 0; }, 10000)) {
            std::fprintf(stderr, "top: %s\n", top() ? qPrintable(top()->objectName()) : "none");
            return fail("the list showed no rows");
        }
        watching = false;
        opens.push_back(ms(rowsShown - asked));
        QQuickItem* page = top();
        list = page->findChild<QQuickItem*>(QStringLiteral("serverList"));
        controller = page->findChild<ServerListController*>();
        if (!QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000))
            return fail("the list did not finish opening");
        settles.push_back(ms(frames.now() - asked));
        if (round == 4) break;
        QTest::qWait(300);
        navigator.back();
        if (!QTest::qWaitFor([&] { return !isList(top()) && !stack->property("busy").toBool(); },
                             5000))
            return fail("the list did not close");
        QTest::qWait(200);
    }
    if (!controller || controller->count() != count) return fail("the list is not complete");
    QTest::qWait(1000);
    openRss = statusKb("VmRSS");
    std::printf("servers %d\nopen: ", count);
    for (double o : opens) std::printf("%.1f ", o);
    std::printf("ms (median %.1f, first %.1f); the push transition over after median %.1f ms\n",
                median(opens), opens.front(), median(settles));

    // --- keystrokes ---------------------------------------------------------
    QObject* search = list->parentItem()->findChild<QObject*>(QStringLiteral("searchField"));
    auto* input = search ? search->property("input").value<QQuickItem*>() : nullptr;
    if (!input) return fail("no search field");
    input->forceActiveFocus();
    window->requestActivate();
    if (!QTest::qWaitFor([&] { return window->isActive() && input->hasActiveFocus(); }, 3000))
        return fail("the search field has no keyboard focus");
    const QString word = QStringLiteral("singapore 12");
    std::vector<double> typed;
    std::vector<double> busy;
    std::vector<double> handled;
    // The key goes straight to the window (no event loop runs while it is
    // handled); the frame presented next is the first that can show it.
    auto press = [&](int key, QChar c) -> bool {
        QTest::qWait(120);
        const QString text = c.isNull() ? QString() : QString(c);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        const qint64 t0 = frames.now();
        QCoreApplication::sendEvent(window, &down);
        QCoreApplication::sendEvent(window, &up);
        const qint64 t1 = frames.now();
        const qint64 t2 = frames.firstAfter(t1);
        const qint64 began = frames.beganAfter(t1);
        if (t2 < 0 || began < 0 || began > t2) return false;
        typed.push_back(ms(t2 - t0));
        // The work: handling the key, then drawing the frame (the wait for
        // the render loop's next tick in between is idle).
        busy.push_back(ms((t1 - t0) + (t2 - began)));
        handled.push_back(ms(t1 - t0));
        return true;
    };
    // Qt's codes of ASCII letters, digits and space are their upper-case characters.
    for (QChar c : word)
        if (!press(int(c.toUpper().unicode()), c)) return fail("no frame after a key");
    const int matched = controller->count();
    const bool filtered = controller->query() == word && list->property("count").toInt() == matched;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (!press(Qt::Key_Backspace, QChar())) return fail("no frame after a key");
    if (controller->count() != count || !controller->query().isEmpty())
        return fail("erasing the search did not bring every row back");
    if (!filtered) return fail("the typed word did not filter the list");
    std::printf(
        "keystroke: key to frame max %.1f ms, median %.1f ms; work (key + that frame) "
        "max %.1f ms, median %.1f ms (%d keys, \"%s\" leaves %d rows)\n",
        *std::max_element(typed.begin(), typed.end()), median(typed),
        *std::max_element(busy.begin(), busy.end()), median(busy), int(typed.size()),
        word.toUtf8().constData(), matched);
    std::printf("  per key (to frame / work / of which the key's handling):");
    for (size_t i = 0; i < typed.size(); ++i)
        std::printf(" %.0f/%.0f/%.0f", typed[i], busy[i], handled[i]);
    std::printf("\n");

    // --- scrolling ----------------------------------------------------------
    window->contentItem()->forceActiveFocus();
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    auto phase = [&](const char* name, auto step, int maxTicks) {
        QTest::qWait(200);
        const qint64 from = frames.now();
        qint64 longestStep = 0;
        for (int t = 0; t < maxTicks; ++t) {
            const qint64 before = frames.now();
            const bool more = step();
            longestStep = std::max(longestStep, frames.now() - before);
            if (!more) break;
            QTest::qWait(16);
        }
        const qint64 to = frames.now();
        const Frames::Gaps g = frames.gaps(from, to);
        std::printf(
            "  %-6s %6.0f ms, %5d frames, longest gap %5.1f ms, over 50 ms: %d; "
            "longest input step %.1f ms, longest frame %.1f ms\n",
            name, ms(to - from), g.frames, ms(g.longest), g.over50, ms(longestStep),
            ms(frames.longestFrame(from, to)));
        if (!g.late.empty()) {
            std::printf("         gaps over 50 ms ended at");
            for (qint64 t : g.late) std::printf(" %.0f", ms(t));
            std::printf(" ms into the phase\n");
        }
        return g;
    };
    auto contentY = [&] { return list->property("contentY").toReal(); };
    const qint64 scrollFrom = frames.now();
    std::printf("scroll:\n");
    int wheels = 0;
    phase(
        "wheel",
        [&] {
            QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
            return ++wheels < 180;
        },
        400);
    const qreal page = list->height();
    phase(
        "pages",
        [&] {
            const qreal before = contentY();
            list->setProperty("contentY", before + page);
            return list->property("atYEnd").toBool() == false;
        },
        100000);
    const bool reachedEnd = list->property("atYEnd").toBool();
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    int flicks = 0;
    phase(
        "flick",
        [&] {
            if (flicks % 30 == 0)
                QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -4000));
            return ++flicks < 180;
        },
        400);
    int jumps = 0;
    phase(
        "jumps",
        [&] {
            QMetaObject::invokeMethod(
                list, jumps % 2 == 0 ? "positionViewAtEnd" : "positionViewAtBeginning");
            return ++jumps < 20;
        },
        40);
    const qint64 scrollTo = frames.now();
    if (!reachedEnd) return fail("the page run did not reach the end of the list");
    const Frames::Gaps whole = frames.gaps(scrollFrom, scrollTo);
    std::printf("scroll: longest gap %.1f ms, over 50 ms: %d (%d frames)\n", ms(whole.longest),
                whole.over50, whole.frames);

    const long endRss = statusKb("VmRSS");
    std::printf("memory: open %.1f MB, end %.1f MB, largest %.1f MB\n", openRss / 1024.0,
                endRss / 1024.0, statusKb("VmHWM") / 1024.0);
    std::printf("latency results shown: %zu of %d\n", controller->pingResults().size(), count);
    std::fflush(stdout);
    navigator.back();
    QTest::qWait(400);
    CacheUtil::close();
    return 0;
}

double figure(const QString& text, const QString& pattern) {
    const auto match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // The tray menu needs widgets, as in the program.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--servers"));
    const bool tcpPing = args.contains(QStringLiteral("--tcp-ping"));
    if (at >= 0 && at + 1 < args.size()) return runCase(args[at + 1].toInt(), tcpPing);

    // Each case in a process of its own, so memory is compared fairly.
    QString outputs[2];
    const int cases[2] = {7, 10000};
    for (int i = 0; i < 2; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList childArgs{QStringLiteral("--servers"), QString::number(cases[i])};
        if (tcpPing) childArgs << QStringLiteral("--tcp-ping");
        child.start(app.applicationFilePath(), childArgs);
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "list_scale: the %d-server case failed\n", cases[i]);
            std::fputs(child.readAllStandardOutput().constData(), stdout);
            return 1;
        }
        outputs[i] = QString::fromUtf8(child.readAllStandardOutput());
        std::fputs(outputs[i].toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    const QString end = QStringLiteral("end ([0-9.]+) MB");
    const QString largest = QStringLiteral("largest ([0-9.]+) MB");
    std::printf("memory growth 7 -> 10000: %.1f MB at the end, %.1f MB largest\n",
                figure(outputs[1], end) - figure(outputs[0], end),
                figure(outputs[1], largest) - figure(outputs[0], largest));
    return 0;
}
