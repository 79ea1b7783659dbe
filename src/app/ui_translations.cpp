#include "app/ui_translations.h"

#include <QCoreApplication>

#include "session/language.h"

namespace UiTranslations {

UiLanguageNotifier* notifier() {
    static UiLanguageNotifier instance;
    return &instance;
}

bool apply(const Locale& locale) {
    const Language::Applied applied = Language::apply(locale, Language::FrontEnd::window);
    if (applied.changed) Q_EMIT notifier()->changed();
    return applied.loaded;
}

QString translated(const char* context, const std::string& text) {
    return QCoreApplication::translate(context, text.c_str());
}

}  // namespace UiTranslations
