// Localized messages. S gives the text of each message in the current
// messages locale, with the English text as the built-in default;
// AppLocalizationDelegate loads S for the application's locale.
//
// S holds no state: every S reads the process-wide current locale, so an S
// kept by a controller shows the new language as soon as another locale is
// loaded. Code that has no localization scope of its own (controllers,
// services, the command-line front end) uses S::current(); S::of() is the
// same but insists that a locale has been loaded.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/locale.h"

class S {
public:
    // Activates the table for `locale` (when there is one) and makes it the
    // current messages locale. Never fails: without a table every message
    // is its English default.
    static S load(const Locale& locale);
    // The name a locale is loaded under, before canonicalization: language
    // and region when there is a region, else the language alone.
    static std::string localeNameFor(const Locale& locale);

    static S current();
    // The loaded S; throws std::logic_error before the first load().
    static S of();
    // The loaded S, or none before the first load().
    static std::optional<S> maybeOf();

    QString noServer() const;
    QString updateServerSuccess() const;
    QString updateServerFailed() const;
    QString gettingServer() const;
    QString buySubsWeb() const;
    QString connected() const;
    QString loginFailed() const;
    QString loginSuccess() const;
    QString requiredPass() const;
    QString inputPass() const;
    QString inputMail() const;
    QString contactSupport() const;
    QString logoutSuccess() const;
    QString close() const;
    QString loading() const;

    // The sentence a person reads when the proxy core refuses a server
    // ("unsupported by this core: <what>"): what the server needs, that
    // this version cannot run it, and that the provider can offer another
    // server. None for any other error.
    std::optional<QString> coreRefusal(std::string_view engineError) const;

private:
    S() = default;
};

class AppLocalizationDelegate {
public:
    // en_US, vi_VN, zh_CN, in that order.
    static const std::vector<Locale>& supportedLocales();
    // The locale a stored language code names when it is supported, else
    // the default, vi_VN: what the window and the command line both show.
    static Locale forStoredLanguage(const std::optional<std::string>& languageCode);

    // True when the locale's language (after the alias table) is that of a
    // supported locale.
    bool isSupported(const Locale& locale) const;
    S load(const Locale& locale) const;
    bool shouldReload(const AppLocalizationDelegate& old) const;
};
