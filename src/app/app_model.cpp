#include "app/app_model.h"
#include "session/detached.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLocale>
#include <QPalette>
#include <QPointer>

#include "app/app_services.h"
#include "app/log.h"
#include "app/ui_translations.h"
#include "i18n/l10n.h"
#include "store/settings.h"

namespace {

// Qt 6.4 has no colour-scheme query; a platform theme that follows a dark
// appearance gives the application a dark window colour.
bool paletteIsDark() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
}  // namespace

AppModel::AppModel(PlatformAppearance platformIsDark, QObject* parent)
    : BaseModel(parent),
      platformIsDark_(platformIsDark ? std::move(platformIsDark) : paletteIsDark) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    init();
}

AppModel::~AppModel() = default;

AppModel* AppModel::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).appModel());
}

QString AppModel::themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Light: return QStringLiteral("light");
        case ThemeMode::Dark: return QStringLiteral("dark");
        case ThemeMode::System: break;
    }
    return QStringLiteral("system");
}

std::optional<AppModel::ThemeMode> AppModel::themeModeFromName(const std::string& name) {
    for (ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark}) {
        if (themeModeName(mode).toStdString() == name) return mode;
    }
    return std::nullopt;
}

std::optional<Locale> AppModel::supportedLocaleFor(const std::string& code) {
    for (const Locale& locale : AppLocalizationDelegate::supportedLocales()) {
        if (locale.languageCode() == code) return locale;
    }
    return std::nullopt;
}

void AppModel::init() {
    if (auto stored = Utils::getThemeMode()) {
        if (auto mode = themeModeFromName(*stored)) themeMode_ = *mode;
    }
    if (auto stored = Utils::getLocale()) {
        if (auto locale = supportedLocaleFor(*stored)) locale_ = *locale;
    }
    isOptimizeRouting_ = Utils::getIsOptimizeRouting();
    isLoadBalanced_ = Utils::getIsLoadBalanced();
    applyLocale();
    notifyListeners();
}

Locale AppModel::effectiveLocale() const {
    return locale_ ? *locale_ : AppLocalizationDelegate::forStoredLanguage(std::nullopt);
}

QString AppModel::localeName() const {
    return locale_ ? QString::fromStdString(locale_->toString()) : QString();
}

QString AppModel::localeLanguage() const {
    return locale_ ? QString::fromStdString(locale_->languageCode()) : QString();
}

QString AppModel::effectiveLocaleName() const {
    return QString::fromStdString(effectiveLocale().toString());
}

bool AppModel::isDarkMode() const {
    return themeMode_ == ThemeMode::Dark || (themeMode_ == ThemeMode::System && platformIsDark_());
}

void AppModel::applyLocale() {
    const Locale locale = effectiveLocale();
    QLocale::setDefault(QLocale(QString::fromStdString(locale.toString())));
    // The messages and the catalogue.
    (void)UiTranslations::apply(locale);
}

void AppModel::setLocate(const Locale& locale) {
    locale_ = locale;
    (void)Utils::setLocale(locale.languageCode());
    applyLocale();
    notifyListeners();
}

void AppModel::setLocateCode(const QString& languageCode) {
    setLocate(supportedLocaleFor(languageCode.toStdString()).value_or(Locale("vi", "VN")));
}

void AppModel::setThemeMode(ThemeMode mode) {
    themeMode_ = mode;
    (void)Utils::setThemeMode(themeModeName(mode).toStdString());
    notifyListeners();
}

void AppModel::previewThemeMode(ThemeMode mode) {
    themeMode_ = mode;
    notifyListeners();
}

void AppModel::previewLocale(const Locale& locale) {
    locale_ = locale;
    applyLocale();
    notifyListeners();
}

QCoro::Task<bool> AppModel::updateOptimizeRouting(bool value) {
    QPointer<AppModel> self(this);
    const bool old = isOptimizeRouting_;
    isOptimizeRouting_ = value;
    notifyListeners();
    const bool ok = co_await Utils::setIsOptimizeRouting(value);
    if (!self) co_return ok;
    if (!ok) {
        qCWarning(lcApp) << "could not store the optimized-routing choice; keeping" << old;
        isOptimizeRouting_ = old;
        notifyListeners();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AppModel::updateLoadBalanced(bool value) {
    QPointer<AppModel> self(this);
    const bool old = isLoadBalanced_;
    isLoadBalanced_ = value;
    notifyListeners();
    const bool ok = co_await Utils::setIsLoadBalanced(value);
    if (!self) co_return ok;
    if (!ok) {
        qCWarning(lcApp) << "could not store the load-balancing choice; keeping" << old;
        isLoadBalanced_ = old;
        notifyListeners();
        co_return false;
    }
    co_return true;
}

void AppModel::setOptimizeRouting(bool value) {
    Detached::run(updateOptimizeRouting(value), QStringLiteral("Optimised routing"));
}

void AppModel::setLoadBalanced(bool value) {
    Detached::run(updateLoadBalanced(value), QStringLiteral("Load balancing"));
}

void AppModel::platformAppearanceChanged() {
    if (themeMode_ == ThemeMode::System) notifyListeners();
}

bool AppModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        platformAppearanceChanged();
    }
    return BaseModel::eventFilter(watched, event);
}
