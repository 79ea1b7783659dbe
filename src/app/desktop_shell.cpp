#include "app/desktop_shell.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/app_services.h"
#include "app/home_controller.h"
#include "app/log.h"
#include "service/toast.h"
#include "session/connection_hub.h"
#include "session/detached.h"
#include "store/settings.h"

DesktopShell::DesktopShell(QObject* parent) : QObject(parent) {}

void DesktopShell::setConnectionHub(ConnectionHub* hub) {
    if (hub_ == hub) return;
    if (hub_) disconnect(hub_, nullptr, this, nullptr);
    hub_ = hub;
    if (hub_) {
        connect(hub_, &ConnectionHub::statusChanged, this, &DesktopShell::followHub);
        connect(hub_, &ConnectionHub::screenChanged, this, [this] {
            // The screen's own "connecting" and cooldown decide what the menu
            // may do while the service has nothing to report yet.
            if (HomeController* screen = this->screen()) {
                connect(screen, &HomeController::statusChanged, this, &DesktopShell::followHub,
                        Qt::UniqueConnection);
            }
            followHub();
        });
    }
    followHub();
}

HomeController* DesktopShell::screen() const {
    return hub_ ? qobject_cast<HomeController*>(hub_->screen()) : nullptr;
}

DesktopShell::~DesktopShell() = default;

DesktopShell* DesktopShell::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).desktop());
}

void DesktopShell::setWindow(QWindow* window) {
    if (window_ == window) return;
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(window_, nullptr, this, nullptr);
    }
    window_ = window;
    setHiddenToTray(false);
    if (window_) {
        window_->installEventFilter(this);
        connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible) setHiddenToTray(false);
        });
    }
    Q_EMIT windowChanged();
}

void DesktopShell::setTrayAvailable(bool available) {
    if (trayAvailable_ == available) return;
    trayAvailable_ = available;
    Q_EMIT trayAvailableChanged();
    // The panel that held the icon went away: a hidden window would be out
    // of reach.
    if (!available && hiddenToTray_) showWindow();
}

ConnectionState DesktopShell::state() const {
    if (!hub_) return ConnectionState::disconnected;
    const ConnectionState reported = hub_->lastStatus().state;
    if (reported == ConnectionState::disconnected && screen() && screen()->isConnecting())
        return ConnectionState::connecting;
    return reported;
}

QString DesktopShell::stateName() const {
    return QString::fromStdString(name(state()));
}

QString DesktopShell::tooltip() const {
    QString line;
    switch (state()) {
        case ConnectionState::connected: line = tr("Đã kết nối"); break;
        case ConnectionState::connecting: line = tr("Đang kết nối..."); break;
        case ConnectionState::disconnecting: line = tr("Đang ngắt kết nối..."); break;
        case ConnectionState::disconnected:
            line = hub_ && hub_->trafficBlocked() ? tr("Mất kết nối, đã chặn lưu lượng")
                                                  : tr("Chưa kết nối");
            break;
    }
    return QStringLiteral("OrvelVPN\n") + line;
}

QUrl DesktopShell::iconSource() const {
    return QUrl(connected() ? QStringLiteral("qrc:/assets/tray/tray-connected.svg")
                            : QStringLiteral("qrc:/assets/tray/tray-disconnected.svg"));
}

QString DesktopShell::toggleText() const {
    return state() == ConnectionState::disconnected ? tr("Kết nối") : tr("Ngắt kết nối");
}

bool DesktopShell::canToggle() const {
    const HomeController* screen = this->screen();
    switch (state()) {
        case ConnectionState::connected: return true;
        case ConnectionState::disconnected:
            // Connecting needs the home screen's choice of server and its
            // checks; the tray does not start one on its own.
            return screen && !screen->busy();
        case ConnectionState::connecting:
        case ConnectionState::disconnecting: break;
    }
    return false;
}

void DesktopShell::toggleConnection() {
    if (!canToggle()) return;
    const bool start = state() == ConnectionState::disconnected;
    if (HomeController* screen = this->screen()) {
        screen->toggle(start);
        return;
    }
    // A connection that outlived the home screen (signed out, say): stop it
    // directly.
    if (!start && hub_ && hub_->service().isRunning())
        Detached::run(hub_->service().stopVPN(), QStringLiteral("Disconnect from the tray"));
}

void DesktopShell::showWindow() {
    if (!window_) return;
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->requestActivate();
    setHiddenToTray(false);
}

void DesktopShell::startHidden() {
    if (!window_) return;
    if (!trayAvailable_) {
        qCInfo(lcApp) << "--hidden: the desktop has no system tray (no StatusNotifier host), "
                         "so the window is shown";
        showWindow();
        return;
    }
    window_->hide();
    setHiddenToTray(true);
    qCInfo(lcApp) << "started hidden in the tray";
}

void DesktopShell::quit() {
    qCInfo(lcApp) << "quit from the tray";
    QCoreApplication::quit();
}

QString DesktopShell::trayHintText() {
    return tr(
        "OrvelVPN vẫn chạy trong khay hệ thống và giữ kết nối. Chọn Thoát ở biểu tượng "
        "khay để ngắt kết nối và đóng hẳn.");
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && closeHidesWindow()) {
        event->ignore();
        hideToTray();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DesktopShell::hideToTray() {
    window_->hide();
    setHiddenToTray(true);
    qCDebug(lcApp) << "the window went to the tray; the connection stays up";
    if (Utils::getTrayHintShown()) return;
    (void)Utils::setTrayHintShown(true);
    const QString text = trayHintText();
    Utils::showToast(text, ToastType::info, std::chrono::milliseconds(6000), 3);
    Q_EMIT trayMessageRequested(QStringLiteral("OrvelVPN"), text);
}

void DesktopShell::setHiddenToTray(bool hidden) {
    if (hiddenToTray_ == hidden) return;
    hiddenToTray_ = hidden;
    Q_EMIT hiddenToTrayChanged();
}

void DesktopShell::followHub() {
    const ConnectionState now = state();
    const bool canNow = canToggle();
    const bool blockedNow = hub_ && hub_->trafficBlocked();
    if (now == lastState_ && canNow == lastCanToggle_ && blockedNow == lastBlocked_) return;
    lastState_ = now;
    lastCanToggle_ = canNow;
    lastBlocked_ = blockedNow;
    Q_EMIT stateChanged();
}
