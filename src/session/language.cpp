#include "session/language.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>
#include <vector>

#include "i18n/l10n.h"
#include "session/log.h"

namespace {

struct Installed {
    QStringList names;
    std::vector<std::unique_ptr<QTranslator>> translators;
};

Installed& current() {
    static Installed installed;
    return installed;
}

// "en", "vi" or "zh_CN": the suffix of a catalogue's file name.
QString suffixFor(const Locale& locale) {
    const std::string language = locale.languageCode();
    if (language == "en") return QStringLiteral("en");
    if (language == "zh") return QStringLiteral("zh_CN");
    return QStringLiteral("vi");
}

}  // namespace

namespace Language {

QStringList catalogues(const Locale& locale, FrontEnd frontEnd) {
    const QString suffix = suffixFor(locale);
    QStringList names;
    if (frontEnd == FrontEnd::commandLine && suffix != QLatin1String("en"))
        names << QStringLiteral("orvelvpn-cli_") + suffix;
    if (suffix != QLatin1String("vi")) names << QStringLiteral("orvelvpn_") + suffix;
    return names;
}

Applied apply(const Locale& locale, FrontEnd frontEnd) {
    S::load(locale);
    const QStringList wanted = catalogues(locale, frontEnd);
    Installed& now = current();
    if (wanted == now.names) return {};

    const QStringList installedBefore = now.names;
    Applied applied;
    applied.changed = true;
    for (const auto& translator : now.translators)
        QCoreApplication::removeTranslator(translator.get());
    now = Installed();

    std::vector<std::unique_ptr<QTranslator>> next;
    for (const QString& name : wanted) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(name, QStringLiteral(":/i18n"))) {
            qCWarning(lcSession).noquote() << "The translation" << name << "could not be loaded";
            applied.loaded = false;
            // Nothing was installed before and nothing is now.
            applied.changed = !installedBefore.isEmpty();
            return applied;
        }
        next.push_back(std::move(translator));
    }
    for (const auto& translator : next) QCoreApplication::installTranslator(translator.get());
    now.names = wanted;
    now.translators = std::move(next);
    return applied;
}

QStringList installed() {
    return current().names;
}

}  // namespace Language
