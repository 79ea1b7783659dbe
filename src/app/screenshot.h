// Writes the window to a PNG once it has settled: the page stack is still,
// the screen reports its data loaded, the palette is not fading and the
// window has drawn frames for a while without any of that changing.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QQuickWindow;

class Theme;

class ScreenshotRunner : public QObject {
    Q_OBJECT

public:
    // Animations in the design run for at most 260 ms.
    static constexpr std::chrono::milliseconds kQuietFor{400};

    // The window is settled once its theme (not owned) has ended its fade.
    ScreenshotRunner(QQuickWindow* window, const Theme* theme, QString file,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20),
                     QObject* parent = nullptr);

    // Once settled, the object named `name` is scrolled to the top of the
    // flickable that holds it, and the window is let settle again.
    void setScrollTo(QString name) { scrollTo_ = std::move(name); }
    void start();

Q_SIGNALS:
    // 0 when the file was written; otherwise `message` says why not.
    void finished(int exitCode, const QString& message);

private:
    void poll();
    bool settled() const;
    // False when there is no such object.
    bool scroll();

    QPointer<QQuickWindow> window_;
    const Theme* theme_;
    QString file_;
    std::chrono::milliseconds timeout_;
    QTimer poll_;
    QElapsedTimer sinceStart_;
    QElapsedTimer quiet_;
    int frames_ = 0;
    bool done_ = false;
    QString scrollTo_;
    bool scrolled_ = false;
};
