// The device's hardware id for the home screen's footer: worked out once in
// the background, shown masked, copied whole on request.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

class HwidModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString hardwareId READ hardwareId NOTIFY changed)
    Q_PROPERTY(QString masked READ masked NOTIFY changed)
    // The lookup has ended, with an id or without one.
    Q_PROPERTY(bool finished READ finished NOTIFY changed)

public:
    // Starts reading the device identity.
    explicit HwidModel(QObject* parent = nullptr);
    ~HwidModel() override;

    // "..." while unknown; an id of up to 16 characters whole; otherwise its
    // first 8 characters, "…" and its last 6.
    static QString mask(const QString& hardwareId, bool known);

    bool known() const { return known_; }
    bool finished() const { return finished_; }
    QString hardwareId() const { return hardwareId_; }
    QString masked() const { return mask(hardwareId_, known_); }

    // Copies the whole id to the clipboard and says so in a toast. Does
    // nothing (false) while the id is unknown.
    Q_INVOKABLE bool copy();

Q_SIGNALS:
    void changed();

private:
    QFutureWatcher<QString> watcher_;
    QString hardwareId_;
    bool known_ = false;
    bool finished_ = false;
};
