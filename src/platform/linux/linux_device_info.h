// Device identity on Linux: the distribution's ID (/etc/os-release),
// the machine id (/etc/machine-id), the hardware product name where readable
// (/sys/class/dmi/id/product_name) and the host's fully qualified name.
#pragma once

#include <QString>

#include "platform/device_info.h"

class LinuxDeviceInfo : public DeviceInfo {
public:
    // root: where the system's files are looked up ("/" on a real system).
    // hostName: the fully qualified name; none reads the host's own.
    explicit LinuxDeviceInfo(QString root = QStringLiteral("/"),
                             std::optional<QString> hostName = std::nullopt,
                             QString appVersion = applicationVersionName());

    // os-release ID (else NAME) + ":" + machine id + ":" + product name:
    // nothing that an update changes. Throws
    // std::runtime_error when neither os-release nor machine-id can be read.
    QString deviceId() const override;
    // host + " • Linux " + edition + " (" + version + ")", where edition is
    // the os-release NAME and VERSION_ID ("Debian GNU/Linux 12").
    QString deviceName() const override;

private:
    QString readFile(const QString& relative) const;
    QString osRelease(const QString& key) const;

    QString root_;
    std::optional<QString> hostName_;
    QString appVersion_;
};
