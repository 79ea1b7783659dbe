#include "store/cache_util.h"
#include "common/json_reader.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

#include <memory>
#include <stdexcept>

#include "common/base64.h"
#include "common/utf8.h"
#include "store/aes_gcm.h"
#include "store/deployment.h"
#include "store/log.h"

namespace {

constexpr char kListName[] = "DATA_LIST";

std::unique_ptr<PreferenceStore> gPrefs;

// The protection parameters are the deployment's, read on first use (and
// again after the deployment in force is replaced, e.g. by --deployment).
std::shared_ptr<const DeploymentSettings> protection() {
    return Deployment::current();
}

}  // namespace

void CacheUtil::open(const std::string& path) {
    gPrefs.reset();
    gPrefs = std::make_unique<PreferenceStore>(path);
}

void CacheUtil::close() {
    gPrefs.reset();
}

bool CacheUtil::isOpen() {
    return gPrefs != nullptr;
}

PreferenceStore& CacheUtil::prefs() {
    if (!gPrefs) throw std::logic_error("the settings store is used before CacheUtil::open");
    return *gPrefs;
}

std::string CacheUtil::defaultPath() {
    QString dir;
    if (QCoreApplication::applicationName().isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
              QStringLiteral("/OrvelVPN");
    } else {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    return (dir + QStringLiteral("/preferences.json")).toStdString();
}

std::string CacheUtil::encode(const std::string& text) {
    const auto settings = protection();
    const auto& p = settings->store;
    return Base64::encode(AesGcm::seal(p.key, p.iv, p.associatedData, text));
}

std::optional<std::string> CacheUtil::decode(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto sealed = Base64::decode(*text);
    if (!sealed) {
        qCWarning(lcStore) << "Error Decode: the text is not valid Base64";
        return text;
    }
    try {
        const auto settings = protection();
        const auto& p = settings->store;
        return Utf8::replaceInvalid(AesGcm::open(p.key, p.iv, p.associatedData, *sealed));
    } catch (const std::exception& e) {
        qCWarning(lcStore).noquote() << "Error Decode:" << QString::fromStdString(e.what());
        return text;
    }
}

std::optional<std::string> CacheUtil::getString(const std::string& name) {
    return decode(prefs().getString(encode(name)));
}

QFuture<bool> CacheUtil::setString(const std::string& name, const std::string& value) {
    return prefs().setString(encode(name), encode(value));
}

QFuture<bool> CacheUtil::setProtectedString(const std::string& name, std::string protectedValue) {
    return prefs().setString(encode(name), std::move(protectedValue));
}

std::optional<int64_t> CacheUtil::getInt(const std::string& name) {
    return prefs().getInt(encode(name));
}

QFuture<bool> CacheUtil::setInt(const std::string& name, int64_t value) {
    return prefs().setInt(encode(name), value);
}

bool CacheUtil::getBool(const std::string& name, bool def) {
    return prefs().getBool(encode(name)).value_or(def);
}

QFuture<bool> CacheUtil::setBool(const std::string& name, bool value) {
    return prefs().setBool(encode(name), value);
}

QFuture<bool> CacheUtil::remove(const std::string& name) {
    return prefs().remove(encode(name));
}

Json CacheUtil::getList() {
    const std::string text = getString(kListName).value_or("[]");
    Json list = JsonReader::parseOrDiscarded(text);
    if (list.is_discarded() || !list.is_array()) {
        qCWarning(lcStore) << "the stored server list is not a JSON array; reading it as empty";
        return Json::array();
    }
    return list;
}

QFuture<bool> CacheUtil::setList(const Json& servers) {
    if (!servers.is_array()) throw std::invalid_argument("the server list must be a JSON array");
    return setString(kListName, servers.dump(-1, ' ', false, Json::error_handler_t::replace));
}
