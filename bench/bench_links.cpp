// Converting one share link of each kind into a whole configuration, the
// step the builder repeats for every server of a subscription.
#include <benchmark/benchmark.h>

#include <string>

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

const Json kDns = Json{{"servers", {"1.1.1.1", "8.8.8.8"}}};

void convert(benchmark::State& state, const std::string& link) {
    for (auto _ : state) {
        std::string config = Utils::parseConfigV2RaySync(link, kDns);
        benchmark::DoNotOptimize(config);
    }
}

}  // namespace

BENCHMARK_CAPTURE(convert, vmess, kVmess);
BENCHMARK_CAPTURE(convert, vless,
                  std::string("vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.7:443"
                              "?type=tcp&security=reality&pbk=Zf1Xq8&sid=6ba85179&fp=firefox"
                              "&sni=www.example.org&flow=xtls-rprx-vision#Reality%20node"));
BENCHMARK_CAPTURE(convert, trojan,
                  std::string("trojan://p%40ss@tr.example.com:8443?type=grpc&serviceName=gun"
                              "&mode=multi&host=front.example.com#Tro"));
BENCHMARK_CAPTURE(convert, shadowsocks,
                  std::string("ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS"));
BENCHMARK_CAPTURE(convert, socks, std::string("socks://dXNlcjpwYXNz@127.0.0.1:1080#S"));
BENCHMARK_CAPTURE(convert, http, std::string("http://user:pass@proxy.example.com:8080#H"));
BENCHMARK_CAPTURE(convert, wireguard,
                  std::string("wireguard://cHJpdmF0ZQ%3D%3D@[2001:db8::1]:51820"
                              "?publickey=cHVibGlj%253D&address=10.0.0.2%2F32&mtu=1280"
                              "&reserved=1,2,3&keepalive=25#WG"));
BENCHMARK_CAPTURE(convert, hysteria2,
                  std::string("hysteria2://letmein:pw@hy2.example.com:8443?sni=real.example.com"
                              "&obfs=salamander&obfs-password=cry&insecure=1&alpn=h3,%20h2#HY2"));
BENCHMARK_CAPTURE(convert, hysteria,
                  std::string("hysteria://hy1.example.com:36712?down=100&up=50&obfs=xplus"
                              "&obfsParam=secret#H1"));
