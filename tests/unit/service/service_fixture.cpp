#include "service_fixture.h"

#include <fstream>

#include "platform/device_info.h"
#include "service/server.h"
#include "store/cache_util.h"
#include "store/deployment.h"

namespace {
class FixedDevice : public DeviceInfo {
public:
    QString deviceId() const override { return QStringLiteral("Test OS:machine-1:product-1"); }
    QString deviceName() const override { return QString::fromUtf8(kTestDeviceName); }
};
}  // namespace

void ServiceTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    useService(QStringLiteral("http://127.0.0.1:9"));
    CacheUtil::open(dir_.filePath(QStringLiteral("prefs/preferences.json")).toStdString());
    Utils::clearListDataCache();
    DeviceInfo::setCurrent(std::make_shared<FixedDevice>());
    Utils::setToastSink(&toasts_);
}

void ServiceTest::TearDown() {
    Utils::setToastSink(nullptr);
    DeviceInfo::setCurrent(nullptr);
    Utils::clearListDataCache();
    CacheUtil::close();
}

void ServiceTest::useService(const QString& baseUrl) {
    Json doc = Json::parse(Deployment::builtInText());
    doc["serviceBaseUrl"] = baseUrl.toStdString() + "/";
    const std::string path = dir_.filePath(QStringLiteral("deployment.json")).toStdString();
    std::ofstream(path, std::ios::trunc) << doc.dump(2);
    Deployment::useFile(path);
}
