// Device identity on Windows: registry values of the local machine hive.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "platform/device_info.h"

// Reads the local machine hive; the real one lives in the Windows build, tests
// hand in a table.
class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    // A REG_SZ value under HKEY_LOCAL_MACHINE\<key>, none when it cannot be read.
    virtual std::optional<QString> localMachineText(const QString& key,
                                                    const QString& value) const = 0;
    // The running Windows build number (22000 and above is Windows 11).
    virtual int buildNumber() const = 0;
    // The computer's fully qualified DNS name, "" when it cannot be read.
    virtual QString fullyQualifiedName() const = 0;
};

class WindowsDeviceInfo : public DeviceInfo {
public:
    static constexpr const char* kCurrentVersionKey =
        "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    static constexpr const char* kSqmClientKey = "SOFTWARE\\Microsoft\\SQMClient";

    WindowsDeviceInfo(std::shared_ptr<const RegistryReader> registry, QString appVersion);

    // product name + ":" + machine id + ":" + product id
    QString deviceId() const override;
    // computer name + " • Windows " + edition + " (" + version + ")"
    QString deviceName() const override;

    // "ProductName", with every "10" made "11" from build 22000 on.
    QString productName() const;

    // The registry of this machine; nullptr when not built for Windows.
    static std::shared_ptr<const RegistryReader> systemRegistry();

private:
    QString text(const char* key, const char* value) const;

    std::shared_ptr<const RegistryReader> registry_;
    QString appVersion_;
};
