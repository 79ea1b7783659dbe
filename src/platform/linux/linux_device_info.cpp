#include "platform/linux/linux_device_info.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>

#include <stdexcept>

LinuxDeviceInfo::LinuxDeviceInfo(QString root, std::optional<QString> hostName, QString appVersion)
    : root_(std::move(root)), hostName_(std::move(hostName)), appVersion_(std::move(appVersion)) {}

QString LinuxDeviceInfo::readFile(const QString& relative) const {
    QFile f(QDir(root_).filePath(relative));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.read(64 * 1024)).trimmed();
}

QString LinuxDeviceInfo::osRelease(const QString& key) const {
    QString text = readFile(QStringLiteral("etc/os-release"));
    if (text.isEmpty()) text = readFile(QStringLiteral("usr/lib/os-release"));
    const QString prefix = key + u'=';
    for (const QString& line : text.split(u'\n')) {
        if (!line.startsWith(prefix)) continue;
        QString value = line.mid(prefix.size()).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return QString();
}

QString LinuxDeviceInfo::deviceId() const {
    // What stays put through updates: the distribution's ID, not its pretty
    // name, which carries the point release on several distributions.
    QString name = osRelease(QStringLiteral("ID"));
    if (name.isEmpty()) name = osRelease(QStringLiteral("NAME"));
    const QString machineId = readFile(QStringLiteral("etc/machine-id"));
    if (name.isEmpty() && machineId.isEmpty()) {
        throw std::runtime_error("neither /etc/os-release nor /etc/machine-id can be read");
    }
    return name + u':' + machineId + u':' +
           readFile(QStringLiteral("sys/class/dmi/id/product_name"));
}

QString LinuxDeviceInfo::deviceName() const {
    QString host;
    if (hostName_) {
        host = *hostName_;
    } else {
        // From the local configuration only: no name service is asked.
        host = QHostInfo::localHostName();
        const QString domain = QHostInfo::localDomainName();
        if (!host.isEmpty() && !domain.isEmpty() && !host.contains(u'.')) host += u'.' + domain;
    }
    QString edition = osRelease(QStringLiteral("NAME"));
    const QString version = osRelease(QStringLiteral("VERSION_ID"));
    if (!version.isEmpty())
        edition += (edition.isEmpty() ? QString() : QStringLiteral(" ")) + version;
    return host + QStringLiteral(" \u2022 Linux ") + edition + QStringLiteral(" (") + appVersion_ +
           u')';
}
