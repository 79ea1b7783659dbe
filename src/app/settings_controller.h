// The account-and-settings screen: the account card and its figures, every
// application preference (written to the store or AppModel as it changes),
// the DNS choice, logout, and the footer's device name and core version.
// Account figures, the DNS line and the connection type are read from the
// store again on every rebuild.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/account_summary.h"
#include "app/app_model.h"
#include "app/navigator_util.h"

class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window's app-wide model (QML: AppModel): theme and language.
    Q_PROPERTY(AppModel* appModel READ appModel WRITE setAppModel REQUIRED)
    // The window's navigator (QML: NavigatorUtil). Without one, as before
    // the window attaches its stack, navigation requests are dropped.
    Q_PROPERTY(NavigatorUtil* navigator READ navigator WRITE setNavigator REQUIRED)
    // The account card and the figure strip.
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY accountChanged)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY accountChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY accountChanged)
    Q_PROPERTY(double barFill READ barFill NOTIFY accountChanged)
    Q_PROPERTY(bool barIndeterminate READ barIndeterminate NOTIFY accountChanged)
    Q_PROPERTY(QString daysLabel READ daysLabel NOTIFY accountChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY accountChanged)
    Q_PROPERTY(bool lifetime READ lifetime NOTIFY accountChanged)
    Q_PROPERTY(QString capacity READ capacity NOTIFY accountChanged)
    Q_PROPERTY(QString used READ used NOTIFY accountChanged)
    Q_PROPERTY(QString daysFigure READ daysFigure NOTIFY accountChanged)
    // The application section.
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY preferencesChanged)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY preferencesChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY preferencesChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY preferencesChanged)
    Q_PROPERTY(bool notifications READ notifications NOTIFY preferencesChanged)
    Q_PROPERTY(bool autoUpdate READ autoUpdate NOTIFY preferencesChanged)
    // TUN mode: nothing leaves outside the tunnel, also once it is lost.
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY preferencesChanged)
    Q_PROPERTY(qint64 period READ period NOTIFY preferencesChanged)
    Q_PROPERTY(QString periodText READ periodText NOTIFY periodTextChanged)
    Q_PROPERTY(int connectionCheckIndex READ connectionCheckIndex CONSTANT)
    Q_PROPERTY(int connectionTypeIndex READ connectionTypeIndex NOTIFY preferencesChanged)
    Q_PROPERTY(QString dnsSubtitle READ dnsSubtitle NOTIFY preferencesChanged)
    Q_PROPERTY(int dnsIndex READ dnsIndex NOTIFY preferencesChanged)
    // The footer.
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY infoChanged)
    Q_PROPERTY(QString coreVersion READ coreVersion NOTIFY infoChanged)

public:
    struct Dependencies {
        std::function<int64_t()> nowMs;
        // Throw on failure ("unknown" is shown).
        std::function<QString()> deviceName;
        std::function<QString()> coreVersion;
    };

    // The period field after an edit: the text without non-digits, and the
    // period it stands for (660 when empty or too large, then 1..99999).
    struct Period {
        QString text;
        bool changed = false;
        int64_t minutes = 660;
    };
    static Period cleanPeriod(const QString& typed);

    explicit SettingsController(QObject* parent = nullptr);

    AppModel* appModel() const { return appModel_; }
    void setAppModel(AppModel* model);
    NavigatorUtil* navigator() const { return navigator_; }
    void setNavigator(NavigatorUtil* navigator) { navigator_ = navigator; }

    // Before initState; tests replace what they need.
    void setDependencies(Dependencies dependencies);

    // Loads the flags and the period.
    Q_INVOKABLE void initState();
    // The screen is on screen: the device and core information are read
    // now (loading the core may take a moment; the screen shows
    // "loading..." meanwhile).
    Q_INVOKABLE void firstFrameShown();
    Q_INVOKABLE void rebuild();

    QString email() const { return email_; }
    QString initials() const { return AccountSummary::initialsFromEmail(email_); }
    bool hasPlan() const { return card_.hasPlan; }
    QString planName() const { return card_.planName; }
    double barFill() const { return card_.barFill; }
    bool barIndeterminate() const { return card_.barIndeterminate; }
    QString daysLabel() const { return card_.daysLabel; }
    QString expiryText() const { return card_.expiryText; }
    bool lifetime() const { return card_.lifetime; }
    QString capacity() const { return card_.capacity; }
    QString used() const { return card_.used; }
    QString daysFigure() const { return card_.daysFigure; }

    int themeIndex() const;
    int languageIndex() const;
    bool autoConnect() const { return autoConnect_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    bool notifications() const { return notifications_; }
    bool autoUpdate() const { return autoUpdate_; }
    bool killSwitch() const { return killSwitch_; }
    qint64 period() const { return period_; }
    QString periodText() const { return periodText_; }
    int connectionCheckIndex() const { return 1; }
    int connectionTypeIndex() const;
    QString dnsSubtitle() const;
    int dnsIndex() const;
    QString versionName() const;
    QString deviceName() const { return deviceName_; }
    QString coreVersion() const { return coreVersion_; }

    // The controls. Each moves its own value at once, then writes the store.
    Q_INVOKABLE void setThemeIndex(int index);
    Q_INVOKABLE void setLanguageIndex(int index);
    Q_INVOKABLE void setAutoConnect(bool value);
    // Stores the flag and writes or removes the autostart entry.
    Q_INVOKABLE void setLaunchAtLogin(bool value);
    Q_INVOKABLE void setNotifications(bool value);
    Q_INVOKABLE void setAutoUpdate(bool value);
    // Applies from the next connection.
    Q_INVOKABLE void setKillSwitch(bool value);
    // Gives the text the field should show (cleaned).
    Q_INVOKABLE QString editPeriod(const QString& typed);
    Q_INVOKABLE void setConnectionTypeIndex(int index);
    // The four presets: {label, note}.
    Q_INVOKABLE QVariantList dnsPresets() const;
    // Stores the preset; then the toast "Đã chọn: " + its label.
    Q_INVOKABLE void selectDns(int index);
    // "Khôi phục cài đặt gốc": a toast, nothing else.
    Q_INVOKABLE void factoryReset();
    // The login flag off, the success toast; then the login screen. Nothing
    // else stored changes.
    Q_INVOKABLE void logout();

    // Awaitable forms for tests.
    QCoro::Task<void> loadDeviceAndCoreInfo();
    QCoro::Task<void> logoutAsync();

Q_SIGNALS:
    void accountChanged();
    void preferencesChanged();
    void periodTextChanged();
    void infoChanged();
    // The logout finished (the dialog closes).
    void loggedOut();

private:
    QPointer<AppModel> appModel_;
    QPointer<NavigatorUtil> navigator_;
    Dependencies deps_;
    QString email_;
    AccountSummary::Card card_;
    bool autoConnect_ = false;
    bool launchAtLogin_ = false;
    bool notifications_ = true;
    bool autoUpdate_ = false;
    bool killSwitch_ = false;
    int64_t period_ = 660;
    QString periodText_ = QStringLiteral("660");
    QString deviceName_ = QStringLiteral("loading...");
    QString coreVersion_ = QStringLiteral("loading...");
    bool infoStarted_ = false;
};
