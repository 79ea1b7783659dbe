// Everything the demo panel remembers between runs: plans, accounts with
// their sessions, subscriptions. Kept as one JSON file that is rewritten
// whole (atomically) after each change; tools/demo-panel/README.md gives the
// format.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

struct PanelUser {
    std::int64_t id = 0;
    std::string email;  // lower case
    std::string passwordHash;
    std::int64_t createdAt = 0;  // seconds since the epoch
    std::optional<std::int64_t> activeSubscriptionId;
    std::vector<std::string> tokens;  // live session tokens
};

struct PanelSubscription {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::optional<std::int64_t> planId;     // none: the account has no plan
    std::string token;                      // the server-list address's token
    std::optional<std::int64_t> expiredAt;  // none: never expires
    std::int64_t u = 0;
    std::int64_t d = 0;
    std::int64_t transferEnable = 0;  // bytes
    std::optional<std::int64_t> deviceLimit;
    std::optional<std::int64_t> resetDay;
    std::vector<std::string> encoding;  // payload layers, in the order applied
    std::vector<std::string> devices;   // X-Hwid values that fetched the list
};

// A state document that cannot be used.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PanelState {
    std::vector<Json> plans;  // objects with at least "id" and "name"
    std::vector<PanelUser> users;
    std::vector<PanelSubscription> subscriptions;
    std::int64_t nextUserId = 1;
    std::int64_t nextSubscriptionId = 1;

    PanelUser* userByEmail(const std::string& email);
    PanelUser* userByToken(const std::string& token);
    PanelSubscription* subscription(std::int64_t id);
    PanelSubscription* subscriptionByToken(const std::string& token);
    const Json* plan(std::int64_t id) const;
    // The account's subscriptions in id order.
    std::vector<PanelSubscription*> subscriptionsOf(std::int64_t userId);
    // The active subscription, or the account's first when the active one is
    // unset or gone; nullptr when it has none.
    PanelSubscription* activeSubscriptionOf(const PanelUser& user);
    // The device limit in force: the subscription's own, else its plan's.
    std::optional<std::int64_t> deviceLimitOf(const PanelSubscription& sub) const;

    PanelUser& addUser(const std::string& email, const std::string& passwordHash, std::int64_t now);
    PanelSubscription& addSubscription(std::int64_t userId, std::optional<std::int64_t> planId);

    // The three plans of a fresh panel (ids 1, 2, 3).
    void seedPlans();
    // The demo account and its three subscriptions: a current plan with every
    // payload layer, a lifetime plan in Base64, an expired trial in plain text.
    void seedDemoAccount(const std::string& email, const std::string& password, std::int64_t now);

    Json toJson() const;
    // Reads a state document. Members a hand-written file leaves out take
    // their defaults; an account may carry "password" in clear, which is
    // hashed (and *upgraded set). Throws StateError naming the bad member.
    static PanelState fromJson(const Json& doc, std::int64_t now, bool* upgraded);
};

namespace StateFile {

// $XDG_STATE_HOME/orvelvpn-demo-panel/state.json, else under ~/.local/state.
std::string defaultPath();

// Reads the file. An absent file gives nullopt; a file that is not a valid
// state is renamed to "<path>.corrupt" and *corruptReason says why (then
// nullopt too). Throws std::runtime_error when the file cannot be read or
// moved aside.
std::optional<PanelState> load(const std::string& path, std::int64_t now, bool* upgraded,
                               std::string* corruptReason);

// Writes a temporary file in the same folder, syncs it and renames it over
// `path`, so a crash leaves either the old or the new state. Creates the
// folder when needed. Throws std::runtime_error on failure.
void save(const std::string& path, const PanelState& state);

}  // namespace StateFile
