#include "cli/cli_language.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<QTranslator>>& installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

// Vietnamese needs the command line's catalogue only (the shared texts are
// written in Vietnamese); English needs the window's only (the command
// line's texts are written in English); Chinese needs both.
QStringList cataloguesFor(const Locale& locale) {
    const std::string language = locale.languageCode();
    if (language == "en") return {QStringLiteral(":/i18n/orvelvpn_en.qm")};
    if (language == "zh") {
        return {QStringLiteral(":/i18n/orvelvpn-cli_zh_CN.qm"),
                QStringLiteral(":/i18n/orvelvpn_zh_CN.qm")};
    }
    return {QStringLiteral(":/i18n/orvelvpn-cli_vi.qm")};
}

}  // namespace

namespace CliLanguage {

bool apply(const Locale& locale) {
    auto& current = installed();
    for (const auto& translator : current) QCoreApplication::removeTranslator(translator.get());
    current.clear();

    std::vector<std::unique_ptr<QTranslator>> next;
    for (const QString& file : cataloguesFor(locale)) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(file)) return false;
        next.push_back(std::move(translator));
    }
    for (const auto& translator : next) QCoreApplication::installTranslator(translator.get());
    current = std::move(next);
    return true;
}

}  // namespace CliLanguage
