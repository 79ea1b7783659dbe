// Typed accessors for every stored setting. A reader applies the setting's
// default and range rule; a writer applies its clamp and completes (true)
// once the preference file holds the value.
#pragma once

#include <QFuture>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace SettingKeys {
inline constexpr char kAuthData[] = "AUTH_DATA";
inline constexpr char kIsLoginWeb[] = "isLoginWeb";
inline constexpr char kEmail[] = "email";
inline constexpr char kSubscribeInfo[] = "SUBSCRIBE_INFO";
inline constexpr char kActiveSubId[] = "ACTIVE_SUB_ID";
inline constexpr char kDataList[] = "DATA_LIST";
inline constexpr char kDataIndex[] = "DATA_INDEX";
inline constexpr char kLoadBalancingProfileIndex[] = "LOAD_BALANCING_PROFILE_INDEX";
inline constexpr char kIsLoadBalanced[] = "IS_LOAD_BALANCED";
inline constexpr char kIsOptimizeRouting[] = "IS_OPTIMIZE_ROUTING";
inline constexpr char kConnectionType[] = "CONNECTION_TYPE";
inline constexpr char kIsAutoConnect[] = "IS_AUTO_CONNECT";
inline constexpr char kLaunchAtLogin[] = "LAUNCH_AT_LOGIN";
inline constexpr char kShowNotifications[] = "SHOW_NOTIFICATIONS";
inline constexpr char kIsAutoUpdateServer[] = "IS_AUTO_UPDATE_SERVER";
inline constexpr char kAutoUpdateMinutes[] = "auto_update_minutes";
inline constexpr char kTimeServer[] = "TIME_SERVER";
inline constexpr char kDnsCustom[] = "DNSCustom";
inline constexpr char kPingUsed[] = "ping_used_connect";
inline constexpr char kTheme[] = "KEY_THEME";
inline constexpr char kLocale[] = "KEY_LOCALE";
inline constexpr char kOnboarded[] = "ONBOARDED";
// The user was told once that closing the window while connected keeps the
// connection and the tray icon.
inline constexpr char kTrayHintShown[] = "TRAY_HINT_SHOWN";
inline constexpr char kSystemProxyMark[] = "SYSTEM_PROXY_MARK";
inline constexpr char kSystemProxyUserIgnoreHosts[] = "SYSTEM_PROXY_USER_IGNORE_HOSTS";
inline constexpr char kSystemProxyKdeSaved[] = "SYSTEM_PROXY_KDE_SAVED";
// TUN mode drops everything that would leave outside the tunnel (Linux).
inline constexpr char kKillSwitch[] = "KILL_SWITCH";
inline constexpr char kTunMark[] = "TUN_MARK";
// The addresses of the server names that encrypted DNS answered and a TUN
// connection came up with, for a reconnect while the kill switch blocks.
inline constexpr char kTunServerAddresses[] = "TUN_SERVER_ADDRESSES";
}  // namespace SettingKeys

namespace ConnectionTypeText {
inline constexpr char kProxy[] = "proxy";
inline constexpr char kSystemProxy[] = "systemProxy";
inline constexpr char kVpn[] = "vpn";
}  // namespace ConnectionTypeText

namespace WebHelper {
// The account is signed in and reached the home screen (default false).
bool getLogin();
QFuture<bool> setLogin(bool value);
// E-mail address of the last sign-in attempt (default "").
std::string getEmail();
QFuture<bool> setEmail(const std::string& email);
}  // namespace WebHelper

namespace Utils {
// Session token of the signed-in account.
std::optional<std::string> getAuthData();
QFuture<bool> setAuthData(const std::string& token);

// Subscription information: a JSON object, or none (also when the stored
// text is not a JSON object, which is logged).
std::optional<Json> getSubscribeInfo();
// Throws std::invalid_argument for anything but an object.
QFuture<bool> setSubscribeInfo(const Json& info);

// The subscription the user switched to, a decimal number as text.
std::optional<std::string> getActiveSubId();
QFuture<bool> setActiveSubId(const std::string& id);

// The stored server list as a raw JSON array (empty when absent); the
// service side reads it as servers (service/server.h).
Json getListDataJson();
QFuture<bool> setListDataJson(const Json& servers);

// Position of the chosen server; -1 when none is chosen.
int64_t getIndex();
QFuture<bool> setIndex(int64_t index);

// Chosen load-balancing profile, 0..2; anything else reads as 0. The writer
// stores the value as given.
int getLoadBalancingProfileIndex();
QFuture<bool> setLoadBalancingProfileIndex(int64_t index);

bool getIsLoadBalanced();  // default false
QFuture<bool> setIsLoadBalanced(bool value);
bool getIsOptimizeRouting();  // default true
QFuture<bool> setIsOptimizeRouting(bool value);

// "proxy", "systemProxy" or "vpn"; absent or any other text reads
// "systemProxy". The writer stores the text as given.
std::string getConnectionTypeText();
QFuture<bool> setConnectionTypeText(const std::string& type);

bool getIsAutoConnect();  // default false
QFuture<bool> setIsAutoConnect(bool value);

// Launch at login: the window starts hidden in the tray with the desktop
// session, through an XDG autostart entry of ours
// ($XDG_CONFIG_HOME/autostart/orvelvpn.desktop, ~/.config when unset).
// Default false. The writer stores the flag and then writes or removes
// that entry for the window program beside this one.
// Desktop notifications for what the user did not ask for. Default true.
bool getShowNotifications();
QFuture<bool> setShowNotifications(bool value);
bool getLaunchAtLogin();
QFuture<bool> setLaunchAtLogin(bool value);
// The autostart entry's path.
QString launchAtLoginEntryPath();
// Makes the entry match the stored flag for windowProgram: written (or
// rewritten when the program moved) while on, removed while off. Removes
// nothing but an entry of ours. False when the file could not be changed.
bool syncLaunchAtLogin(const QString& windowProgram);
// The window program beside the running one (the window itself, or the
// command line's sibling).
QString windowProgramPath();
bool getIsAutoUpdateServer();  // default true
QFuture<bool> setIsAutoUpdateServer(bool value);

// Minimum age in minutes of the server list before an automatic download
// (default 660). The writer clamps to 1..99999.
int64_t getTimeUpdateServerInt();
QFuture<bool> setTimeUpdateServerInt(int64_t minutes);

// Time of the last successful server-list download, ms since the epoch.
std::optional<int64_t> getTimeUpdateServer();
QFuture<bool> setTimeUpdateServer(int64_t msSinceEpoch);

// Chosen DNS preset, 0..3; anything else reads as 0 and is stored as 0.
int selectedDnsCustom();
QFuture<bool> setSelectedDnsCustom(int64_t preset);

// Latency method of the server list: 0 = TCP connect time, otherwise the
// delay through the proxy core (default 1).
int64_t getPingUsed();
QFuture<bool> setPingUsed(int64_t method);

// "system", "light" or "dark"; none means follow the system.
std::optional<std::string> getThemeMode();
QFuture<bool> setThemeMode(const std::string& mode);

// Interface language code ("en", "vi", "zh"); none means Vietnamese.
std::optional<std::string> getLocale();
QFuture<bool> setLocale(const std::string& languageCode);

bool getOnboarded();  // default false
QFuture<bool> setOnboarded(bool value);

bool getTrayHintShown();  // default false
QFuture<bool> setTrayHintShown(bool value);

bool getKillSwitch();  // default false
QFuture<bool> setKillSwitch(bool value);

// Kept while the tunnel this client started is up, so that a start after a
// crash knows to remove the routes it left. Holds whether the kill switch
// was on, and whether the connection was lost with the kill switch's block
// left in place on purpose (kept until the user connects or disconnects).
struct TunMark {
    bool killSwitch = false;
    bool blocked = false;
};
std::optional<TunMark> getTunMark();
QFuture<bool> setTunMark(const TunMark& mark);
QFuture<bool> removeTunMark();

// Server name (lower case) to the IPv4 addresses it had at the last TUN
// connection that came up; {} when none. Kept for at most 256 names.
std::map<std::string, std::vector<std::string>> getTunServerAddresses();
QFuture<bool> setTunServerAddresses(const std::map<std::string, std::vector<std::string>>& known);

// The local proxy addresses this client put into the system proxy setting,
// kept from the moment it is set until it is cleared, so that a start after
// a crash can tell its own stale setting from someone else's, and which
// backend changed it. Stored as {"http":"http://127.0.0.1:P",
// "socks":"socks5://127.0.0.1:P","backend":"kde"}.
struct SystemProxyMark {
    std::string httpUrl;
    std::string socksUrl;
    // The backend that set it ("gnome", "kde", "windows"); empty in marks
    // written before it was recorded.
    std::string backend;
};
// None when absent; a stored text that is not such an object reads as a
// mark with empty addresses (logged), so that it can still be dropped.
std::optional<SystemProxyMark> getSystemProxyMark();
QFuture<bool> setSystemProxyMark(const SystemProxyMark& mark);
QFuture<bool> removeSystemProxyMark();

// The desktop's proxy exceptions as they were before this client merged its
// own into them (the setting's text, verbatim), kept until they are put
// back.
std::optional<std::string> getSystemProxyUserIgnoreHosts();
QFuture<bool> setSystemProxyUserIgnoreHosts(const std::string& text);
QFuture<bool> removeSystemProxyUserIgnoreHosts();

// KDE: the user's own proxy entries of kioslaverc and the ones this client
// wrote over them (a JSON text the KDE backend reads and writes), kept until
// the user's are put back.
std::optional<std::string> getSystemProxyKdeSaved();
QFuture<bool> setSystemProxyKdeSaved(const std::string& text);
QFuture<bool> removeSystemProxyKdeSaved();
}  // namespace Utils
