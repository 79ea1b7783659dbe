// The window's texts are written in Vietnamese; English and Chinese come
// from the compiled translations bundled under ":/i18n". One translator is
// installed at a time, for the language the window shows.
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

// The bundled translation for a locale ("orvelvpn_en", "orvelvpn_zh_CN"),
// or "" for Vietnamese, which needs none.
QString catalogueFor(const Locale& locale);

// Replaces the installed translator with the one for `locale`. False when
// the locale needs a catalogue that could not be loaded (the window then
// shows the Vietnamese texts).
bool apply(const Locale& locale);

// The catalogue installed now, "" when none is.
QString installed();

// A text marked for translation with QT_TRANSLATE_NOOP(context, …) where it
// is defined, in the window's language.
QString translated(const char* context, const std::string& text);

}  // namespace UiTranslations
