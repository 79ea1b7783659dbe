// A service and a subscription host that misbehave on purpose, for the
// end-to-end tests of the command line's sync and import. Two listeners on
// loopback (two origins); the first path segment picks the behaviour:
//
//   /ok/…          well-formed service answers; the subscription address
//                  they name is /list-ok/list on the first listener
//   /huge/…        announces a 4 GiB body, sends one byte, holds
//   /endless/…     JSON without a length that never ends
//   /deep/…        JSON nested a million levels deep
//   /stall/…       reads the request and never answers
//   /redirect/…    302 to the same path under /ok/ on the second listener
//   /list-ok/list  a small plain-text server list
//   /list-huge/…   announces 300 MB (past the download cap) and holds
//   /list-endless/ a list without a length that never ends
//   /list-stall/…  the start of a list, then silence
//
// It prints "ports P1 P2" once listening, then one JSON line per request:
// {"port":P,"path":"/…","authorization":true|false,"auth_data":true|false}.
// It runs until killed; held connections end when the client gives up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex gOut;
int gPorts[2] = {0, 0};

int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        std::perror("listen");
        std::exit(2);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Until the client closes the connection (or an hour passes).
void hold(int fd) {
    pollfd p{fd, POLLIN, 0};
    char sink[4096];
    for (int i = 0; i < 3600; ++i) {
        if (::poll(&p, 1, 1000) > 0) {
            if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
        }
    }
}

void stream(int fd, char filler) {
    const std::string piece(1 << 16, filler);
    while (sendAll(fd, piece)) {
    }
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string reply(const char* status, const char* type, const std::string& body) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

const char* kList =
    "socks://dXNlcjpwYXNz@127.0.0.1:1080#Socks%20One\n"
    "trojan://secret@127.0.0.1:443?security=tls&sni=example.com#Trojan%20Two\n"
    "ss://YWVzLTI1Ni1nY206cGFzcw@127.0.0.1:8388#SS%20Three\n";

void serve(int fd, int port) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < (1 << 20)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        request.append(buffer, size_t(n));
    }
    const size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t s1 = line.find(' ');
    const size_t s2 = line.find(' ', s1 + 1);
    const std::string target = s1 == std::string::npos ? "/" : line.substr(s1 + 1, s2 - s1 - 1);
    const std::string path = target.substr(0, target.find('?'));
    const std::string query =
        target.find('?') == std::string::npos ? "" : target.substr(target.find('?'));
    const std::string headers = lower(request.substr(lineEnd));
    {
        std::lock_guard<std::mutex> lock(gOut);
        std::printf("{\"port\":%d,\"path\":\"%s\",\"authorization\":%s,\"auth_data\":%s}\n", port,
                    path.c_str(),
                    headers.find("\r\nauthorization:") != std::string::npos ? "true" : "false",
                    query.find("auth_data=") != std::string::npos ? "true" : "false");
        std::fflush(stdout);
    }
    const std::string mode = path.substr(1, path.find('/', 1) - 1);
    const std::string rest = path.substr(std::min(path.size(), mode.size() + 1));
    const std::string base = "http://127.0.0.1:" + std::to_string(gPorts[0]);

    if (mode == "list-ok") {
        sendAll(fd, reply("200 OK", "text/plain", kList));
    } else if (mode == "list-huge") {
        sendAll(
            fd,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 300000000\r\n\r\ns");
        hold(fd);
    } else if (mode == "list-endless") {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        stream(fd, 'A');
    } else if (mode == "list-stall") {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                "100000\r\n\r\nsocks://");
        hold(fd);
    } else if (rest == "/api/v3/user/info") {
        sendAll(fd, reply("200 OK", "application/json", R"({"data":{"subscription_id":1}})"));
    } else if (mode == "ok") {
        sendAll(
            fd,
            reply(
                "200 OK", "application/json",
                R"({"data":{"plan":{"name":"Hostile"},"plan_id":1,"u":0,"d":0,"transfer_enable":0,)"
                R"("expired_at":null,"subscribe_url":")" +
                    base + R"(/list-ok/list"}})"));
    } else if (mode == "huge") {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                "4294967295\r\n\r\n{");
        hold(fd);
    } else if (mode == "endless") {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        stream(fd, '[');
    } else if (mode == "deep") {
        sendAll(fd, reply("200 OK", "application/json",
                          std::string(1000000, '[') + std::string(1000000, ']')));
    } else if (mode == "stall") {
        hold(fd);
    } else if (mode == "redirect") {
        sendAll(fd,
                "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(gPorts[1]) +
                    "/ok" + rest + query + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
        sendAll(fd, reply("404 Not Found", "application/json", R"({"message":"no such path"})"));
    }
    ::close(fd);
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const int first = listenOnLoopback(gPorts[0]);
    const int second = listenOnLoopback(gPorts[1]);
    std::printf("ports %d %d\n", gPorts[0], gPorts[1]);
    std::fflush(stdout);
    std::thread([second] {
        for (;;) {
            const int fd = ::accept(second, nullptr, nullptr);
            if (fd >= 0) std::thread(serve, fd, gPorts[1]).detach();
        }
    }).detach();
    for (;;) {
        const int fd = ::accept(first, nullptr, nullptr);
        if (fd >= 0) std::thread(serve, fd, gPorts[0]).detach();
    }
}
