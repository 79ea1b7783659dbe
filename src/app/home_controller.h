// The home screen's state: it owns the connection. It connects
// automatically when the user asked for it (the first connection loads the
// core), turns the big toggle into a start or stop of the desktop VPN
// service, follows the service's status (with the 2-second cooldown after a
// disconnect), checks the public IP, and refreshes the subscription every
// five minutes while disconnected. Everything the dashboard shows is a
// property here.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_model.h"
#include "app/navigator_util.h"
#include "core/libcore_desktop_service.h"
#include "core/v2ray_status.h"
#include "service/base_model.h"
#include "service/connection_request.h"
#include "service/server.h"
#include "session/connection_hub.h"
#include "session/plan_figures.h"
#include "session/public_ip.h"
#include "session/public_ip_watcher.h"
#include "xray/load_balancing.h"

class TunController;
class UpdateCheck;

class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The home route's model (server-list change time).
    Q_PROPERTY(QObject* stateModel READ stateModelObject WRITE setStateModelObject NOTIFY
                   stateModelChanged)
    // The window's app-wide model (QML: AppModel): language and the routing
    // choices the card and a connection follow.
    Q_PROPERTY(AppModel* appModel READ appModel WRITE setAppModel REQUIRED)
    // The window's navigator (QML: NavigatorUtil); without one a session that
    // ends opens no login screen.
    Q_PROPERTY(NavigatorUtil* navigator READ navigator WRITE setNavigator REQUIRED)

    // Connection state.
    Q_PROPERTY(QString stateText READ stateText NOTIFY statusChanged)
    // TUN mode's rights come from restarting the client elevated (Windows),
    // not from authorising the tunnel alone.
    Q_PROPERTY(bool adminRestarts READ adminRestarts CONSTANT)
    Q_PROPERTY(bool connected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY statusChanged)
    Q_PROPERTY(bool inCooldown READ inCooldown NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationTextChanged)
    Q_PROPERTY(qint64 download READ download NOTIFY statusChanged)
    Q_PROPERTY(qint64 upload READ upload NOTIFY statusChanged)
    // TUN mode was lost with the kill switch on: nothing leaves the machine
    // until the user reconnects or removes the block.
    Q_PROPERTY(bool trafficBlocked READ trafficBlocked NOTIFY statusChanged)
    Q_PROPERTY(bool removingBlock READ removingBlock NOTIFY statusChanged)

    // What the dashboard shows.
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusChanged)
    Q_PROPERTY(QString ipLine READ ipLine NOTIFY statusChanged)
    Q_PROPERTY(QString timeFigure READ timeFigure NOTIFY durationTextChanged)
    Q_PROPERTY(QString downloadFigure READ downloadFigure NOTIFY statusChanged)
    Q_PROPERTY(QString uploadFigure READ uploadFigure NOTIFY statusChanged)
    Q_PROPERTY(bool balancedShown READ balancedShown NOTIFY locationChanged)
    Q_PROPERTY(QString locationFlag READ locationFlag NOTIFY locationChanged)
    Q_PROPERTY(QString locationName READ locationName NOTIFY locationChanged)
    Q_PROPERTY(QString locationSubtitle READ locationSubtitle NOTIFY locationChanged)
    // Position the server list opens with.
    Q_PROPERTY(int listSelectedIndex READ listSelectedIndex NOTIFY locationChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY locationChanged)
    Q_PROPERTY(int serverCount READ serverCount NOTIFY locationChanged)

    // The plan strip.
    Q_PROPERTY(bool planStripVisible READ planStripVisible NOTIFY planChanged)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY planChanged)
    Q_PROPERTY(QString planFigure READ planFigure NOTIFY planChanged)
    Q_PROPERTY(bool planUnlimited READ planUnlimited NOTIFY planChanged)
    Q_PROPERTY(double planRatio READ planRatio NOTIFY planChanged)
    Q_PROPERTY(PlanBarLevel planBarLevel READ planBarLevel NOTIFY planChanged)
    Q_PROPERTY(QString planWarning READ planWarning NOTIFY planChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY planChanged)

    Q_PROPERTY(QString publicIp READ publicIpText NOTIFY statusChanged)
    // Start-up (sync, automatic connection) is over.
    Q_PROPERTY(bool started READ started NOTIFY statusChanged)

public:
    // How full the plan's data bar is drawn: green, amber, red.
    enum class PlanBarLevel { Good, Warn, Full };
    Q_ENUM(PlanBarLevel)

public:
    // The answer of the lookup request, for a URI and the connection state
    // it was asked in (the default goes through the core's SOCKS inbound
    // while connected).
    using PublicIpRequest = PublicIpWatcher::Request;

    struct Timings {
        std::chrono::milliseconds clock{1000};
        std::chrono::milliseconds cooldown{2000};
        std::chrono::milliseconds publicIpDelay{2000};
        std::chrono::milliseconds syncInterval{300000};
    };

    struct Dependencies {
        // Administrator rights for TUN mode (default: this system's backend).
        TunController* admin = nullptr;
        // The restart question (default: asks the window, see
        // adminRestartRequested).
        std::function<QCoro::Task<bool>()> adminDialog;
        PublicIpRequest publicIpRequest;
        // A uniformly random position below the bound (automatic choice).
        std::function<int(int)> random;
        // The application-update check started after every sync (default:
        // the window's UpdateCheck, see useSession; empty: none).
        std::function<void()> tryUpdateApp;
        // The running connection (default: the window's, see useSession).
        ConnectionHub* hub = nullptr;
        Timings timings;
    };

    explicit HomeController(QObject* parent = nullptr);
    ~HomeController() override;

    // Before initState; tests replace what they need.
    void setDependencies(Dependencies dependencies);

    // Once, before any home screen is made: the running connection and the
    // update check every home screen uses. The tunnel's unexpected end is
    // told as a toast from here on, whether a home screen is shown or not.
    static void useSession(ConnectionHub* hub, UpdateCheck* updates);

    AppModel* appModel() const { return appModel_; }
    void setAppModel(AppModel* model);
    NavigatorUtil* navigator() const { return navigator_; }
    void setNavigator(NavigatorUtil* navigator) { navigator_ = navigator; }

    // --- lifecycle --------------------------------------------------------
    Q_INVOKABLE void initState();
    Q_INVOKABLE void dispose();
    bool isShown() const { return shown_; }

    static bool initializeVpn();
    QCoro::Task<void> initAppData();
    Q_INVOKABLE void initData();
    QCoro::Task<void> maybeAutoConnectOnce();

    // --- connection -------------------------------------------------------
    QCoro::Task<bool> startOrStop(bool connectOnly = false);
    QCoro::Task<bool> handleManualConnectToggle(bool newValue);
    // For the toggle: starts handleManualConnectToggle without waiting.
    Q_INVOKABLE void toggle(bool newValue);
    // The lost-and-blocked card's actions: an ordinary connect, or removing
    // the block, routes and resolver the lost connection left.
    Q_INVOKABLE void reconnectAfterLoss();
    Q_INVOKABLE void disconnectAfterLoss();
    QCoro::Task<bool> removeBlockAfterLoss();
    QCoro::Task<bool> connect(ConnectionRequest::Choice choice, LoadBalancingStrategy strategy,
                              bool connectOnly, bool optimizeRouting);
    // 0 allowed, 1 no plan, 2 plan expired.
    static PlanCheck canConnectXrayFromSub();
    Server getServer() const;
    QCoro::Task<bool> showAdminRestartDialog();
    void startCooldown2s();

    // The service's callbacks.
    void onServiceLog(const QString& line);
    void onServiceStatus(const V2rayStatus& status);

    // --- subscription sync ------------------------------------------------
    QCoro::Task<void> initUpdateSync();

    // --- public IP --------------------------------------------------------
    QString ipLineText(bool connected) const;

    // --- location card and plan -------------------------------------------
    // "Đổi": false (with the reason as a message) when the list may not
    // open now.
    Q_INVOKABLE bool canChangeLocation();
    // The list closed with a position (null: closed without a choice).
    Q_INVOKABLE void locationChosen(const QVariant& result);
    // The window's answer to adminRestartRequested.
    Q_INVOKABLE void answerAdminRestart(bool restart);

    // Pseudo-servers of the card.
    static Server autoServer();
    static Server balancedServer(const LoadBalancingProfile& profile);
    static Server noServer();

    // --- properties -------------------------------------------------------
    QObject* stateModelObject() const { return stateModel_.data(); }
    void setStateModelObject(QObject* model);
    const V2RayStatus& status() const { return status_; }
    ConnectionState state() const { return status_.state; }
    // "CONNECTED", "DISCONNECTED", …: what the screens compare.
    QString stateText() const { return QString::fromStdString(status_.stateText()); }
    bool adminRestarts() const;
    bool isConnected() const { return status_.state == ConnectionState::connected; }
    bool isConnecting() const { return isConnecting_; }
    bool inCooldown() const { return inCooldown_; }
    bool busy() const { return isConnecting_ || inCooldown_; }
    QString durationText() const { return durationText_; }
    qint64 download() const { return status_.download; }
    qint64 upload() const { return status_.upload; }
    bool trafficBlocked() const;
    bool removingBlock() const { return removingBlock_; }
    QString statusTitle() const;
    QString ipLine() const { return ipLineText(isConnected()); }
    QString timeFigure() const;
    QString downloadFigure() const;
    QString uploadFigure() const;
    bool balancedShown() const;
    const LoadBalancingProfile& shownProfile() const;
    Server shownServer() const;
    QString locationFlag() const;
    QString locationName() const;
    QString locationSubtitle() const;
    int listSelectedIndex() const;
    int selectedIndex() const { return static_cast<int>(selectedIndex_); }
    int serverCount() const { return serverList_ ? static_cast<int>(serverList_->size()) : 0; }
    bool planStripVisible() const { return plan_.stripVisible; }
    QString planTitle() const { return plan_.stripTitle; }
    QString planFigure() const { return plan_.stripFigure; }
    bool planUnlimited() const { return plan_.unlimited; }
    double planRatio() const { return plan_.ratio; }
    PlanBarLevel planBarLevel() const;
    QString planWarning() const { return plan_.warning; }
    QString accountId() const { return plan_.accountId; }
    QString publicIpText() const { return publicIp_.ip().value_or(QString()); }
    std::optional<QString> publicIp() const { return publicIp_.ip(); }
    std::optional<QString> publicIpPlace() const { return publicIp_.place(); }
    int publicIpGeneration() const { return publicIp_.generation(); }
    // The state became `state`: the public IP is asked again later.
    void schedulePublicIpRefresh(ConnectionState state) { publicIp_.schedule(state); }
    bool started() const { return started_; }
    bool isSyncing() const { return isSyncing_; }
    bool manualStop() const { return manualStop_; }
    bool autoConnectTried() const { return autoConnectTried_; }
    bool planPromptShown() const { return planPromptShown_; }
    std::optional<bool> connectedLoadBalanced() const { return connectedLoadBalanced_; }
    std::optional<int> connectedProfileIndex() const { return connectedProfileIndex_; }
    const QTimer& syncTimer() const { return syncTimer_; }

Q_SIGNALS:
    // The notifications come in groups: the connection state and its
    // figures, the chosen location, the plan strip.
    void statusChanged();
    void locationChanged();
    void planChanged();
    void stateModelChanged();
    void durationTextChanged();
    // Ask the user whether to restart with administrator rights; answer with
    // answerAdminRestart.
    void adminRestartRequested();
    void adminRestartAnswered(bool restart);
    // Open the plans dialog.
    void payDialogRequested();

private:
    // Announces every group at once.
    void notifyAll();
    // Tells the screen that what it shows changed; the plan figures are
    // computed afresh (the days left move with the clock).
    void rebuild();
    void reloadPlan();
    void checkPlanPrompt();
    void tickClock();
    LibcoreDesktopService& service();
    ConnectionHub& hub() const;
    ConnectionHub* hubOrNull() const;
    QCoro::Task<bool> askAdminRestart();

    Dependencies deps_;
    QPointer<AppModel> appModel_;
    QPointer<NavigatorUtil> navigator_;
    std::unique_ptr<TunController> ownedAdmin_;
    std::unique_ptr<class CommandRunner> ownedRunner_;
    QPointer<StateModel> stateModel_;
    // Lives while the screen is shown: service calls started here drop
    // their results once it is gone.
    QPointer<QObject> screenToken_;

    bool shown_ = false;
    bool disposed_ = false;
    bool started_ = false;
    V2RayStatus status_;
    QString durationText_ = QStringLiteral("00:00:00");
    bool isConnecting_ = false;
    bool inCooldown_ = false;
    bool removingBlock_ = false;
    std::optional<bool> connectedLoadBalanced_;
    std::optional<int> connectedProfileIndex_;
    int64_t selectedIndex_ = -1;
    std::shared_ptr<const ServerList> serverList_;
    PublicIpWatcher publicIp_;
    QTimer clockTimer_;
    QTimer syncTimer_;
    QTimer cooldownTimer_;
    bool isSyncing_ = false;
    bool autoConnectTried_ = false;
    bool manualStop_ = false;
    bool serverListenerAdded_ = false;
    bool planPromptShown_ = false;
    std::optional<ConnectionState> lastState_;  // none before the first report
    bool vpnReady_ = false;
    PlanFigures::Figures plan_;
};
