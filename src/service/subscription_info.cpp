#include "service/subscription_info.h"
#include "common/json_reader.h"
#include "service/answers.h"

#include <QDateTime>

#include "service/log.h"
#include "service/web_model.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"

WebModel WebModel::getWeb() {
    QString base = QString::fromStdString(Deployment::current()->serviceBaseUrl);
    while (base.endsWith(u'/')) base.chop(1);
    return WebModel{QStringLiteral("OrvelVPN"), base};
}

namespace Utils {

std::optional<Json> tryMap(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    Json parsed = JsonReader::parseOrDiscarded(*text);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

std::optional<Json> subscribeInfoMap() {
    return tryMap(CacheUtil::getString(SettingKeys::kSubscribeInfo));
}

int64_t getTrafficUsed() {
    auto info = subscribeInfoMap();
    return info ? Answers::trafficUsed(*info) : 0;
}

int64_t getTrafficTotal() {
    auto info = subscribeInfoMap();
    return info ? Answers::trafficTotal(*info) : 0;
}

bool isTrafficExhausted() {
    const int64_t total = getTrafficTotal();
    return total >= 1 && getTrafficUsed() >= total;
}

std::optional<std::string> getPlanName() {
    auto info = subscribeInfoMap();
    return info ? Answers::planName(*info) : std::nullopt;
}

bool isShouldNotUpdateServer() {
    auto last = getTimeUpdateServer();
    if (!last) return false;
    return QDateTime::currentMSecsSinceEpoch() - *last < getTimeUpdateServerInt() * 60000;
}

}  // namespace Utils
