#include "service/answers.h"

#include <cmath>

#include "common/base64.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "common/utf8.h"

namespace {

using Answers::member;
using Answers::secondsOf;

// An integer, or a float within the 64-bit range (truncated); 0 otherwise.
int64_t numberValue(const Json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // A float outside the 64-bit range (or NaN) has no integer value.
        const double d = value.get<double>();
        if (!(d > -9.2e18 && d < 9.2e18)) return 0;
        return static_cast<int64_t>(d);
    }
    return 0;
}

int64_t integerOf(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value ? numberValue(*value) : 0;
}

}  // namespace

namespace Answers {

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

int64_t secondsOf(const Json& value) {
    if (value.is_string()) {
        bool ok = false;
        const qlonglong parsed =
            QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return numberValue(value);
}

std::optional<Json> decodeBody(std::string&& body, const QString& contentType, bool strict) {
    if (body.empty()) return Json(nullptr);
    if (contentType.contains(QStringLiteral("json"), Qt::CaseInsensitive)) {
        // Nesting is bounded: a hostile answer cannot exhaust the stack.
        if (auto parsed = JsonReader::parse(body)) return parsed;
        if (strict) return std::nullopt;
    }
    return Json(std::move(body));
}

std::optional<std::string> loginToken(const Json& response) {
    const Json* data = member(response, "data");
    const Json* token = data ? member(*data, "auth_data") : nullptr;
    if (!token || !token->is_string()) return std::nullopt;
    const std::string& text = token->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<int64_t> subscriptionId(const Json& userInfo) {
    const Json* data = member(userInfo, "data");
    const Json* id = data ? member(*data, "subscription_id") : nullptr;
    if (!id || !id->is_number_integer()) return std::nullopt;
    // An unsigned id beyond the signed range is no id of ours.
    if (id->is_number_unsigned() && id->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return id->get<int64_t>();
}

std::optional<Json> subscribeData(const Json& response) {
    const Json* data = member(response, "data");
    if (!data || !data->is_object() || !data->contains("plan")) return std::nullopt;
    return *data;
}

std::optional<Json> plansData(const Json& response) {
    const Json* data = member(response, "data");
    if (!data || data->is_null()) return std::nullopt;
    return *data;
}

std::optional<QString> quickLoginUrl(const Json& response) {
    const Json* data = member(response, "data");
    if (!data || !data->is_string()) return std::nullopt;
    return QString::fromStdString(data->get<std::string>());
}

int64_t trafficUsed(const Json& info) {
    // Wraps instead of overflowing on absurd figures.
    return int64_t(uint64_t(integerOf(info, "u")) + uint64_t(integerOf(info, "d")));
}

int64_t trafficTotal(const Json& info) {
    return integerOf(info, "transfer_enable");
}

std::optional<std::string> planName(const Json& info) {
    const Json* plan = member(info, "plan");
    const Json* name = plan ? member(*plan, "name") : nullptr;
    if (!name || name->is_null()) return std::nullopt;
    if (!name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

std::optional<int64_t> daysLeft(const Json* expiredAt, int64_t nowMs) {
    if (!expiredAt || expiredAt->is_null()) return std::nullopt;
    const double x =
        (static_cast<double>(secondsOf(*expiredAt)) * 1000.0 - static_cast<double>(nowMs)) /
        86400000.0;
    return static_cast<int64_t>(x >= 0 ? std::ceil(x) : std::floor(x));
}

std::optional<UpdateEntry> desktopUpdate(const Json& body) {
    Json parsed;
    const Json* list = &body;
    if (body.is_string()) {
        parsed = JsonReader::parseOrDiscarded(body.get_ref<const std::string&>());
        list = &parsed;
    }
    if (!list->is_array()) return std::nullopt;
    for (const Json& entry : *list) {
        const Json* device = member(entry, "device");
        if (!device || !device->is_string() ||
            device->get_ref<const std::string&>() != "Unsupported Device")
            continue;
        const Json* name = member(entry, "version_name");
        const Json* code = member(entry, "version_code");
        const Json* link = member(entry, "link");
        if (!name || !name->is_string() || !link || !link->is_string() || !code ||
            !code->is_number_integer()) {
            return std::nullopt;
        }
        if (code->is_number_unsigned() && code->get<uint64_t>() > uint64_t(INT64_MAX))
            return std::nullopt;
        return UpdateEntry{name->get<std::string>(), code->get<int64_t>(),
                           link->get<std::string>()};
    }
    return std::nullopt;
}

std::optional<bool> isUpdate(const UpdateEntry& entry, const QString& installedName,
                             const QString& installedBuild) {
    const std::optional<int64_t> build = Text::parseDecimal(installedBuild.toStdString());
    if (!build) return std::nullopt;
    return !(*build >= entry.versionCode && installedName.toStdString() == entry.versionName);
}

}  // namespace Answers
