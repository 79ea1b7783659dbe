#include "platform/windows/windows_device_info.h"

#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

WindowsDeviceInfo::WindowsDeviceInfo(std::shared_ptr<const RegistryReader> registry,
                                     QString appVersion)
    : registry_(std::move(registry)), appVersion_(std::move(appVersion)) {
    if (!registry_) throw std::invalid_argument("WindowsDeviceInfo needs a registry reader");
}

QString WindowsDeviceInfo::text(const char* key, const char* value) const {
    return registry_->localMachineText(QString::fromLatin1(key), QString::fromLatin1(value))
        .value_or(QString());
}

QString WindowsDeviceInfo::productName() const {
    QString name = text(kCurrentVersionKey, "ProductName");
    if (registry_->buildNumber() >= 22000) name.replace(QStringLiteral("10"), QStringLiteral("11"));
    return name;
}

QString WindowsDeviceInfo::deviceId() const {
    return productName() + u':' + text(kSqmClientKey, "MachineId") + u':' +
           text(kCurrentVersionKey, "ProductID");
}

QString WindowsDeviceInfo::deviceName() const {
    return registry_->fullyQualifiedName() + QStringLiteral(" \u2022 Windows ") +
           text(kCurrentVersionKey, "EditionID") + QStringLiteral(" (") + appVersion_ + u')';
}

#ifdef Q_OS_WIN
namespace {
class Win32Registry : public RegistryReader {
public:
    std::optional<QString> localMachineText(const QString& key,
                                            const QString& value) const override {
        wchar_t buffer[512];
        DWORD size = sizeof(buffer);
        const LSTATUS rc = RegGetValueW(
            HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.utf16()),
            reinterpret_cast<const wchar_t*>(value.utf16()), RRF_RT_REG_SZ, nullptr, buffer, &size);
        if (rc != ERROR_SUCCESS) return std::nullopt;
        return QString::fromWCharArray(buffer);
    }
    int buildNumber() const override {
        return localMachineText(QString::fromLatin1(WindowsDeviceInfo::kCurrentVersionKey),
                                QStringLiteral("CurrentBuildNumber"))
            .value_or(QString())
            .toInt();
    }
    QString fullyQualifiedName() const override {
        wchar_t name[256];
        DWORD size = 256;
        if (!GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size)) return QString();
        return QString::fromWCharArray(name, static_cast<int>(size));
    }
};
}  // namespace

std::shared_ptr<const RegistryReader> WindowsDeviceInfo::systemRegistry() {
    return std::make_shared<Win32Registry>();
}
#else
std::shared_ptr<const RegistryReader> WindowsDeviceInfo::systemRegistry() {
    return nullptr;
}
#endif
