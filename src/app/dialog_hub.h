// The window-wide dialogs (plans, support, hotlines, update) are opened from
// several screens and from the background sync; they live once in the window,
// which listens here. The plans dialog opens at most once at a time.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <functional>

class QQmlEngine;
class QJSEngine;

class DialogHub : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool payDialogOpen READ payDialogOpen NOTIFY payDialogOpenChanged)

public:
    explicit DialogHub(QObject* parent) : QObject(parent) {}
    static DialogHub* create(QQmlEngine* engine, QJSEngine*);

    // What checkForUpdate runs (the application's update check).
    void setUpdateCheck(std::function<void()> check) { updateCheck_ = std::move(check); }

    bool payDialogOpen() const { return payDialogOpen_; }

    // showPayDialog: does nothing while a plans dialog is open; otherwise
    // sets the flag and asks the window for the dialog. False when ignored.
    Q_INVOKABLE bool showPayDialog();
    // The window's plans dialog closed: the flag is cleared.
    Q_INVOKABLE void payDialogClosed();
    // showAdminContactDialog.
    Q_INVOKABLE void showAdminContactDialog();
    // Runs the update check now (it keeps its 30-minute gate).
    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void showHotlineDialog();
    Q_INVOKABLE void showUpdateDialog(const QString& link, qint64 versionCode,
                                      const QString& versionName);

Q_SIGNALS:
    void payDialogOpenChanged();
    void payDialogRequested();
    void supportRequested();
    void hotlineRequested();
    void updateRequested(const QString& link, qint64 versionCode, const QString& versionName);

private:
    bool payDialogOpen_ = false;
    std::function<void()> updateCheck_;
};
