// Balanced builds over many servers: the cost must grow linearly. The
// current builder ("BM_BalancedBuild") and the one it replaced
// ("BM_BalancedBuildBaseline") build the same servers in the same run. The
// current one converts on every core: wall-clock time is what is measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "baseline/xray/xray_config_builder.h"
#include "common/base64.h"
#include "xray/dns_presets.h"
#include "xray/xray_config_builder.h"

namespace {

// A realistic mix of link kinds, each server on its own host.
std::vector<std::string> makeLinks(size_t count) {
    std::vector<std::string> links;
    links.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string host = "10." + std::to_string(i / 65536 % 256) + "." +
                                 std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        switch (i % 4) {
            case 0:
                links.push_back("vless://6a1c2d3e-0000-4000-8000-" +
                                std::to_string(100000000000 + i) + "@" + host +
                                ":443?type=ws&host=cdn.example&path=%2Fws&security=tls&sni=cdn."
                                "example#VLESS%20" +
                                std::to_string(i));
                break;
            case 1: {
                const std::string body =
                    R"({"v":"2","ps":"VMess )" + std::to_string(i) + R"(","add":")" + host +
                    R"(","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"ws","type":"none","host":"cdn.example","path":"/v","tls":"tls"})";
                links.push_back("vmess://" + Base64::encode(body));
                break;
            }
            case 2:
                links.push_back("trojan://password" + std::to_string(i) + "@" + host +
                                ":443?sni=t.example#Trojan");
                break;
            default:
                links.push_back("ss://" + Base64::encode("aes-256-gcm:pass" + std::to_string(i)) +
                                "@" + host + ":8388#SS");
                break;
        }
    }
    return links;
}

struct Servers {
    std::vector<std::string> names;
    std::vector<std::string> links;
    std::vector<std::string> directDomains{"domain:ru", "domain:example.ru"};
};

Servers makeServers(size_t count) {
    Servers servers;
    servers.links = makeLinks(count);
    for (size_t i = 0; i < count; ++i) servers.names.push_back("Server " + std::to_string(i));
    return servers;
}

constexpr const char* kProbeUrl = "http://127.0.0.1:9/generate_204";

void BM_BalancedBuild(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const Servers servers = makeServers(count);
    const XrayBuildInputs inputs{Utils::dnsBlockFor(0), kProbeUrl, servers.directDomains};
    for (auto _ : state) {
        auto built = XrayConfigBuilder::buildWith(inputs, LoadBalancingStrategy::leastPing, true,
                                                  true, servers.names, servers.links);
        benchmark::DoNotOptimize(built.config);
        if (built.skippedCount != 0) state.SkipWithError("a server failed to convert");
    }
    state.SetComplexityN(state.range(0));
}

void BM_BalancedBuildBaseline(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const Servers servers = makeServers(count);
    const baseline::XrayBuildInputs inputs{Utils::dnsBlockFor(0), kProbeUrl, servers.directDomains};
    for (auto _ : state) {
        auto built = baseline::XrayConfigBuilder::buildWith(
            inputs, LoadBalancingStrategy::leastPing, true, true, servers.names, servers.links);
        benchmark::DoNotOptimize(built.config);
        if (built.skippedCount != 0) state.SkipWithError("a server failed to convert");
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_BalancedBuild)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
BENCHMARK(BM_BalancedBuildBaseline)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
