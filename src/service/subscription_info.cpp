#include "service/subscription_info.h"
#include "links/json_reader.h"

#include <QDateTime>

#include "service/log.h"
#include "service/web_model.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"

namespace {
int64_t integerOf(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
    return 0;
}
}  // namespace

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
    return info ? integerOf(*info, "u") + integerOf(*info, "d") : 0;
}

int64_t getTrafficTotal() {
    auto info = subscribeInfoMap();
    return info ? integerOf(*info, "transfer_enable") : 0;
}

bool isTrafficExhausted() {
    const int64_t total = getTrafficTotal();
    return total >= 1 && getTrafficUsed() >= total;
}

std::optional<std::string> getPlanName() {
    try {
        auto info = subscribeInfoMap();
        if (!info) return std::nullopt;
        auto plan = info->find("plan");
        if (plan == info->end() || !plan->is_object()) return std::nullopt;
        auto name = plan->find("name");
        if (name == plan->end() || name->is_null()) return std::nullopt;
        return name->get<std::string>();
    } catch (const std::exception& e) {
        qCWarning(lcService).noquote() << "Err GetPlanName:" << e.what();
        return std::nullopt;
    }
}

bool isShouldNotUpdateServer() {
    auto last = getTimeUpdateServer();
    if (!last) return false;
    return QDateTime::currentMSecsSinceEpoch() - *last < getTimeUpdateServerInt() * 60000;
}

}  // namespace Utils
