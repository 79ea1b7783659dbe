// Who this machine is, for the service's device limit: an identifier built
// from the machine's own facts (never from the client, so it survives a
// reinstall) and a readable name. Computed afresh on every use.
#pragma once

#include <QString>

#include <memory>
#include <optional>

class IDDevice {
public:
    QString deviceId;

    // MD5 of deviceId, 32 lower-case hex digits.
    QString getMD5ID() const;
    // "<computer> • <system> <edition> (<client version>)". Throws
    // std::runtime_error when the machine information cannot be read.
    QString getDeviceName() const;
};

// The per-system source of the identifier and the name.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    // Throws std::runtime_error when the machine information cannot be read.
    virtual QString deviceId() const = 0;
    virtual QString deviceName() const = 0;

    // This system's backend, or the one installed for tests.
    static const DeviceInfo& current();
    // Replaces the backend (tests); nullptr restores this system's.
    static void setCurrent(std::shared_ptr<const DeviceInfo> info);
};

namespace Utils {
// Throws std::runtime_error when the machine information cannot be read.
IDDevice getDeviceID();
// MD5 of the UTF-8 bytes, 32 lower-case hex digits.
QString generateMd5(const QString& text);
}  // namespace Utils

// The client's version name without build number ("0.1.0").
QString applicationVersionName();
// The client's build number as decimal text ("1"); it grows with every
// release, also when the version name stays.
QString applicationBuildNumber();
