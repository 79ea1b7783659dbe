#include "store/settings_table.h"
#include "common/json_reader.h"

#include <charconv>
#include <functional>
#include <stdexcept>

#include "store/settings.h"

namespace K = SettingKeys;

namespace {

int64_t parseInteger(const std::string& key, const std::string& text) {
    int64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || ec != std::errc() || end != last) {
        throw std::invalid_argument(key + " needs a decimal integer, got \"" + text + "\"");
    }
    return value;
}

bool parseFlag(const std::string& key, const std::string& text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw std::invalid_argument(key + " needs true, false, 1 or 0, got \"" + text + "\"");
}

Json parseJson(const std::string& key, const std::string& text, bool wantObject) {
    Json doc = JsonReader::parseOrDiscarded(text);
    if (doc.is_discarded() || (wantObject ? !doc.is_object() : !doc.is_array())) {
        throw std::invalid_argument(key +
                                    (wantObject ? " needs a JSON object" : " needs a JSON array"));
    }
    return doc;
}

template <typename T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

struct Row {
    const char* key;
    std::function<Json()> show;
    std::function<QFuture<bool>(const std::string& key, const std::string& text)> set;
};

auto flagSetter(QFuture<bool> (*writer)(bool)) {
    return [writer](const std::string& key, const std::string& text) {
        return writer(parseFlag(key, text));
    };
}

auto integerSetter(QFuture<bool> (*writer)(int64_t)) {
    return [writer](const std::string& key, const std::string& text) {
        return writer(parseInteger(key, text));
    };
}

auto textSetter(QFuture<bool> (*writer)(const std::string&)) {
    return [writer](const std::string&, const std::string& text) { return writer(text); };
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {K::kAuthData, [] { return Json(Utils::getAuthData().has_value()); },
         textSetter(&Utils::setAuthData)},
        {K::kIsLoginWeb, [] { return Json(WebHelper::getLogin()); },
         flagSetter(&WebHelper::setLogin)},
        {K::kEmail, [] { return Json(WebHelper::getEmail()); }, textSetter(&WebHelper::setEmail)},
        {K::kSubscribeInfo, [] { return orNull(Utils::getSubscribeInfo()); },
         [](const std::string& key, const std::string& text) {
             return Utils::setSubscribeInfo(parseJson(key, text, true));
         }},
        {K::kActiveSubId, [] { return orNull(Utils::getActiveSubId()); },
         [](const std::string& key, const std::string& text) {
             parseInteger(key, text);  // a subscription id is a decimal number
             return Utils::setActiveSubId(text);
         }},
        {K::kDataList, [] { return Json(Utils::getListDataJson().size()); },
         [](const std::string& key, const std::string& text) {
             return Utils::setListDataJson(parseJson(key, text, false));
         }},
        {K::kDataIndex, [] { return Json(Utils::getIndex()); }, integerSetter(&Utils::setIndex)},
        {K::kLoadBalancingProfileIndex, [] { return Json(Utils::getLoadBalancingProfileIndex()); },
         integerSetter(&Utils::setLoadBalancingProfileIndex)},
        {K::kIsLoadBalanced, [] { return Json(Utils::getIsLoadBalanced()); },
         flagSetter(&Utils::setIsLoadBalanced)},
        {K::kIsOptimizeRouting, [] { return Json(Utils::getIsOptimizeRouting()); },
         flagSetter(&Utils::setIsOptimizeRouting)},
        {K::kConnectionType, [] { return Json(Utils::getConnectionTypeText()); },
         textSetter(&Utils::setConnectionTypeText)},
        {K::kIsAutoConnect, [] { return Json(Utils::getIsAutoConnect()); },
         flagSetter(&Utils::setIsAutoConnect)},
        {K::kLaunchAtLogin, [] { return Json(Utils::getLaunchAtLogin()); },
         flagSetter(&Utils::setLaunchAtLogin)},
        {K::kShowNotifications, [] { return Json(Utils::getShowNotifications()); },
         flagSetter(&Utils::setShowNotifications)},
        {K::kIsAutoUpdateServer, [] { return Json(Utils::getIsAutoUpdateServer()); },
         flagSetter(&Utils::setIsAutoUpdateServer)},
        {K::kAutoUpdateMinutes, [] { return Json(Utils::getTimeUpdateServerInt()); },
         integerSetter(&Utils::setTimeUpdateServerInt)},
        {K::kTimeServer, [] { return orNull(Utils::getTimeUpdateServer()); },
         integerSetter(&Utils::setTimeUpdateServer)},
        {K::kDnsCustom, [] { return Json(Utils::selectedDnsCustom()); },
         integerSetter(&Utils::setSelectedDnsCustom)},
        {K::kPingUsed, [] { return Json(Utils::getPingUsed()); },
         integerSetter(&Utils::setPingUsed)},
        {K::kTheme, [] { return orNull(Utils::getThemeMode()); }, textSetter(&Utils::setThemeMode)},
        {K::kLocale, [] { return orNull(Utils::getLocale()); }, textSetter(&Utils::setLocale)},
        {K::kOnboarded, [] { return Json(Utils::getOnboarded()); },
         flagSetter(&Utils::setOnboarded)},
        {K::kKillSwitch, [] { return Json(Utils::getKillSwitch()); },
         flagSetter(&Utils::setKillSwitch)},
    };
    return table;
}

}  // namespace

namespace SettingsTable {

std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const Row& row : rows()) out.emplace_back(row.key);
    return out;
}

Json showAll() {
    Json all = Json::object();
    for (const Row& row : rows()) all[row.key] = row.show();
    return all;
}

QFuture<bool> setFromText(const std::string& key, const std::string& value) {
    for (const Row& row : rows()) {
        if (key == row.key) return row.set(key, value);
    }
    throw std::invalid_argument("unknown setting \"" + key + "\"");
}

}  // namespace SettingsTable
