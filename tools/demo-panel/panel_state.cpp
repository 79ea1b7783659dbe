/*
 * Holds the panel's accounts, plans and subscriptions in memory and turns them into a JSON file
 * and back. StateFile::load parses the file and passes it to PanelState::fromJson, which checks
 * every entry before it joins the state; StateFile::save writes toJson's output to a temporary
 * file and renames it into place. Lookups scan plain vectors and hand out pointers into them, so a
 * pointer is good only until the next insertion into the same vector. Nothing here locks, so
 * callers sharing a state between threads must serialise access themselves.
 */
#include "panel_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "payload_codec.h"
#include "secrets.h"

namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
constexpr std::int64_t kDay = 24 * 60 * 60;

// ---- reading -------------------------------------------------------------

std::string where(const std::string& list, std::size_t index, const char* member) {
    // Builds the path shown in error messages, counting entries from 0: the third user's address
    // is "users[2].email".
    return list + "[" + std::to_string(index) + "]." + member;
}

// Returns nullptr only when the name is absent. A member that is present but null comes back as a
// pointer to a JSON null, and the readers below treat the two cases differently.
const Json* member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A missing member and one of the wrong type give the same error. A number written as 5.0 is a
// float to the JSON library and is refused too.
std::int64_t requireInt(const Json& object, const char* name, const std::string& path) {
    const Json* value = member(object, name);
    if (!value || !value->is_number_integer()) throw StateError(path + " must be an integer");
    return value->get<std::int64_t>();
}

// The fallback covers an absent member only; an explicit null is an error here, unlike in
// optionalInt.
std::int64_t intOr(const Json& object, const char* name, std::int64_t fallback,
                   const std::string& path) {
    const Json* value = member(object, name);
    if (!value) return fallback;
    if (!value->is_number_integer()) throw StateError(path + " must be an integer");
    return value->get<std::int64_t>();
}

// Absent and null both mean "not set", which lets the nulls that optionalJson writes load again as
// empty optionals.
std::optional<std::int64_t> optionalInt(const Json& object, const char* name,
                                        const std::string& path) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number_integer()) throw StateError(path + " must be an integer or null");
    return value->get<std::int64_t>();
}

std::optional<std::string> optionalText(const Json& object, const char* name,
                                        const std::string& path) {
    const Json* value = member(object, name);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw StateError(path + " must be a text");
    return value->get<std::string>();
}

// The fallback applies only when the member is absent. An empty list in the document stays empty,
// and one item that is not a text rejects the whole list.
std::vector<std::string> texts(const Json& object, const char* name,
                               std::vector<std::string> fallback, const std::string& path) {
    const Json* value = member(object, name);
    if (!value) return fallback;
    if (!value->is_array()) throw StateError(path + " must be a list of texts");
    std::vector<std::string> out;
    for (const auto& item : *value) {
        if (!item.is_string()) throw StateError(path + " must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

const Json& list(const Json& doc, const char* name) {
    // Static, because the function returns a reference that must outlive the call when the
    // document has no such member.
    static const Json kEmpty = Json::array();
    const Json* value = member(doc, name);
    if (!value) return kEmpty;
    if (!value->is_array()) throw StateError(std::string(name) + " must be a list");
    for (const auto& item : *value) {
        if (!item.is_object()) throw StateError(std::string(name) + " must hold objects");
    }
    return *value;
}

std::string lowerTrimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Json optionalJson(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// ---- writing -------------------------------------------------------------

std::string errnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Loops because write() may accept only part of the data. If 4096 of 10000 bytes go out first, the
// next call starts at offset 4096 with 5904 left.
void writeAll(int fd, const std::string& data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal arrived before anything was written; the same range is tried again.
            if (errno == EINTR) continue;
            throw std::runtime_error(errnoText("cannot write", path));
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// ---- PanelState ----------------------------------------------------------

PanelUser* PanelState::userByEmail(const std::string& email) {
    // Stored addresses went through the same normalisation in addUser and fromJson, so an exact
    // comparison is enough.
    const std::string wanted = lowerTrimmed(email);
    for (auto& user : users)
        if (user.email == wanted) return &user;
    return nullptr;
}

// An account can hold several tokens at once. fromJson refuses a token that appears twice, even
// across accounts, so at most one loaded account matches.
PanelUser* PanelState::userByToken(const std::string& token) {
    // An empty token stands for no session and must not reach the comparison.
    if (token.empty()) return nullptr;
    for (auto& user : users) {
        if (std::find(user.tokens.begin(), user.tokens.end(), token) != user.tokens.end())
            return &user;
    }
    return nullptr;
}

PanelSubscription* PanelState::subscription(std::int64_t id) {
    for (auto& sub : subscriptions)
        if (sub.id == id) return &sub;
    return nullptr;
}

PanelSubscription* PanelState::subscriptionByToken(const std::string& token) {
    if (token.empty()) return nullptr;
    for (auto& sub : subscriptions)
        if (sub.token == token) return &sub;
    return nullptr;
}

const Json* PanelState::plan(std::int64_t id) const {
    // at() and get() throw on a plan without an integer id; fromJson has checked this for loaded
    // plans, and code that adds plans elsewhere must keep to it.
    for (const auto& p : plans)
        if (p.at("id").get<std::int64_t>() == id) return &p;
    return nullptr;
}

std::vector<PanelSubscription*> PanelState::subscriptionsOf(std::int64_t userId) {
    std::vector<PanelSubscription*> out;
    for (auto& sub : subscriptions)
        if (sub.userId == userId) out.push_back(&sub);
    // Sorted by id so the result does not depend on the order in the file; activeSubscriptionOf
    // relies on this when it takes the first entry.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->id < b->id; });
    return out;
}

// The chosen subscription counts only if it still exists and belongs to this account. Otherwise
// the account's lowest id is used, and nullptr means it has no subscriptions.
PanelSubscription* PanelState::activeSubscriptionOf(const PanelUser& user) {
    if (user.activeSubscriptionId) {
        PanelSubscription* sub = subscription(*user.activeSubscriptionId);
        if (sub && sub->userId == user.id) return sub;
    }
    const auto own = subscriptionsOf(user.id);
    return own.empty() ? nullptr : own.front();
}

// The subscription's own limit wins over its plan's. A subscription on seeded plan 3 without its
// own limit gets 1. No plan, an unknown plan id or a plan without an integer limit all yield
// nullopt.
std::optional<std::int64_t> PanelState::deviceLimitOf(const PanelSubscription& sub) const {
    if (sub.deviceLimit) return sub.deviceLimit;
    if (!sub.planId) return std::nullopt;
    const Json* p = plan(*sub.planId);
    if (!p) return std::nullopt;
    const auto it = p->find("device_limit");
    if (it == p->end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Does not look for an existing account with this address; the caller must rule that out first,
// since fromJson rejects a file in which two accounts share one. The returned reference is valid
// until the next user is added.
PanelUser& PanelState::addUser(const std::string& email, const std::string& passwordHash,
                               std::int64_t now) {
    PanelUser user;
    user.id = nextUserId++;
    user.email = lowerTrimmed(email);
    user.passwordHash = passwordHash;
    user.createdAt = now;
    users.push_back(std::move(user));
    return users.back();
}

// Checks neither id, so the caller must pass an existing account: fromJson rejects a subscription
// whose user_id is unknown. The next call may reallocate the vector and invalidate the returned
// reference.
PanelSubscription& PanelState::addSubscription(std::int64_t userId,
                                               std::optional<std::int64_t> planId) {
    PanelSubscription sub;
    sub.id = nextSubscriptionId++;
    sub.userId = userId;
    sub.planId = planId;
    sub.token = PanelSecrets::randomHex(16);
    sub.encoding = {"base64"};
    subscriptions.push_back(std::move(sub));
    return subscriptions.back();
}

// Replaces the whole plan list. The ids 1 to 3 must match those that seedDemoAccount passes to
// addSubscription.
void PanelState::seedPlans() {
    plans = {
        Json{{"id", 1},
             {"name", "Premium"},
             {"month_price", 9900000},
             {"content",
              "<ul><li><i class=\"icon-check\"></i>200 GB mỗi tháng</li>"
              "<li><i class=\"icon-check\"></i>5 thiết bị cùng lúc</li>"
              "<li><i class=\"icon-check\"></i>Tất cả máy chủ, kể cả REALITY</li>"
              "<li><i class=\"icon-check\"></i>Hỗ trợ 24/7</li></ul>"},
             {"transfer_enable", 200},
             {"device_limit", 5}},
        Json{{"id", 2},
             {"name", "Lifetime"},
             {"onetime_price", 99900000},
             {"content",
              "<ul><li><i class=\"icon-check\"></i>100 GB mỗi tháng</li>"
              "<li><i class=\"icon-check\"></i>3 thiết bị</li>"
              "<li><i class=\"icon-check\"></i>Dùng trọn đời</li></ul>"},
             {"transfer_enable", 100},
             {"device_limit", 3}},
        Json{{"id", 3},
             {"name", "Trial"},
             {"month_price", 0},
             {"content", "<ul><li>10 GB</li><li>1 thiết bị</li><li>Dùng thử 7 ngày</li></ul>"},
             {"transfer_enable", 10},
             {"device_limit", 1}},
    };
}

void PanelState::seedDemoAccount(const std::string& email, const std::string& password,
                                 std::int64_t now) {
    PanelUser& user = addUser(email, PanelSecrets::hashPassword(password), now);
    const std::int64_t userId = user.id;

    PanelSubscription& premium = addSubscription(userId, 1);
    // Times are in seconds: 30 * 86400 puts the expiry 2592000 after `now`.
    premium.expiredAt = now + 30 * kDay;
    // Bytes, whereas a plan's transfer_enable is a plain 200: here 200 * 1073741824 =
    // 214748364800.
    premium.transferEnable = 200 * kGiB;
    premium.u = 1288490189;  // 1.2 GiB
    premium.d = 3758096384;  // 3.5 GiB
    premium.deviceLimit = 5;
    premium.resetDay = 30;
    premium.encoding = {"base64", "aes", "invisible"};
    // The id is copied now because adding the next subscription may move the vector's elements and
    // leave `premium` dangling.
    const std::int64_t premiumId = premium.id;

    // Sets no device limit, so deviceLimitOf falls back to the 3 of plan 2.
    PanelSubscription& lifetime = addSubscription(userId, 2);
    lifetime.transferEnable = 100 * kGiB;
    lifetime.d = 536870912;  // 0.5 GiB
    lifetime.encoding = {"base64"};

    PanelSubscription& trial = addSubscription(userId, 3);
    // Two days in the past, so the demo account also has an expired subscription to show.
    trial.expiredAt = now - 2 * kDay;
    trial.transferEnable = 10 * kGiB;
    // 100 MiB, and 700 MiB on the next line: 800 MiB used of 10 GiB.
    trial.u = 104857600;
    trial.d = 734003200;
    trial.encoding = {};

    // `user` may have moved while the subscriptions were added.
    userByEmail(email)->activeSubscriptionId = premiumId;
}

// Member names must match those fromJson reads, since the file goes through both. Unset optionals
// are written as null, and only the password hash is written, never a clear password.
Json PanelState::toJson() const {
    Json userList = Json::array();
    for (const auto& user : users) {
        userList.push_back(Json{{"id", user.id},
                                {"email", user.email},
                                {"password_hash", user.passwordHash},
                                {"created_at", user.createdAt},
                                {"active_subscription_id", optionalJson(user.activeSubscriptionId)},
                                {"tokens", user.tokens}});
    }
    Json subList = Json::array();
    for (const auto& sub : subscriptions) {
        subList.push_back(Json{{"id", sub.id},
                               {"user_id", sub.userId},
                               {"plan_id", optionalJson(sub.planId)},
                               {"token", sub.token},
                               {"expired_at", optionalJson(sub.expiredAt)},
                               {"u", sub.u},
                               {"d", sub.d},
                               {"transfer_enable", sub.transferEnable},
                               {"device_limit", optionalJson(sub.deviceLimit)},
                               {"reset_day", optionalJson(sub.resetDay)},
                               {"encoding", sub.encoding},
                               {"devices", sub.devices}});
    }
    return Json{{"version", 1},
                {"next_user_id", nextUserId},
                {"next_subscription_id", nextSubscriptionId},
                {"plans", plans},
                {"users", std::move(userList)},
                {"subscriptions", std::move(subList)}};
}

// Builds a separate state and throws StateError at the first bad entry, so a caller never receives
// a half-read one. `upgraded` may be null and is written only on success; true means the state
// holds something the document lacked: seeded plans, a hashed clear password or a generated token.
PanelState PanelState::fromJson(const Json& doc, std::int64_t now, bool* upgraded) {
    if (!doc.is_object()) throw StateError("the document is not a JSON object");
    // A document without a version is accepted as version 1.
    if (const Json* version = member(doc, "version");
        version && !(version->is_number_integer() && version->get<int>() == 1)) {
        throw StateError("version must be 1");
    }
    PanelState state;
    bool changed = false;

    // Only an absent list is seeded; an empty one stays empty. After seeding, the loop below has
    // nothing to read and leaves the seeded plans as they are.
    if (!member(doc, "plans")) {
        state.seedPlans();
        changed = true;
    }
    std::set<std::int64_t> planIds;
    const Json& planList = list(doc, "plans");
    for (std::size_t i = 0; i < planList.size(); ++i) {
        const Json& p = planList[i];
        const std::int64_t id = requireInt(p, "id", where("plans", i, "id"));
        if (!optionalText(p, "name", where("plans", i, "name")))
            throw StateError(where("plans", i, "name") + " must be a text");
        // This call and the next are made only for their type checks. The plan is kept as the JSON
        // it came in, including members not checked here.
        optionalInt(p, "device_limit", where("plans", i, "device_limit"));
        intOr(p, "transfer_enable", 0, where("plans", i, "transfer_enable"));
        if (!planIds.insert(id).second)
            throw StateError("plan id " + std::to_string(id) + " repeats");
        state.plans.push_back(p);
    }

    std::set<std::int64_t> userIds;
    std::set<std::string> tokens;
    std::int64_t maxUserId = 0;
    const Json& userList = list(doc, "users");
    for (std::size_t i = 0; i < userList.size(); ++i) {
        const Json& u = userList[i];
        PanelUser user;
        user.id = requireInt(u, "id", where("users", i, "id"));
        const auto email = optionalText(u, "email", where("users", i, "email"));
        if (!email || email->empty())
            throw StateError(where("users", i, "email") + " must be a text");
        user.email = lowerTrimmed(*email);
        // A hash takes precedence when both members are present. A clear password, as in a
        // hand-written file, is hashed here and marks the state as changed.
        if (const auto hash =
                optionalText(u, "password_hash", where("users", i, "password_hash"))) {
            if (!PanelSecrets::isPasswordHash(*hash))
                throw StateError(where("users", i, "password_hash") + " is not a PBKDF2 hash");
            user.passwordHash = *hash;
        } else if (const auto clear = optionalText(u, "password", where("users", i, "password"))) {
            user.passwordHash = PanelSecrets::hashPassword(*clear);
            changed = true;
        } else {
            throw StateError(where("users", i, "password_hash") + " is missing");
        }
        user.createdAt = intOr(u, "created_at", now, where("users", i, "created_at"));
        // Not compared with the subscriptions, which are read later; activeSubscriptionOf ignores
        // an id that does not fit.
        user.activeSubscriptionId =
            optionalInt(u, "active_subscription_id", where("users", i, "active_subscription_id"));
        user.tokens = texts(u, "tokens", {}, where("users", i, "tokens"));
        // The set spans all accounts, so a token shared by two of them is refused as well.
        for (const auto& token : user.tokens) {
            if (token.empty() || !tokens.insert(token).second)
                throw StateError(where("users", i, "tokens") + " holds an empty or repeated token");
        }
        if (!userIds.insert(user.id).second)
            throw StateError("user id " + std::to_string(user.id) + " repeats");
        // Must run before the push_back below, or each account would find itself.
        if (state.userByEmail(user.email))
            throw StateError("e-mail " + user.email + " belongs to two accounts");
        maxUserId = std::max(maxUserId, user.id);
        state.users.push_back(std::move(user));
    }

    // Subscriptions come after the users because each user_id is checked against the ids collected
    // above. A plan_id is not checked against the plans; deviceLimitOf copes with an unknown one.
    std::set<std::int64_t> subIds;
    std::set<std::string> subTokens;
    std::int64_t maxSubId = 0;
    const Json& subList = list(doc, "subscriptions");
    for (std::size_t i = 0; i < subList.size(); ++i) {
        const Json& s = subList[i];
        const auto at = [i](const char* name) { return where("subscriptions", i, name); };
        PanelSubscription sub;
        sub.id = requireInt(s, "id", at("id"));
        sub.userId = requireInt(s, "user_id", at("user_id"));
        if (!userIds.count(sub.userId)) throw StateError(at("user_id") + " names no account");
        sub.planId = optionalInt(s, "plan_id", at("plan_id"));
        if (const auto token = optionalText(s, "token", at("token"))) {
            sub.token = *token;
        } else {
            // Until the state is saved this token exists only in memory, and reloading the same
            // file would draw a different one, so it counts as a change.
            sub.token = PanelSecrets::randomHex(16);
            changed = true;
        }
        if (sub.token.empty() || !subTokens.insert(sub.token).second)
            throw StateError(at("token") + " is empty or repeated");
        sub.expiredAt = optionalInt(s, "expired_at", at("expired_at"));
        sub.u = intOr(s, "u", 0, at("u"));
        sub.d = intOr(s, "d", 0, at("d"));
        sub.transferEnable = intOr(s, "transfer_enable", 0, at("transfer_enable"));
        sub.deviceLimit = optionalInt(s, "device_limit", at("device_limit"));
        sub.resetDay = optionalInt(s, "reset_day", at("reset_day"));
        // Without the member the payload gets base64; an explicit empty list means no layers.
        sub.encoding = texts(s, "encoding", {"base64"}, at("encoding"));
        for (const auto& layer : sub.encoding) {
            if (!PayloadCodec::isLayer(layer))
                throw StateError(at("encoding") + " names the unknown layer \"" + layer + "\"");
        }
        sub.devices = texts(s, "devices", {}, at("devices"));
        if (!subIds.insert(sub.id).second)
            throw StateError("subscription id " + std::to_string(sub.id) + " repeats");
        maxSubId = std::max(maxSubId, sub.id);
        state.subscriptions.push_back(std::move(sub));
    }

    // The stored counter may be missing or too low. With users 1 and 7 and a counter of 3, max(3,
    // 8) gives 8, so the next account cannot collide with an existing one. A higher counter is
    // kept, so ids of removed entries are not handed out again.
    state.nextUserId = std::max(intOr(doc, "next_user_id", 1, "next_user_id"), maxUserId + 1);
    state.nextSubscriptionId =
        std::max(intOr(doc, "next_subscription_id", 1, "next_subscription_id"), maxSubId + 1);
    if (upgraded) *upgraded = changed;
    return state;
}

// ---- StateFile -----------------------------------------------------------

namespace StateFile {

// An empty variable counts as unset. With HOME=/home/demo and no XDG_STATE_HOME the result is
// /home/demo/.local/state/orvelvpn-demo-panel/state.json; without HOME the path starts at the
// current folder.
std::string defaultPath() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (stateHome && *stateHome) {
        base = stateHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/state";
    }
    return base + "/orvelvpn-demo-panel/state.json";
}

// Returns nullopt both for a missing file and for one moved aside as corrupt; only the latter
// fills corruptReason. Read failures throw instead.
std::optional<PanelState> load(const std::string& path, std::int64_t now, bool* upgraded,
                               std::string* corruptReason) {
    std::error_code error;
    // If the check itself fails, the code goes on to open the file, so an inaccessible one is not
    // simply taken for a first start.
    if (!std::filesystem::exists(path, error) && !error) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(errnoText("cannot read", path));
    std::ostringstream text;
    text << in.rdbuf();
    in.close();

    std::string reason;
    // parse_error derives from Json::exception, so its handler must stay ahead of the general one.
    // Other exceptions pass through and leave the file where it is.
    try {
        const Json doc = Json::parse(text.str());
        return PanelState::fromJson(doc, now, upgraded);
    } catch (const Json::parse_error& e) {
        reason = std::string("not JSON: ") + e.what();
    } catch (const StateError& e) {
        reason = e.what();
    } catch (const Json::exception& e) {
        reason = e.what();
    }
    // Moving the file keeps its content from being overwritten by the next save. The rename
    // replaces an earlier .corrupt file, so only the latest is kept.
    const std::string aside = path + ".corrupt";
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        throw std::runtime_error(errnoText("cannot move aside", path));
    if (corruptReason) *corruptReason = reason;
    return std::nullopt;
}

// Until the rename, the old file stays untouched, so a failure before it costs only the new data.
// Readers see either the old or the new content, never a partial file.
void save(const std::string& path, const PanelState& state) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());

    // Placed beside the target because rename() works only within one filesystem. mkstemp
    // overwrites the six X characters in this string with the name it picked.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error(errnoText("cannot create", temp));
    try {
        // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw, and a
        // single bad byte in a text would block every save.
        writeAll(fd, state.toJson().dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                 temp);
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(fd) != 0) throw std::runtime_error(errnoText("cannot sync", temp));
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // mkstemp makes the file 0600, which suits a file of password hashes
    // and session tokens.
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error(errnoText("cannot close", temp));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // Built before unlink(), which may change errno.
        const std::string message = errnoText("cannot replace", path);
        ::unlink(temp.c_str());
        throw std::runtime_error(message);
    }
    // The rename itself lives in the folder; sync it so it survives a crash.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place, so a folder that cannot be opened is not treated as a
    // failed save.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace StateFile
