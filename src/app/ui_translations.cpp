#include "app/ui_translations.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

#include "app/log.h"

namespace {

std::unique_ptr<QTranslator>& current() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

QString& installedName() {
    static QString name;
    return name;
}

}  // namespace

namespace UiTranslations {

UiLanguageNotifier* notifier() {
    static UiLanguageNotifier instance;
    return &instance;
}

QString catalogueFor(const Locale& locale) {
    const std::string language = locale.languageCode();
    if (language == "en") return QStringLiteral("orvelvpn_en");
    if (language == "zh") return QStringLiteral("orvelvpn_zh_CN");
    return QString();
}

bool apply(const Locale& locale) {
    const QString name = catalogueFor(locale);
    if (name == installedName()) return true;
    const bool hadOne = !installedName().isEmpty();

    auto& translator = current();
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    installedName().clear();
    bool loaded = true;
    if (!name.isEmpty()) {
        auto next = std::make_unique<QTranslator>();
        if (next->load(name, QStringLiteral(":/i18n"))) {
            QCoreApplication::installTranslator(next.get());
            translator = std::move(next);
            installedName() = name;
        } else {
            qCWarning(lcApp).noquote() << "The translation" << name << "could not be loaded";
            loaded = false;
        }
    }
    if (hadOne || !installedName().isEmpty()) Q_EMIT notifier()->changed();
    return loaded;
}

QString installed() {
    return installedName();
}

QString translated(const char* context, const std::string& text) {
    return QCoreApplication::translate(context, text.c_str());
}

}  // namespace UiTranslations
