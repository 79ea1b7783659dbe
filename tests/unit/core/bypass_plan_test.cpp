#include "core/bypass_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PlanCase {
    const char* name;
    const char* outbound;               // one outbound, as JSON
    std::vector<std::string> expected;  // the tunnel program's --bypass forms
};

const PlanCase kCases[] = {
    {"vless_over_tcp",
     R"({"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443}]}})",
     {"tcp,203.0.113.5,443"}},
    {"vmess_newer_form",
     R"({"protocol":"vmess","settings":{"address":"203.0.113.6","port":8443}})",
     {"tcp,203.0.113.6,8443"}},
    {"trojan_servers",
     R"({"protocol":"trojan","settings":{"servers":[{"address":"2001:db8::1","port":443}]}})",
     {"tcp,2001:db8::1,443"}},
    {"shadowsocks_also_relays_udp",
     R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"203.0.113.7","port":8388}]}})",
     {"tcp,203.0.113.7,8388", "udp,203.0.113.7,8388"}},
    {"hysteria_is_udp_with_a_port_range",
     R"({"protocol":"hysteria","settings":{"address":"203.0.113.8","port":"20000-30000,443"}})",
     {"udp,203.0.113.8,20000-30000", "udp,203.0.113.8,443"}},
    {"wireguard_peer_endpoint",
     R"({"protocol":"wireguard","settings":{"peers":[{"endpoint":"[2001:db8::2]:51820"}]}})",
     {"udp,2001:db8::2,51820"}},
    {"kcp_transport_is_udp",
     R"({"protocol":"vmess","settings":{"vnext":[{"address":"203.0.113.9","port":1000}]},
        "streamSettings":{"network":"kcp"}})",
     {"udp,203.0.113.9,1000"}},
    {"http3_alpn_adds_udp",
     R"({"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]},
        "streamSettings":{"network":"xhttp","security":"tls","tlsSettings":{"alpn":["h3"]}}})",
     {"tcp,203.0.113.10,443", "udp,203.0.113.10,443"}},
    {"mapped_address_is_ipv4",
     R"({"protocol":"trojan","settings":{"servers":[{"address":"::ffff:203.0.113.11","port":443}]}})",
     {"tcp,203.0.113.11,443"}},
    {"a_name_cannot_be_let_past",
     R"({"protocol":"vless","settings":{"vnext":[{"address":"node.example","port":443}]}})",
     {}},
    {"chained_through_another_outbound",
     R"({"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.12","port":443}]},
        "streamSettings":{"sockopt":{"dialerProxy":"proxy"}}})",
     {}},
    {"built_in_outbounds",
     R"({"protocol":"freedom","settings":{"redirect":"203.0.113.13:53"}})",
     {}},
    {"bad_ports_are_left_out",
     R"({"protocol":"trojan","settings":{"servers":[{"address":"203.0.113.14","port":0},
        {"address":"203.0.113.14","port":"2-1"},{"address":"203.0.113.14","port":70000}]}})",
     {}},
};

class BypassPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BypassPlanTest, ExactlyWhatTheCoreDials) {
    const Json config = Json::parse(std::string(R"({"outbounds":[)") + GetParam().outbound + "]}");
    std::vector<std::string> got;
    for (const BypassTarget& t : BypassPlan::fromConfig(config))
        got.push_back(t.argument().toStdString());
    EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Outbounds, BypassPlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BypassPlan, ABalancedGroupGivesEachServerOnce) {
    const Json config = Json::parse(R"({"outbounds":[
      {"tag":"orvelvpn-node-0001","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443}]}},
      {"tag":"orvelvpn-node-0002","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443}]}},
      {"tag":"orvelvpn-node-0003","protocol":"trojan","settings":{"servers":[{"address":"203.0.113.6","port":443}]}},
      {"tag":"direct","protocol":"freedom"},{"tag":"blackhole","protocol":"blackhole"}]})");
    const QList<BypassTarget> plan = BypassPlan::fromConfig(config);
    ASSERT_EQ(plan.size(), 2);
    EXPECT_EQ(BypassTarget::addresses(plan),
              (QStringList{QStringLiteral("203.0.113.5"), QStringLiteral("203.0.113.6")}));
}

}  // namespace
