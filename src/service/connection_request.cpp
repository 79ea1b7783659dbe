/*
 * Turns stored servers into a configuration in three steps: choose picks the servers and leaves
 * their naming to single or all, build hands names and links to XrayConfigBuilder, and withHosts
 * adds the host list to the result. checkPlan stands apart and looks only at the subscription
 * data. Names and links are filled in pairs, so one position in both lists means one server. No
 * state is kept between calls.
 */
#include "service/connection_request.h"

#include <QCoreApplication>

#include "common/text.h"
#include "service/answers.h"

namespace {

// Missing and blank text both become empty, so one empty() test decides on the replacement name; a
// missing link still takes its place in the list.
std::string trimmed(const std::optional<std::string>& text) {
    return text ? Text::trimUnicode(*text) : std::string();
}

}  // namespace

namespace ConnectionRequest {

PlanCheck checkPlan(const std::optional<Json>& subscribeInfo, int64_t nowMs) {
    if (!subscribeInfo || !subscribeInfo->is_object()) return PlanCheck::noPlan;
    const auto plan = subscribeInfo->find("plan");
    if (plan == subscribeInfo->end() || plan->is_null()) return PlanCheck::noPlan;
    const auto expiredAt = subscribeInfo->find("expired_at");
    const auto days =
        Answers::daysLeft(expiredAt == subscribeInfo->end() ? nullptr : &*expiredAt, nowMs);
    // Without a count of days the plan passes; zero days left passes too, and only a negative
    // count is expired.
    if (days && *days < 0) return PlanCheck::expired;
    return PlanCheck::ok;
}

Choice single(const Server& server) {
    Choice choice;
    const std::string name = trimmed(server.name);
    choice.names.push_back(
        name.empty()
            ? QCoreApplication::translate("ConnectionRequest", "Máy chủ đã chọn").toStdString()
            : name);
    choice.links.push_back(trimmed(server.data));
    return choice;
}

Choice all(const ServerList& servers) {
    Choice choice;
    choice.balanced = true;
    for (size_t i = 0; i < servers.size(); ++i) {
        const std::string name = trimmed(servers[i].name);
        choice.names.push_back(name.empty()
                                   ? QCoreApplication::translate("ConnectionRequest", "Máy chủ %1")
                                         .arg(i + 1)
                                         .toStdString()
                                   : name);
        choice.links.push_back(trimmed(servers[i].data));
    }
    return choice;
}

Choice choose(const ServerList& servers, bool balanced, int64_t index,
              const std::function<int(int)>& random) {
    if (servers.empty()) return Choice{{}, {}, balanced};
    if (balanced) return all(servers);
    // Stays 0 for whatever is out of range: with 3 servers, index 7 or a random result of 3 both
    // give the first server.
    size_t position = 0;
    if (index < 0) {
        const int picked = random(static_cast<int>(servers.size()));
        if (picked >= 0 && static_cast<size_t>(picked) < servers.size())
            position = static_cast<size_t>(picked);
    } else if (static_cast<uint64_t>(index) < servers.size()) {
        position = static_cast<size_t>(index);
    }
    return single(servers[position]);
}

Built withHosts(XrayBuiltConfig config, bool balanced) {
    Built built;
    // Copied out before the configuration is moved into the result below.
    for (const auto& h : config.serverAddresses) built.hosts << QString::fromStdString(h);
    if (!balanced && !built.hosts.isEmpty()) built.primaryHost = built.hosts.first();
    built.config = std::move(config);
    return built;
}

QCoro::Task<Built> build(Choice choice, LoadBalancingStrategy strategy, bool optimizeRouting) {
    const bool balanced = choice.balanced;
    XrayBuiltConfig config = co_await XrayConfigBuilder::build(
        strategy, balanced, optimizeRouting, std::move(choice.names), std::move(choice.links));
    co_return withHosts(std::move(config), balanced);
}

}  // namespace ConnectionRequest
