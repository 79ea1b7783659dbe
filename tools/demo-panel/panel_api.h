// The service's HTTP API as the client speaks it, over the panel's state:
// sign-in and registration, e-mailed codes (printed to the log), password
// reset, subscriptions and plans, the website login link, the update
// manifest, the public-IP and connectivity answers, and the server list.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "panel_state.h"
#include "payload_codec.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

struct PanelConfig {
    std::string statePath;
    int port = 0;  // the port the panel listens on, for the addresses it hands out
    std::vector<std::string> links;  // the server list every subscription serves
    PayloadCodec::Secrets secrets;
    std::string appVersionName = "0.2.0";
    std::int64_t appVersionCode = 2;
};

class PanelApi {
public:
    PanelApi(PanelConfig config, PanelState state);

    // Registers every route, the error and exception answers and the
    // per-request log line.
    void install(httplib::Server& server);

private:
    using Clock = std::chrono::steady_clock;
    struct EmailCode {
        std::string code;
        Clock::time_point sentAt;
    };
    struct QuickLogin {
        std::int64_t userId = 0;
        std::string redirect;
        Clock::time_point createdAt;
    };

    void login(const httplib::Request& req, httplib::Response& res);
    void registerAccount(const httplib::Request& req, httplib::Response& res);
    void sendEmailVerify(const httplib::Request& req, httplib::Response& res);
    void forget(const httplib::Request& req, httplib::Response& res);
    void userInfo(const httplib::Request& req, httplib::Response& res);
    void getSubscribe(const httplib::Request& req, httplib::Response& res);
    void fetchSubscriptions(const httplib::Request& req, httplib::Response& res);
    void fetchPlans(const httplib::Request& req, httplib::Response& res);
    void quickLoginUrl(const httplib::Request& req, httplib::Response& res);
    void quickLoginVerify(const httplib::Request& req, httplib::Response& res);
    void appUpdate(const httplib::Request& req, httplib::Response& res);
    void subscribe(const httplib::Request& req, httplib::Response& res);

    // The signed-in account of a request, under mutex_; nullptr when the
    // token is missing or unknown.
    PanelUser* authenticate(const httplib::Request& req);
    // Issues a session token for the account; the caller saves.
    std::string newSession(PanelUser& user);
    Json subscriptionInfo(const PanelSubscription& sub, const PanelUser& user) const;
    Json subscriptionItem(const PanelSubscription& sub) const;
    Json planOrNull(const std::optional<std::int64_t>& planId) const;
    std::string baseUrl() const;
    // Writes the state file; a failure is logged, the answer still goes out.
    void persist();

    PanelConfig config_;
    std::mutex mutex_;  // guards everything below
    PanelState state_;
    std::map<std::string, EmailCode> codes_;         // by e-mail
    std::map<std::string, QuickLogin> quickLogins_;  // by one-time code
};
