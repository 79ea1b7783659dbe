// The window's language: the texts built in C++ and the QML engine follow
// a change of it. Which catalogue goes with a language is the session's
// choice (Language).
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "i18n/locale.h"

// Announces a change of the window's language: texts built in C++ must be
// read again and the QML engine retranslated.
class UiLanguageNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

namespace UiTranslations {

// The process-wide notifier; changed() follows every apply() that installs
// another catalogue.
UiLanguageNotifier* notifier();

// Makes `locale` the window's language: its messages and its catalogue (see
// Language::apply). False when the catalogue could not be loaded (the
// window then shows the Vietnamese texts).
bool apply(const Locale& locale);

// A text marked for translation with QT_TRANSLATE_NOOP(context, …) where it
// is defined, in the window's language.
QString translated(const char* context, const std::string& text);

}  // namespace UiTranslations
