#include "platform/device_info.h"

#include <QCryptographicHash>

#include <mutex>

#include "platform/linux/linux_device_info.h"
#include "platform/windows/windows_device_info.h"

#ifndef ORVEL_VERSION
#define ORVEL_VERSION "0.0.0"
#endif
#ifndef ORVEL_BUILD_NUMBER
#define ORVEL_BUILD_NUMBER "0"
#endif

namespace {
std::mutex gMutex;
std::shared_ptr<const DeviceInfo> gInfo;

std::shared_ptr<const DeviceInfo> systemInfo() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsDeviceInfo>(WindowsDeviceInfo::systemRegistry(),
                                               applicationVersionName());
#else
    return std::make_shared<LinuxDeviceInfo>();
#endif
}
}  // namespace

QString applicationVersionName() {
    return QStringLiteral(ORVEL_VERSION);
}

QString applicationBuildNumber() {
    return QStringLiteral(ORVEL_BUILD_NUMBER);
}

const DeviceInfo& DeviceInfo::current() {
    std::lock_guard lock(gMutex);
    if (!gInfo) gInfo = systemInfo();
    return *gInfo;
}

void DeviceInfo::setCurrent(std::shared_ptr<const DeviceInfo> info) {
    std::lock_guard lock(gMutex);
    gInfo = std::move(info);
}

QString IDDevice::getMD5ID() const {
    return Utils::generateMd5(deviceId);
}

QString IDDevice::getDeviceName() const {
    return DeviceInfo::current().deviceName();
}

namespace Utils {

IDDevice getDeviceID() {
    return IDDevice{DeviceInfo::current().deviceId()};
}

QString generateMd5(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

}  // namespace Utils
