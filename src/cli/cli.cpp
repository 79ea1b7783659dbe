#include "cli/cli.h"

#include <QCoreApplication>
#include <QFuture>
#include <QStringList>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/build_options.h"
#include "cli/cli_text.h"
#include "cli/core_commands.h"
#include "cli/service_commands.h"
#include "common/json.h"
#include "i18n/l10n.h"
#include "links/link_utils.h"
#include "platform/system_proxy_recovery.h"
#include "platform/tun_recovery.h"
#include "session/language.h"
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

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

struct Options {
    std::optional<std::string> store;
    std::optional<std::string> deployment;
    std::optional<Locale> locale;
    std::vector<std::string> rest;  // the command and its own arguments
    // The first global option that could not be read, as the usage message
    // to give; made when called, so it comes in the language chosen after
    // the options were read.
    std::function<QString()> problem;
};

// The languages --locale offers.
std::optional<Locale> localeNamed(const std::string& name) {
    if (name != "vi" && name != "en" && name != "zh") return std::nullopt;
    return AppLocalizationDelegate::forStoredLanguage(name);
}

// The language the system asks for, as POSIX orders it: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty ("vi_VN.UTF-8",
// "zh_CN", "C"). English unless it names one of ours.
Locale systemLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string language(value);
        language = language.substr(0, language.find_first_of("_.@"));
        if (auto locale = localeNamed(language)) return *locale;
        break;
    }
    return Locale("en", "US");
}

// The stored language when it is one of ours, else the system's.
Locale runLocale(const std::optional<std::string>& stored) {
    if (stored && localeNamed(*stored)) return *localeNamed(*stored);
    return systemLocale();
}

Options splitGlobalOptions(const std::vector<std::string>& args) {
    Options o;
    bool literal = false;
    const auto fail = [&o](std::function<QString()> problem) {
        if (!o.problem) o.problem = std::move(problem);
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!literal && (a == "--store" || a == "--deployment")) {
            if (i + 1 >= args.size()) {
                fail([a] { return CliText::tr("%1 needs a file").arg(q(a)); });
                continue;
            }
            (a == "--store" ? o.store : o.deployment) = args[++i];
            continue;
        }
        if (!literal && a == "--locale") {
            if (i + 1 >= args.size()) {
                fail([] { return CliText::tr("--locale needs vi, en or zh"); });
                continue;
            }
            const std::string& name = args[++i];
            if (auto locale = localeNamed(name)) {
                o.locale = *locale;
            } else {
                fail([name] {
                    return CliText::tr("unknown language \"%1\" (vi, en or zh)").arg(q(name));
                });
            }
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
            if (i + 1 >= args.size())
                throw UsageError(CliText::tr("--dns needs a preset number").toStdString());
            preset = parsePreset(args[++i]);
        } else if (!text) {
            text = a;
        } else {
            throw UsageError(CliText::tr("convert takes one TEXT (quote it)").toStdString());
        }
    }
    if (!text) throw UsageError(CliText::tr("convert needs a TEXT").toStdString());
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
            throw UsageError(
                CliText::tr("build: unknown argument \"%1\"").arg(q(args[i])).toStdString());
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
            err << CliText::tr("could not write the settings store").toStdString() << '\n';
            return 1;
        }
        return 0;
    }
    //: %1 and %2 are the two forms of the command, as typed.
    throw UsageError(CliText::tr("settings needs %1 or %2")
                         .arg(QStringLiteral("\"show\""), QStringLiteral("\"set KEY VALUE\""))
                         .toStdString());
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
    const auto heading = [](const QString& text) { return "== " + text.toStdString() + " ==\n"; };
    out << heading(CliText::tr("One share link converted to its configuration"))
        << Utils::parseConfigV2RaySync(links[0], Utils::dnsCustom()) << "\n\n";
    XrayBuiltConfig built = XrayConfigBuilder::buildWith(
        XrayBuildInputs::fromSettings(), LoadBalancingStrategy::leastPing, true,
        Utils::getIsOptimizeRouting(), names, links);
    std::string addresses;
    for (size_t i = 0; i < built.serverAddresses.size(); ++i)
        addresses += (i ? ", " : "") + built.serverAddresses[i];
    out << heading(CliText::tr("Three servers as one balanced group")) << built.configJson()
        << "\n\n"
        //: %1 lists the servers' addresses.
        << CliText::tr("servers: %1").arg(q(addresses)).toStdString() << "\n\n"
        << heading(CliText::tr("Settings")) << JsonText::pretty(SettingsTable::showAll()) << '\n';
    return 0;
}

}  // namespace

namespace Cli {

namespace {

// One entry of the usage text: the syntax as typed, never translated (a
// line after the first carries its own indent), and what it does, which may
// run over several lines.
struct UsageEntry {
    std::string syntax;
    QString description;
};

// Where every description starts.
constexpr size_t kDescriptionColumn = 31;

void appendEntry(std::string& text, const UsageEntry& entry) {
    std::string line;
    for (char c : entry.syntax) {
        if (c == '\n') {
            text += "  " + line + '\n';
            line.clear();
        } else {
            line += c;
        }
    }
    line = "  " + line;
    // The description beside the syntax's last line when there is room,
    // else below it.
    for (const QString& part : entry.description.split(QLatin1Char('\n'))) {
        if (line.size() >= kDescriptionColumn) {
            text += line + '\n';
            line.clear();
        }
        line.resize(kDescriptionColumn, ' ');
        text += line + part.toStdString() + '\n';
        line.clear();
    }
}

using UsageEntries = std::vector<UsageEntry>;

UsageEntries usageEntries() {
    return {
        {"--store FILE", CliText::tr("the settings file to use (default: the window's)")},
        {"--deployment FILE",
         CliText::tr("the deployment settings to use instead of the built-in ones")},
        {"--locale vi|en|zh",
         CliText::tr("the language of this run (default: the stored language)")},
        {"convert [--dns N] TEXT", CliText::tr("print the configuration of one server text")},
        {"build [--balanced] [--strategy leastPing|leastLoad|roundRobin]\n"
         "      [--optimize|--no-optimize] [--dns N]",
         CliText::tr("build one configuration from NAME<TAB>TEXT lines on standard input")},
        {"settings show", CliText::tr("print every setting")},
        {"settings set KEY VALUE", CliText::tr("change one setting")},
        {"connect [--type proxy|systemProxy|vpn] [--balanced] [--strategy S]\n"
         "        [--optimize|--no-optimize] [--socks-port N] [--http-port N]\n"
         "        [--kill-switch] [TEXT...|-]",
         CliText::tr("connect through the servers until SIGINT/SIGTERM;\n"
                     "without TEXT, through the stored choice; the local\n"
                     "ports tried first (10809, 10810; 0: any free port)")},
        {"disconnect", CliText::tr("remove what a lost or crashed TUN connection left\n"
                                   "(the kill switch's block, routes, resolver)")},
        {"delay TEXT...", CliText::tr("measure each server's delay in milliseconds")},
        {"core-version", CliText::tr("print the proxy core's version")},
        {"demo", CliText::tr("show a conversion and a balanced build")},
        {"login EMAIL", CliText::tr("sign in (password on standard input)")},
        {"sync", CliText::tr("refresh the subscription and the server list")},
        {"import URL", CliText::tr("download and store a server list")},
        {"servers [--json]",
         CliText::tr("list the stored servers (position, flag, name, protocol)")},
        {"use N", CliText::tr("choose the server at position N (-1: automatic)")},
        {"logout", CliText::tr("sign out")},
    };
}

QString usageLine() {
    return CliText::tr("usage: %1")
        .arg(QStringLiteral(
            "orvelvpn-cli [--store FILE] [--deployment FILE] [--locale vi|en|zh] COMMAND"));
}

}  // namespace

std::string usage() {
    std::string text = usageLine().toStdString() + '\n';
    for (const UsageEntry& entry : usageEntries()) appendEntry(text, entry);
    return text;
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    const Options o = splitGlobalOptions(args);
    // The store holds the language every message below is given in, so it
    // is opened first (unless a global option is malformed: then nothing is
    // opened). What fails here is reported once the language is known.
    std::exception_ptr setupFailure;
    std::optional<std::string> storedLanguage;
    if (!o.problem) {
        try {
            if (o.deployment) Deployment::useFile(*o.deployment);
            Deployment::current();  // fail early on a broken deployment file
            CacheUtil::open(o.store ? *o.store : CacheUtil::defaultPath());
            storedLanguage = Utils::getLocale();
        } catch (...) {
            setupFailure = std::current_exception();
        }
    }
    // --locale for this run only; else the language the window shows, or
    // the system's while the window has stored none.
    const Locale locale = o.locale ? *o.locale : runLocale(storedLanguage);
    // Without its catalogues the command line speaks its source language.
    Language::apply(locale, Language::FrontEnd::commandLine);

    try {
        if (o.problem) throw UsageError(o.problem().toStdString());
        if (o.rest.empty() || o.rest[0] == "--help" || o.rest[0] == "-h" || o.rest[0] == "help") {
            (o.rest.empty() ? err : out) << usage();
            return o.rest.empty() ? 2 : 0;
        }
        if (setupFailure) std::rethrow_exception(setupFailure);
        // A run that ended without clearing the system proxy (killed, crashed)
        // may have left it at its dead local ports: put that right first.
        // Costs nothing when no such run is recorded.
        const auto toErr = [&err](const QString& line) { err << line.toStdString() << std::endl; };
        TaskWait::wait(SystemProxyRecovery::runForThisSystem(toErr));
        // Likewise for a tunnel left up: its routes past the tunnel (its kill
        // switch stays until a connection or a disconnect). A disconnect
        // removes all of it itself.
        if (o.rest[0] != "disconnect") TaskWait::wait(TunRecovery::runForThisSystem(toErr));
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
        } else if (command == "disconnect") {
            code = Cli::disconnectCommand(o.rest, out, err);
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
            throw UsageError(CliText::tr("unknown command \"%1\"").arg(q(command)).toStdString());
        }
        CacheUtil::prefs().flush();
        return code;
    } catch (const UsageError& e) {
        err << "orvelvpn-cli: " << e.what() << "\n" << usage();
        return 2;
    } catch (const DeploymentError& e) {
        err << "orvelvpn-cli: "
            << CliText::tr("deployment settings: %1").arg(q(e.what())).toStdString() << '\n';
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
