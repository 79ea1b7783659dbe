// Which texts go with a language, for both front ends: the localized
// messages (S) and the Qt catalogues bundled under ":/i18n". The window's
// texts are written in Vietnamese and the command line's in English; the
// command line also shows some of the window's texts, so it takes the
// window's catalogue as well.
#pragma once

#include <QStringList>

#include "i18n/locale.h"

namespace Language {

enum class FrontEnd { window, commandLine };

// The catalogues `frontEnd` installs for `locale`, in the order they are
// installed (the first one that has a text wins): its own unless the
// language is the one it is written in, then the window's shared texts
// unless the language is Vietnamese.
QStringList catalogues(const Locale& locale, FrontEnd frontEnd);

struct Applied {
    // Every catalogue needed was loaded (else none is installed and the
    // texts stay in the language they are written in).
    bool loaded = true;
    // The installed catalogues are not the ones installed before.
    bool changed = false;
};

// Makes `locale` the language of the messages and installs the front end's
// catalogues in place of those an earlier call installed.
Applied apply(const Locale& locale, FrontEnd frontEnd);

// The catalogues installed now, in order.
QStringList installed();

}  // namespace Language
