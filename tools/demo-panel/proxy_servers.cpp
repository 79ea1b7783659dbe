/*
 * Runs v2ray as a child process serving demo proxies on loopback ports, and makes the share links
 * that point to them. The constructor picks the ports and builds the links, so these can be read
 * before anything runs. start writes a configuration from the same server list, forks, and returns
 * once every live port accepts connections. Meanwhile a reader thread copies the child's output to
 * the panel log and into a mutex-guarded tail that start quotes in its errors. stop ends the child
 * before joining that thread, and the destructor calls it.
 */
#include "proxy_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/base64.h"
#include "panel_log.h"

extern char** environ;

namespace {

// Fixed credentials: the links stay the same from one start to the next
// except for their ports.
constexpr const char* kVmessId = "3f6a2c1e-8b7d-4e59-9c0a-5d2e7b41f8a6";
// Like the other credentials here, this goes into both the link and the inbound, which have to
// agree for a client to connect.
constexpr const char* kVlessId = "a7d41c90-2e6b-4f38-b1c5-0e9f6d3a2b74";
constexpr const char* kTrojanPassword = "orvel-demo-trojan";
constexpr const char* kSsMethod = "chacha20-ietf-poly1305";
constexpr const char* kSsPassword = "orvel-demo-ss";
// Used in the links and as the listen address, so the proxies can be reached only from this
// machine.
constexpr const char* kHost = "127.0.0.1";

// Binds `count` sockets to 127.0.0.1:0 at once, so the ports differ, and
// gives their numbers back after closing them.
std::vector<std::uint16_t> freePorts(std::size_t count) {
    std::vector<int> sockets;
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Leaves the loop instead of throwing, so that the sockets already open are closed below;
        // the short port list then raises the error.
        if (fd < 0) break;
        sockets.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose, and getsockname then reads back the number it chose.
        addr.sin_port = 0;
        socklen_t length = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            break;
        }
        ports.push_back(ntohs(addr.sin_port));
    }
    for (const int fd : sockets) ::close(fd);
    if (ports.size() != count) throw std::runtime_error("cannot find free loopback ports");
    return ports;
}

// Makes a real TCP connection and drops it at once. On loopback a port without a listener refuses
// immediately, which lets start call this in a polling loop.
bool acceptsConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // std::isalnum is undefined for negative values other than EOF, so the byte is made
        // unsigned first. The two UTF-8 bytes of "à" come out as %C3%A0.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

std::string authority(std::uint16_t port) {
    return std::string(kHost) + ":" + std::to_string(port);
}

// This form has no fragment: the whole description is Base64 of a JSON object, and the remark
// travels in "ps" without percent-encoding. The port is written as a string here, while inboundFor
// writes a number.
std::string vmessLink(std::uint16_t port, const std::string& remark) {
    const Json body{
        {"v", "2"},       {"ps", remark}, {"add", kHost},  {"port", std::to_string(port)},
        {"id", kVmessId}, {"aid", "0"},   {"scy", "auto"}, {"net", "tcp"},
        {"type", "none"}, {"host", ""},   {"path", ""},    {"tls", ""}};
    return "vmess://" + Base64::encode(body.dump());
}

// The protocol names must match those in inboundFor. An unknown one throws here, while the
// constructor builds the links, and so never reaches inboundFor's final branch.
std::string linkFor(const DemoServer& s) {
    const std::string fragment = "#" + percentEncode(s.remark);
    if (s.protocol == "vmess") return vmessLink(s.port, s.remark);
    if (s.protocol == "vless")
        return std::string("vless://") + kVlessId + "@" + authority(s.port) +
               "?type=tcp&security=none&encryption=none" + fragment;
    if (s.protocol == "trojan")
        return std::string("trojan://") + kTrojanPassword + "@" + authority(s.port) +
               "?security=none&type=tcp" + fragment;
    // Only the method and password are Base64; the host, port and remark stay readable.
    if (s.protocol == "shadowsocks")
        return "ss://" + Base64::encode(std::string(kSsMethod) + ":" + kSsPassword) + "@" +
               authority(s.port) + fragment;
    if (s.protocol == "socks") return "socks://" + authority(s.port) + fragment;
    if (s.protocol == "http") return "http://" + authority(s.port) + fragment;
    throw std::logic_error("no link form for " + s.protocol);
}

Json inboundFor(const DemoServer& s) {
    Json settings;
    if (s.protocol == "vmess") {
        settings = Json{{"clients", Json::array({Json{{"id", kVmessId}, {"alterId", 0}}})}};
    } else if (s.protocol == "vless") {
        settings = Json{{"clients", Json::array({Json{{"id", kVlessId}}})}, {"decryption", "none"}};
    } else if (s.protocol == "trojan") {
        // v2ray 4.34 serves Trojan over plain TCP when no TLS is configured.
        settings = Json{{"clients", Json::array({Json{{"password", kTrojanPassword}}})}};
    } else if (s.protocol == "shadowsocks") {
        settings = Json{{"method", kSsMethod}, {"password", kSsPassword}, {"network", "tcp,udp"}};
    } else if (s.protocol == "socks") {
        settings = Json{{"auth", "noauth"}, {"udp", true}, {"ip", kHost}};
    } else {
        // Reached by "http", which is served without accounts.
        settings = Json::object();
    }
    return Json{{"tag", s.protocol},
                {"listen", kHost},
                {"port", s.port},
                {"protocol", s.protocol},
                {"settings", std::move(settings)}};
}

// The program's path: as given when it holds a "/", else the first
// executable of that name on PATH.
std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (::access(program.c_str(), X_OK) != 0)
            throw std::runtime_error(program + " is not an executable program");
        return program;
    }
    const char* path = std::getenv("PATH");
    // An empty PATH is treated like an unset one.
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Allowing start to equal the size lets a trailing colon count as a last, empty entry.
    // "/a::/b" yields "/a", "." and "/b", since an empty entry means the current folder; after the
    // last one start passes the end and the loop stops.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw std::runtime_error(program + " is not on PATH (install Debian's v2ray or pass --v2ray)");
}

std::string makeWorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvelvpn-demo-panel-XXXXXX";
    // mkdtemp replaces the X characters in place, so afterwards the pattern holds the new folder's
    // real name. The folder is accessible to its owner only.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for the v2ray configuration: " +
                                 std::string(std::strerror(errno)));
    return pattern;
}

}  // namespace

ProxyServers::ProxyServers() {
    const std::vector<std::pair<std::string, std::string>> live = {
        {"vmess", "🇯🇵 Tokyo VMess"},       {"vless", "🇻🇳 Hà Nội VLESS"},
        {"trojan", "🇸🇬 Singapore Trojan"}, {"shadowsocks", "🇺🇸 US Shadowsocks"},
        {"socks", "🇩🇪 Frankfurt SOCKS"},   {"http", "🇭🇰 Hong Kong HTTP"},
    };
    // One port more than there are live servers; the last goes to the offline entry. Asking for
    // all of them in one call keeps that port different from the live ones.
    const auto ports = freePorts(live.size() + 1);
    for (std::size_t i = 0; i < live.size(); ++i)
        servers_.push_back(DemoServer{live[i].first, live[i].second, ports[i], true, {}});
    // Nobody listens here: the client shows this one as broken.
    servers_.push_back(DemoServer{"vmess", "🇫🇷 Paris (offline)", ports.back(), false, {}});
    // Comes last because a link contains the server's port.
    for (auto& s : servers_) s.link = linkFor(s);
}

ProxyServers::~ProxyServers() {
    stop();
}

std::vector<std::string> ProxyServers::links() const {
    std::vector<std::string> out;
    for (const auto& s : servers_) out.push_back(s.link);
    return out;
}

Json ProxyServers::v2rayConfig() const {
    Json inbounds = Json::array();
    // The offline entry gets no inbound, so v2ray leaves its port closed.
    for (const auto& s : servers_)
        if (s.live) inbounds.push_back(inboundFor(s));
    return Json{{"log", {{"loglevel", "warning"}, {"access", "none"}}},
                {"inbounds", std::move(inbounds)},
                {"outbounds", Json::array({Json{{"protocol", "freedom"}, {"tag", "direct"}}})}};
}

// Blocks until the servers are reachable, or throws. Call it only while no child is running,
// because assigning to a joinable reader_ would terminate the program. If it throws before the
// fork, workDir_ stays set and stop() or the destructor removes the folder.
void ProxyServers::start(const std::string& program, const std::function<bool()>& cancelled) {
    const std::string executable = resolveProgram(program);
    workDir_ = makeWorkDir();
    const std::string configPath = workDir_ + "/config.json";
    {
        // The inner scope closes the stream, which flushes the file before v2ray is started to
        // read it.
        std::ofstream out(configPath, std::ios::binary);
        out << v2rayConfig().dump(2);
        if (!out) throw std::runtime_error("cannot write " + configPath);
    }

    // Everything the child needs is made before fork(): after it, only
    // async-signal-safe calls are allowed.
    std::vector<std::string> envStrings;
    // An inherited setting is left out, so the value appended below is the only one v2ray can
    // find. The 24 is the length of the name with its equals sign.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "V2RAY_VMESS_AEAD_FORCED=", 24) != 0) envStrings.emplace_back(*e);
    }
    // AEAD-only VMess, as current servers run it.
    envStrings.emplace_back("V2RAY_VMESS_AEAD_FORCED=true");
    // These pointers lead into envStrings, which must not grow or change from here until execve.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = executable;
    std::string arg1 = "-config";
    std::string arg2 = configPath;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

    // Both ends close on exec, but the copies dup2 makes on stdout and stderr do not. v2ray
    // therefore holds the write end only through those two, and its exit ends the stream for the
    // reader.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    // Taken before the fork, so that the child has a value to compare its parent with.
    const pid_t parent = ::getpid();
    // The death signal requested in the child is tied to the thread that forks, so start has to be
    // called from a thread that lasts as long as v2ray is needed.
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // v2ray must never outlive the panel, however the panel ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the panel died before prctl took effect, the signal would never come; a changed
        // parent id reveals that case.
        if (::getppid() != parent) ::_exit(127);
        // A blocked signal mask and an ignored SIGPIPE both survive execve. With SIGTERM still
        // blocked, stop() would have to wait out its whole grace period and then kill.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // Inherited descriptors (the panel's listening socket among them)
        // would keep the panel's port taken while v2ray lives.
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv, envp.data());
        // Reached only when execve fails. The text goes through the pipe into the tail, so it
        // appears in the error start throws. _exit then ends the child without running the panel's
        // exit handlers or flushing its copied buffers.
        static constexpr char kFailed[] = "exec of v2ray failed\n";
        [[maybe_unused]] const auto n = ::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's write end had to be closed first: while it is open, read() never reports the
    // end of the stream and joining this thread would hang.
    reader_ = std::thread(&ProxyServers::forwardOutput, this, pipeFds[0]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (true) {
        bool all = true;
        for (const auto& s : servers_) {
            // Servers that are not live are skipped, as waiting for them would always run into the
            // deadline.
            if (s.live && !acceptsConnection(s.port)) {
                all = false;
                break;
            }
        }
        if (all) {
            // v2ray has read its configuration; removing it now leaves nothing
            // behind even when the panel is killed.
            std::error_code ignored;
            std::filesystem::remove_all(workDir_, ignored);
            workDir_.clear();
            break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped and its id may be reused, so stop() must not signal it any
            // more.
            pid_ = -1;
            // Joining before outputTail() is called makes sure the child's last lines are in the
            // message.
            if (reader_.joinable()) reader_.join();
            const std::string how = WIFEXITED(status)
                                        ? "with status " + std::to_string(WEXITSTATUS(status))
                                        : "on signal " + std::to_string(WTERMSIG(status));
            throw std::runtime_error("v2ray exited at start " + how + ":\n" + outputTail());
        }
        // An empty function is accepted and means that the wait cannot be cancelled.
        if (cancelled && cancelled()) {
            stop();
            throw std::runtime_error("stopped while v2ray was starting");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Copied before stop(), so that the message shows the output up to the deadline and
            // not what v2ray prints while shutting down.
            const std::string output = outputTail();
            stop();
            throw std::runtime_error("v2ray did not listen on every port within 15 s:\n" + output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// May be called repeatedly or without a start, because each part first checks whether there is
// something left to clean up.
void ProxyServers::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int status = 0;
        // A result of 0 means the child is still running. After 3 seconds it gets SIGKILL, which a
        // process cannot block or ignore, so the waitpid that follows can wait without a limit.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
    // Has to follow the child's end, since that closes the write end and lets the reader leave its
    // loop.
    if (reader_.joinable()) reader_.join();
    // Still set only when start did not get as far as seeing every port open; otherwise start has
    // already removed the folder.
    if (!workDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(workDir_, ignored);
        workDir_.clear();
    }
}

// Runs on the reader thread and owns fd, which it closes at the end. It has to keep reading for as
// long as v2ray runs, or the pipe would fill up and block v2ray's writes.
void ProxyServers::forwardOutput(int fd) {
    std::string pending;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that every write end is closed; a read error other than an interruption ends
        // the loop as well.
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        {
            // Only tail_ is shared with the thread that calls start, so the lock is released
            // before the slower logging below.
            std::lock_guard lock(tailMutex_);
            tail_.append(buffer, static_cast<std::size_t>(n));
            // Keeps the newest 16384 bytes, so the tail may begin in the middle of a line.
            if (tail_.size() > 16384) tail_.erase(0, tail_.size() - 16384);
        }
        std::size_t newline;
        // A read can stop in the middle of a line. After "ab\ncd" the log gets "ab", and "cd"
        // waits for the next read.
        while ((newline = pending.find('\n')) != std::string::npos) {
            PanelLog::line("v2ray: " + pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
    }
    // Logs a last line that ended without a line feed.
    if (!pending.empty()) PanelLog::line("v2ray: " + pending);
    ::close(fd);
}

std::string ProxyServers::outputTail() {
    // The reader may still be appending, so a copy is made under the lock.
    std::lock_guard lock(tailMutex_);
    return tail_;
}
