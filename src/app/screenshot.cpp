#include "app/screenshot.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

#include "app/theme.h"

ScreenshotRunner::ScreenshotRunner(QQuickWindow* window, const Theme* theme, QString file,
                                   std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), window_(window), theme_(theme), file_(std::move(file)), timeout_(timeout) {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, &ScreenshotRunner::poll);
    connect(window, &QQuickWindow::frameSwapped, this, [this] { ++frames_; });
}

void ScreenshotRunner::start() {
    sinceStart_.start();
    poll_.start();
}

bool ScreenshotRunner::settled() const {
    return window_ && window_->isExposed() && frames_ > 0 &&
           window_->property("settled").toBool() && !theme_->animating();
}

namespace {

// Screens pushed on the stack are items of the window, not always its
// objects' children: the search follows the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

bool ScreenshotRunner::scroll() {
    QQuickItem* target = findItem(window_->contentItem(), scrollTo_);
    if (!target || !target->isVisible()) return false;
    for (QQuickItem* item = target->parentItem(); item; item = item->parentItem()) {
        if (!item->inherits("QQuickFlickable")) continue;
        auto* content = item->property("contentItem").value<QQuickItem*>();
        if (!content) continue;
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y() - 16;
        const qreal bottom = item->property("contentHeight").toReal() - item->height();
        item->setProperty("contentY", std::clamp(top, 0.0, std::max(0.0, bottom)));
        return true;
    }
    return false;
}

void ScreenshotRunner::poll() {
    if (done_) return;
    if (!window_) {
        done_ = true;
        Q_EMIT finished(2, QStringLiteral("the window closed before the screenshot"));
        return;
    }
    if (!settled()) {
        quiet_.invalidate();
    } else if (!quiet_.isValid()) {
        quiet_.start();
    } else if (quiet_.elapsed() >= kQuietFor.count() && !scrollTo_.isEmpty() && !scrolled_) {
        scrolled_ = true;
        if (!scroll()) {
            done_ = true;
            poll_.stop();
            Q_EMIT finished(2, QStringLiteral("no object named ") + scrollTo_);
            return;
        }
        quiet_.invalidate();
    } else if (quiet_.elapsed() >= kQuietFor.count()) {
        done_ = true;
        poll_.stop();
        const QImage image = window_->grabWindow();
        if (image.isNull()) {
            Q_EMIT finished(3, QStringLiteral("could not grab the window"));
        } else if (!image.save(file_, "PNG")) {
            Q_EMIT finished(3, QStringLiteral("could not write ") + file_);
        } else {
            Q_EMIT finished(0, {});
        }
        return;
    }
    if (sinceStart_.elapsed() > timeout_.count()) {
        done_ = true;
        poll_.stop();
        Q_EMIT finished(
            4,
            QStringLiteral("the screen did not settle within %1 s").arg(timeout_.count() / 1000));
    }
}
