// orvelvpn-demo-panel: a local stand-in of the subscription service for the
// demo run and the end-to-end tests. See README.md in this folder.
#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <fstream>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "panel_api.h"
#include "panel_log.h"
#include "panel_state.h"
#include "payload_codec.h"
#include "proxy_servers.h"
#include "store/deployment.h"

namespace {

// The defaults hold for flags that are not given. kUsage repeats them by hand, so a changed
// default has to be changed there as well.
struct Options {
    int port = 8787;
    // Empty means the flag was not given; parseOptions() then fills in StateFile::defaultPath()
    // after its loop.
    std::string statePath;
    std::string demoEmail = "demo@orvelvpn.local";
    std::string demoPassword = "demo12345";
    std::string deploymentFile;
    std::string v2ray = "v2ray";
    bool proxies = true;
    std::string linksFile;  // the subscription's links instead of the demo servers
    std::string appVersionName = "0.2.0";
    std::int64_t appVersionCode = 2;
};

// Marks a mistake on the command line. main() answers it with the usage text and exit code 2,
// while a failure inside run() ends with 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* const kUsage =
    "usage: orvelvpn-demo-panel [--port N] [--state FILE] [--demo-email E] [--demo-password P]\n"
    "                           [--deployment FILE] [--v2ray PATH] [--no-proxies]\n"
    "                           [--links FILE]\n"
    "                           [--app-version NAME] [--app-build N]\n"
    "  --port N            listen on 127.0.0.1:N (default 8787; 0 picks a free port)\n"
    "  --state FILE        accounts, sessions, subscriptions and plans (default\n"
    "                      $XDG_STATE_HOME/orvelvpn-demo-panel/state.json)\n"
    "  --demo-email E      the seeded demo account (default demo@orvelvpn.local)\n"
    "  --demo-password P   its password when it is seeded (default demo12345)\n"
    "  --deployment FILE   deployment settings (default: the built-in ones)\n"
    "  --v2ray PATH        the v2ray program serving the demo servers (default: v2ray)\n"
    "  --no-proxies        list the demo servers but start no v2ray\n"
    "  --links FILE        the share links the subscription lists (one per line)\n"
    "                      instead of the demo servers, which are then not started\n"
    "  --app-version NAME  version name the update manifest offers (default 0.2.0, newer\n"
    "                      than the client, so the client offers the update)\n"
    "  --app-build N       build number the update manifest offers (default 2)\n";

// Both bounds are inclusive. Empty text, text that is no number and a value too large for 64 bits
// end in the same UsageError as a value out of range.
std::int64_t parseNumber(const std::string& flag, const std::string& text, std::int64_t low,
                         std::int64_t high) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "80a" yields 80 without an error;
    // only the comparison of end with the end of the text rejects it.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(flag + " needs a number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    return value;
}

// Gives nullopt when help is asked for. Arguments are handled from left to right, so a bad one
// before --help still throws and one after it is not looked at. When a flag is repeated, the last
// value wins.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options o;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop's own ++i then reaches the next flag; a branch must
        // call it only once. The next argument is taken whatever it looks like: "--state
        // --no-proxies" sets the path to "--no-proxies".
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") return std::nullopt;
        if (a == "--port")
            o.port = static_cast<int>(parseNumber(a, value(), 0, 65535));
        else if (a == "--state")
            o.statePath = value();
        else if (a == "--demo-email")
            o.demoEmail = value();
        else if (a == "--demo-password")
            o.demoPassword = value();
        else if (a == "--deployment")
            o.deploymentFile = value();
        else if (a == "--v2ray")
            o.v2ray = value();
        else if (a == "--no-proxies")
            o.proxies = false;
        else if (a == "--links")
            o.linksFile = value();
        else if (a == "--app-version")
            o.appVersionName = value();
        else if (a == "--app-build")
            o.appVersionCode = parseNumber(a, value(), 0, INT32_MAX);
        else
            throw UsageError("unknown argument \"" + a + "\"");
    }
    if (o.statePath.empty()) o.statePath = StateFile::defaultPath();
    return o;
}

// SIGINT and SIGTERM are blocked in every thread and taken by one thread
// with sigwait, so stopping the server never runs inside a signal handler.
// SIGUSR1 only wakes that thread when main() ends first.
class SignalWatcher {
public:
    explicit SignalWatcher(httplib::Server& server) : server_(server) {
        // Started in the body, not in the initialiser list: stopRequested_ and done_ are declared
        // after thread_ and have to be initialised before run() reads them.
        thread_ = std::thread([this] { run(); });
    }
    ~SignalWatcher() {
        // Set before the wake-up signal, because run() checks done_ as soon as sigwait returns;
        // the other way round it could take the signal for a stray SIGUSR1 and wait again, and
        // join() would hang.
        done_ = true;
        ::pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }
    bool stopRequested() const { return stopRequested_; }

    // sigwait needs its signals blocked. Unblocked, SIGUSR1 would end the process by its default
    // action instead of waking the watcher.
    static void blockSignals() {
        sigset_t set = watched();
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

private:
    // The mask and the sigwait call share this one set, so a signal added here is both blocked and
    // waited for.
    static sigset_t watched() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGUSR1);
        return set;
    }

    void run() {
        const sigset_t set = watched();
        while (true) {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0) return;
            if (done_) return;
            // A SIGUSR1 that arrives while done_ is still false did not come from the destructor
            // and is ignored.
            if (signal == SIGUSR1) continue;
            PanelLog::line(signal == SIGINT ? "SIGINT: stopping" : "SIGTERM: stopping");
            // Raised before the wait for the server, so main's thread can see the request during
            // setup, when there is no running server to stop.
            stopRequested_ = true;
            // The server may not be listening yet; stop it as soon as it is,
            // unless main() gives up first (it checks stopRequested()).
            while (!done_) {
                if (server_.is_running()) {
                    server_.stop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return;
        }
    }

    // The server has to outlive the watcher; run() declares it first, so it is destroyed last.
    httplib::Server& server_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> done_{false};
};

// Loads the saved state or seeds a new one, and writes the file only if it was upgraded, newly
// seeded or given the demo account.
PanelState loadState(const Options& o, std::int64_t now) {
    bool upgraded = false;
    std::string corrupt;
    std::optional<PanelState> loaded = StateFile::load(o.statePath, now, &upgraded, &corrupt);
    bool changed = upgraded;
    PanelState state;
    if (loaded) {
        state = std::move(*loaded);
        PanelLog::line("state: " + o.statePath + " (" + std::to_string(state.users.size()) +
                       " accounts, " + std::to_string(state.subscriptions.size()) +
                       " subscriptions)");
    } else {
        if (!corrupt.empty()) {
            PanelLog::line("state: " + o.statePath + " is corrupt (" + corrupt + "); moved to " +
                           o.statePath + ".corrupt and seeded afresh");
        } else {
            PanelLog::line("state: " + o.statePath + " is new, seeded");
        }
        state.seedPlans();
        changed = true;
    }
    // Applies to a loaded state too: a new --demo-email adds an account beside the existing ones.
    // If the address already exists, its password stays and --demo-password has no effect.
    if (!state.userByEmail(o.demoEmail)) {
        state.seedDemoAccount(o.demoEmail, o.demoPassword, now);
        PanelLog::line("state: seeded the demo account " + state.userByEmail(o.demoEmail)->email);
        changed = true;
    }
    if (changed) StateFile::save(o.statePath, state);
    return state;
}

int run(const Options& o) {
    httplib::Server server;
    SignalWatcher signals(server);
    try {
        // Has to come before Deployment::current(), whose result supplies the payload secrets and
        // the source named in the log.
        if (!o.deploymentFile.empty()) Deployment::useFile(o.deploymentFile);
        const auto deployment = Deployment::current();
        PanelConfig config;
        config.secrets = PayloadCodec::secretsFrom(*deployment);
        config.statePath = o.statePath;
        config.appVersionName = o.appVersionName;
        config.appVersionCode = o.appVersionCode;

        // httplib's default also sets SO_REUSEPORT, which would let a second
        // panel share the port and take half of the requests.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // The port is taken before the state is loaded, so a start that fails here has not touched
        // the state file.
        int port = o.port;
        if (port == 0) {
            port = server.bind_to_any_port("127.0.0.1");
            if (port < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        } else if (!server.bind_to_port("127.0.0.1", port)) {
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        }
        // The port really bound, not o.port: with --port 0 the links that PanelApi builds would
        // otherwise point to port 0.
        config.port = port;

        PanelState state = loadState(o, static_cast<std::int64_t>(std::time(nullptr)));

        ProxyServers proxies;
        config.links = proxies.links();
        if (!o.linksFile.empty()) {
            std::ifstream in(o.linksFile);
            if (!in) throw std::runtime_error("cannot read " + o.linksFile);
            // The file replaces the demo links and is not merged with them. A file without any
            // usable line gives an empty list, not an error.
            config.links.clear();
            for (std::string line; std::getline(in, line);) {
                // Files with CRLF line ends leave a '\r' behind after getline. It is removed
                // before the test for empty lines, so a blank CRLF line is skipped too.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) config.links.push_back(line);
            }
            PanelLog::line("links: " + std::to_string(config.links.size()) + " from " +
                           o.linksFile);
        }
        const bool ownServers = o.linksFile.empty();
        if (o.proxies && ownServers) {
            // Start-up gets the stop flag because the watcher calls server.stop() only once the
            // server is running; until then the flag is the only sign of a signal.
            proxies.start(o.v2ray, [&signals] { return signals.stopRequested(); });
        }
        for (const auto& s : proxies.servers()) {
            if (!ownServers) break;
            PanelLog::line("server " + s.remark + ": " + s.protocol +
                           " on 127.0.0.1:" + std::to_string(s.port) +
                           (!s.live     ? " (nobody listens)"
                            : o.proxies ? ""
                                        : " (not started)"));
        }

        // config and state are moved from here on, which is why the lines below use the local port
        // and deployment.
        PanelApi api(std::move(config), std::move(state));
        api.install(server);
        server.set_keep_alive_timeout(2);

        PanelLog::start("listening on http://127.0.0.1:" + std::to_string(port));
        PanelLog::line("deployment: " + deployment->source);
        // Catches a signal that came during setup. Returning destroys the watcher, whose done_
        // flag ends its wait for a running server. A signal after this check is handled by that
        // wait instead.
        if (signals.stopRequested()) return 0;
        const bool listened = server.listen_after_bind();
        PanelLog::line("stopped");
        proxies.stop();
        // A run ended by a signal counts as success whatever listen_after_bind() returned; 1 is
        // left for a listener that failed by itself.
        return listened || signals.stopRequested() ? 0 : 1;
    } catch (const std::exception& e) {
        PanelLog::fail(e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection the client has closed would otherwise end the whole process;
    // ignored, the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts, so that every thread inherits the mask.
    SignalWatcher::blockSignals();
    std::optional<Options> options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "orvelvpn-demo-panel: " << e.what() << "\n" << kUsage;
        return 2;
    }
    // Help that was asked for goes to standard output with exit code 0, unlike the usage text
    // after a mistake, which goes to standard error.
    if (!options) {
        std::cout << kUsage;
        return 0;
    }
    return run(*options);
}
