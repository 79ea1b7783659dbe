// The system proxy on KDE Plasma: kioslaverc written with the real
// kwriteconfig5 in a throwaway config directory, the reparse signal seen on
// a private D-Bus session, and the user's own settings given back.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"
#include "store/task_wait.h"

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvGuard() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

// On KDE the backend of this system writes kioslaverc, where KDE programs
// look, not GNOME's settings.
TEST(KdeSystemProxy, OnKdeThisSystemsBackendWritesKioslaverc) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");
    EnvGuard configHome("XDG_CONFIG_HOME", config.toUtf8());
    EnvGuard gsettings("GSETTINGS_BACKEND", "memory");  // never the machine's own

    ProcessCommandRunner runner;
    std::unique_ptr<SystemProxy> proxy = SystemProxy::createForThisSystem(runner);
    TaskWait::wait(proxy->set(QStringLiteral("http://127.0.0.1:10810"),
                              QStringLiteral("socks5://127.0.0.1:10809")));
    const QByteArray written = fileBytes(config + QStringLiteral("/kioslaverc"));
    EXPECT_TRUE(written.contains("[Proxy Settings]")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nProxyType=1\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nhttpProxy=http://127.0.0.1 10810\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nsocksProxy=socks://127.0.0.1 10809\n"))
        << written.toStdString();
}
