// Behaviour of the configuration builder: single and balanced builds, the
// failure messages users see, and the routing/observatory sections.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

#include "case_name.h"
#include "common/errors.h"
#include "common/json.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"
#include "xray/convert.h"
#include "xray/dns_presets.h"
#include "xray/load_balancing.h"
#include "xray/xray_config_builder.h"

namespace {

const std::vector<std::string> kDirect{"domain:ru", "domain:a.ru", "domain:b.ru"};

XrayBuildInputs inputs() {
    return XrayBuildInputs{Utils::dnsBlockFor(0), "http://127.0.0.1:9/generate_204", kDirect};
}

XrayBuiltConfig build(bool balanced, bool optimize, const std::vector<std::string>& names,
                      const std::vector<std::string>& links,
                      LoadBalancingStrategy strategy = LoadBalancingStrategy::leastPing) {
    return XrayConfigBuilder::buildWith(inputs(), strategy, balanced, optimize, names, links);
}

std::string buildError(bool balanced, const std::vector<std::string>& names,
                       const std::vector<std::string>& links) {
    try {
        build(balanced, false, names, links);
    } catch (const XrayConfigBuildException& e) {
        return e.message;
    }
    return "<no error>";
}

Json parse(const XrayBuiltConfig& built) {
    return built.config;
}

const std::string kSocksA = "socks://127.0.0.1:1080#A";
const std::string kSocksB = "socks://127.0.0.2:1081#B";
const std::string kTrojan = "trojan://secret@example.org:443?sni=example.org#T";
const std::string kFreedomOnly = R"({"outbounds":[{"protocol":"freedom","tag":"direct"}]})";

std::string vlessJson(const std::string& id) {
    return R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"10.0.0.1","port":443,"users":[{"id":")" +
           id + R"("}]}]}}]})";
}

}  // namespace

TEST(XrayBuilderErrors, MessagesNameTheServer) {
    EXPECT_EQ(buildError(false, {}, {}), "Không có máy chủ để tạo cấu hình Xray");
    EXPECT_EQ(buildError(false, {"Tokyo"}, {"   "}), "Tokyo: thiếu link cấu hình");
    EXPECT_EQ(buildError(false, {"Tokyo"}, {"gopher://x"}), "Tokyo: link cấu hình không hợp lệ");
    EXPECT_EQ(buildError(false, {""}, {"vless://@"}), "Máy chủ 1: link cấu hình không hợp lệ");
    EXPECT_EQ(buildError(false, {"J"}, {kFreedomOnly}), "J: không tìm thấy outbound proxy");
    EXPECT_EQ(buildError(false, {"J"}, {vlessJson("unknown-123")}), "J: vless thiếu user ID");
    EXPECT_EQ(buildError(false, {"J"}, {"[1,2]"}), "J: JSON cấu hình Xray không hợp lệ");
}

TEST(XrayBuilderErrors, LongNamesAreCut) {
    const std::string seventy(70, 'x');
    EXPECT_EQ(XrayConfigBuilder::sourceName({seventy}, 0), std::string(57, 'x') + "...");
    EXPECT_EQ(XrayConfigBuilder::sourceName({std::string(60, 'y')}, 0), std::string(60, 'y'));
    // Characters, not bytes: 61 Vietnamese letters are cut, never mid-letter.
    std::string viet;
    for (int i = 0; i < 61; ++i) viet += "ệ";
    std::string cut;
    for (int i = 0; i < 57; ++i) cut += "ệ";
    EXPECT_EQ(XrayConfigBuilder::sourceName({viet}, 0), cut + "...");
    EXPECT_EQ(XrayConfigBuilder::sourceName({"  "}, 0), "Máy chủ 1");
    EXPECT_EQ(XrayConfigBuilder::sourceName({"a"}, 4), "Máy chủ 5");
    EXPECT_EQ(buildError(false, {seventy}, {" "}),
              std::string(57, 'x') + "...: thiếu link cấu hình");
}

TEST(XrayBuilderErrors, AllBalancedServersFailingSummarisesTheFirstTwo) {
    EXPECT_EQ(buildError(true, {"A", "B", "C", "D"}, {"", "x://", kFreedomOnly, "vless://@"}),
              "Không có máy chủ hợp lệ. A: thiếu link cấu hình; B: link cấu hình không hợp lệ; và "
              "2 máy chủ khác");
    EXPECT_EQ(buildError(true, {"A"}, {""}), "Không có máy chủ hợp lệ. A: thiếu link cấu hình");
    EXPECT_EQ(XrayConfigBuilder::warningSummary({}), "Không thể đọc cấu hình máy chủ.");
}

TEST(XrayBuilderErrors, FriendlyErrorKinds) {
    auto friendly = [](auto error) {
        return XrayConfigBuilder::friendlyError(std::make_exception_ptr(error));
    };
    EXPECT_EQ(friendly(XrayConfigBuildException("as is")), "as is");
    EXPECT_EQ(friendly(FormatError("JSON cấu hình Xray không hợp lệ")),
              "JSON cấu hình Xray không hợp lệ");
    EXPECT_EQ(friendly(MissingValueError("id")), "link cấu hình thiếu trường bắt buộc");
    EXPECT_EQ(friendly(std::invalid_argument("anything")), "link cấu hình không hợp lệ");
    EXPECT_EQ(friendly(std::runtime_error("wrapped: url is invalid")),
              "link cấu hình không hợp lệ");
    EXPECT_EQ(friendly(std::runtime_error("StateError:  broken pipe ")), "broken pipe");
    EXPECT_EQ(friendly(std::runtime_error("   ")), "không thể đọc cấu hình");
    EXPECT_EQ(friendly(std::runtime_error(std::string(140, 'e'))), std::string(140, 'e'));
    EXPECT_EQ(friendly(std::runtime_error(std::string(141, 'e'))), std::string(137, 'e') + "...");
}

struct ValidationCase {
    const char* name;
    const char* outbound;
    const char* message;  // empty: passes
};

class ValidateProxyOutbound : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateProxyOutbound, ChecksInOrder) {
    const auto& c = GetParam();
    std::string message;
    try {
        XrayConfigBuilder::validateProxyOutbound(Json::parse(c.outbound));
    } catch (const FormatError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, c.message);
}

const ValidationCase kValidationCases[] = {
    {"no_protocol", R"({"settings":{"address":"h"}})", "outbound proxy thiếu protocol"},
    {"no_address", R"({"protocol":"vmess","settings":{"vnext":[{"address":"  "}]}})",
     "outbound proxy thiếu địa chỉ máy chủ"},
    {"vmess_null_id",
     R"({"protocol":"VMess","settings":{"vnext":[{"address":"h","users":[{"id":null}]}]}})",
     "vmess thiếu user ID"},
    {"vless_ok",
     R"({"protocol":"vless","settings":{"vnext":[{"address":"h","users":[{"id":"u"}]}]}})", ""},
    {"vless_users_not_maps",
     R"({"protocol":"vless","settings":{"vnext":[{"address":"h","users":["u"]}]}})",
     "vless thiếu user ID"},
    {"trojan_placeholder",
     R"({"protocol":"trojan","settings":{"servers":[{"address":"h","password":"unknown-password"}]}})",
     "trojan thiếu password"},
    {"trojan_numeric_password",
     R"({"protocol":"trojan","settings":{"servers":[{"address":"h","password":1234}]}})", ""},
    {"ss_no_method",
     R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"h","password":"p"}]}})",
     "shadowsocks thiếu method hoặc password"},
    {"wireguard_no_peer_key",
     R"({"protocol":"wireguard","settings":{"secretKey":"k","peers":[{"endpoint":"h:1","publicKey":" "}]}})",
     "wireguard thiếu private/public key"},
    {"other_protocol_passes", R"({"protocol":"hysteria","settings":{"address":"h"}})", ""},
    // The server written directly in settings, as the engine's own examples
    // do: the same rules apply to it.
    {"vless_flat_ok",
     R"({"protocol":"vless","settings":{"address":"h","port":443,"id":"u","encryption":"none"}})",
     ""},
    {"vmess_flat_ok", R"({"protocol":"vmess","settings":{"address":"h","port":443,"id":"u"}})", ""},
    {"vmess_flat_no_id", R"({"protocol":"vmess","settings":{"address":"h","port":443}})",
     "vmess thiếu user ID"},
    {"vless_flat_placeholder",
     R"({"protocol":"vless","settings":{"address":"h","port":443,"id":"unknown-1"}})",
     "vless thiếu user ID"},
    {"trojan_flat_ok", R"({"protocol":"trojan","settings":{"address":"h","password":"p"}})", ""},
    {"trojan_flat_placeholder",
     R"({"protocol":"trojan","settings":{"address":"h","password":"unknown-password"}})",
     "trojan thiếu password"},
    {"ss_flat_ok",
     R"({"protocol":"shadowsocks","settings":{"address":"h","method":"aes-128-gcm","password":"p"}})",
     ""},
    {"ss_flat_no_password",
     R"({"protocol":"shadowsocks","settings":{"address":"h","method":"aes-128-gcm"}})",
     "shadowsocks thiếu method hoặc password"},
    // The engine takes the direct form when both are written.
    {"vless_flat_wins_over_vnext",
     R"({"protocol":"vless","settings":{"address":"h","id":"u","vnext":[{"address":"v","users":[]}]}})",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Outbounds, ValidateProxyOutbound, testing::ValuesIn(kValidationCases),
                         testsupport::caseName);

TEST(XrayBuilderAddresses, CollectedInOrderFromEveryShape) {
    const Json outbound = Json::parse(R"({"settings":{
        "vnext":[{"address":" a.example "},{"address":""},{"address":5}],
        "servers":[{"address":"b.example"}],
        "address":"c.example",
        "peers":[{"endpoint":"[2001:db8::1]:51820"},{"endpoint":"d.example:51820"},{"endpoint":""}]}})");
    EXPECT_EQ(XrayConfigBuilder::extractAddresses(outbound),
              (std::vector<std::string>{"a.example", "b.example", "c.example", "2001:db8::1",
                                        "d.example"}));
    EXPECT_TRUE(XrayConfigBuilder::extractAddresses(Json::parse(R"({"settings":[1]})")).empty());
}

TEST(XrayBuilderSingle, NotOptimizedKeepsConvertedRouting) {
    auto built = build(false, false, {"A"}, {kSocksA});
    const Json config = parse(built);
    EXPECT_FALSE(built.isBalanced);
    EXPECT_EQ(built.skippedCount, 0);
    EXPECT_EQ(built.serverAddresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(config["routing"], Json::parse(R"({"domainStrategy":"UseIp"})"));
    EXPECT_EQ(config["inbounds"][0]["sniffing"]["enabled"], false);
}

TEST(XrayBuilderSingle, OptimizedRoutesDirectDomainsAndSniffsSocksOnly) {
    const Json config = parse(build(false, true, {"A"}, {kSocksA}));
    const Json expectedRouting = Json::parse(R"({
        "domainStrategy": "AsIs",
        "rules": [
          {"type": "field", "domain": ["domain:ru", "domain:a.ru", "domain:b.ru"], "outboundTag": "direct"},
          {"type": "field", "port": "0-65535", "outboundTag": "proxy"}
        ],
        "balancers": []})");
    EXPECT_EQ(config["routing"], expectedRouting);
    EXPECT_EQ(config["inbounds"][0]["sniffing"].dump(),
              R"({"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true})");
    EXPECT_FALSE(config["inbounds"][1].contains("sniffing"));
}

TEST(XrayBuilderSingle, OptimizedUsesTheOutboundsOwnTag) {
    const std::string json =
        R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"tag":"my-out","protocol":"trojan","settings":{"servers":[{"address":"h","password":"p"}]}}]})";
    const Json config = parse(build(false, true, {"J"}, {json}));
    EXPECT_EQ(config["routing"]["rules"][1]["outboundTag"], "my-out");
    EXPECT_EQ(config["inbounds"][0]["sniffing"]["routeOnly"], true);
    // A JSON server text keeps everything but "dns", nulls included.
    EXPECT_EQ(config["dns"], Utils::dnsBlockFor(0));
}

TEST(XrayBuilderBalanced, SkipsBrokenServersWithoutGapsInNodeNumbers) {
    auto built = build(true, false, {"A", "Broken", "B"}, {kSocksA, "vless://nobody", kSocksB});
    const Json config = parse(built);
    ASSERT_EQ(config["outbounds"].size(), 4u);
    EXPECT_EQ(config["outbounds"][0]["tag"], "orvelvpn-node-0000");
    EXPECT_EQ(config["outbounds"][1]["tag"], "orvelvpn-node-0001");
    EXPECT_EQ(config["outbounds"][2]["tag"], "direct");
    EXPECT_EQ(config["outbounds"][3]["tag"], "blackhole");
    EXPECT_EQ(built.skippedCount, 1);
    ASSERT_EQ(built.warnings.size(), 1u);
    EXPECT_EQ(built.warnings[0].rfind("Broken: ", 0), 0u) << built.warnings[0];
    EXPECT_EQ(built.serverAddresses, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(XrayConfigBuilder::nodeTag(10000), "orvelvpn-node-10000");
}

TEST(XrayBuilderBalanced, SameHostListedOnce) {
    auto built = build(true, false, {}, {kSocksA, "http://127.0.0.1:8080#again"});
    EXPECT_EQ(built.serverAddresses, std::vector<std::string>{"127.0.0.1"});
}

TEST(XrayBuilderBalanced, WholeConfigurationInOrder) {
    auto built = build(true, false, {"A", "B"}, {kSocksA, kSocksB});
    const std::string expected = R"({
  "stats": {},
  "policy": {
    "levels": {
      "8": {
        "connIdle": 300,
        "downlinkOnly": 1,
        "handshake": 4,
        "uplinkOnly": 1
      }
    },
    "system": {
      "statsInboundUplink": true,
      "statsInboundDownlink": true,
      "statsOutboundUplink": true,
      "statsOutboundDownlink": true
    }
  },
  "log": {
    "access": "",
    "error": "",
    "loglevel": "none",
    "dnsLog": false
  },
  "inbounds": [
    {
      "tag": "in_proxy",
      "port": 10809,
      "protocol": "socks",
      "listen": "127.0.0.1",
      "settings": {
        "auth": "noauth",
        "udp": true,
        "userLevel": 8
      },
      "sniffing": {
        "destOverride": [],
        "enabled": false,
        "routeOnly": false
      }
    },
    {
      "tag": "in_http",
      "port": 10808,
      "protocol": "http",
      "listen": "127.0.0.1",
      "settings": {
        "timeout": 360
      }
    }
  ],
  "outbounds": [
    {
      "protocol": "socks",
      "settings": {
        "servers": [
          {
            "address": "127.0.0.1",
            "level": 8,
            "port": 1080
          }
        ]
      },
      "streamSettings": {
        "network": "tcp"
      },
      "tag": "orvelvpn-node-0000"
    },
    {
      "protocol": "socks",
      "settings": {
        "servers": [
          {
            "address": "127.0.0.2",
            "level": 8,
            "port": 1081
          }
        ]
      },
      "streamSettings": {
        "network": "tcp"
      },
      "tag": "orvelvpn-node-0001"
    },
    {
      "tag": "direct",
      "protocol": "freedom",
      "settings": {
        "domainStrategy": "UseIp"
      }
    },
    {
      "tag": "blackhole",
      "protocol": "blackhole",
      "settings": {}
    }
  ],
  "dns": {
    "servers": [
      "8.8.8.8",
      "8.8.4.4"
    ]
  },
  "routing": {
    "domainStrategy": "UseIp",
    "rules": [
      {
        "type": "field",
        "port": "0-65535",
        "balancerTag": "orvelvpn-load-balanced"
      }
    ],
    "balancers": [
      {
        "tag": "orvelvpn-load-balanced",
        "selector": [
          "orvelvpn-node-"
        ],
        "fallbackTag": "orvelvpn-node-0000",
        "strategy": {
          "type": "leastPing"
        }
      }
    ]
  },
  "observatory": {
    "subjectSelector": [
      "orvelvpn-node-"
    ],
    "probeURL": "http://127.0.0.1:9/generate_204",
    "probeInterval": "30s",
    "enableConcurrency": true
  }
})";
    EXPECT_EQ(built.configJson(), expected);
}

TEST(XrayBuilderBalanced, ObservatoryFollowsStrategy) {
    const Json leastLoad =
        parse(build(true, true, {}, {kSocksA}, LoadBalancingStrategy::leastLoad));
    EXPECT_TRUE(leastLoad.contains("burstObservatory"));
    EXPECT_FALSE(leastLoad.contains("observatory"));
    EXPECT_EQ(
        leastLoad["burstObservatory"].dump(),
        R"({"subjectSelector":["orvelvpn-node-"],"pingConfig":{"destination":"http://127.0.0.1:9/generate_204","connectivity":"","interval":"30s","sampling":5,"timeout":"5s","httpMethod":"GET"}})");
    EXPECT_EQ(
        leastLoad["routing"]["balancers"][0]["strategy"].dump(),
        R"({"type":"leastLoad","settings":{"baselines":["100ms","300ms"],"expected":2,"maxRTT":"2s","tolerance":0.4}})");
    EXPECT_EQ(leastLoad["routing"]["domainStrategy"], "AsIs");
    EXPECT_EQ(leastLoad["routing"]["rules"].size(), 2u);

    const Json roundRobin =
        parse(build(true, false, {}, {kSocksA}, LoadBalancingStrategy::roundRobin));
    EXPECT_TRUE(roundRobin.contains("observatory"));
    EXPECT_FALSE(roundRobin.contains("burstObservatory"));
    EXPECT_EQ(roundRobin["routing"]["balancers"][0]["strategy"],
              Json::parse(R"({"type":"roundRobin"})"));
    EXPECT_EQ(roundRobin["inbounds"][0]["sniffing"]["enabled"], false);
}

TEST(XrayBuilderBalanced, JsonServerWithoutDirectOrBlockGetsDefaults) {
    const std::string json =
        R"({"observatory":{"old":true},"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"h","password":"p"}]}}]})";
    const Json config = parse(build(true, false, {}, {json}, LoadBalancingStrategy::leastLoad));
    EXPECT_EQ(config["outbounds"][1].dump(),
              R"({"tag":"direct","protocol":"freedom","settings":{"domainStrategy":"UseIP"}})");
    EXPECT_EQ(config["outbounds"][2].dump(),
              R"({"tag":"blackhole","protocol":"blackhole","settings":{}})");
    EXPECT_FALSE(config.contains("observatory"));
}

TEST(XrayRouting, ExactlyOneTarget) {
    Json config = Json::object();
    for (bool both : {true, false}) {
        try {
            XrayConfigBuilder::applyRouting(
                config, false, both ? std::optional<std::string>("b") : std::nullopt,
                LoadBalancingStrategy::leastPing, std::nullopt,
                both ? std::optional<std::string>("o") : std::nullopt, &kDirect);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Exactly one routing target is required");
        }
    }
}

TEST(XrayRouting, DeploymentDirectListLeadsWithTheCountryDomain) {
    Json config = Json::object();
    XrayConfigBuilder::applyRouting(config, true, std::nullopt, LoadBalancingStrategy::leastPing,
                                    std::nullopt, std::string("proxy"));
    const Json& domains = config["routing"]["rules"][0]["domain"];
    ASSERT_EQ(domains.size(), 35u);
    EXPECT_EQ(domains[0], "domain:ru");
    std::vector<std::string> rest(domains.begin() + 1, domains.end());
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    std::set<std::string> distinct(rest.begin(), rest.end());
    EXPECT_EQ(distinct.size(), 34u);
}

TEST(LoadBalancingProfiles, FromIndexFallsBackToFirst) {
    EXPECT_EQ(LoadBalancingProfile::fromIndex(-1).title, "Load Balancing · Ping thấp nhất");
    EXPECT_EQ(LoadBalancingProfile::fromIndex(2).strategy, LoadBalancingStrategy::roundRobin);
    EXPECT_EQ(LoadBalancingProfile::fromIndex(1).subtitle,
              "Tự chọn trong nhóm máy chủ ổn định và chuyển khi lỗi");
    EXPECT_EQ(LoadBalancingProfile::fromIndex(3).index, 0);
}

// Tests that read the settings store and run the asynchronous entry points.
class XrayWithStore : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        CacheUtil::open((dir_.path() + QStringLiteral("/prefs.json")).toStdString());
    }
    QTemporaryDir dir_;
};

TEST_F(XrayWithStore, StoredDnsPresetAppliesAndOutOfRangeReadsAsGoogle) {
    Utils::setSelectedDnsCustom(2).waitForFinished();
    EXPECT_EQ(Utils::dnsCustom().dump(), R"({"servers":["94.140.14.14","94.140.15.15"]})");
    EXPECT_EQ(Utils::selectedDnsLabel(), "AdGuard DNS");
    CacheUtil::setInt("DNSCustom", 9).waitForFinished();
    EXPECT_EQ(Utils::selectedDnsLabel(), "Google DNS");
    EXPECT_EQ(Utils::dnsCustom().dump(), R"({"servers":["8.8.8.8","8.8.4.4"]})");
}

TEST_F(XrayWithStore, BackgroundBatchKeepsPositions) {
    Utils::setSelectedDnsCustom(1).waitForFinished();
    std::vector<std::optional<std::string>> list{std::nullopt, std::string("  "),
                                                 std::string("vless://broken"), kSocksA};
    auto results = TaskWait::wait(Utils::parseConfigsV2RayInBackground(list));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);
    ASSERT_TRUE(results[3]);
    EXPECT_EQ(Json::parse(*results[3])["dns"]["servers"][0], "1.1.1.1");
}

TEST_F(XrayWithStore, AsyncBuildMatchesSynchronousBuildAndThrowsTheSameMessage) {
    Utils::setSelectedDnsCustom(0).waitForFinished();
    auto built = TaskWait::wait(XrayConfigBuilder::build(LoadBalancingStrategy::roundRobin, true,
                                                         false, {"A", "B"}, {kSocksA, kTrojan}));
    auto viaSync = XrayConfigBuilder::buildWith(XrayBuildInputs::fromSettings(),
                                                LoadBalancingStrategy::roundRobin, true, false,
                                                {"A", "B"}, {kSocksA, kTrojan});
    EXPECT_EQ(built.config, viaSync.config);
    EXPECT_EQ(built.serverAddresses, (std::vector<std::string>{"127.0.0.1", "example.org"}));
    try {
        TaskWait::wait(
            XrayConfigBuilder::build(LoadBalancingStrategy::leastPing, false, false, {"X"}, {""}));
        ADD_FAILURE() << "no error";
    } catch (const XrayConfigBuildException& e) {
        EXPECT_EQ(e.message, "X: thiếu link cấu hình");
    }
}

// With the kill switch on in TUN mode, the physical interface is closed to
// everything but the servers: the direct domains go through the tunnel, so
// no rule sends them to the direct outbound. Read from the store by the
// window's build; the command line sets it for its own run.
TEST_F(XrayWithStore, DirectDomainsGoThroughTheTunnelWhileTheKillSwitchBlocks) {
    const auto directRules = [](const Json& config) {
        int n = 0;
        for (const Json& rule : config["routing"]["rules"])
            n += rule.value("outboundTag", "") == "direct";
        return n;
    };
    struct Case {
        const char* type;
        bool killSwitch;
        int directRules;
    };
    for (const Case& c : {Case{"vpn", true, 0}, Case{"vpn", false, 1}, Case{"systemProxy", true, 1},
                          Case{"proxy", true, 1}}) {
        SCOPED_TRACE(std::string(c.type) + (c.killSwitch ? " kill switch" : ""));
        CacheUtil::setString("CONNECTION_TYPE", c.type).waitForFinished();
        Utils::setKillSwitch(c.killSwitch).waitForFinished();
        XrayBuildInputs in = XrayBuildInputs::fromSettings();
        in.directDomains = kDirect;
        EXPECT_EQ(in.directDomainsThroughTunnel, c.directRules == 0);
        for (bool balanced : {false, true}) {
            const Json config =
                XrayConfigBuilder::buildWith(in, LoadBalancingStrategy::leastPing, balanced, true,
                                             {"A", "B"}, {kSocksA, kSocksB})
                    .config;
            EXPECT_EQ(directRules(config), c.directRules) << config["routing"].dump();
            // Everything else still goes through the proxy or the balancer.
            EXPECT_EQ(config["routing"]["rules"].back()["port"], "0-65535");
        }
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
