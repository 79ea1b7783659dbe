// The one desktop VPN service of the process: it outlives the home screen (a
// running connection stays up when the screen goes) and reports to the home
// screen that is shown now.
#pragma once

#include <QPointer>

#include <memory>

#include "core/libcore_desktop_service.h"
#include "core/v2ray_status.h"

class HomeController;

class ConnectionHub {
public:
    static ConnectionHub& instance();

    LibcoreDesktopService& service();
    // The screen that receives the service's log lines and status events.
    void attach(HomeController* screen);
    void detach(HomeController* screen);
    // The last status the service reported (disconnected before any).
    const V2RayStatus& lastStatus() const { return lastStatus_; }
    // Stops a running connection (the window is closing).
    void shutdown();

private:
    ConnectionHub() = default;
    std::unique_ptr<LibcoreDesktopService> service_;
    QPointer<HomeController> screen_;
    V2RayStatus lastStatus_;
};
