#include "i18n/l10n.h"

#include <stdexcept>

#include "i18n/messages.h"

std::string S::localeNameFor(const Locale& locale) {
    const std::string country = locale.countryCode();
    return country.empty() ? locale.languageCode() : locale.toString();
}

S S::load(const Locale& locale) {
    const std::string name = localeNameFor(locale);
    Messages::initialize(name);
    Messages::setCurrentLocale(LocaleNames::canonicalize(name));
    return S();
}

S S::current() {
    return S();
}

S S::of() {
    if (Messages::currentLocale().empty()) {
        throw std::logic_error("S::of() before any locale was loaded");
    }
    return S();
}

std::optional<S> S::maybeOf() {
    if (Messages::currentLocale().empty()) return std::nullopt;
    return S();
}

QString S::noServer() const {
    return Messages::lookup("noServer", "No Server Available, Login Account First !!");
}
QString S::updateServerSuccess() const {
    return Messages::lookup("updateServerSuccess", "Update Server Successfully !!");
}
QString S::updateServerFailed() const {
    return Messages::lookup("updateServerFailed", "Update Server Failed");
}
QString S::gettingServer() const {
    return Messages::lookup("gettingServer", "Getting Server...");
}
QString S::buySubsWeb() const {
    return Messages::lookup("buySubsWeb", "Visit Website");
}
QString S::connected() const {
    return Messages::lookup("connected", "Connected");
}
QString S::loginFailed() const {
    return Messages::lookup("loginFailed", "Login Failed");
}
QString S::loginSuccess() const {
    return Messages::lookup("loginSuccess", "Login Successfully");
}
QString S::requiredPass() const {
    return Messages::lookup("requiredPass", "Password must be at least 8 characters long");
}
QString S::inputPass() const {
    return Messages::lookup("inputPass", "Please input password");
}
QString S::inputMail() const {
    return Messages::lookup("inputMail", "Please input email");
}
QString S::contactSupport() const {
    return Messages::lookup("contactSupport", "Contact Support");
}
QString S::logoutSuccess() const {
    return Messages::lookup("logoutSuccess", "Logout Successfully !!");
}
QString S::close() const {
    return Messages::lookup("close", "Close");
}
QString S::loading() const {
    return Messages::lookup("loading", "Loading");
}

const std::vector<Locale>& AppLocalizationDelegate::supportedLocales() {
    static const std::vector<Locale> locales{Locale("en", "US"), Locale("vi", "VN"),
                                             Locale("zh", "CN")};
    return locales;
}

Locale AppLocalizationDelegate::forStoredLanguage(const std::optional<std::string>& languageCode) {
    if (languageCode) {
        for (const Locale& locale : supportedLocales()) {
            if (locale.languageCode() == *languageCode) return locale;
        }
    }
    return Locale("vi", "VN");
}

bool AppLocalizationDelegate::isSupported(const Locale& locale) const {
    const std::string language = locale.languageCode();
    for (const Locale& supported : supportedLocales()) {
        if (supported.languageCode() == language) return true;
    }
    return false;
}

S AppLocalizationDelegate::load(const Locale& locale) const {
    return S::load(locale);
}

bool AppLocalizationDelegate::shouldReload(const AppLocalizationDelegate&) const {
    return false;
}
