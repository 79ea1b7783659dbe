#include "app/settings_controller.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

#include "app/app_model.h"
#include "app/navigator_util.h"
#include "app/ui_translations.h"
#include "core/libcore_ffi.h"
#include "core/v2ray_status.h"
#include "i18n/l10n.h"
#include "platform/device_info.h"
#include "service/toast.h"
#include "session/detached.h"
#include "store/settings.h"
#include "xray/dns_presets.h"

namespace {}  // namespace

SettingsController::Period SettingsController::cleanPeriod(const QString& typed) {
    static const QRegularExpression kNotDigit(QStringLiteral("[^0-9]"));
    Period p;
    p.text = typed;
    p.text.remove(kNotDigit);
    p.changed = p.text != typed;
    bool ok = false;
    const qlonglong value = p.text.toLongLong(&ok);
    p.minutes = ok ? std::clamp<int64_t>(value, 1, 99999) : 660;
    return p;
}

SettingsController::SettingsController(QObject* parent) : QObject(parent) {
    deps_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    deps_.deviceName = [] { return IDDevice{}.getDeviceName(); };
    deps_.coreVersion = [] {
        // Opening the settings does not load the core (and its Go runtime)
        // just for this line: until a connection has loaded it, the text is
        // the one the build recorded for the same library.
        if (LibcoreFfi::isInitialized()) return LibcoreFfi::version();
        const QString built = LibcoreFfi::builtVersion();
        if (!built.isEmpty()) return built;
        LibcoreFfi::init();
        return LibcoreFfi::version();
    };
    // Texts built here follow the window's language.
    connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this,
            &SettingsController::rebuild);
}

void SettingsController::setAppModel(AppModel* model) {
    appModel_ = model;
    Q_EMIT preferencesChanged();
}

void SettingsController::setDependencies(Dependencies dependencies) {
    if (dependencies.nowMs) deps_.nowMs = std::move(dependencies.nowMs);
    if (dependencies.deviceName) deps_.deviceName = std::move(dependencies.deviceName);
    if (dependencies.coreVersion) deps_.coreVersion = std::move(dependencies.coreVersion);
}

void SettingsController::initState() {
    autoConnect_ = Utils::getIsAutoConnect();
    launchAtLogin_ = Utils::getLaunchAtLogin();
    notifications_ = Utils::getShowNotifications();
    autoUpdate_ = Utils::getIsAutoUpdateServer();
    killSwitch_ = Utils::getKillSwitch();
    period_ = Utils::getTimeUpdateServerInt();
    periodText_ = QString::number(period_);
    rebuild();
    Q_EMIT periodTextChanged();
}

void SettingsController::firstFrameShown() {
    if (infoStarted_) return;
    infoStarted_ = true;
    Detached::run(loadDeviceAndCoreInfo(), QStringLiteral("device and core information"));
}

void SettingsController::rebuild() {
    email_ = QString::fromStdString(WebHelper::getEmail());
    card_ = AccountSummary::compute(Utils::getSubscribeInfo(), deps_.nowMs());
    Q_EMIT accountChanged();
    Q_EMIT preferencesChanged();
}

int SettingsController::themeIndex() const {
    switch (appModel_ ? appModel_->themeMode() : AppModel::ThemeMode::System) {
        case AppModel::ThemeMode::Light: return 0;
        case AppModel::ThemeMode::Dark: return 1;
        default: return 2;
    }
}

int SettingsController::languageIndex() const {
    return appModel_ && appModel_->effectiveLocale().languageCode() == "en" ? 1 : 0;
}

int SettingsController::connectionTypeIndex() const {
    return V2rayDesktop::getConnectionType() == ConnectionType::vpn ? 1 : 0;
}

QString SettingsController::dnsSubtitle() const {
    const DnsPreset& preset = DnsPreset::fromNumber(Utils::selectedDnsCustom());
    return UiTranslations::translated("DnsPresets", preset.label) + QStringLiteral(" · ") +
           UiTranslations::translated("DnsPresets", preset.note);
}

int SettingsController::dnsIndex() const {
    return Utils::selectedDnsCustom();
}

QString SettingsController::versionName() const {
    return applicationVersionName();
}

void SettingsController::setThemeIndex(int index) {
    const auto mode = index == 0   ? AppModel::ThemeMode::Light
                      : index == 1 ? AppModel::ThemeMode::Dark
                                   : AppModel::ThemeMode::System;
    if (appModel_) appModel_->setThemeMode(mode);
    rebuild();
}

void SettingsController::setLanguageIndex(int index) {
    if (appModel_)
        appModel_->setLocateCode(index == 1 ? QStringLiteral("en") : QStringLiteral("vi"));
    rebuild();
}

void SettingsController::setAutoConnect(bool value) {
    autoConnect_ = value;
    Q_EMIT preferencesChanged();
    Utils::setIsAutoConnect(value);
}

void SettingsController::setLaunchAtLogin(bool value) {
    launchAtLogin_ = value;
    Q_EMIT preferencesChanged();
    Utils::setLaunchAtLogin(value);
}

void SettingsController::setNotifications(bool value) {
    notifications_ = value;
    Q_EMIT preferencesChanged();
    Utils::setShowNotifications(value);
}

void SettingsController::setKillSwitch(bool value) {
    killSwitch_ = value;
    Q_EMIT preferencesChanged();
    Utils::setKillSwitch(value);
}

void SettingsController::setAutoUpdate(bool value) {
    autoUpdate_ = value;
    Q_EMIT preferencesChanged();
    Utils::setIsAutoUpdateServer(value);
    if (value && periodText_.trimmed().isEmpty()) {
        period_ = 660;
        periodText_ = QStringLiteral("660");
        Q_EMIT periodTextChanged();
        Q_EMIT preferencesChanged();
        Utils::setTimeUpdateServerInt(660);
    }
}

QString SettingsController::editPeriod(const QString& typed) {
    const Period p = cleanPeriod(typed);
    periodText_ = p.text;
    period_ = p.minutes;
    Q_EMIT periodTextChanged();
    Q_EMIT preferencesChanged();
    Utils::setTimeUpdateServerInt(p.minutes);
    return p.text;
}

void SettingsController::setConnectionTypeIndex(int index) {
    V2rayDesktop::setConnectionType(index == 1 ? ConnectionType::vpn : ConnectionType::systemProxy);
    rebuild();
}

QVariantList SettingsController::dnsPresets() const {
    QVariantList list;
    for (const DnsPreset& preset : DnsPreset::all()) {
        list.append(QVariantMap{
            {QStringLiteral("label"), UiTranslations::translated("DnsPresets", preset.label)},
            {QStringLiteral("note"), UiTranslations::translated("DnsPresets", preset.note)}});
    }
    return list;
}

void SettingsController::selectDns(int index) {
    Utils::setSelectedDnsCustom(index);
    const DnsPreset& preset = DnsPreset::fromNumber(index);
    Utils::showToast(QCoreApplication::translate("SettingsController", "Đã chọn: ") +
                     UiTranslations::translated("DnsPresets", preset.label));
    rebuild();
}

void SettingsController::factoryReset() {
    Utils::showToast(QCoreApplication::translate("SettingsController", "Đã khôi phục (UI)"));
}

void SettingsController::logout() {
    Detached::run(logoutAsync(), QStringLiteral("logout"));
}

QCoro::Task<void> SettingsController::logoutAsync() {
    QPointer<SettingsController> self(this);
    // The session ends even when this screen has gone meanwhile.
    const QPointer<NavigatorUtil> navigator = navigator_;
    QFuture<bool> written = WebHelper::setLogin(false);
    co_await written;
    if (self) {
        Utils::showToast(S::current().logoutSuccess(), ToastType::success);
        Q_EMIT loggedOut();
    }
    if (navigator) navigator->endSession();
}

QCoro::Task<void> SettingsController::loadDeviceAndCoreInfo() {
    QPointer<SettingsController> self(this);
    QString device;
    try {
        device = deps_.deviceName();
    } catch (...) {
        device = QStringLiteral("unknown");
    }
    if (!self) co_return;
    deviceName_ = device.isEmpty() ? QStringLiteral("unknown") : device;
    Q_EMIT infoChanged();
    QString core;
    try {
        core = deps_.coreVersion();
    } catch (...) {
        core = QStringLiteral("unknown");
    }
    if (!self) co_return;
    coreVersion_ = core.isEmpty() ? QStringLiteral("unknown") : core;
    Q_EMIT infoChanged();
}
