// The bundled fonts, flags and icons: makes the resources available and
// registers the two font families with the font database.
#pragma once

#include <QStringList>

namespace AppAssets {
// Idempotent. Returns the families that were registered ("BeVietnamPro",
// "IBMPlexMono"); a font that cannot be loaded is logged.
QStringList load();
}  // namespace AppAssets
