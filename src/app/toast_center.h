// The window's toast: one short message at a time. It is the process-wide
// toast sink while the window runs, so every Utils::showToast lands here; a
// new toast replaces the one on screen and restarts the timer.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

#include "service/toast.h"

class QQmlEngine;
class QJSEngine;

class ToastCenter : public QObject, public ToastSink {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // "err", "info" or "success".
    Q_PROPERTY(QString type READ type NOTIFY changed)
    Q_PROPERTY(int maxLines READ maxLines NOTIFY changed)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY changed)
    // Grows with every toast, so the view can replay its entrance.
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    // Not default-constructible on purpose: QML takes the window's own
    // (AppServices).
    explicit ToastCenter(QObject* parent);
    ~ToastCenter() override;

    static ToastCenter* create(QQmlEngine* engine, QJSEngine*);

    // Safe from any thread: the toast is shown on the interface thread.
    void show(const ToastRequest& toast) override;

    bool visible() const { return visible_; }
    QString text() const { return current_.text; }
    QString type() const;
    int maxLines() const { return current_.maxLines; }
    int durationMs() const { return static_cast<int>(current_.duration.count()); }
    int serial() const { return serial_; }

    // For QML: the same as Utils::showToast. `type` is "err", "info" or
    // "success"; maxLines 0 takes the type's default.
    Q_INVOKABLE void showToast(const QString& text, const QString& type = QStringLiteral("info"),
                               int durationMs = 3000, int maxLines = 0);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    ToastRequest current_;
    QTimer timer_;
    bool visible_ = false;
    int serial_ = 0;
};
