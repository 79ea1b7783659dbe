// What the window and the command line do before the core starts: choose
// the servers of the stored list (the stored position, a random one, or all
// of them balanced), name them, check the plan, build the configuration and
// collect the servers' hosts. No interface and no proxy core here.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "service/server.h"
#include "xray/load_balancing.h"
#include "xray/xray_config_builder.h"

// Whether the stored subscription allows a connection.
enum class PlanCheck { ok, noPlan, expired };

namespace ConnectionRequest {

// No information or a null "plan": noPlan; "expired_at" in the past (whole
// days, as the home screen counts them): expired.
PlanCheck checkPlan(const std::optional<Json>& subscribeInfo, int64_t nowMs);

// The names and share links handed to the builder, in list order.
struct Choice {
    std::vector<std::string> names;
    std::vector<std::string> links;
    bool balanced = false;
    bool empty() const { return links.empty(); }
};

// One server: its trimmed remark (else "Máy chủ đã chọn") and link.
Choice single(const Server& server);
// Every server, balanced: remarks, else "Máy chủ N" by position from 1.
Choice all(const ServerList& servers);
// From the stored list: all of them when balanced; otherwise the server at
// `index`, a random one (random(count) gives the position) when the index is
// negative, the first when it is past the end. Empty for an empty list.
Choice choose(const ServerList& servers, bool balanced, int64_t index,
              const std::function<int(int)>& random);

// A built configuration and the hosts the routing keeps outside the tunnel;
// the primary host only for a single server.
struct Built {
    XrayBuiltConfig config;
    QStringList hosts;
    std::optional<QString> primaryHost;
};
Built withHosts(XrayBuiltConfig config, bool balanced);

// Builds the choice off the calling thread with the stored DNS and inputs.
// Throws XrayConfigBuildException (or another exception) when it cannot.
QCoro::Task<Built> build(Choice choice, LoadBalancingStrategy strategy, bool optimizeRouting);

}  // namespace ConnectionRequest
