#include "app/toast_center.h"

#include <QThread>

#include "app/app_services.h"

ToastCenter::ToastCenter(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ToastCenter::dismiss);
}

ToastCenter::~ToastCenter() {
    if (Utils::toastSink() == this) Utils::setToastSink(nullptr);
}

ToastCenter* ToastCenter::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).toasts());
}

void ToastCenter::show(const ToastRequest& toast) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, toast] { show(toast); }, Qt::QueuedConnection);
        return;
    }
    current_ = toast;
    visible_ = true;
    ++serial_;
    timer_.start(toast.duration);
    Q_EMIT changed();
}

QString ToastCenter::type() const {
    switch (current_.type) {
        case ToastType::err: return QStringLiteral("err");
        case ToastType::success: return QStringLiteral("success");
        case ToastType::info: break;
    }
    return QStringLiteral("info");
}

void ToastCenter::showToast(const QString& text, const QString& type, int durationMs,
                            int maxLines) {
    ToastType kind = ToastType::info;
    if (type == QLatin1String("err")) kind = ToastType::err;
    if (type == QLatin1String("success")) kind = ToastType::success;
    Utils::showToast(text, kind, std::chrono::milliseconds(durationMs),
                     maxLines > 0 ? std::optional<int>(maxLines) : std::nullopt);
}

void ToastCenter::dismiss() {
    timer_.stop();
    if (!visible_) return;
    visible_ = false;
    Q_EMIT changed();
}
