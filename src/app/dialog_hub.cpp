#include "app/dialog_hub.h"

#include <QJSEngine>

#include "app/update_check.h"

namespace {
DialogHub* gInstance = nullptr;
}

DialogHub* DialogHub::instance() {
    if (!gInstance) gInstance = new DialogHub(nullptr);
    return gInstance;
}

DialogHub* DialogHub::create(QQmlEngine*, QJSEngine*) {
    DialogHub* hub = instance();
    QJSEngine::setObjectOwnership(hub, QJSEngine::CppOwnership);
    return hub;
}

bool DialogHub::showPayDialog() {
    if (payDialogOpen_) return false;
    payDialogOpen_ = true;
    Q_EMIT payDialogOpenChanged();
    Q_EMIT payDialogRequested();
    return true;
}

void DialogHub::payDialogClosed() {
    if (!payDialogOpen_) return;
    payDialogOpen_ = false;
    Q_EMIT payDialogOpenChanged();
}

void DialogHub::showAdminContactDialog() {
    Q_EMIT supportRequested();
}

void DialogHub::checkForUpdate() {
    UpdateCheck::instance().tryUpdateApp();
}

void DialogHub::showHotlineDialog() {
    Q_EMIT hotlineRequested();
}

void DialogHub::showUpdateDialog(const QString& link, qint64 versionCode,
                                 const QString& versionName) {
    Q_EMIT updateRequested(link, versionCode, versionName);
}
