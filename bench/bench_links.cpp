// Converting one share link of each kind into a whole configuration, the
// step the latency run repeats for every server of a subscription: the
// current conversion ("convert") and the one it replaced
// ("convert_baseline") on the same links in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "baseline/links/link_utils.h"
#include "links/link_utils.h"

namespace {

// {"v":"2","ps":"VN 01","add":"vm.example.com","port":"8443","id":"…","aid":"0",
//  "scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ws","tls":"tls"}
const std::string kVmess =
    "vmess://"
    "eyJ2IjoiMiIsInBzIjoiVk4gMDEiLCJhZGQiOiJ2bS5leGFtcGxlLmNvbSIsInBvcnQiOiI4NDQzIiwiaWQi"
    "OiJiODMxMzgxZC02MzI0LTRkNTMtYWQ0Zi04Y2RhNDhiMzA4MTEiLCJhaWQiOiIwIiwic2N5IjoiYXV0byIs"
    "Im5ldCI6IndzIiwidHlwZSI6Im5vbmUiLCJob3N0IjoiY2RuLmV4YW1wbGUuY29tIiwicGF0aCI6Ii93cyIs"
    "InRscyI6InRscyJ9";

const std::string kVless =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.7:443"
    "?type=tcp&security=reality&pbk=Zf1Xq8&sid=6ba85179&fp=firefox"
    "&sni=www.example.org&flow=xtls-rprx-vision#Reality%20node";
const std::string kTrojan =
    "trojan://p%40ss@tr.example.com:8443?type=grpc&serviceName=gun"
    "&mode=multi&host=front.example.com#Tro";
const std::string kShadowsocks = "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS";
const std::string kSocks = "socks://dXNlcjpwYXNz@127.0.0.1:1080#S";
const std::string kHttp = "http://user:pass@proxy.example.com:8080#H";
const std::string kWireguard =
    "wireguard://cHJpdmF0ZQ%3D%3D@[2001:db8::1]:51820"
    "?publickey=cHVibGlj%253D&address=10.0.0.2%2F32&mtu=1280"
    "&reserved=1,2,3&keepalive=25#WG";
const std::string kHysteria2 =
    "hysteria2://letmein:pw@hy2.example.com:8443?sni=real.example.com"
    "&obfs=salamander&obfs-password=cry&insecure=1&alpn=h3,%20h2#HY2";
const std::string kHysteria =
    "hysteria://hy1.example.com:36712?down=100&up=50&obfs=xplus"
    "&obfsParam=secret#H1";

const Json kDns = Json{{"servers", {"1.1.1.1", "8.8.8.8"}}};

void convert(benchmark::State& state, const std::string& link) {
    for (auto _ : state) {
        std::string config = Utils::parseConfigV2RaySync(link, kDns);
        benchmark::DoNotOptimize(config);
    }
}

void convert_baseline(benchmark::State& state, const std::string& link) {
    for (auto _ : state) {
        std::string config = baseline::Utils::parseConfigV2RaySync(link, kDns);
        benchmark::DoNotOptimize(config);
    }
}

}  // namespace

// Both conversions, one after the other, for each link.
#define ORVEL_CONVERT_BOTH(kind, link)      \
    BENCHMARK_CAPTURE(convert, kind, link); \
    BENCHMARK_CAPTURE(convert_baseline, kind, link)

ORVEL_CONVERT_BOTH(vmess, kVmess);
ORVEL_CONVERT_BOTH(vless, kVless);
ORVEL_CONVERT_BOTH(trojan, kTrojan);
ORVEL_CONVERT_BOTH(shadowsocks, kShadowsocks);
ORVEL_CONVERT_BOTH(socks, kSocks);
ORVEL_CONVERT_BOTH(http, kHttp);
ORVEL_CONVERT_BOTH(wireguard, kWireguard);
ORVEL_CONVERT_BOTH(hysteria2, kHysteria2);
ORVEL_CONVERT_BOTH(hysteria, kHysteria);
