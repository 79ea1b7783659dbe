#include "app/dialog_hub.h"

#include "app/app_services.h"

DialogHub* DialogHub::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).dialogs());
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
    if (updateCheck_) updateCheck_();
}

void DialogHub::showHotlineDialog() {
    Q_EMIT hotlineRequested();
}

void DialogHub::showUpdateDialog(const QString& link, qint64 versionCode,
                                 const QString& versionName) {
    Q_EMIT updateRequested(link, versionCode, versionName);
}
