/*
 * Supplies the texts of the interface. Loading a locale activates a table in Messages and sets the
 * current locale there; each message getter then asks Messages for its key and passes an English
 * default along. The delegate picks one of the supported locales and hands over to S::load.
 * coreRefusal takes an error text of the proxy core, recognizes the feature it names by pattern,
 * and builds a sentence from two lookups, the feature's and the surrounding sentence's.
 */
#include "i18n/l10n.h"

#include <QRegularExpression>

#include <stdexcept>

#include "i18n/messages.h"

std::string S::localeNameFor(const Locale& locale) {
    const std::string country = locale.countryCode();
    // Both codes have passed the alias tables by now, so a retired code is loaded under its
    // successor. Locale("vi", "VN") gives "vi_VN", Locale("en") gives "en".
    return country.empty() ? locale.languageCode() : locale.toString();
}

S S::load(const Locale& locale) {
    const std::string name = localeNameFor(locale);
    // The result is ignored on purpose of the fallback: with no fitting table, lookups return
    // their English defaults. For "vi_VN" the table becomes active under "vi" while the current
    // locale is set to "vi_VN"; lookup tries the same candidate names and so still finds it.
    Messages::initialize(name);
    Messages::setCurrentLocale(LocaleNames::canonicalize(name));
    return S();
}

S S::current() {
    // Unlike of(), this makes no check: before the first load the getters simply return the
    // English defaults.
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
            // The comparison is exact and on the language alone: "en" gives en_US, while "EN" or
            // "en_US" match nothing and fall through to vi_VN.
            if (locale.languageCode() == *languageCode) return locale;
        }
    }
    return Locale("vi", "VN");
}

bool AppLocalizationDelegate::isSupported(const Locale& locale) const {
    const std::string language = locale.languageCode();
    for (const Locale& supported : supportedLocales()) {
        // The region plays no part, so en_GB counts as supported because en_US is listed.
        if (supported.languageCode() == language) return true;
    }
    return false;
}

S AppLocalizationDelegate::load(const Locale& locale) const {
    return S::load(locale);
}

bool AppLocalizationDelegate::shouldReload(const AppLocalizationDelegate&) const {
    // Delegates have no fields, so two of them cannot differ in what they would load.
    return false;
}

namespace {

// How the core names what it cannot run, and the message key that says the
// same in the user's language (its %1 is the captured name).
struct RefusalName {
    const char* pattern;
    // Looked up in the current locale's table; the english text stands in when the key has no
    // entry there.
    const char* key;
    const char* english;
};

// The first match wins, so the general "outbound" pattern stands last. Group 1 of a pattern fills
// the %1 of its text; the two patterns without a group go with texts that have no %1. In the last
// pattern the optional quotes lie outside the group, so the name is captured without them.
const RefusalName kRefusalNames[] = {
    {R"re(^Hysteria version (\d+))re", "refusalHysteriaVersion", "Hysteria version %1"},
    {R"re(^(HTTP/2|HTTP/3|QUIC|domain-socket) transport$)re", "refusalTransport",
     "the %1 transport"},
    {R"re(^legacy XTLS security$)re", "refusalLegacyXtls", "legacy XTLS"},
    {R"re(^Trojan with flow "(.*)")re", "refusalTrojanFlow",
     "Trojan with the flow %1 (legacy XTLS)"},
    {R"re(^TLS that skips certificate checks)re", "refusalInsecureTls",
     "TLS without certificate checks"},
    {R"re(^mKCP header "(.*)"$)re", "refusalMkcpHeader", "the mKCP header %1"},
    {R"re(^Hysteria2 obfuscation "(.*)"$)re", "refusalObfuscation", "the Hysteria2 obfuscation %1"},
    {R"re(^"?([^"]+?)"? outbound$)re", "refusalProtocol", "the %1 protocol"},
};

}  // namespace

std::optional<QString> S::coreRefusal(std::string_view engineError) const {
    static constexpr std::string_view kPrefix = "unsupported by this core: ";
    if (!engineError.starts_with(kPrefix)) return std::nullopt;
    const QString what = QString::fromUtf8(engineError.substr(kPrefix.size())).trimmed();
    if (what.isEmpty()) return std::nullopt;
    // Starting value for when no pattern matches: the core's own words are then shown as the
    // feature.
    QString feature = Messages::lookup("refusalOther", "%1").arg(what);
    for (const RefusalName& name : kRefusalNames) {
        const QRegularExpression pattern(QString::fromUtf8(name.pattern));
        const auto match = pattern.match(what);
        if (!match.hasMatch()) continue;
        QString text = Messages::lookup(name.key, name.english);
        // QString::arg warns when there is no place marker to fill, so a text without %1 is taken
        // as it is. "HTTP/2 transport" captures "HTTP/2", and the English text becomes "the HTTP/2
        // transport".
        feature = text.contains(QLatin1String("%1")) ? text.arg(match.captured(1)) : text;
        break;
    }
    // The finished feature goes into the sentence's own %1. There is a single arg call on this
    // text, so percent signs within the core's words are left alone.
    return Messages::lookup("refusal",
                            "This server needs %1, which this version of OrvelVPN cannot run. "
                            "Your provider can offer you another server.")
        .arg(feature);
}
