#include "app/assets.h"

#include <QDir>
#include <QFontDatabase>

#include "app/log.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initNpmAssets() {
    Q_INIT_RESOURCE(orvel_npm_assets);
}

namespace AppAssets {

QStringList load() {
    static QStringList families;
    static bool loaded = false;
    if (loaded) return families;
    loaded = true;
    initNpmAssets();
    const QDir dir(QStringLiteral(":/assets/fonts"));
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            qCWarning(lcApp) << "could not load font" << file;
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family)) families.append(family);
        }
    }
    return families;
}

}  // namespace AppAssets
