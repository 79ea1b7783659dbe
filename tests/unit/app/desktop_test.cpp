// The window on the desktop, under an X server: what closing the window does
// (in this process, with a real window and the application's own event
// loop), and one window per user and store (real orvelvpn processes).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

#include "app/desktop_notifier.h"
#include "app/desktop_shell.h"
#include "app/single_instance.h"
#include "app/toast_center.h"
#include "case_name.h"
#include "core/v2ray_status.h"
#include "service/toast.h"
#include "session/connection_hub.h"
#include "store/cache_util.h"
#include "store/settings.h"

namespace {

class GuiApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "app_desktop_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QGuiApplication* app_ = nullptr;
};

const auto* const kGuiApplication = ::testing::AddGlobalTestEnvironment(new GuiApplication);

// The running connection the tray follows, as the program's main makes it.
ConnectionHub& hub() {
    static ConnectionHub connection;
    return connection;
}

void reportState(ConnectionState state) {
    V2rayStatus status;
    status.state = state;
    hub().reportStatus(status);
}

// --- closing the window ------------------------------------------------------

class CloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        CacheUtil::open(storePath());
        Utils::setToastSink(&toasts_);
        window_.resize(200, 200);
        window_.show();
        shell()->setConnectionHub(&hub());
        shell()->setWindow(&window_);
    }
    void TearDown() override {
        shell()->setWindow(nullptr);
        shell()->setTrayAvailable(false);
        reportState(ConnectionState::disconnected);
        Utils::setToastSink(nullptr);
        CacheUtil::close();
    }

    DesktopShell* shell() { return &shell_; }
    std::string storePath() const {
        return dir_.filePath(QStringLiteral("prefs.json")).toStdString();
    }

    // Closes the window as the window manager's close button does and runs
    // the application's event loop: true when the application quit by
    // itself, false when it was still running a second later.
    bool closeAndSeeWhetherItQuits() {
        if (!window_.isVisible()) window_.show();
        QTimer::singleShot(0, &window_, [this] { window_.close(); });
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(17); });
        stillRunning.start(1000);
        return QGuiApplication::exec() != 17;
    }

    QTemporaryDir dir_;
    ToastCenter toasts_{nullptr};
    DesktopShell shell_{nullptr};
    QWindow window_;
};

struct CloseCase {
    const char* name;
    ConnectionState state;
    bool trayAvailable;
    bool hides;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseCaseTest : public CloseTest, public ::testing::WithParamInterface<CloseCase> {};

const CloseCase kCloseCases[] = {
    {"connected_with_tray", ConnectionState::connected, true, true},
    {"connected_without_tray", ConnectionState::connected, false, false},
    {"disconnected_with_tray", ConnectionState::disconnected, true, false},
    {"connecting_with_tray", ConnectionState::connecting, true, false},
};

TEST_P(CloseCaseTest, HidesOnlyWhileConnectedWithATrayOtherwiseQuits) {
    const CloseCase& c = GetParam();
    reportState(c.state);
    shell()->setTrayAvailable(c.trayAvailable);
    const bool quit = closeAndSeeWhetherItQuits();
    EXPECT_EQ(quit, !c.hides);
    EXPECT_FALSE(window_.isVisible());
    EXPECT_EQ(shell()->hiddenToTray(), c.hides);
    // Only a hidden window is said anything about.
    EXPECT_EQ(Utils::getTrayHintShown(), c.hides);
}

INSTANTIATE_TEST_SUITE_P(Desktop, CloseCaseTest, ::testing::ValuesIn(kCloseCases),
                         testsupport::caseName);

TEST_F(CloseTest, TheFirstHideIsExplainedOnceAcrossStarts) {
    reportState(ConnectionState::connected);
    shell()->setTrayAvailable(true);
    ToastCenter* toasts = &toasts_;
    int serial = toasts->serial();
    int trayMessages = 0;
    QString trayText;
    QObject scope;  // ends the connection however the test ends
    QObject::connect(shell(), &DesktopShell::trayMessageRequested, &scope,
                     [&](const QString&, const QString& text) {
                         ++trayMessages;
                         trayText = text;
                     });

    ASSERT_FALSE(closeAndSeeWhetherItQuits());
    EXPECT_EQ(toasts->serial(), serial + 1);
    EXPECT_EQ(toasts->text(), DesktopShell::trayHintText());
    EXPECT_FALSE(toasts->text().isEmpty());
    EXPECT_EQ(trayMessages, 1);
    EXPECT_EQ(trayText, DesktopShell::trayHintText());

    // The tray brings it back; closing again hides it without a word.
    shell()->showWindow();
    EXPECT_TRUE(window_.isVisible());
    EXPECT_FALSE(shell()->hiddenToTray());
    serial = toasts->serial();
    ASSERT_FALSE(closeAndSeeWhetherItQuits());
    EXPECT_FALSE(window_.isVisible());
    EXPECT_EQ(toasts->serial(), serial);
    EXPECT_EQ(trayMessages, 1);

    // A new start of the program remembers that it was said.
    CacheUtil::close();
    CacheUtil::open(storePath());
    ASSERT_FALSE(closeAndSeeWhetherItQuits());
    EXPECT_EQ(toasts->serial(), serial);
}

TEST_F(CloseTest, WindowComesBackWhenTheTrayGoesAway) {
    reportState(ConnectionState::connected);
    shell()->setTrayAvailable(true);
    ASSERT_FALSE(closeAndSeeWhetherItQuits());
    ASSERT_FALSE(window_.isVisible());
    shell()->setTrayAvailable(false);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_FALSE(shell()->hiddenToTray());
}

TEST_F(CloseTest, TrayFollowsTheConnection) {
    struct Row {
        ConnectionState state;
        const char* name;
        const char* toggle;
        bool canToggle;  // no home screen is attached here
        const char* icon;
    };
    const Row rows[] = {
        {ConnectionState::connected, "connected", "Ngắt kết nối", true, "tray-connected.svg"},
        {ConnectionState::disconnecting, "disconnecting", "Ngắt kết nối", false,
         "tray-disconnected.svg"},
        {ConnectionState::disconnected, "disconnected", "Kết nối", false, "tray-disconnected.svg"},
    };
    int changes = 0;
    QObject scope;
    QObject::connect(shell(), &DesktopShell::stateChanged, &scope, [&changes] { ++changes; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = changes;
        reportState(row.state);
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(shell()->stateName(), QString::fromLatin1(row.name));
        EXPECT_EQ(shell()->toggleText(), QString::fromUtf8(row.toggle));
        EXPECT_EQ(shell()->canToggle(), row.canToggle);
        EXPECT_TRUE(shell()->iconSource().toString().endsWith(QString::fromLatin1(row.icon)));
        EXPECT_TRUE(shell()->tooltip().startsWith(QStringLiteral("OrvelVPN\n")));
    }
    const QString disconnectedTip = shell()->tooltip();
    reportState(ConnectionState::connected);
    EXPECT_NE(shell()->tooltip(), disconnectedTip);
    // Traffic reports while connected change nothing the tray shows.
    const int before = changes;
    reportState(ConnectionState::connected);
    EXPECT_EQ(changes, before);
}

// --- one window per user and store ---------------------------------------------

// A running orvelvpn window with its own store and runtime folder.
class Program {
public:
    Program(const QString& store, const QString& runtimeDir, const QStringList& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        // Debug too: the first-frame line says the window's event loop runs.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("orvel.app.info=true;orvel.app.debug=true"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(ORVELVPN_BINARY),
                       QStringList{QStringLiteral("--store"), store} + extra);
        process_.waitForStarted(10000);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits until the program's log holds `text` (`times` times).
    bool waitForLog(const QString& text, int timeoutMs = 30000, int times = 1) {
        QElapsedTimer waited;
        waited.start();
        while (log_.count(text) < times) {
            if (waited.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(200);
            log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        }
        return true;
    }
    // The exit code; -1 when it crashed or was still running after the time.
    int waitForExit(int timeoutMs) {
        if (!process_.waitForFinished(timeoutMs)) return -1;
        log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool running() { return process_.state() == QProcess::Running; }
    void killHard() {
        process_.kill();  // SIGKILL: nothing is cleaned up
        process_.waitForFinished(5000);
    }
    QString log() {
        log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return log_;
    }

private:
    QProcess process_;
    QString log_;
};

const QString kListening = QStringLiteral("single instance: listening on");
const QString kRaiseAsked = QStringLiteral("another start asked to raise the window");
// The window is up and its event loop answers (a start under ASan and load
// can take longer than a second start waits for an answer).
const QString kFirstFrame = QStringLiteral("first frame");

// The programs and this test share a private runtime folder, so the test
// computes the socket names the programs use.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("run")));
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    }
    void TearDown() override {
        if (savedRuntime_.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QString runtimeDir() const { return path("run"); }

    QTemporaryDir dir_;
    QByteArray savedRuntime_;
};

TEST_F(SingleInstanceTest, SecondStartRaisesTheRunningWindowAndEnds) {
    Program first(path("prefs.json"), runtimeDir());
    ASSERT_TRUE(first.waitForLog(kListening)) << first.log().toStdString();
    ASSERT_TRUE(first.waitForLog(kFirstFrame)) << first.log().toStdString();

    QElapsedTimer took;
    took.start();
    Program second(path("prefs.json"), runtimeDir());
    EXPECT_EQ(second.waitForExit(10000), 0) << second.log().toStdString();
    EXPECT_LT(took.elapsed(), 8000);  // no window opened (a window start under ASan takes longer)
    EXPECT_FALSE(second.log().contains(kListening)) << second.log().toStdString();

    EXPECT_TRUE(first.waitForLog(kRaiseAsked, 5000)) << first.log().toStdString();
    EXPECT_TRUE(first.running());

    // The same file reached by another path is the same store.
    Program third(path("run/../prefs.json"), runtimeDir());
    EXPECT_EQ(third.waitForExit(10000), 0) << third.log().toStdString();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(first.waitForLog(kRaiseAsked, 5000, 2)) << first.log().toStdString();
}

TEST_F(SingleInstanceTest, AnotherStoreStartsItsOwnWindow) {
    Program first(path("prefs.json"), runtimeDir());
    ASSERT_TRUE(first.waitForLog(kListening)) << first.log().toStdString();
    Program other(path("other.json"), runtimeDir());
    EXPECT_TRUE(other.waitForLog(kListening)) << other.log().toStdString();
    EXPECT_EQ(other.waitForExit(1500), -1) << "the window of the other store ended";
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(first.log().contains(kRaiseAsked));
}

TEST_F(SingleInstanceTest, SocketOfAKilledWindowIsTakenOver) {
    const QString socket = SingleInstance::serverName(path("prefs.json"));
    {
        Program first(path("prefs.json"), runtimeDir());
        ASSERT_TRUE(first.waitForLog(kListening)) << first.log().toStdString();
        first.killHard();
    }
    ASSERT_TRUE(QFileInfo::exists(socket)) << "a killed window leaves its socket behind";

    Program next(path("prefs.json"), runtimeDir());
    ASSERT_TRUE(next.waitForLog(kListening, 30000)) << next.log().toStdString();
    EXPECT_TRUE(next.log().contains(QStringLiteral("removing the stale socket")));
    EXPECT_TRUE(next.running());
    ASSERT_TRUE(next.waitForLog(kFirstFrame)) << next.log().toStdString();
    // It answers the next start.
    Program again(path("prefs.json"), runtimeDir());
    EXPECT_EQ(again.waitForExit(10000), 0) << again.log().toStdString();
    EXPECT_TRUE(next.waitForLog(kRaiseAsked, 5000)) << next.log().toStdString();
}

TEST_F(SingleInstanceTest, SocketIsTheUsersAloneAndNamedPerStore) {
    Program first(path("prefs.json"), runtimeDir());
    ASSERT_TRUE(first.waitForLog(kListening)) << first.log().toStdString();
    const QString named = SingleInstance::serverName(path("prefs.json"));
    EXPECT_TRUE(first.log().contains(named)) << first.log().toStdString();
    EXPECT_TRUE(named.startsWith(runtimeDir()));
    EXPECT_NE(named, SingleInstance::serverName(path("other.json")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(named).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << (info.st_mode & 0777);
}

// Without a runtime folder the socket goes to a private folder of the user's.
// Another user who made that folder's name first in the shared temporary
// folder does not get the socket: a folder of the home is used instead.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketStaysInAPrivateFolder) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR"), savedHome = qgetenv("HOME");
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("tmp")));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("home")));
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    qputenv("HOME", QFile::encodeName(path("home")));
    const QString ours = path("tmp") + QStringLiteral("/orvelvpn-") + QString::number(::getuid());

    // Positive control: the folder in the temporary folder, made private.
    const QString named = SingleInstance::serverName(path("prefs.json"));
    EXPECT_TRUE(named.startsWith(ours + QLatin1Char('/'))) << named.toStdString();
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(ours).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << std::oct << (info.st_mode & 0777);

    // Taken first by another user (here: handed to "nobody"), or opened to
    // everyone, or a link: not used.
    const QString elsewhere = path("home") + QStringLiteral("/.cache/orvelvpn/run/");
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(ours).constData(), 65534, 65534), 0);
        EXPECT_TRUE(SingleInstance::serverName(path("prefs.json")).startsWith(elsewhere));
        ASSERT_EQ(::chown(QFile::encodeName(ours).constData(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(ours).constData(), 0777), 0);
    EXPECT_TRUE(SingleInstance::serverName(path("prefs.json")).startsWith(elsewhere));
    ASSERT_TRUE(QDir().rmdir(ours));
    ASSERT_TRUE(QFile::link(path("home"), ours));
    EXPECT_TRUE(SingleInstance::serverName(path("prefs.json")).startsWith(elsewhere));

    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("TMPDIR", savedTmp);
    restore("HOME", savedHome);
}

TEST_F(SingleInstanceTest, ScreenshotRunIgnoresTheRunningWindow) {
    Program first(path("prefs.json"), runtimeDir());
    ASSERT_TRUE(first.waitForLog(kListening)) << first.log().toStdString();
    Program shot(path("prefs.json"), runtimeDir(),
                 {QStringLiteral("--screenshot"), QStringLiteral("/"), path("shot.png")});
    EXPECT_EQ(shot.waitForExit(60000), 0) << shot.log().toStdString();
    EXPECT_TRUE(QFileInfo(path("shot.png")).size() > 0);
    EXPECT_FALSE(first.log().contains(kRaiseAsked));
    EXPECT_TRUE(first.running());
}

// --- starting hidden in the tray ------------------------------------------

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString address;

private:
    QProcess daemon_;
};

// What a panel with tray icons offers: the StatusNotifier watcher with a
// host registered. Records the icons that register.
class TrayHostStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items; }
    QStringList items;
    QStringList senders;
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        items << service;
        senders << message.service();
    }
    void RegisterStatusNotifierHost(const QString&) {}
};

// Waits for `text` in the program's log while this process answers on the
// bus (the program asks the stand-in while it starts).
bool waitServing(Program& program, const QString& text, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!program.log().contains(text)) {
        if (waited.elapsed() > timeoutMs || !program.running()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)) {
        had_ = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray saved_;
    bool had_ = false;
};

const QString kStartedHidden = QStringLiteral("started hidden in the tray");
const QString kNoTray = QStringLiteral("the desktop has no system tray");

// With a tray host the window stays hidden (no frame is drawn) and the
// icon registers with the host; activating the icon, as the panel does on
// a click, shows the window.
TEST_F(SingleInstanceTest, HiddenStartWaitsInTheTrayUntilOpened) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("tray-host"));
    ASSERT_TRUE(connection.isConnected());
    TrayHostStandIn host;
    ASSERT_TRUE(connection.registerObject(
        QStringLiteral("/StatusNotifierWatcher"), &host,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    EnvGuard session("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());

    Program program(path("prefs.json"), runtimeDir(), {QStringLiteral("--hidden")});
    ASSERT_TRUE(waitServing(program, kStartedHidden, 60000)) << program.log().toStdString();
    ASSERT_TRUE(waitServing(program, kListening, 30000)) << program.log().toStdString();
    QElapsedTimer registered;
    registered.start();
    while (host.items.isEmpty() && registered.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(host.items.size(), 1) << program.log().toStdString();
    // A few seconds with the event loop running: still no window.
    EXPECT_FALSE(waitServing(program, kFirstFrame, 3000)) << program.log().toStdString();
    EXPECT_FALSE(program.log().contains(kNoTray));

    // The panel's click on the icon.
    const QString item =
        host.items.first().startsWith(QLatin1Char('/')) ? host.senders.first() : host.items.first();
    connection.asyncCall(
        QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                       QStringLiteral("org.kde.StatusNotifierItem"),
                                       QStringLiteral("Activate"))
        << 0 << 0);
    EXPECT_TRUE(waitServing(program, kFirstFrame, 30000)) << program.log().toStdString();
    EXPECT_TRUE(program.running());
}

// Without a tray host the hidden start shows the window and says why.
TEST_F(SingleInstanceTest, HiddenStartWithoutATrayShowsTheWindow) {
    EnvGuard session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    Program program(path("prefs.json"), runtimeDir(), {QStringLiteral("--hidden")});
    ASSERT_TRUE(program.waitForLog(kNoTray, 60000)) << program.log().toStdString();
    EXPECT_TRUE(program.waitForLog(kFirstFrame, 30000)) << program.log().toStdString();
    EXPECT_FALSE(program.log().contains(kStartedHidden));
}

// --- notifications -----------------------------------------------------------

// What a desktop's notification service receives: each Notify call.
class NotificationServiceStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, summary, body;
    };
    QList<Call> calls;
public Q_SLOTS:
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        calls.append({app, summary, body});
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        CacheUtil::open(dir_.filePath(QStringLiteral("prefs.json")).toStdString());
        ASSERT_FALSE(bus_.address.isEmpty()) << "dbus-daemon gave no address";
        host_ = QDBusConnection::connectToBus(bus_.address, QStringLiteral("notify-host"));
        ASSERT_TRUE(host_.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                         &service_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(host_.registerService(QStringLiteral("org.freedesktop.Notifications")));
        window_.resize(100, 100);
    }
    void TearDown() override {
        reportState(ConnectionState::disconnected);
        QDBusConnection::disconnectFromBus(QStringLiteral("notify-host"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notify-client"));
        CacheUtil::close();
    }
    QDBusConnection client() {
        return QDBusConnection::connectToBus(bus_.address, QStringLiteral("notify-client"));
    }
    // Runs the event loop until `count` calls arrived or the time is up.
    bool waitForCalls(qsizetype count, int timeoutMs = 5000) {
        QElapsedTimer waited;
        waited.start();
        while (service_.calls.size() < count && waited.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Anything more that was on its way.
        const qint64 settle = waited.elapsed() + 300;
        while (waited.elapsed() < settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return service_.calls.size() == count;
    }

    QTemporaryDir dir_;
    PrivateBus bus_;
    QDBusConnection host_{QString()};
    NotificationServiceStandIn service_;
    QWindow window_;
};

// An automatic connection behind a hidden window is told; one made in the
// visible window is not; a lost connection always is, saying whether
// traffic is blocked, and never the reason's details (a server address).
TEST_F(NotifyTest, HiddenConnectAndLostConnectionReachTheService) {
    DesktopNotifier notifier(client());
    notifier.setConnectionHub(&hub());
    notifier.setWindow(&window_);

    window_.show();
    reportState(ConnectionState::connecting);
    reportState(ConnectionState::connected);
    EXPECT_TRUE(waitForCalls(0));
    reportState(ConnectionState::disconnected);

    window_.hide();
    reportState(ConnectionState::connecting);
    reportState(ConnectionState::connected);
    reportState(ConnectionState::connected);  // traffic polls say connected again
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(service_.calls[0].app, QStringLiteral("OrvelVPN"));
    EXPECT_EQ(service_.calls[0].summary, QStringLiteral("Đã kết nối"));

    hub().reportTunnelLost(QStringLiteral("server 203.0.113.7:443 unreachable"), true);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(service_.calls[1].summary, QStringLiteral("Mất kết nối"));
    EXPECT_TRUE(service_.calls[1].body.contains(QStringLiteral("Kill Switch")))
        << service_.calls[1].body.toStdString();
    for (const auto& call : service_.calls) {
        EXPECT_FALSE(call.body.contains(QStringLiteral("203.0.113.7")));
        EXPECT_FALSE(call.summary.contains(QStringLiteral("203.0.113.7")));
    }
    hub().reportTunnelLost(QStringLiteral("gone"), false);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_FALSE(service_.calls[2].body.contains(QStringLiteral("Kill Switch")));

    // Turned off in the settings: nothing more.
    (void)Utils::setShowNotifications(false);
    hub().reportTunnelLost(QStringLiteral("gone"), true);
    EXPECT_TRUE(waitForCalls(3));
}

// Without the service: nothing is sent and one log line says so.
TEST_F(NotifyTest, WithoutTheServiceNothingIsSent) {
    ASSERT_TRUE(host_.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    DesktopNotifier notifier(client());
    EXPECT_FALSE(notifier.notify(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_FALSE(notifier.notify(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_TRUE(waitForCalls(0));
}

}  // namespace

#include "desktop_test.moc"
