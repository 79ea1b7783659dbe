/*
 * Maps each setting to one key of the preference store: a getter asks CacheUtil for the entry and
 * supplies the fallback, and a setter hands the value over and returns the future of that write.
 * Structured values such as the subscription information, the TUN mark, the server addresses and
 * the proxy mark travel as JSON text inside a string entry, so their getters parse and check types
 * again on each call. Launch at login is the exception that also keeps state outside the store, in
 * a desktop entry that is compared, written or removed to follow the flag. The getters hold no
 * cached copy here.
 */
#include "store/settings.h"
#include "common/json_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

#include "store/cache_util.h"
#include "store/log.h"

namespace K = SettingKeys;

namespace WebHelper {

bool getLogin() {
    return CacheUtil::getBool(K::kIsLoginWeb, false);
}
QFuture<bool> setLogin(bool value) {
    return CacheUtil::setBool(K::kIsLoginWeb, value);
}

std::string getEmail() {
    // An absent entry and a stored empty address look the same to the caller.
    return CacheUtil::getString(K::kEmail).value_or("");
}
QFuture<bool> setEmail(const std::string& email) {
    return CacheUtil::setString(K::kEmail, email);
}

}  // namespace WebHelper

namespace Utils {

std::optional<std::string> getAuthData() {
    return CacheUtil::getString(K::kAuthData);
}
QFuture<bool> setAuthData(const std::string& token) {
    return CacheUtil::setString(K::kAuthData, token);
}

std::optional<Json> getSubscribeInfo() {
    const auto text = CacheUtil::getString(K::kSubscribeInfo);
    if (!text) return std::nullopt;
    Json info = JsonReader::parseOrDiscarded(*text);
    // Text that does not parse arrives as a discarded value, not as an exception, so broken text
    // and a wrong JSON type both end here.
    if (info.is_discarded() || !info.is_object()) {
        qCWarning(lcStore) << "the stored subscription information is not a JSON object";
        return std::nullopt;
    }
    return info;
}

QFuture<bool> setSubscribeInfo(const Json& info) {
    if (!info.is_object()) {
        throw std::invalid_argument("the subscription information must be a JSON object");
    }
    // The default dump throws on invalid UTF-8. The replace handler writes U+FFFD for the bad
    // bytes instead, so the text handed to the store is valid UTF-8. The indent of -1 keeps it on
    // one line.
    return CacheUtil::setString(K::kSubscribeInfo,
                                info.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<std::string> getActiveSubId() {
    return CacheUtil::getString(K::kActiveSubId);
}
QFuture<bool> setActiveSubId(const std::string& id) {
    return CacheUtil::setString(K::kActiveSubId, id);
}

Json getListDataJson() {
    return CacheUtil::getList();
}
QFuture<bool> setListDataJson(const Json& servers) {
    return CacheUtil::setList(servers);
}

int64_t getIndex() {
    // The number is not compared with the length of the server list, so a caller must check it
    // before using it as a position.
    return CacheUtil::getInt(K::kDataIndex).value_or(-1);
}
QFuture<bool> setIndex(int64_t index) {
    return CacheUtil::setInt(K::kDataIndex, index);
}

int getLoadBalancingProfileIndex() {
    const int64_t v = CacheUtil::getInt(K::kLoadBalancingProfileIndex).value_or(0);
    // The range is tested on the 64-bit value, before the cast. Narrowed first, 4294967297 would
    // turn into 1 and pass; here it reads as 0.
    return v >= 0 && v <= 2 ? static_cast<int>(v) : 0;
}
QFuture<bool> setLoadBalancingProfileIndex(int64_t index) {
    return CacheUtil::setInt(K::kLoadBalancingProfileIndex, index);
}

bool getIsLoadBalanced() {
    return CacheUtil::getBool(K::kIsLoadBalanced, false);
}
QFuture<bool> setIsLoadBalanced(bool value) {
    return CacheUtil::setBool(K::kIsLoadBalanced, value);
}

bool getIsOptimizeRouting() {
    return CacheUtil::getBool(K::kIsOptimizeRouting, true);
}
QFuture<bool> setIsOptimizeRouting(bool value) {
    return CacheUtil::setBool(K::kIsOptimizeRouting, value);
}

std::string getConnectionTypeText() {
    const auto text = CacheUtil::getString(K::kConnectionType);
    // Only the three known texts get through, compared by content and exact case, so callers can
    // branch on the result without a case for unknown text.
    if (text && (*text == ConnectionTypeText::kProxy || *text == ConnectionTypeText::kVpn ||
                 *text == ConnectionTypeText::kSystemProxy)) {
        return *text;
    }
    return ConnectionTypeText::kSystemProxy;
}
QFuture<bool> setConnectionTypeText(const std::string& type) {
    return CacheUtil::setString(K::kConnectionType, type);
}

bool getIsAutoConnect() {
    return CacheUtil::getBool(K::kIsAutoConnect, false);
}
QFuture<bool> setIsAutoConnect(bool value) {
    return CacheUtil::setBool(K::kIsAutoConnect, value);
}

bool getShowNotifications() {
    return CacheUtil::getBool(K::kShowNotifications, true);
}
QFuture<bool> setShowNotifications(bool value) {
    return CacheUtil::setBool(K::kShowNotifications, value);
}

bool getLaunchAtLogin() {
    return CacheUtil::getBool(K::kLaunchAtLogin, false);
}

namespace {

// Marks the entries this program writes, so that only those are removed.
constexpr char kAutostartMarker[] = "X-OrvelVPN-Autostart=true";

// A desktop entry's Exec argument: quoted, with the characters the format
// reserves escaped, then escaped once more as a string value.
QString execArgument(const QString& program) {
    // Two passes, in this order. The first puts a backslash before each reserved character, the
    // second doubles every backslash, including those just added. So a $ becomes \$ and then \\$,
    // and a single backslash ends up as four. The enclosing quotes are added last, so they stay
    // unescaped.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

QByteArray autostartEntry(const QString& windowProgram) {
    // Both placeholders are filled in one call, so a program path that happens to contain the
    // characters %2 is not itself replaced by the marker. The marker line is what later identifies
    // the entry as ours.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=OrvelVPN\n"
               "Exec=%1 --hidden\n"
               "Icon=orvelvpn\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n"
               "%2\n")
        .arg(execArgument(windowProgram), QLatin1String(kAutostartMarker))
        .toUtf8();
}

}  // namespace

QString launchAtLoginEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask: XDG_CONFIG_HOME=conf gives
    // the entry under ~/.config, not under the working directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/orvelvpn.desktop");
}

QString windowProgramPath() {
    // applicationDirPath() needs an application object. Without one the bare name is used, which
    // the desktop session looks up in PATH.
    if (!QCoreApplication::instance()) return QStringLiteral("orvelvpn");
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvelvpn");
}

namespace {

// Brings the entry in line with the given flag, judging ownership by the file's content. A file
// that exists but cannot be opened leaves the content empty, so it counts as not ours and is
// neither removed nor replaced.
bool syncLaunchAtLogin(bool on, const QString& windowProgram) {
    const QString path = launchAtLoginEntryPath();
    QFile file(path);
    const bool exists = file.exists();
    QByteArray current;
    if (exists && file.open(QIODevice::ReadOnly)) {
        current = file.readAll();
        file.close();
    }
    const bool ours = current.contains(kAutostartMarker);
    if (!on) {
        // Off is already satisfied when there is no entry of ours, so another program's file at
        // this path counts as success here, whereas switching on fails over it.
        if (!exists || !ours) return true;
        if (!QFile::remove(path)) {
            qCWarning(lcStore).noquote()
                << QStringLiteral("Could not remove the autostart entry %1").arg(path);
            return false;
        }
        return true;
    }
    const QByteArray wanted = autostartEntry(windowProgram);
    // An identical entry is not rewritten. A moved program changes the Exec line, so the
    // comparison fails and the entry is written again.
    if (current == wanted) return true;
    if (exists && !ours) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("%1 is not ours: launch at login leaves it as it is").arg(path);
        return false;
    }
    // QSaveFile does not create missing directories, and a new account may have no autostart
    // folder yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    // The bytes go to a temporary file that replaces the entry only on commit. If a step fails,
    // the previous entry stays whole.
    if (!out.open(QIODevice::WriteOnly) || out.write(wanted) != wanted.size() || !out.commit()) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("Could not write the autostart entry %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace

bool syncLaunchAtLogin(const QString& windowProgram) {
    return syncLaunchAtLogin(getLaunchAtLogin(), windowProgram);
}

QFuture<bool> setLaunchAtLogin(bool value) {
    QFuture<bool> stored = CacheUtil::setBool(K::kLaunchAtLogin, value);
    // Uses the value passed in and does not wait for the store. The returned future speaks only
    // for the preference; a failure to change the entry is just logged.
    syncLaunchAtLogin(value, windowProgramPath());
    return stored;
}

bool getIsAutoUpdateServer() {
    return CacheUtil::getBool(K::kIsAutoUpdateServer, true);
}
QFuture<bool> setIsAutoUpdateServer(bool value) {
    return CacheUtil::setBool(K::kIsAutoUpdateServer, value);
}

int64_t getTimeUpdateServerInt() {
    // 660 minutes is 11 hours. Only the writer clamps, so a number that reached the file another
    // way is returned as it is.
    return CacheUtil::getInt(K::kAutoUpdateMinutes).value_or(660);
}
QFuture<bool> setTimeUpdateServerInt(int64_t minutes) {
    return CacheUtil::setInt(K::kAutoUpdateMinutes, std::clamp<int64_t>(minutes, 1, 99999));
}

std::optional<int64_t> getTimeUpdateServer() {
    return CacheUtil::getInt(K::kTimeServer);
}
QFuture<bool> setTimeUpdateServer(int64_t msSinceEpoch) {
    return CacheUtil::setInt(K::kTimeServer, msSinceEpoch);
}

int selectedDnsCustom() {
    const int64_t v = CacheUtil::getInt(K::kDnsCustom).value_or(0);
    return v >= 0 && v <= 3 ? static_cast<int>(v) : 0;
}
QFuture<bool> setSelectedDnsCustom(int64_t preset) {
    // Out of range falls back to preset 0, not to the nearest one: 4 is stored as 0, not 3.
    return CacheUtil::setInt(K::kDnsCustom, preset >= 0 && preset <= 3 ? preset : 0);
}

int64_t getPingUsed() {
    return CacheUtil::getInt(K::kPingUsed).value_or(1);
}
QFuture<bool> setPingUsed(int64_t method) {
    return CacheUtil::setInt(K::kPingUsed, method);
}

std::optional<std::string> getThemeMode() {
    return CacheUtil::getString(K::kTheme);
}
QFuture<bool> setThemeMode(const std::string& mode) {
    return CacheUtil::setString(K::kTheme, mode);
}

std::optional<std::string> getLocale() {
    return CacheUtil::getString(K::kLocale);
}
QFuture<bool> setLocale(const std::string& languageCode) {
    return CacheUtil::setString(K::kLocale, languageCode);
}

bool getOnboarded() {
    return CacheUtil::getBool(K::kOnboarded, false);
}
QFuture<bool> setOnboarded(bool value) {
    return CacheUtil::setBool(K::kOnboarded, value);
}

bool getTrayHintShown() {
    return CacheUtil::getBool(K::kTrayHintShown, false);
}
QFuture<bool> setTrayHintShown(bool value) {
    return CacheUtil::setBool(K::kTrayHintShown, value);
}

bool getKillSwitch() {
    return CacheUtil::getBool(K::kKillSwitch, false);
}
QFuture<bool> setKillSwitch(bool value) {
    return CacheUtil::setBool(K::kKillSwitch, value);
}

// Any stored text yields a mark, even if it cannot be parsed; both flags are then false. None
// therefore means only that no text entry exists, and a damaged mark still shows that one was
// left.
std::optional<TunMark> getTunMark() {
    const auto text = CacheUtil::getString(K::kTunMark);
    if (!text) return std::nullopt;
    const Json doc = JsonReader::parseOrDiscarded(*text);
    TunMark mark;
    if (doc.is_object()) {
        const auto it = doc.find("killSwitch");
        // The type is checked first because get<bool>() throws on other types. A missing field or
        // a number such as 1 reads as false.
        mark.killSwitch = it != doc.end() && it->is_boolean() && it->get<bool>();
        const auto blocked = doc.find("blocked");
        mark.blocked = blocked != doc.end() && blocked->is_boolean() && blocked->get<bool>();
    }
    return mark;
}
// Replaces the whole mark, so a caller changing one flag must pass the current value of the other
// too.
QFuture<bool> setTunMark(const TunMark& mark) {
    Json doc = Json::object();
    doc["killSwitch"] = mark.killSwitch;
    doc["blocked"] = mark.blocked;
    return CacheUtil::setString(K::kTunMark, doc.dump());
}
QFuture<bool> removeTunMark() {
    return CacheUtil::remove(K::kTunMark);
}

std::map<std::string, std::vector<std::string>> getTunServerAddresses() {
    std::map<std::string, std::vector<std::string>> known;
    const auto text = CacheUtil::getString(K::kTunServerAddresses);
    if (!text) return known;
    const Json doc = JsonReader::parseOrDiscarded(*text);
    if (!doc.is_object()) return known;
    // The limit counts names kept, not names visited: entries that are not arrays, or hold no
    // text, use up no place.
    for (auto it = doc.begin(); it != doc.end() && known.size() < 256; ++it) {
        if (!it.value().is_array()) continue;
        std::vector<std::string> addresses;
        for (const auto& a : it.value()) {
            // Items that are not text are skipped without counting, so an array of 20 texts gives
            // its first 16.
            if (a.is_string() && addresses.size() < 16) addresses.push_back(a.get<std::string>());
        }
        if (!addresses.empty()) known[it.key()] = std::move(addresses);
    }
    return known;
}
QFuture<bool> setTunServerAddresses(const std::map<std::string, std::vector<std::string>>& known) {
    Json doc = Json::object();
    for (const auto& [name, addresses] : known) {
        // The map is walked in name order, so with 300 names the first 256 in that order are
        // stored and the rest dropped. A name with an empty list takes a place here, yet the
        // reader leaves it out.
        if (doc.size() >= 256) break;
        doc[name] = addresses;
    }
    return CacheUtil::setString(K::kTunServerAddresses, doc.dump());
}

std::optional<SystemProxyMark> getSystemProxyMark() {
    const auto text = CacheUtil::getString(K::kSystemProxyMark);
    if (!text) return std::nullopt;
    const Json doc = JsonReader::parseOrDiscarded(*text);
    SystemProxyMark mark;
    // The document is const, and indexing a const object by a missing key is undefined, so
    // contains() must come before each lookup. Both addresses are needed: if one is missing or not
    // text, neither is taken.
    if (doc.is_object() && doc.contains("http") && doc["http"].is_string() &&
        doc.contains("socks") && doc["socks"].is_string()) {
        mark.httpUrl = doc["http"].get<std::string>();
        mark.socksUrl = doc["socks"].get<std::string>();
        if (doc.contains("backend") && doc["backend"].is_string()) {
            mark.backend = doc["backend"].get<std::string>();
        }
    } else {
        qCWarning(lcStore) << "the stored system proxy mark is not readable";
    }
    return mark;
}

QFuture<bool> setSystemProxyMark(const SystemProxyMark& mark) {
    Json doc = Json::object();
    doc["http"] = mark.httpUrl;
    doc["socks"] = mark.socksUrl;
    // Left out when empty; the reader then leaves the field empty, so the mark reads back the
    // same.
    if (!mark.backend.empty()) doc["backend"] = mark.backend;
    return CacheUtil::setString(K::kSystemProxyMark, doc.dump());
}

QFuture<bool> removeSystemProxyMark() {
    return CacheUtil::remove(K::kSystemProxyMark);
}

std::optional<std::string> getSystemProxyUserIgnoreHosts() {
    // No default is applied, so a caller can tell that nothing is saved; removing the entry
    // returns it to that state.
    return CacheUtil::getString(K::kSystemProxyUserIgnoreHosts);
}
QFuture<bool> setSystemProxyUserIgnoreHosts(const std::string& text) {
    return CacheUtil::setString(K::kSystemProxyUserIgnoreHosts, text);
}
QFuture<bool> removeSystemProxyUserIgnoreHosts() {
    return CacheUtil::remove(K::kSystemProxyUserIgnoreHosts);
}

std::optional<std::string> getSystemProxyKdeSaved() {
    return CacheUtil::getString(K::kSystemProxyKdeSaved);
}
QFuture<bool> setSystemProxyKdeSaved(const std::string& text) {
    // The text is stored unparsed and unchecked; its JSON form is a matter between the code that
    // writes it and the code that reads it.
    return CacheUtil::setString(K::kSystemProxyKdeSaved, text);
}
QFuture<bool> removeSystemProxyKdeSaved() {
    return CacheUtil::remove(K::kSystemProxyKdeSaved);
}

}  // namespace Utils
