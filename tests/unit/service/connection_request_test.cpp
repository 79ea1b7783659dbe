// The rules that pick, name and check the servers of a connection, shared by
// the window and the command line; no proxy core runs here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/connection_request.h"

namespace {

Server server(std::optional<std::string> name, std::string link) {
    Server s;
    s.name = std::move(name);
    s.data = std::move(link);
    return s;
}

const ServerList kList = {
    server(" Tokyo ", " vless://a@h:1 "), server(std::nullopt, "trojan://b@h:2"),
    server("\u3000", "ss://c@h:3"),  // only (ideographic) white space
};

TEST(ConnectionRequest, ChoosesTheStoredARandomOrEveryServer) {
    int asked = -1;
    auto random = [&asked](int count) {
        asked = count;
        return 2;
    };
    const struct {
        const char* name;
        bool balanced;
        int64_t index;
        std::vector<std::string> names;
        std::vector<std::string> links;
    } cases[] = {
        {"stored position", false, 1, {"Máy chủ đã chọn"}, {"trojan://b@h:2"}},
        {"trimmed remark and link", false, 0, {"Tokyo"}, {"vless://a@h:1"}},
        {"past the end: the first", false, 7, {"Tokyo"}, {"vless://a@h:1"}},
        {"automatic: the random one", false, -1, {"Máy chủ đã chọn"}, {"ss://c@h:3"}},
        {"balanced: all, numbered by position",
         true,
         1,
         {"Tokyo", "Máy chủ 2", "Máy chủ 3"},
         {"vless://a@h:1", "trojan://b@h:2", "ss://c@h:3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked = -1;
        const ConnectionRequest::Choice choice =
            ConnectionRequest::choose(kList, c.balanced, c.index, random);
        EXPECT_EQ(choice.names, c.names);
        EXPECT_EQ(choice.links, c.links);
        EXPECT_EQ(choice.balanced, c.balanced);
        EXPECT_EQ(asked, c.index < 0 && !c.balanced ? 3 : -1);
    }
    EXPECT_TRUE(ConnectionRequest::choose({}, false, -1, random).empty());
    EXPECT_TRUE(ConnectionRequest::choose({}, true, 0, random).empty());
    // A random source that answers out of range falls back to the first.
    EXPECT_EQ(ConnectionRequest::choose(kList, false, -1, [](int) { return 9; }).names.front(),
              "Tokyo");
}

TEST(ConnectionRequest, ThePlanAllowsTheConnection) {
    const int64_t now = 1765843200000;  // 2025-12-16 00:00 UTC
    const struct {
        const char* info;
        PlanCheck check;
    } cases[] = {
        {nullptr, PlanCheck::noPlan},
        {R"({"u":1})", PlanCheck::noPlan},
        {R"({"plan":null,"expired_at":1893456000})", PlanCheck::noPlan},
        {R"({"plan":{"name":"P"},"expired_at":null})", PlanCheck::ok},
        {R"({"plan":{"name":"P"},"expired_at":1893456000})", PlanCheck::ok},
        {R"({"plan":{"name":"P"},"expired_at":"1893456000"})", PlanCheck::ok},
        // A few hours ahead still counts as a day left; a few hours past
        // is a day gone.
        {R"({"plan":{"name":"P"},"expired_at":1765854000})", PlanCheck::ok},
        {R"({"plan":{"name":"P"},"expired_at":1765830000})", PlanCheck::expired},
        {R"([1])", PlanCheck::noPlan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info ? c.info : "none");
        const std::optional<Json> info =
            c.info ? std::optional<Json>(Json::parse(c.info)) : std::nullopt;
        EXPECT_EQ(ConnectionRequest::checkPlan(info, now), c.check);
    }
}

TEST(ConnectionRequest, HostsStayOutsideAndOnlyASingleServerIsPrimary) {
    XrayBuiltConfig config;
    config.serverAddresses = {"h1.example", "10.0.0.2"};
    const auto single = ConnectionRequest::withHosts(config, false);
    EXPECT_EQ(single.hosts,
              (QStringList{QStringLiteral("h1.example"), QStringLiteral("10.0.0.2")}));
    EXPECT_EQ(single.primaryHost, QStringLiteral("h1.example"));
    EXPECT_FALSE(ConnectionRequest::withHosts(config, true).primaryHost);
    EXPECT_FALSE(ConnectionRequest::withHosts(XrayBuiltConfig{}, false).primaryHost);
}

}  // namespace
