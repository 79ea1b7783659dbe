// App-wide state every screen shares: the theme mode, the interface language
// and the two routing choices. One instance lives for the whole run and reads
// its values from the settings store when it is created.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>

#include "i18n/locale.h"
#include "service/base_model.h"

class QQmlEngine;
class QJSEngine;

class AppModel : public BaseModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY changed)
    // The chosen locale as "vi_VN", or "" when none was chosen.
    Q_PROPERTY(QString localeName READ localeName NOTIFY changed)
    // The chosen locale's language code ("vi", "en", "zh"), or "".
    Q_PROPERTY(QString localeLanguage READ localeLanguage NOTIFY changed)
    // The locale the window is shown in: the chosen one, else vi_VN.
    Q_PROPERTY(QString effectiveLocaleName READ effectiveLocaleName NOTIFY changed)
    Q_PROPERTY(bool isOptimizeRouting READ isOptimizeRouting NOTIFY changed)
    Q_PROPERTY(bool isLoadBalanced READ isLoadBalanced NOTIFY changed)
    Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY changed)

public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    // Tells whether the platform currently shows a dark appearance.
    using PlatformAppearance = std::function<bool()>;

    // Sets the initial values, then reads the store (init). Without an
    // appearance source (an empty function) the application palette decides.
    // Not default-constructible on purpose: QML takes the window's own
    // (AppServices).
    explicit AppModel(PlatformAppearance platformIsDark, QObject* parent = nullptr);
    ~AppModel() override;

    static AppModel* create(QQmlEngine* engine, QJSEngine*);

    // Reads "KEY_THEME", "KEY_LOCALE" and the two routing flags; a text that
    // matches nothing keeps the current value. Notifies.
    void init();

    ThemeMode themeMode() const { return themeMode_; }
    const std::optional<Locale>& locale() const { return locale_; }
    Locale effectiveLocale() const;
    QString localeName() const;
    QString localeLanguage() const;
    QString effectiveLocaleName() const;
    bool isOptimizeRouting() const { return isOptimizeRouting_; }
    bool isLoadBalanced() const { return isLoadBalanced_; }
    // Dark, or System while the platform is dark.
    bool isDarkMode() const;

    // Takes effect at once; the store write is not awaited.
    void setLocate(const Locale& locale);
    // The same with the first supported locale whose language is `code`
    // (vi_VN when none is).
    Q_INVOKABLE void setLocateCode(const QString& languageCode);
    Q_INVOKABLE void setThemeMode(AppModel::ThemeMode mode);

    // Change in memory at once, then store; a failed write restores the old
    // value and gives false.
    QCoro::Task<bool> updateOptimizeRouting(bool value);
    QCoro::Task<bool> updateLoadBalanced(bool value);
    // The same for QML, which does not wait for the result.
    Q_INVOKABLE void setOptimizeRouting(bool value);
    Q_INVOKABLE void setLoadBalanced(bool value);

    // Applies a theme or language for this run only, without storing it
    // (screenshots of a given look).
    void previewThemeMode(ThemeMode mode);
    void previewLocale(const Locale& locale);

    // Re-reads the platform appearance; the window calls it when the
    // palette changes.
    void platformAppearanceChanged();

    static QString themeModeName(ThemeMode mode);
    static std::optional<ThemeMode> themeModeFromName(const std::string& name);
    // The first supported locale (en_US, vi_VN, zh_CN) whose language is
    // `code`, or none.
    static std::optional<Locale> supportedLocaleFor(const std::string& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLocale();

    PlatformAppearance platformIsDark_;
    std::optional<Locale> locale_;
    ThemeMode themeMode_ = ThemeMode::System;
    bool isOptimizeRouting_ = true;
    bool isLoadBalanced_ = false;
};
