#include "cli/cli.h"

#include <QCoreApplication>
#include <QFuture>
#include <charconv>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/build_options.h"
#include "cli/core_commands.h"
#include "cli/service_commands.h"
#include "common/json.h"
#include "i18n/l10n.h"
#include "links/link_utils.h"
#include "platform/system_proxy_recovery.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"
#include "store/settings_table.h"
#include "store/task_wait.h"
#include "xray/dns_presets.h"
#include "xray/load_balancing.h"
#include "xray/xray_config_builder.h"

namespace {

using Cli::parsePreset;
using Cli::UsageError;

struct Options {
    std::optional<std::string> store;
    std::optional<std::string> deployment;
    std::vector<std::string> rest;  // the command and its own arguments
};

Options splitGlobalOptions(const std::vector<std::string>& args) {
    Options o;
    bool literal = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!literal && (a == "--store" || a == "--deployment")) {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a file");
            (a == "--store" ? o.store : o.deployment) = args[++i];
            continue;
        }
        if (a == "--") literal = true;
        o.rest.push_back(a);
    }
    return o;
}

int convertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<int> preset;
    std::optional<std::string> text;
    bool literal = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!literal && a == "--") {
            literal = true;
        } else if (!literal && a == "--dns") {
            if (i + 1 >= args.size()) throw UsageError("--dns needs a preset number");
            preset = parsePreset(args[++i]);
        } else if (!text) {
            text = a;
        } else {
            throw UsageError("convert takes one TEXT (quote it)");
        }
    }
    if (!text) throw UsageError("convert needs a TEXT");
    const Json dns = Utils::dnsBlockFor(preset ? *preset : Utils::selectedDnsCustom());
    try {
        out << Utils::parseConfigV2RaySync(*text, dns) << '\n';
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
}

int buildCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
    Cli::BuildOptions options = Cli::BuildOptions::fromSettings();
    for (size_t i = 1; i < args.size(); ++i) {
        if (!options.consume(args, i))
            throw UsageError("build: unknown argument \"" + args[i] + "\"");
    }

    std::vector<std::string> names;
    std::vector<std::string> links;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            names.emplace_back();
            links.push_back(line);
        } else {
            names.push_back(line.substr(0, tab));
            links.push_back(line.substr(tab + 1));
        }
    }

    try {
        XrayBuiltConfig built = XrayConfigBuilder::buildWith(
            options.inputs(), options.strategy, options.balanced, options.optimize, names, links);
        Json result = Json::object();
        result["configJson"] = built.config;
        result["serverAddresses"] = built.serverAddresses;
        result["isBalanced"] = built.isBalanced;
        result["skippedCount"] = built.skippedCount;
        result["warnings"] = built.warnings;
        out << JsonText::pretty(result) << '\n';
        return 0;
    } catch (const XrayConfigBuildException& e) {
        err << e.message << '\n';
        return 1;
    }
}

int settingsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 2 && args[1] == "show") {
        out << JsonText::pretty(SettingsTable::showAll()) << '\n';
        return 0;
    }
    if (args.size() == 4 && args[1] == "set") {
        QFuture<bool> written = SettingsTable::setFromText(args[2], args[3]);
        written.waitForFinished();
        if (!written.result()) {
            err << "could not write the settings store\n";
            return 1;
        }
        return 0;
    }
    throw UsageError("settings show | settings set KEY VALUE");
}

// A short walk through what the client does with a server list, using
// sample links that need no network.
int demoCommand(std::ostream& out) {
    const std::vector<std::string> names{"Demo VLESS", "Demo Trojan", "Demo Shadowsocks"};
    const std::vector<std::string> links{
        "vless://"
        "11111111-2222-3333-4444-555555555555@127.0.0.1:10443?type=ws&path=%2Fws&security=tls&sni="
        "demo.local#Demo%20VLESS",
        "trojan://demo-password@127.0.0.1:10444?sni=demo.local#Demo%20Trojan",
        "ss://YWVzLTI1Ni1nY206ZGVtby1wYXNzd29yZA@127.0.0.1:10445#Demo%20Shadowsocks",
    };
    out << "== One share link converted to its configuration ==\n"
        << Utils::parseConfigV2RaySync(links[0], Utils::dnsCustom()) << "\n\n";
    XrayBuiltConfig built = XrayConfigBuilder::buildWith(
        XrayBuildInputs::fromSettings(), LoadBalancingStrategy::leastPing, true,
        Utils::getIsOptimizeRouting(), names, links);
    out << "== Three servers as one balanced group ==\n" << built.configJson() << "\n\nservers: ";
    for (size_t i = 0; i < built.serverAddresses.size(); ++i)
        out << (i ? ", " : "") << built.serverAddresses[i];
    out << "\n\n== Settings ==\n" << JsonText::pretty(SettingsTable::showAll()) << '\n';
    return 0;
}

}  // namespace

namespace Cli {

std::string usage() {
    return "usage: orvelvpn-cli [--store FILE] [--deployment FILE] COMMAND\n"
           "  convert [--dns N] TEXT       print the configuration of one server text\n"
           "  build [--balanced] [--strategy leastPing|leastLoad|roundRobin]\n"
           "        [--optimize|--no-optimize] [--dns N]\n"
           "                               build one configuration from NAME<TAB>TEXT lines on "
           "stdin\n"
           "  settings show                print every setting\n"
           "  settings set KEY VALUE       change one setting\n"
           "  connect [--type proxy|systemProxy|vpn] [--balanced] [--strategy S]\n"
           "          [--optimize|--no-optimize] [--socks-port N] [--http-port N] [TEXT...]\n"
           "                               connect through the servers until SIGINT/SIGTERM;\n"
           "                               without TEXT, through the stored choice; the local\n"
           "                               ports tried first (10809, 10810; 0: any free port)\n"
           "  delay TEXT...                measure each server's delay in milliseconds\n"
           "  core-version                 print the proxy core's version\n"
           "  demo                         show a conversion and a balanced build\n"
           "  login EMAIL                  sign in (password on standard input)\n"
           "  sync                         refresh the subscription and the server list\n"
           "  import URL                   download and store a server list\n"
           "  servers [--json]             list the stored servers (position, flag, name, "
           "protocol)\n"
           "  use N                        choose the server at position N (-1: automatic)\n"
           "  logout                       sign out\n";
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    try {
        Options o = splitGlobalOptions(args);
        if (o.rest.empty() || o.rest[0] == "--help" || o.rest[0] == "-h" || o.rest[0] == "help") {
            (o.rest.empty() ? err : out) << usage();
            return o.rest.empty() ? 2 : 0;
        }
        if (o.deployment) Deployment::useFile(*o.deployment);
        Deployment::current();  // fail early on a broken deployment file
        CacheUtil::open(o.store ? *o.store : CacheUtil::defaultPath());
        // Messages in the language the window shows.
        S::load(AppLocalizationDelegate::forStoredLanguage(Utils::getLocale()));
        // A run that ended without clearing the system proxy (killed, crashed)
        // may have left it at its dead local ports: put that right first.
        // Costs nothing when no such run is recorded.
        TaskWait::wait(SystemProxyRecovery::runForThisSystem(
            [&err](const QString& line) { err << line.toStdString() << std::endl; }));
        Cli::PrintingToastSink toasts(out);
        Utils::setToastSink(&toasts);
        struct SinkGuard {
            ~SinkGuard() { Utils::setToastSink(nullptr); }
        } sinkGuard;

        const std::string& command = o.rest[0];
        int code = 2;
        if (command == "convert") {
            code = convertCommand(o.rest, out, err);
        } else if (command == "build") {
            code = buildCommand(o.rest, in, out, err);
        } else if (command == "settings") {
            code = settingsCommand(o.rest, out, err);
        } else if (command == "connect") {
            code = Cli::connectCommand(o.rest, out, err);
        } else if (command == "delay") {
            code = Cli::delayCommand(o.rest, out, err);
        } else if (command == "core-version") {
            code = Cli::coreVersionCommand(out, err);
        } else if (command == "demo") {
            code = demoCommand(out);
        } else if (command == "login") {
            code = Cli::loginCommand(o.rest, in, out, err);
        } else if (command == "sync") {
            code = Cli::syncCommand(o.rest, out, err);
        } else if (command == "import") {
            code = Cli::importCommand(o.rest, out, err);
        } else if (command == "servers") {
            code = Cli::serversCommand(o.rest, out);
        } else if (command == "use") {
            code = Cli::useCommand(o.rest, out);
        } else if (command == "logout") {
            code = Cli::logoutCommand(out);
        } else {
            throw UsageError("unknown command \"" + command + "\"");
        }
        CacheUtil::prefs().flush();
        return code;
    } catch (const UsageError& e) {
        err << "orvelvpn-cli: " << e.what() << "\n" << usage();
        return 2;
    } catch (const DeploymentError& e) {
        err << "orvelvpn-cli: deployment settings: " << e.what() << '\n';
        return 2;
    } catch (const std::invalid_argument& e) {
        err << "orvelvpn-cli: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        err << "orvelvpn-cli: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace Cli
