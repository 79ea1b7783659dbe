// The saved password in the secure credential store. With a Secret Service
// on the session bus it must round-trip; without one it must not be saved
// anywhere. The second case runs in a child process whose session bus
// address leads nowhere, since a process keeps its first bus connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "store/credentials.h"
#include "store/task_wait.h"

namespace {

// The credential store is asynchronous and needs a Qt event loop.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "store_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QCoreApplication* app_ = nullptr;
};

const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

constexpr char kChildVariable[] = "ORVEL_KEYCHAIN_CHILD";

bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

// Files under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString& root, const QByteArray& needle) {
    QStringList hits;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.size() < 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly) &&
            file.readAll().contains(needle)) {
            hits << file.fileName();
        }
    }
    return hits;
}

QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type >= QtWarningMsg && qstrcmp(context.category, "orvel.store") == 0) warnings << text;
}

TEST(Password, RoundTripsThroughTheSecretService) {
    if (!secretServiceReachable()) {
        GTEST_SKIP() << "no Secret Service on the session bus (run under dbus-run-session with "
                        "gnome-keyring-daemon --components=secrets)";
    }
    const QString password =
        QStringLiteral("correct horse ✓ 密码 %1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(TaskWait::wait(WebHelper::setPassword(password)));
    EXPECT_EQ(TaskWait::wait(WebHelper::getPassword()), password);

    const QString replaced = password + QStringLiteral(" v2");
    ASSERT_TRUE(TaskWait::wait(WebHelper::setPassword(replaced)));
    EXPECT_EQ(TaskWait::wait(WebHelper::getPassword()), replaced);

    // Nowhere in the user's configuration or data files in clear.
    for (auto location :
         {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation}) {
        const QString root = QStandardPaths::writableLocation(location);
        EXPECT_EQ(filesContaining(root, replaced.toUtf8()), QStringList()) << root.toStdString();
    }
}

TEST(Password, IsNotSavedWithoutASecureStore) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("KDE_FULL_SESSION"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PasswordChild.WithoutASecureStore")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] PasswordChild.WithoutASecureStore")))
        << output.toStdString();
}

// Run by the test above in a child process.
TEST(PasswordChild, WithoutASecureStore) {
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        GTEST_SKIP() << "runs as a child of Password.IsNotSavedWithoutASecureStore";
    }
    const QString password = QStringLiteral("unsaved-%1").arg(QCoreApplication::applicationPid());
    warnings.clear();
    qInstallMessageHandler(collectWarnings);
    const bool saved = TaskWait::wait(WebHelper::setPassword(password));
    const QString read = TaskWait::wait(WebHelper::getPassword());
    qInstallMessageHandler(nullptr);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read, QString());
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("not saved")))
        << warnings.first().toStdString();
    for (const QString& line : warnings) EXPECT_FALSE(line.contains(password));
    EXPECT_EQ(filesContaining(qEnvironmentVariable("HOME"), password.toUtf8()), QStringList());
}

}  // namespace
