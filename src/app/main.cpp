// orvelvpn: the desktop window.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "app/app_model.h"
#include "app/app_options.h"
#include "app/app_services.h"
#include "app/asset_image_provider.h"
#include "app/assets.h"
#include "app/desktop_notifier.h"
#include "app/desktop_shell.h"
#include "app/dialog_hub.h"
#include "app/home_controller.h"
#include "app/log.h"
#include "app/navigator_util.h"
#include "app/screenshot.h"
#include "app/single_instance.h"
#include "app/toast_center.h"
#include "app/ui_translations.h"
#include "platform/system_proxy_recovery.h"
#include "platform/tun_recovery.h"
#include "session/connection_hub.h"
#include "session/update_check.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"
#include "store/task_wait.h"

Q_IMPORT_QML_PLUGIN(OrvelVPNPlugin)

namespace {

int failWith(const QString& message, int code) {
    std::fprintf(stderr, "orvelvpn: %s\n", message.toLocal8Bit().constData());
    return code;
}

}  // namespace

namespace {

#ifdef Q_OS_UNIX
int gSignalPipe[2] = {-1, -1};
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}
#endif

// Turns SIGTERM and SIGINT into a quit of the event loop (a handler may only
// write to a socket; the loop reads it).
class QuitOnSignals {
public:
    QuitOnSignals() {
#ifdef Q_OS_UNIX
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(gSignalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, onQuitSignal);
        std::signal(SIGINT, onQuitSignal);
#endif
    }
    ~QuitOnSignals() {
#ifdef Q_OS_UNIX
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
#endif
    }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // QApplication rather than QGuiApplication: the tray icon falls back to
    // Qt Widgets where the desktop has no StatusNotifier host.
    QApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrvelVPN"));
    QGuiApplication::setApplicationName(QStringLiteral("OrvelVPN"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("OrvelVPN"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvelvpn"));

    AppOptions options;
    try {
        options = AppOptions::parse(app.arguments().mid(1));
    } catch (const std::invalid_argument& e) {
        return failWith(QString::fromStdString(e.what()) + QLatin1Char('\n') + AppOptions::usage(),
                        2);
    }
    if (options.help) {
        std::fputs(AppOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }

    const QString storePath =
        options.store ? *options.store : QString::fromStdString(CacheUtil::defaultPath());
    // One window per user and store: a second start brings the running one
    // forward and ends, before it touches the store or the system proxy
    // (the running window may have set it). A screenshot run is a window of
    // its own and never asks.
    std::unique_ptr<SingleInstance> singleInstance;
    if (!options.screenshot) {
        singleInstance = std::make_unique<SingleInstance>(SingleInstance::serverName(storePath));
        switch (singleInstance->claim()) {
            case SingleInstance::Claim::Raised: return 0;
            case SingleInstance::Claim::NoAnswer:
                return failWith(QStringLiteral("OrvelVPN is already running for this store but "
                                               "does not answer"),
                                1);
            case SingleInstance::Claim::Primary:
            case SingleInstance::Claim::Failed: break;  // logged; run without the check
        }
    }

    try {
        if (options.deployment) Deployment::useFile(options.deployment->toStdString());
        Deployment::current();  // a broken deployment file stops us here, not later
        CacheUtil::open(storePath.toStdString());
    } catch (const std::exception& e) {
        return failWith(QString::fromStdString(e.what()), 1);
    }

    // A run that ended without clearing the system proxy (crash, kill) may
    // have left it at its dead local ports: put that right before anything
    // else touches it. Nothing is run when no such run is recorded.
    const auto logLine = [](const QString& line) { qCInfo(lcApp).noquote() << line; };
    TaskWait::wait(SystemProxyRecovery::runForThisSystem(logLine));
    // Likewise for a tunnel left up: its routes past the tunnel, its kill switch.
    TaskWait::wait(TunRecovery::runForThisSystem(logLine));
    // Launch at login starts this program by its path: an install that moved
    // has its autostart entry pointed at where it is now.
    if (!options.screenshot) Utils::syncLaunchAtLogin(QCoreApplication::applicationFilePath());

    // The design is flat (no shader effects; shadows are pre-blurred
    // images), so Qt Quick's software renderer draws all of it. It starts in
    // a fraction of the time and memory of OpenGL, where OpenGL is often
    // only Mesa's llvmpipe, and screenshots come out the same everywhere.
    // QT_QUICK_BACKEND or QSG_RHI_BACKEND select another renderer.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    AppAssets::load();
    QFont font(QStringLiteral("BeVietnamPro"));
    font.setPixelSize(15);
    QGuiApplication::setFont(font);

    // The running connection and the update check: the home screens and the
    // tray follow the one connection; the check's dialog is the window's.
    ConnectionHub hub;
    UpdateCheck updates(UpdateCheck::live());
    HomeController::useSession(&hub, &updates);

    // The window's shared objects, also the QML engine's singletons.
    AppServices services;
    Utils::setToastSink(&services.toasts());
    services.desktop().setConnectionHub(&hub);
    // A screenshot run tells the desktop nothing.
    DesktopNotifier notifier;
    if (!options.screenshot) notifier.setConnectionHub(&hub);
    services.dialogs().setUpdateCheck([&updates] { updates.tryUpdateApp(); });
    updates.setShow([dialogs = &services.dialogs()](QString link, int64_t code, QString name) {
        dialogs->showUpdateDialog(link, code, name);
    });

    AppModel* model = &services.appModel();
    if (options.screenshot) {
        const auto& shot = *options.screenshot;
        if (!shot.theme.isEmpty())
            model->previewThemeMode(*AppModel::themeModeFromName(shot.theme.toStdString()));
        if (!shot.locale.isEmpty())
            model->previewLocale(*AppModel::supportedLocaleFor(shot.locale.toStdString()));
        // What the service reports when a TUN connection ends on its own
        // with the kill switch on.
        if (shot.tunnelLost) hub.reportTunnelLost(QStringLiteral("screenshot"), true);
    }

    int exitCode = 0;
    {
        QQmlApplicationEngine engine;
        services.attachTo(engine);
        engine.addImageProvider(QStringLiteral("orvel"), new AssetImageProvider);
        engine.addImportPath(QStringLiteral("qrc:/"));
        const QString route = options.screenshot ? options.screenshot->route : QStringLiteral("/");
        engine.setInitialProperties({{QStringLiteral("initialRoute"), route},
                                     {QStringLiteral("startHidden"), options.hidden}});
        // A new language shows on every screen at once: bindings holding
        // qsTr() are evaluated again (controllers re-announce their texts).
        QObject::connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, &engine,
                         &QQmlEngine::retranslate);
        engine.load(QUrl(QStringLiteral("qrc:/OrvelVPN/Main.qml")));
        auto* window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) return failWith(QStringLiteral("the window could not be created"), 1);
        DesktopShell* desktop = &services.desktop();
        desktop->setWindow(window);
        if (options.hidden) desktop->startHidden();
        notifier.setWindow(window);
        if (singleInstance) {
            QObject::connect(singleInstance.get(), &SingleInstance::raiseRequested, window,
                             [desktop] { desktop->showWindow(); });
        }

        // Start-up time, for QT_LOGGING_RULES="orvel.app.debug=true".
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&sinceStart, window] {
                qCDebug(lcApp) << "first frame" << sinceStart.elapsed() << "ms after main, at"
                               << QDateTime::currentMSecsSinceEpoch() << "ms since the epoch";
                QObject::disconnect(window, &QQuickWindow::frameSwapped, window, nullptr);
            },
            Qt::DirectConnection);

        // bench/app/window_start.sh: opens the web view on a page once and
        // closes it again, to measure what it leaves behind.
        const QString probeUrl = qEnvironmentVariable("ORVEL_WEBVIEW_PROBE");
        if (!probeUrl.isEmpty() && !options.screenshot) {
            NavigatorUtil* navigator = &services.navigator();
            QTimer::singleShot(12000, &app, [probeUrl, navigator] {
                navigator->goWebView(QStringLiteral("probe"), probeUrl);
                QTimer::singleShot(8000, qApp, [navigator] {
                    navigator->back();
                    QTimer::singleShot(3000, qApp, [] { qCInfo(lcApp) << "web view probe done"; });
                });
            });
        }

        std::unique_ptr<ScreenshotRunner> screenshot;
        if (options.screenshot) {
            if (!window->property("hasPage").toBool()) {
                return failWith(QStringLiteral("no route or screen ") + options.screenshot->route,
                                2);
            }
            // Keep the screen that was asked for (the start gate moves on by itself).
            services.navigator().setLocked(true);
            screenshot = std::make_unique<ScreenshotRunner>(window, &services.theme(),
                                                            options.screenshot->file);
            screenshot->setScrollTo(options.screenshot->scrollTo);
            QObject::connect(screenshot.get(), &ScreenshotRunner::finished, &app,
                             [](int code, const QString& message) {
                                 if (code != 0) failWith(message, code);
                                 QCoreApplication::exit(code);
                             });
            screenshot->start();
        }
        // SIGTERM (the session ending, a service manager) and SIGINT quit like
        // Quit in the tray: the connection ends and the system is put back.
        QuitOnSignals quitOnSignals;
        exitCode = app.exec();
    }
    // Quitting (the window closed while not connected, or Quit in the tray)
    // ends the connection (and undoes the system proxy or TUN mode) before
    // the process goes.
    hub.shutdown();
    updates.setShow({});
    HomeController::useSession(nullptr, nullptr);
    Utils::setToastSink(nullptr);
    CacheUtil::close();
    return exitCode;
}
