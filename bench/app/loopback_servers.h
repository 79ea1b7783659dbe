// The stored list the latency benchmarks measure: 200 VMess servers on
// loopback, every fourth one on a dead port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QtGlobal>

#include "common/base64.h"
#include "core_fixture.h"
#include "service/server.h"

namespace BenchServers {

constexpr int kServers = 200;

inline std::string vmessLink(quint16 port, int i) {
    const Json body{{"v", "2"},
                    {"ps", "server " + std::to_string(i)},
                    {"add", "127.0.0.1"},
                    {"port", std::to_string(port)},
                    {"id", CoreTest::kUserId},
                    {"aid", "0"},
                    {"net", "tcp"},
                    {"type", "none"},
                    {"tls", ""}};
    return "vmess://" + Base64::encode(body.dump());
}

inline ServerList makeServers(const std::vector<quint16>& livePorts,
                              const std::vector<quint16>& deadPorts) {
    ServerList servers;
    for (int i = 0; i < kServers; ++i) {
        const bool dead = i % 4 == 3;
        const quint16 port = dead ? deadPorts[size_t(i) % deadPorts.size()]
                                  : livePorts[size_t(i) % livePorts.size()];
        Server entry;
        entry.name = "server " + std::to_string(i);
        entry.flag = "JP";
        entry.data = vmessLink(port, i);
        servers.push_back(std::move(entry));
    }
    return servers;
}

// The peers a latency run measures: an HTTP target the probe asks for, five
// v2ray servers on loopback and five ports nothing listens on.
struct LoopbackPeers {
    LoopbackPeers() {
        CoreTest::useProbeUrl(target.url("/generate_204"));
        for (int i = 0; i < 5; ++i) {
            v2ray.push_back(std::make_unique<CoreTest::V2rayServer>());
            live.push_back(v2ray.back()->port());
        }
        for (int i = 0; i < 5; ++i) dead.push_back(CoreTest::freePort());
    }
    CoreTest::HttpTarget target;
    std::vector<std::unique_ptr<CoreTest::V2rayServer>> v2ray;
    std::vector<quint16> live;
    std::vector<quint16> dead;
};

}  // namespace BenchServers
