// The demo account's servers: one v2ray process with an inbound per protocol
// on free loopback ports, a freedom outbound, and the share links that point
// at them, plus one link to a port nobody serves.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"

struct DemoServer {
    std::string protocol;  // "vmess", "vless", ... ; the dead one is "vmess" too
    std::string remark;
    std::uint16_t port = 0;
    bool live = true;
    std::string link;
};

class ProxyServers {
public:
    // Picks the free ports and builds the links; starts nothing yet.
    ProxyServers();
    ~ProxyServers();
    ProxyServers(const ProxyServers&) = delete;
    ProxyServers& operator=(const ProxyServers&) = delete;

    const std::vector<DemoServer>& servers() const { return servers_; }
    std::vector<std::string> links() const;
    // The v2ray configuration serving the live entries.
    Json v2rayConfig() const;

    // Starts `program` (a path, or a name looked up on PATH) with the
    // configuration and waits until every live port accepts a connection.
    // Throws std::runtime_error with v2ray's output when it exits, does not
    // listen within 15 s, or `cancelled` turns true meanwhile.
    void start(const std::string& program, const std::function<bool()>& cancelled);
    // Terminates v2ray (SIGTERM, then SIGKILL after 3 s) and removes its files.
    void stop();

private:
    void forwardOutput(int fd);
    std::string outputTail();

    std::vector<DemoServer> servers_;
    std::string workDir_;
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex tailMutex_;
    std::string tail_;
};
