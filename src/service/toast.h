// The one way the service side shows a short message to the user. The window
// installs a sink that draws real toasts; the CLI installs one that prints;
// tests install one they can read. Without a sink a toast is only logged.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

enum class ToastType { err, info, success };

struct ToastRequest {
    QString text;
    ToastType type = ToastType::info;
    std::chrono::milliseconds duration{3000};
    // Lines shown before the ellipsis: 3 for errors, 1 otherwise.
    int maxLines = 1;
};

class ToastSink {
public:
    virtual ~ToastSink() = default;
    // Called on the interface thread; a new toast replaces the visible one.
    virtual void show(const ToastRequest& toast) = 0;
};

namespace Utils {
// Installs the process-wide sink (not owned; nullptr removes it).
void setToastSink(ToastSink* sink);
ToastSink* toastSink();

// maxLines: none gives the default of the type.
void showToast(const QString& text, ToastType type = ToastType::info,
               std::chrono::milliseconds duration = std::chrono::milliseconds(3000),
               std::optional<int> maxLines = std::nullopt);
}  // namespace Utils
