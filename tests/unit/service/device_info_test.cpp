#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "platform/device_info.h"
#include "platform/linux/linux_device_info.h"
#include "platform/windows/windows_device_info.h"

namespace {

class TableRegistry : public RegistryReader {
public:
    QMap<QString, QString> values;  // "key|value" -> text
    int build = 19045;
    std::optional<QString> localMachineText(const QString& key,
                                            const QString& value) const override {
        auto it = values.find(key + u'|' + value);
        if (it == values.end()) return std::nullopt;
        return *it;
    }
    int buildNumber() const override { return build; }
    QString fullyQualifiedName() const override { return QStringLiteral("desk-01.corp.example"); }
};

const QString kCv = QString::fromLatin1(WindowsDeviceInfo::kCurrentVersionKey);
const QString kSqm = QString::fromLatin1(WindowsDeviceInfo::kSqmClientKey);

std::shared_ptr<TableRegistry> windows10() {
    auto r = std::make_shared<TableRegistry>();
    r->values[kCv + QStringLiteral("|ProductName")] = QStringLiteral("Windows 10 Pro");
    r->values[kCv + QStringLiteral("|ProductID")] = QStringLiteral("00330-80000-00000-AA123");
    r->values[kCv + QStringLiteral("|EditionID")] = QStringLiteral("Professional");
    r->values[kSqm + QStringLiteral("|MachineId")] = QStringLiteral("{0A1B-2C3D}");
    return r;
}

TEST(WindowsDeviceInfo, IdentifierAndNameFromTheRegistry) {
    auto registry = windows10();
    WindowsDeviceInfo info(registry, QStringLiteral("1.2.3"));
    EXPECT_EQ(info.deviceId(),
              QStringLiteral("Windows 10 Pro:{0A1B-2C3D}:00330-80000-00000-AA123"));
    EXPECT_EQ(info.deviceName(),
              QStringLiteral("desk-01.corp.example \u2022 Windows Professional (1.2.3)"));

    // Windows 11 still says "Windows 10" in ProductName; from build 22000
    // on every "10" is read as "11".
    registry->build = 22000;
    EXPECT_EQ(info.deviceId(),
              QStringLiteral("Windows 11 Pro:{0A1B-2C3D}:00330-80000-00000-AA123"));
    registry->build = 21999;
    EXPECT_TRUE(info.deviceId().startsWith(QStringLiteral("Windows 10 Pro:")));

    registry->values.remove(kSqm + QStringLiteral("|MachineId"));
    EXPECT_EQ(info.deviceId(), QStringLiteral("Windows 10 Pro::00330-80000-00000-AA123"));
    registry->values.clear();
    EXPECT_EQ(info.deviceId(), QStringLiteral("::"));
}

void write(const QTemporaryDir& dir, const QString& relative, const QByteArray& content) {
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(LinuxDeviceInfo, IdentifierAndNameFromTheSystemFiles) {
    QTemporaryDir root;
    write(root, QStringLiteral("etc/os-release"),
          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
          "GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    write(root, QStringLiteral("etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
    write(root, QStringLiteral("sys/class/dmi/id/product_name"), "Standard PC\n");
    LinuxDeviceInfo info(root.path(), QStringLiteral("box.lan"), QStringLiteral("0.1.0"));
    EXPECT_EQ(info.deviceId(),
              QStringLiteral("debian:0123456789abcdef0123456789abcdef:Standard PC"));
    EXPECT_EQ(info.deviceName(),
              QStringLiteral("box.lan \u2022 Linux Debian GNU/Linux 12 (0.1.0)"));

    // Without an ID, the name.
    QTemporaryDir named;
    write(named, QStringLiteral("etc/os-release"), "NAME=\"Arch Linux\"\n");
    write(named, QStringLiteral("etc/machine-id"), "abc\n");
    EXPECT_EQ(LinuxDeviceInfo(named.path(), QStringLiteral("h")).deviceId(),
              QStringLiteral("Arch Linux:abc:"));

    QTemporaryDir bare;
    write(bare, QStringLiteral("etc/machine-id"), "abc\n");
    EXPECT_EQ(LinuxDeviceInfo(bare.path(), QStringLiteral("h")).deviceId(),
              QStringLiteral(":abc:"));
    QTemporaryDir empty;
    EXPECT_THROW(LinuxDeviceInfo(empty.path(), QStringLiteral("h")).deviceId(), std::runtime_error);
}

// A point release moves PRETTY_NAME and VERSION; the device stays the same
// one for the service (the display name may show the new version).
TEST(LinuxDeviceInfo, APointReleaseUpgradeKeepsTheIdentity) {
    QTemporaryDir before, after;
    write(before, QStringLiteral("etc/os-release"),
          "PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"
          "VERSION=\"22.04.3 LTS (Jammy Jellyfish)\"\nID=ubuntu\nID_LIKE=debian\n");
    write(after, QStringLiteral("etc/os-release"),
          "PRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"
          "VERSION=\"22.04.4 LTS (Jammy Jellyfish)\"\nID=ubuntu\nID_LIKE=debian\n");
    for (const QTemporaryDir* root : {&before, &after}) {
        write(*root, QStringLiteral("etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
        write(*root, QStringLiteral("sys/class/dmi/id/product_name"), "ThinkPad X1\n");
    }
    const auto hashOf = [](const QTemporaryDir& root) {
        DeviceInfo::setCurrent(std::make_shared<LinuxDeviceInfo>(root.path(), QStringLiteral("h")));
        const QString hash = Utils::getDeviceID().getMD5ID();
        DeviceInfo::setCurrent(nullptr);
        return hash;
    };
    EXPECT_EQ(hashOf(before), hashOf(after));
    EXPECT_EQ(hashOf(before).size(), 32);
}

TEST(DeviceIdentity, ThisMachineGivesTheSameHashEveryTime) {
    const QString first = Utils::getDeviceID().getMD5ID();
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(first, first.toLower());
    EXPECT_EQ(Utils::getDeviceID().getMD5ID(), first);
    EXPECT_TRUE(Utils::getDeviceID().getDeviceName().contains(QStringLiteral(" \u2022 ")));
}

TEST(DeviceIdentity, Md5Vectors) {
    // RFC 1321 test suite.
    EXPECT_EQ(Utils::generateMd5(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Utils::generateMd5(QStringLiteral("abc")),
              QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(Utils::generateMd5(QStringLiteral("message digest")),
              QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0"));
}

}  // namespace
