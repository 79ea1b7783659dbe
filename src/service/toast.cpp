#include "service/toast.h"

#include <atomic>

#include "service/log.h"

namespace {
std::atomic<ToastSink*> gSink{nullptr};
}

namespace Utils {

void setToastSink(ToastSink* sink) {
    gSink.store(sink);
}

ToastSink* toastSink() {
    return gSink.load();
}

void showToast(const QString& text, ToastType type, std::chrono::milliseconds duration,
               std::optional<int> maxLines) {
    ToastRequest toast{text, type, duration, maxLines.value_or(type == ToastType::err ? 3 : 1)};
    if (ToastSink* sink = gSink.load()) {
        sink->show(toast);
    } else {
        qCInfo(lcService).noquote() << "toast:" << text;
    }
}

}  // namespace Utils
