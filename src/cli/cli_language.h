// The command line's language: its own catalogue (English source) and the
// window's catalogue for the Vietnamese texts the two share, bundled under
// ":/i18n".
#pragma once

#include "i18n/locale.h"

namespace CliLanguage {

// Installs the catalogues for `locale` in place of those an earlier call
// installed. False when one of them could not be loaded: none is installed
// then, and every text stays in its source language.
bool apply(const Locale& locale);

}  // namespace CliLanguage
