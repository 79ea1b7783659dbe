// The desktop service's start and stop sequence with a scripted core and
// recording system steps: every log line, status event and injection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "common/json.h"
#include "core/libcore_desktop_service.h"
#include "core/server_address.h"
#include "i18n/l10n.h"
#include "platform/system_proxy.h"
#include "platform/tun_controller.h"
#include "store/cache_util.h"
#include "store/settings.h"
#include "store/task_wait.h"

namespace {

// Keeps each configuration it is given and opens no sockets, so the ports written into a
// configuration stay free on the machine.
class ScriptedCore : public CoreApi {
public:
    std::string startCore(const std::string& config) override {
        configs.push_back(config);
        if (events) *events << QStringLiteral("core");
        // An empty text means the core started; any other text is the refusal that the service
        // reports.
        return startError;
    }
    void stopCore() override { ++stops; }
    std::string getTraffic() override {
        // The service notices a dead core only through its traffic poll, so throwing here is how a
        // test makes the core disappear during a connection.
        if (trafficFails) throw std::runtime_error("the core is gone");
        return traffic;
    }
    QCoro::Task<qint64> measureOutboundDelay(std::string) override { co_return 5; }
    QCoro::Task<qint64> measureDelay() override { co_return 10; }

    std::vector<std::string> configs;
    std::string startError;
    std::string traffic = "0,0";
    bool trafficFails = false;
    int stops = 0;
    QStringList* events = nullptr;  // shared with the tunnel, to see the order
};

// Notes each call before it may fail, so a failed step is still visible in the list. Because set
// is a coroutine, its exception reaches the service when the task is awaited, not at the call.
class FakeProxy : public SystemProxy {
public:
    QCoro::Task<void> set(QString http, QString socks) override {
        calls << QStringLiteral("set ") + http + QLatin1Char(' ') + socks;
        if (fail) throw std::runtime_error("system proxy unavailable");
        co_return;
    }
    QCoro::Task<void> clear() override {
        calls << QStringLiteral("clear");
        co_return;
    }
    QCoro::Task<SystemProxyReading> read() override { co_return SystemProxyReading{}; }
    QStringList calls;
    bool fail = false;
};

// Plays the tunnel program: every call is noted as text with its arguments, and the fields below
// choose the outcome. Tests compare the texts in order, so changing a text here changes what they
// must expect.
class FakeTun : public TunController {
public:
    QCoro::Task<bool> isRunningAsAdmin() override { co_return true; }
    QCoro::Task<bool> restartAsAdmin() override { co_return false; }
    QCoro::Task<bool> startTun(QString socks, QStringList ips) override {
        calls << QStringLiteral("start ") + socks + QLatin1Char(' ') + ips.join(QLatin1Char(','));
        // False is a refusal without an exception, which the service reports as a lack of
        // administrator rights.
        co_return startResult;
    }
    void setKillSwitch(bool on) override { killSwitch = on; }
    // The service's handler is kept so that a test can call it directly and stage the loss of the
    // tunnel at a chosen moment.
    void setLostHandler(LostHandler handler) override { lost = std::move(handler); }
    void setBypassTargets(QList<BypassTarget> t) override { targets = std::move(t); }
    QList<BypassTarget> targets;
    bool startResult = true;
    bool killSwitch = false;
    LostHandler lost;
    QCoro::Task<void> stopTun(QStringList ips) override {
        calls << QStringLiteral("stop ") + ips.join(QLatin1Char(','));
        co_return;
    }
    // A copy: g++ 12 moves a member named in co_return.
    QCoro::Task<QString> physicalInterface() override { co_return QString(iface); }
    QCoro::Task<void> block(QStringList ips) override {
        calls << QStringLiteral("block ") + ips.join(QLatin1Char(','));
        if (events) *events << QStringLiteral("block");
        // The call is already noted when this throws, so a test can tell a block that was tried
        // and failed from one never asked for.
        if (blockFails == 1) throw TunnelBusyError();
        if (blockFails == 2) throw std::runtime_error("nft refused");
        co_return;
    }
    QCoro::Task<bool> abandonTun(bool keepBlock) override {
        // The flag prints as 1 or 0: "abandon keep=1" takes the tunnel down but leaves the kill
        // switch's block standing.
        calls << QStringLiteral("abandon keep=") + QString::number(keepBlock);
        co_return true;
    }
    QCoro::Task<TunCleanup> removeLeftovers(bool keepBlock) override {
        calls << QStringLiteral("cleanup keep=") + QString::number(keepBlock);
        // The cleanup field decides the answer: busy stands for a tunnel that still runs, so the
        // block may not be removed.
        co_return cleanup;
    }
    QStringList calls;
    QString iface = QStringLiteral("eth0");
    int blockFails = 0;  // 1: busy, 2: an error
    TunCleanup cleanup = TunCleanup::clean;
    QStringList* events = nullptr;
};

// Names ending in ".invalid" do not resolve; IPv4 literals resolve to
// themselves; local.example to a loopback address; other names to
// 203.0.113.x.
QCoro::Task<QStringList> fakeResolve(QString host) {
    // An empty list, not an exception, is the answer for an unknown name; the service has to treat
    // both as unresolved.
    if (host.endsWith(QStringLiteral(".invalid"))) co_return QStringList();
    if (host == QStringLiteral("local.example")) co_return QStringList{QStringLiteral("127.0.0.9")};
    if (host.count(QLatin1Char('.')) == 3 && host.front().isDigit()) co_return QStringList{host};
    co_return QStringList{QStringLiteral("203.0.113.") + QString::number(host.size())};
}

const char* kConfig = R"({
  "inbounds": [{"tag": "in_proxy", "port": 10809, "protocol": "socks", "listen": "127.0.0.1", "settings": {"auth": "noauth"}},
               {"tag": "in_http", "port": 10808, "protocol": "http", "listen": "0.0.0.0", "settings": {"timeout": 360}}],
  "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "Node.Example", "port": 443}]}},
                {"tag": "direct", "protocol": "freedom", "settings": {"domainStrategy": "UseIp"}}],
  "routing": {"domainStrategy": "AsIs", "rules": [{"type": "field", "domain": ["domain:ru"], "outboundTag": "direct"}]}
})";

class ServiceTest : public testing::Test {
protected:
    // Wires a service to the fixture's fakes. The callbacks capture the fixture, and
    // secureResolver is read here, so a test must set it before this call; a later change does not
    // reach a service already made.
    LibcoreDesktopService makeService(LibcoreDesktopService::Resolver resolver = fakeResolve) {
        LibcoreDesktopService::Dependencies deps;
        deps.core = &core;
        deps.systemProxy = &proxy;
        deps.tun = &tun;
        deps.resolver = resolver;
        // The resolver was copied on the line before, so it may be moved from here. Swapping the
        // two lines would hand over an empty system resolver.
        deps.secureResolver = secureResolver ? secureResolver : std::move(resolver);
        deps.tunStartDelay = std::chrono::milliseconds(0);
        // With a poll every 20 ms, tests that wait for traffic reports or a lost core need only
        // fractions of a second.
        deps.pollInterval = std::chrono::milliseconds(20);
        return LibcoreDesktopService([this](const QString& l) { logs << l; },
                                     [this](const V2rayStatus& s) { states.push_back(s.state); },
                                     deps);
    }
    // Waits until the start has ended, well or badly. A failed start does not throw: tests read it
    // from the logs, the states and isRunning(). The hosts list is separate from the
    // configuration, whose own server address is resolved too.
    void start(LibcoreDesktopService& s, ConnectionType type, QStringList hosts,
               std::optional<QString> primary = std::nullopt, Json config = Json::parse(kConfig)) {
        TaskWait::wait(s.startVPN(config, type, primary, hosts));
    }

    // TUN mode's encrypted DNS; the same stand-in as the system resolver
    // unless a test sets one.
    LibcoreDesktopService::Resolver secureResolver;
    ScriptedCore core;
    FakeProxy proxy;
    FakeTun tun;
    QStringList logs;
    std::vector<ConnectionState> states;
};

}  // namespace

TEST_F(ServiceTest, ProxyModeStartsWithoutSystemChanges) {
    auto service = makeService();
    start(service, ConnectionType::proxy,
          {QStringLiteral("node.example"), QStringLiteral("127.0.0.9")});
    // Known only after the start, because the preferred ports are 0 in this program and the kernel
    // picks.
    const QString port = QString::number(service.socksPort());
    EXPECT_EQ(logs, (QStringList{QStringLiteral("Bypass IPs: 203.0.113.12, 127.0.0.9"),
                                 QStringLiteral("Starting xray-core on port ") + port +
                                     QStringLiteral("..."),
                                 QStringLiteral("xray-core started"),
                                 QStringLiteral("Pure proxy mode — no system changes")}));
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::connected});
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(proxy.calls.isEmpty());
    ASSERT_EQ(core.configs.size(), 1u);
    const Json started = Json::parse(core.configs[0]);
    // The configuration came with 10809 and 10808; the ports the service really chose must replace
    // both, or the core would listen where nobody connects.
    EXPECT_EQ(started["inbounds"][0]["port"], service.socksPort());
    EXPECT_EQ(started["inbounds"][1]["port"], service.httpPort());
    EXPECT_EQ(started["inbounds"][1]["listen"], "127.0.0.1");
    // Resolved by the lower-cased name, whatever the case in the config.
    EXPECT_EQ(started["outbounds"][0]["settings"]["vnext"][0]["address"], "203.0.113.12");
    EXPECT_FALSE(
        started["outbounds"][1].contains("streamSettings"));  // no interface pinning outside TUN
}

TEST_F(ServiceTest, SystemProxyModePointsTheDesktopAtTheInboundsAndStopClearsIt) {
    auto service = makeService();
    start(service, ConnectionType::systemProxy, {QStringLiteral("127.0.0.9")});
    // The HTTP inbound's address comes first and the SOCKS one second, each with its own scheme.
    // Exactly one call is expected.
    EXPECT_EQ(
        proxy.calls,
        QStringList{QStringLiteral("set http://127.0.0.1:") + QString::number(service.httpPort()) +
                    QStringLiteral(" socks5://127.0.0.1:") + QString::number(service.socksPort())});
    EXPECT_EQ(logs.mid(logs.size() - 2), (QStringList{QStringLiteral("Setting system proxy..."),
                                                      QStringLiteral("System proxy set")}));

    // The second stop finds nothing running and yet clears the proxy, stops the core and reports
    // disconnected again, so a repeated stop must stay harmless.
    TaskWait::wait(service.stopVPN());
    TaskWait::wait(service.stopVPN());
    EXPECT_EQ(proxy.calls.mid(1), (QStringList{QStringLiteral("clear"), QStringLiteral("clear")}));
    EXPECT_EQ(core.stops, 2);
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::connected,
                                                    ConnectionState::disconnected,
                                                    ConnectionState::disconnected}));
    EXPECT_EQ(logs.last(), QStringLiteral("VPN stopped"));
    EXPECT_FALSE(service.isRunning());
}

TEST_F(ServiceTest, FailedSystemStepTakesTheCoreDownAgain) {
    proxy.fail = true;
    auto service = makeService();
    start(service, ConnectionType::systemProxy, {QStringLiteral("127.0.0.9")});
    EXPECT_TRUE(logs.contains(QStringLiteral("startVPN error: system proxy unavailable")));
    // The core was already up when the proxy step failed, so it has to be stopped once, and no
    // connected state may have been reported before that.
    EXPECT_EQ(core.stops, 1);
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::disconnected});
}

TEST_F(ServiceTest, CoreRefusalIsReportedAndNothingRuns) {
    // A refusal reads as a sentence in the user's language; the log line
    // (which the window shows as a toast) keeps its "failed".
    S::load(Locale("vi", "VN"));
    core.startError = "unsupported by this core: HTTP/2 transport";
    auto service = makeService();
    start(service, ConnectionType::systemProxy, {});
    // The language is global to the program, so English comes back before the checks; other tests
    // compare English texts.
    S::load(Locale("en", "US"));
    EXPECT_EQ(logs.last(), QStringLiteral("StartCore failed: Máy chủ này cần kiểu truyền HTTP/2, "
                                          "phiên bản OrvelVPN này không chạy được. Nhà cung cấp "
                                          "có thể cấp cho bạn máy chủ khác."));
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::disconnected});
    EXPECT_FALSE(service.isRunning());
    // The core is started before the desktop is pointed at it, so a refusal leaves the proxy
    // untouched and there is nothing to clear.
    EXPECT_TRUE(proxy.calls.isEmpty());
}

TEST_F(ServiceTest, SecondStartWhileRunningIsRefusedWithoutAnEvent) {
    auto service = makeService();
    start(service, ConnectionType::proxy, {});
    // Drops the first start's connected state, so that the list shows only what the second start
    // reports.
    states.clear();
    start(service, ConnectionType::proxy, {});
    EXPECT_EQ(logs.last(), QStringLiteral("Already running, stop first"));
    EXPECT_TRUE(states.empty());
    // Still one configuration: the refused start never got as far as the core.
    EXPECT_EQ(core.configs.size(), 1u);
}

TEST_F(ServiceTest, TunModeNeedsEveryServerResolved) {
    auto service = makeService();
    start(
        service, ConnectionType::vpn,
        {QStringLiteral("a.invalid"), QStringLiteral("198.51.100.9"), QStringLiteral("a.invalid")});
    // The name was listed twice and is reported once; the address that did resolve is not in the
    // message.
    EXPECT_EQ(logs.last(),
              QStringLiteral("startVPN error: Cannot resolve VPS endpoints: a.invalid"));
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::disconnected});
    // Resolving comes before the core is started, so a failed lookup leaves nothing to take down,
    // and the same service can start again below.
    EXPECT_TRUE(core.configs.empty());

    // Proxy mode goes on and leaves the name in the configuration.
    logs.clear();
    start(
        service, ConnectionType::proxy, {QStringLiteral("a.invalid")}, std::nullopt,
        Json::parse(
            R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"a.invalid"}]}}]})"));
    // A name that does not resolve is fatal only in TUN mode, where the server needs a route past
    // the tunnel. Here the core is given the name itself.
    ASSERT_EQ(core.configs.size(), 1u);
    EXPECT_EQ(Json::parse(core.configs[0])["outbounds"][0]["settings"]["servers"][0]["address"],
              "a.invalid");
}

// Each name goes to the resolver once per start (a silent resolver costs
// one deadline, not one per mention), and a lookup that gave up says why.
TEST_F(ServiceTest, EachNameIsAskedForOnceAndAGivenUpLookupSaysWhy) {
    // Encrypted DNS out of reach: without the kill switch the system
    // resolver is asked instead, each name once.
    secureResolver = [](QString) -> QCoro::Task<QStringList> {
        throw std::runtime_error("encrypted DNS failed");
        // Never reached, but co_return makes the lambda a coroutine, so the exception travels
        // inside the task. Without it the throw would leave the call itself.
        co_return QStringList();
    };
    QStringList asked;
    // No co_return here: this lambda is a plain function, so its exception leaves at the call,
    // before any task exists. The service has to turn both kinds of failure into the same message.
    auto resolver = [&asked](QString host) -> QCoro::Task<QStringList> {
        asked << host;
        if (host == QStringLiteral("silent.example"))
            throw std::runtime_error("no answer from the DNS resolver within 6 s");
        return fakeResolve(host);
    };
    auto service = makeService(resolver);
    start(service, ConnectionType::vpn,
          {QStringLiteral("node.example"), QStringLiteral("silent.example"),
           QStringLiteral("Node.Example")},
          QStringLiteral("node.example"));
    EXPECT_EQ(logs.last(), QStringLiteral("startVPN error: Cannot resolve VPS endpoints: "
                                          "silent.example (no answer from the DNS resolver "
                                          "within 6 s)"));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("silent.example: no answer from the DNS resolver within 6 s")));
    // Three hosts and the primary give two questions: "Node.Example" and "node.example" are one
    // name once lower-cased.
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("node.example"), QStringLiteral("silent.example")}));
    EXPECT_TRUE(core.configs.empty());

    // Connected: the server list, the primary host and the configuration's
    // own address name it four times.
    asked.clear();
    // The earlier lookups are not reused across starts: the list was emptied, and this start asks
    // for the name again, once.
    start(service, ConnectionType::vpn,
          {QStringLiteral("node.example"), QStringLiteral("node.example")},
          QStringLiteral("node.example"));
    ASSERT_EQ(core.configs.size(), 1u);
    EXPECT_EQ(asked, QStringList{QStringLiteral("node.example")});
    TaskWait::wait(service.stopVPN());
}

TEST_F(ServiceTest, AnAnswerWithMoreAddressesOpensOnlyTheWayTheCoreDials) {
    // A resolver on the LAN answers the real server first, then addresses
    // of its own choosing: none of those may leave outside the tunnel.
    auto service = makeService([](QString host) -> QCoro::Task<QStringList> {
        if (host == QStringLiteral("node.example"))
            co_return QStringList{QStringLiteral("203.0.113.12"), QStringLiteral("198.51.100.99"),
                                  QStringLiteral("192.0.2.1")};
        co_return QStringList();
    });
    start(service, ConnectionType::vpn, {QStringLiteral("node.example")},
          QStringLiteral("node.example"));
    ASSERT_TRUE(service.isRunning());
    QStringList exact;
    // Each target is compared as protocol, address and port, so the opening is no wider than one
    // TCP port on one address.
    for (const BypassTarget& t : tun.targets) exact << t.argument();
    EXPECT_EQ(exact, QStringList{QStringLiteral("tcp,203.0.113.12,443")});
    // The resolver gave three addresses, and only the first one is both dialled by the core and
    // let past the tunnel. If the two choices differed, the core's own connection would be sent
    // into the tunnel.
    EXPECT_EQ(service.bypassIps(), QStringList{QStringLiteral("203.0.113.12")});
    const Json started = Json::parse(core.configs.at(0));
    EXPECT_EQ(started["outbounds"][0]["settings"]["vnext"][0]["address"], "203.0.113.12");
    EXPECT_TRUE(logs.contains(QStringLiteral("Bypass: tcp,203.0.113.12,443")));
    TaskWait::wait(service.stopVPN());
}

// Which resolver TUN mode trusts with a server name: encrypted DNS; the
// local network's only without the kill switch (and said so); under the kill
// switch or a standing block, the address the last connection came up with.
TEST_F(ServiceTest, TunModeLooksNamesUpOverEncryptedDnsAndFallsBackOnlyWhereSafe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Remembered server addresses live in the preferences, so the test opens a store of its own in
    // the temporary directory before any service uses it.
    CacheUtil::open(dir.filePath(QStringLiteral("preferences.json")).toStdString());
    struct Case {
        const char* name;
        bool secureAnswers;
        bool killSwitch;
        bool knownBefore;     // a connection came up with node.example before
        const char* dialled;  // the address the core dials; "" when no start
        const char* said;     // part of a log line
    };
    const Case cases[] = {
        {"encrypted", true, true, false, "198.51.100.20", "Bypass: tcp,198.51.100.20,443"},
        {"lan_without_kill_switch", false, false, false, "203.0.113.12",
         "the local network's resolver was asked instead"},
        {"kill_switch_refuses_the_lan", false, true, false, "",
         "with the kill switch no other resolver is asked"},
        {"kill_switch_uses_the_last_good_address", false, true, true, "198.51.100.20",
         "the address it had at the last connection is used: 198.51.100.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with no remembered address; otherwise the first case's answer would let
        // the kill switch case start when it should refuse.
        ASSERT_TRUE(CacheUtil::remove(SettingKeys::kTunServerAddresses).result());
        if (c.knownBefore) {
            ASSERT_TRUE(
                Utils::setTunServerAddresses({{"node.example", {"198.51.100.20"}}}).result());
        }
        logs.clear();
        core.configs.clear();
        QStringList lanAsked;
        // Copied by value because the lambda is kept in a member of the fixture and outlives this
        // pass of the loop.
        const bool secure = c.secureAnswers;
        secureResolver = [secure](QString host) -> QCoro::Task<QStringList> {
            if (!secure) throw std::runtime_error("no route to 8.8.8.8");
            co_return QStringList{
                host == QStringLiteral("node.example") ? QStringLiteral("198.51.100.20") : host};
        };
        // Made anew in each pass, after secureResolver is set, since makeService takes over the
        // resolver as it is at that moment.
        auto service = makeService([&lanAsked](QString host) -> QCoro::Task<QStringList> {
            lanAsked << host;
            co_return QStringList{QStringLiteral("203.0.113.12")};
        });
        service.setKillSwitch(c.killSwitch);
        start(service, ConnectionType::vpn, {QStringLiteral("node.example")},
              QStringLiteral("node.example"));
        const QString all = logs.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QString::fromLatin1(c.said))) << all.toStdString();
        // An empty text marks the case in which no start may happen, so the core must have
        // received no configuration.
        if (*c.dialled) {
            ASSERT_EQ(core.configs.size(), 1U) << all.toStdString();
            const Json started = Json::parse(core.configs.at(0));
            EXPECT_EQ(started["outbounds"][0]["settings"]["vnext"][0]["address"], c.dialled);
        } else {
            EXPECT_TRUE(core.configs.empty());
            EXPECT_FALSE(service.isRunning());
        }
        // The local network hears the name only when it was the fallback.
        EXPECT_EQ(!lanAsked.isEmpty(), !c.secureAnswers && !c.killSwitch) << all.toStdString();
        // Only what encrypted DNS answered is kept for a later block.
        const auto known = Utils::getTunServerAddresses();
        EXPECT_EQ(known.count("node.example") == 1, c.secureAnswers || c.knownBefore);
        // Also runs for the case that never started; a stop with nothing running is allowed.
        TaskWait::wait(service.stopVPN());
    }
    secureResolver = nullptr;
    // Closed before the temporary directory is deleted at the end of the test.
    CacheUtil::close();
}

TEST_F(ServiceTest, TunModeRoutesAroundTheServersAndPinsTheDirectOutbound) {
    auto service = makeService();
    start(service, ConnectionType::vpn, {QStringLiteral("node.example")},
          QStringLiteral("node.example"));
    // Looked up because the configuration has a rule to the direct outbound. Unpinned, that
    // outbound's traffic could follow the default route back into the tunnel.
    EXPECT_TRUE(logs.contains(QStringLiteral("Direct outbound interface: eth0")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Starting ZiroDer...")));
    EXPECT_EQ(logs.last(), QStringLiteral("ZiroDer started"));
    // One call in all: without the kill switch no block is placed before the tunnel starts. The
    // address is the resolved server, handed over to be routed around the tunnel.
    EXPECT_EQ(tun.calls,
              QStringList{QStringLiteral("start socks5://127.0.0.1:") +
                          QString::number(service.socksPort()) + QStringLiteral(" 203.0.113.12")});
    const Json started = Json::parse(core.configs.at(0));
    EXPECT_EQ(started["outbounds"][1]["streamSettings"]["sockopt"]["interface"], "eth0");
    EXPECT_EQ(service.bypassIps(), QStringList{QStringLiteral("203.0.113.12")});

    TaskWait::wait(service.stopVPN());
    // The stop names the same addresses as the start, so that the routes added for them can be
    // taken away.
    EXPECT_EQ(tun.calls.last(), QStringLiteral("stop 203.0.113.12"));

    // An empty name means no physical interface was found. As the configuration uses the direct
    // outbound, the start fails rather than run it unpinned.
    tun.iface.clear();
    logs.clear();
    start(service, ConnectionType::vpn, {QStringLiteral("node.example")});
    EXPECT_EQ(logs.last(), QStringLiteral("startVPN error: Cannot resolve the physical network "
                                          "interface for optimized routing."));
}

TEST_F(ServiceTest, ATunnelRefusedOrLostLeavesNothingRunning) {
    auto service = makeService();
    tun.startResult = false;  // no rights after all
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    // The core was started before the tunnel, so the refusal takes it down again; its stop is
    // therefore logged after the error.
    EXPECT_EQ(logs.last(), QStringLiteral("xray-core stopped"));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("startVPN error: TUN mode needs administrator rights")));
    EXPECT_EQ(core.stops, 1);
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::disconnected});
    EXPECT_FALSE(service.isRunning());

    // Lost without the kill switch: everything taken back, reported unblocked.
    tun.startResult = true;
    QStringList lost;
    // Adds " blocked" to the reason when the service says traffic is held, so one text comparison
    // checks both arguments.
    service.setTunnelLostCallback([&](const QString& why, bool blocked) {
        lost << why + (blocked ? QStringLiteral(" blocked") : QString());
    });
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    ASSERT_TRUE(service.isRunning()) << logs.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(tun.lost);
    // The checks follow without running the event loop, so the whole clean-up has to finish within
    // this call. It can, since the fakes complete at once.
    tun.lost(QStringLiteral("the tunnel program was killed"));
    ASSERT_EQ(lost, QStringList{QStringLiteral("the tunnel program was killed")});
    EXPECT_TRUE(logs.contains(
        QStringLiteral("ZiroDer stopped unexpectedly: the tunnel program was killed")));
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(service.trafficBlocked());
    EXPECT_EQ(states.back(), ConnectionState::disconnected);
    EXPECT_EQ(tun.calls.last(), QStringLiteral("abandon keep=0"));
    // One stop from the refused start and one from the lost tunnel.
    EXPECT_EQ(core.stops, 2);

    // A loss reported while nothing runs changes nothing.
    const auto before = states.size();
    // The handler stays registered after a loss, so the service must check whether it is running
    // before it acts. Otherwise a late report would give a second disconnect and a second message.
    tun.lost(QStringLiteral("late"));
    EXPECT_EQ(states.size(), before);
    EXPECT_EQ(lost.size(), 1);
}

// With the kill switch the block is in place before the core starts, stays
// when the tunnel or the core is lost, and goes with a disconnect.
TEST_F(ServiceTest, TheKillSwitchBlocksFirstAndHoldsWhenTheConnectionIsLost) {
    QStringList events;
    // Both fakes write into one list, because their separate records could not show which of them
    // was called first.
    core.events = &events;
    tun.events = &events;
    auto service = makeService();
    service.setKillSwitch(true);
    // The setting is passed on to the tunnel at once, not at the next start.
    EXPECT_TRUE(tun.killSwitch);
    QStringList lost;
    service.setTunnelLostCallback([&](const QString& why, bool blocked) {
        lost << why + (blocked ? QStringLiteral(" blocked") : QString());
    });
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    ASSERT_TRUE(service.isRunning()) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(events, (QStringList{QStringLiteral("block"), QStringLiteral("core")}));
    EXPECT_EQ(tun.calls.first(), QStringLiteral("block 203.0.113.12"));

    tun.lost(QStringLiteral("the tunnel program was killed"));
    EXPECT_EQ(lost, QStringList{QStringLiteral("the tunnel program was killed blocked")});
    // keep=1 is the difference from a loss without the kill switch: the tunnel is taken down, the
    // block stays, and trafficBlocked() tells the user interface so.
    EXPECT_EQ(tun.calls.last(), QStringLiteral("abandon keep=1"));
    EXPECT_TRUE(service.trafficBlocked());
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(states.back(), ConnectionState::disconnected);
    EXPECT_EQ(core.stops, 1);

    // Removing the block: refused while a tunnel runs, then done.
    tun.cleanup = TunCleanup::busy;
    // A refused removal returns false, leaves a reason in blockError() and keeps trafficBlocked()
    // true, because the block is in fact still there.
    EXPECT_FALSE(TaskWait::wait(service.removeBlock()));
    EXPECT_TRUE(service.blockError().contains(QStringLiteral("a tunnel is running")));
    EXPECT_TRUE(service.trafficBlocked());
    tun.cleanup = TunCleanup::clean;
    EXPECT_TRUE(TaskWait::wait(service.removeBlock()));
    EXPECT_EQ(tun.calls.last(), QStringLiteral("cleanup keep=0"));
    EXPECT_FALSE(service.trafficBlocked());

    // The core lost (its traffic poll fails) while connected: the same.
    lost.clear();
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    ASSERT_TRUE(service.isRunning());
    // The kill switch is on and its block is part of this connection, yet the answer is false:
    // trafficBlocked() means a block that stands without a working tunnel.
    EXPECT_FALSE(service.trafficBlocked());
    core.trafficFails = true;
    QElapsedTimer clock;
    clock.start();
    // The poll runs on a timer, so events have to be processed by hand. The 2 s limit turns a loss
    // that is never reported into a failed check below instead of an endless loop.
    while (lost.isEmpty() && clock.elapsed() < 2000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(lost,
              QStringList{QStringLiteral("the proxy core stopped: the core is gone blocked")});
    EXPECT_EQ(tun.calls.last(), QStringLiteral("abandon keep=1"));
    EXPECT_TRUE(service.trafficBlocked());
    // Put back before the next start, or its first poll would count as another loss.
    core.trafficFails = false;

    // A reconnect from the blocked state that fails keeps the block; one
    // that succeeds replaces it, and a stop asked for removes it.
    tun.startResult = false;
    // The block from the loss was standing when this start began. The failure takes down only what
    // the start added, so traffic stays held between the attempts.
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(tun.calls.last(), QStringLiteral("abandon keep=1"));
    EXPECT_TRUE(service.trafficBlocked());
    tun.startResult = true;
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    ASSERT_TRUE(service.isRunning());
    EXPECT_FALSE(service.trafficBlocked());
    // A stop asked for by the user differs from a loss: it ends with stopTun, not with abandonTun,
    // and no block remains even with the kill switch on.
    TaskWait::wait(service.stopVPN());
    EXPECT_EQ(tun.calls.last(), QStringLiteral("stop 203.0.113.12"));
    EXPECT_FALSE(service.trafficBlocked());

    // Lost again, then the kill switch turned off: the next connection
    // (which will not replace the block) removes it first.
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    tun.lost(QStringLiteral("the tunnel program was killed"));
    ASSERT_TRUE(service.trafficBlocked());
    service.setKillSwitch(false);
    // Emptied after the switch is turned off, so the cleanup found first below was made by the
    // start itself and came before its tunnel.
    tun.calls.clear();
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    ASSERT_TRUE(service.isRunning());
    EXPECT_EQ(tun.calls.first(), QStringLiteral("cleanup keep=0"));
    EXPECT_FALSE(service.trafficBlocked());
}

TEST_F(ServiceTest, WhenTheBlockCannotBePutInPlaceNothingStarts) {
    auto service = makeService();
    service.setKillSwitch(true);
    struct Case {
        int blockFails;
        const char* error;
    };
    // Case 1 takes its text from TunnelBusyError and case 2 from an ordinary exception; both have
    // to reach the log unchanged after the same prefix.
    for (const Case& c : {Case{1, "another tunnel is already running"}, Case{2, "nft refused"}}) {
        tun.blockFails = c.blockFails;
        tun.calls.clear();
        start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
        EXPECT_FALSE(service.isRunning());
        EXPECT_EQ(logs.last(), QStringLiteral("startVPN error: ") + QLatin1String(c.error));
        // The list is not emptied between the cases, so it also proves that neither of them
        // reached the core.
        EXPECT_TRUE(core.configs.empty());
        // Nothing was started, so nothing is taken back.
        EXPECT_EQ(tun.calls, QStringList{QStringLiteral("block 203.0.113.12")});
        EXPECT_EQ(states.back(), ConnectionState::disconnected);
    }
    // Without the kill switch there is no block to place.
    tun.blockFails = 1;
    // The fake would still refuse a block here, so the start can succeed only if none is asked
    // for.
    service.setKillSwitch(false);
    start(service, ConnectionType::vpn, {QStringLiteral("198.51.100.9")});
    EXPECT_TRUE(service.isRunning());
}

// In TUN mode a server on a private, local or otherwise unroutable address
// is not used: a balanced group goes on without it, a single one fails.
TEST_F(ServiceTest, TunModeLeavesOutServersThatCannotBeRoutedPastTheTunnel) {
    // Three servers of which one is usable in TUN mode: the first address is private and the third
    // is the tunnel's own DNS server. The fallback names the first, so leaving it out would also
    // leave the balancer with a dead reference.
    const char* balanced = R"({
      "outbounds": [
        {"tag": "orvelvpn-node-0", "protocol": "vless", "settings": {"vnext": [{"address": "192.168.1.1", "port": 443}]}},
        {"tag": "orvelvpn-node-1", "protocol": "vless", "settings": {"vnext": [{"address": "198.51.100.7", "port": 443}]}},
        {"tag": "orvelvpn-node-2", "protocol": "trojan", "settings": {"servers": [{"address": "8.8.8.8", "port": 443}]}},
        {"tag": "direct", "protocol": "freedom", "settings": {}}],
      "routing": {"rules": [{"type": "field", "port": "0-65535", "balancerTag": "b"}],
                  "balancers": [{"tag": "b", "selector": ["orvelvpn-node-"], "fallbackTag": "orvelvpn-node-0"}]}
    })";
    auto service = makeService();
    start(
        service, ConnectionType::vpn,
        {QStringLiteral("192.168.1.1"), QStringLiteral("198.51.100.7"), QStringLiteral("8.8.8.8")},
        std::nullopt, Json::parse(balanced));
    ASSERT_TRUE(service.isRunning()) << logs.join(QLatin1Char('\n')).toStdString();
    // Only the server that is kept gets a way past the tunnel.
    EXPECT_EQ(service.bypassIps(), QStringList{QStringLiteral("198.51.100.7")});
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "TUN mode: the server 192.168.1.1 is not used: its address is private and cannot be "
        "routed past the tunnel")));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "TUN mode: the server 8.8.8.8 is not used: its address is the tunnel's DNS server and "
        "cannot be routed past the tunnel")));
    const Json started = Json::parse(core.configs.at(0));
    // Four outbounds went in and two were dropped. The direct one has no server address to judge
    // and stays.
    ASSERT_EQ(started["outbounds"].size(), 2u);  // the one usable server and direct
    EXPECT_EQ(started["outbounds"][0]["tag"], "orvelvpn-node-1");
    // It was "orvelvpn-node-0", which is gone, so the fallback has to move to a server that
    // remains.
    EXPECT_EQ(started["routing"]["balancers"][0]["fallbackTag"], "orvelvpn-node-1");
    TaskWait::wait(service.stopVPN());

    // Outside TUN mode nothing is left out.
    core.configs.clear();
    start(service, ConnectionType::proxy, {QStringLiteral("192.168.1.1")}, std::nullopt,
          Json::parse(balanced));
    // The same text keeps its four outbounds, since without a tunnel a private server is reached
    // like any other host.
    EXPECT_EQ(Json::parse(core.configs.at(0))["outbounds"].size(), 4u);
    TaskWait::wait(service.stopVPN());

    // A single server on a name that resolves to a loopback address.
    core.configs.clear();
    tun.calls.clear();
    start(
        service, ConnectionType::vpn, {QStringLiteral("local.example")}, std::nullopt,
        Json::parse(
            R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"local.example"}]}}]})"));
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "TUN mode: the server local.example (127.0.0.9) is not used: its address is loopback "
        "and cannot be routed past the tunnel")));
    EXPECT_TRUE(logs.last().startsWith(
        QStringLiteral("startVPN error: TUN mode cannot use local.example (127.0.0.9): loopback")))
        << logs.last().toStdString();
    EXPECT_TRUE(core.configs.empty());
    // With no server left the start ends before the core or the tunnel is touched, so there is
    // nothing to undo.
    EXPECT_TRUE(tun.calls.isEmpty());
}

// Servers written directly in settings (the engine's own form) are resolved,
// routed around the tunnel and left out when private, as the listed form is.
TEST_F(ServiceTest, TunModeTakesServersWrittenDirectlyInSettings) {
    // The address sits in settings itself, with no "vnext" or "servers" list around it. Code that
    // reads only the lists would miss both servers: one would stay unresolved and the private one
    // would be kept.
    const char* flat = R"({
      "outbounds": [
        {"tag": "orvelvpn-node-0", "protocol": "vless", "settings": {"address": "node.example", "port": 443, "id": "u"}},
        {"tag": "orvelvpn-node-1", "protocol": "trojan", "settings": {"address": "192.168.1.1", "port": 443, "password": "p"}},
        {"tag": "direct", "protocol": "freedom", "settings": {}}],
      "routing": {"rules": [{"type": "field", "port": "0-65535", "balancerTag": "b"}],
                  "balancers": [{"tag": "b", "selector": ["orvelvpn-node-"]}]}
    })";
    auto service = makeService();
    start(service, ConnectionType::vpn,
          {QStringLiteral("node.example"), QStringLiteral("192.168.1.1")}, std::nullopt,
          Json::parse(flat));
    ASSERT_TRUE(service.isRunning()) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(service.bypassIps(), QStringList{QStringLiteral("203.0.113.12")});
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "TUN mode: the server 192.168.1.1 is not used: its address is private and cannot be "
        "routed past the tunnel")));
    const Json started = Json::parse(core.configs.at(0));
    ASSERT_EQ(started["outbounds"].size(), 2u);
    // The resolved address is written back to the place where the name stood.
    EXPECT_EQ(started["outbounds"][0]["settings"]["address"], "203.0.113.12");
    TaskWait::wait(service.stopVPN());

    // The only server private: nothing starts.
    core.configs.clear();
    // Being left out works for a member of a group; for the only server it means that no
    // connection is possible, so the start fails.
    start(
        service, ConnectionType::vpn, {QStringLiteral("192.168.1.1")}, std::nullopt,
        Json::parse(
            R"({"outbounds":[{"protocol":"trojan","settings":{"address":"192.168.1.1","password":"p"}}]})"));
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(core.configs.empty());
}

TEST(ServerAddress, WhatMayBeRoutedPastTheTunnel) {
    const QStringList dns{QStringLiteral("8.8.8.8")};
    const std::pair<const char*, const char*> cases[] = {
        {"203.0.113.5", ""},
        {"1.1.1.1", ""},
        {"2001:db8::1", ""},
        {"100.63.255.255", ""},
        {"100.128.0.0", ""},
        {"172.32.0.1", ""},
        {"10.1.2.3", "private"},
        {"172.16.0.1", "private"},
        {"172.31.255.254", "private"},
        {"192.168.1.1", "private"},
        {"100.64.0.1", "private"},
        {"100.127.255.254", "private"},
        {"fd00::1", "private"},
        {"fc00::5", "private"},
        {"127.0.0.1", "loopback"},
        {"127.8.9.10", "loopback"},
        {"::1", "loopback"},
        {"169.254.1.1", "link-local"},
        {"fe80::1", "link-local"},
        {"224.0.0.251", "multicast"},
        {"ff02::1", "multicast"},
        {"0.0.0.0", "unspecified"},
        {"::", "unspecified"},
        {"0.1.2.3", "private"},
        {"255.255.255.255", "private"},
        {"8.8.8.8", "the tunnel's DNS server"},
        {"::ffff:192.168.0.1", "private"},
        {"::ffff:8.8.8.8", "the tunnel's DNS server"},
        {"node.example", "not an IP address"},
        {"198.18.0.1", "private"},
        {"198.19.255.254", "private"},
        {"198.20.0.1", ""},
        {"240.0.0.1", "private"},
        {"239.255.255.255", "multicast"},
        {"fec0::1", "private"},
        {"feff::1", "private"},
        {"febf::1", "link-local"},
        {"fe00::1", ""},
        // NAT64: the embedded IPv4 address is what a gateway reaches.
        {"64:ff9b::c0a8:101", "private"},
        {"64:ff9b::7f00:1", "loopback"},
        {"64:ff9b::808:808", "the tunnel's DNS server"},
        {"64:ff9b::cb00:7105", ""},
        {"64:ff9b:1::cb00:7105", "private"},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(ServerAddress::refusal(QString::fromLatin1(address), dns),
                  QString::fromLatin1(expected))
            << address;
    }
}

TEST_F(ServiceTest, TrafficPollReportsTotals) {
    core.traffic = "1500,700";
    auto service = makeService();
    start(service, ConnectionType::proxy, {});
    QTimer wait;
    wait.setSingleShot(true);
    // 120 ms has room for about six polls of 20 ms, while the check asks for two besides the
    // connected state, so a slow machine still passes.
    wait.start(120);
    TaskWait::wait(qCoro(wait).waitForTimeout());
    // connected from the start, then one per poll tick
    EXPECT_GE(states.size(), 3u);
    TaskWait::wait(service.stopVPN());
    // Counted after the stop, so its own disconnected state is included. The next 80 ms would
    // cover about four polls if the timer still ran.
    const auto count = states.size();
    wait.start(80);
    TaskWait::wait(qCoro(wait).waitForTimeout());
    EXPECT_EQ(states.size(), count);  // the poll ended with the stop
}

TEST(ServiceSteps, FindPortNonUseSkipsABusyPort) {
    QTcpServer busy;
    // Holds a port the kernel picked, so the test depends on no fixed number being free.
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const int port = busy.serverPort();
    EXPECT_FALSE(TaskWait::wait(LibcoreDesktopService::isPortAvailable(port)));
    const int other = TaskWait::wait(LibcoreDesktopService::findPortNonUse(port));
    EXPECT_NE(other, port);
    EXPECT_GT(other, 0);
    busy.close();
    // Once the port is free again it is returned as it is: the search moves on only when the
    // wanted port is taken.
    EXPECT_EQ(TaskWait::wait(LibcoreDesktopService::findPortNonUse(port)), port);
    // 0 is no port to try: the kernel's choice, never 0 itself.
    EXPECT_GT(TaskWait::wait(LibcoreDesktopService::findPortNonUse(0)), 0);
}

TEST(ServiceSteps, ParseTraffic) {
    using P = std::pair<int64_t, int64_t>;
    EXPECT_EQ(LibcoreDesktopService::parseTraffic("123,456"), P(123, 456));
    // A missing or unreadable number counts as 0 and nothing is thrown, so a malformed answer
    // cannot be mistaken for a lost core.
    EXPECT_EQ(LibcoreDesktopService::parseTraffic("123"), P(123, 0));
    EXPECT_EQ(LibcoreDesktopService::parseTraffic("x,y"), P(0, 0));
    EXPECT_EQ(LibcoreDesktopService::parseTraffic(""), P(0, 0));
}

TEST(ServiceSteps, UsesDirectRouting) {
    EXPECT_TRUE(LibcoreDesktopService::usesDirectRouting(Json::parse(kConfig)));
    EXPECT_FALSE(LibcoreDesktopService::usesDirectRouting(
        Json::parse(R"({"routing":{"rules":[{"outboundTag":"proxy"}]}})")));
    // A configuration that is not an object has no rules, so the answer is false and not an
    // exception.
    EXPECT_FALSE(LibcoreDesktopService::usesDirectRouting(Json("not an object")));
}

TEST(ServiceSteps, InjectPortAndIp) {
    // The keys are in lower case; "WG.example" in the configuration is found only because the
    // lookup lowers the name first.
    const QHash<QString, QString> resolved{
        {QStringLiteral("wg.example"), QStringLiteral("198.51.100.1")},
        {QStringLiteral("s.example"), QStringLiteral("198.51.100.2")}};
    // Covers awkward input in one go: settings that are a string or null, no HTTP inbound, a
    // WireGuard endpoint with and without a port, and one outbound with its address in both
    // places.
    const Json config = Json::parse(
        R"({"inbounds":[{"protocol":"socks","port":1,"settings":"x"}],)"
        R"("outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":"WG.example:51820"},{"endpoint":"wg.example"}]}},)"
        R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"s.example"}],"address":"s.example"}},)"
        R"({"protocol":"blackhole","settings":null}]})");
    const Json doc =
        LibcoreDesktopService::injectPortAndIp(config, 20000, 20001, resolved, QString());
    // The core reads one space per level.
    EXPECT_EQ(LibcoreDesktopService::coreText(doc).rfind("{\n \"inbounds\": [\n  {\n", 0), 0u);
    // The string "x" could not hold the UDP switch, so the settings become a new object. The
    // comparison is by text and so fixes the order of the keys as well.
    EXPECT_EQ(doc["inbounds"][0].dump(),
              R"({"protocol":"socks","port":20000,"settings":{"udp":true}})");
    // The configuration had no HTTP inbound, so one is added after the others, bound to loopback
    // on the second port.
    EXPECT_EQ(
        doc["inbounds"][1].dump(),
        R"({"tag":"http_proxy","listen":"127.0.0.1","port":20001,"protocol":"http","settings":{"allowTransparent":false}})");
    // Only the host part of the endpoint changes; the port behind the colon is kept when there is
    // one.
    EXPECT_EQ(doc["outbounds"][0]["settings"]["peers"][0]["endpoint"], "198.51.100.1:51820");
    EXPECT_EQ(doc["outbounds"][0]["settings"]["peers"][1]["endpoint"], "198.51.100.1");
    EXPECT_EQ(doc["outbounds"][1]["settings"]["servers"][0]["address"], "198.51.100.2");
    EXPECT_EQ(doc["outbounds"][1]["settings"]["address"], "198.51.100.2");

    // What cannot be read comes back unchanged.
    for (const Json& bad :
         {Json("not an object"),
          Json::parse(R"({"outbounds":[{"protocol":"vless","settings":"oops"}]})")}) {
        // In the second value only one outbound's settings are wrong, yet the whole configuration
        // comes back untouched, without even the ports: it is all or nothing.
        EXPECT_EQ(LibcoreDesktopService::injectPortAndIp(bad, 1, 2, resolved, QString()), bad);
    }
}

TEST(StatusRecords, TextsAndConversion) {
    V2rayStatus raw;
    // 61 seconds carry over into 1 minute and 1 second, while the 100 hours are not turned into
    // days, which gives 100:01:01.000005.
    raw.duration =
        std::chrono::hours(100) + std::chrono::seconds(61) + std::chrono::microseconds(5);
    raw.state = ConnectionState::connected;
    raw.totalDownload = 2048;
    raw.totalUpload = 1024;
    EXPECT_EQ(raw.toString(),
              "V2rayStatus(duration: 100:01:01.000005, state: ConnectionState.connected, download: "
              "0, upload: 0, "
              "totalDownload: 2048, totalUpload: 1024)");
    // The conversion cuts the duration to whole seconds and takes the totals, not the current
    // rates, as download and upload.
    const V2RayStatus shown = V2RayStatus::parseFromDesktop(raw);
    EXPECT_EQ(shown.duration, "100:01:01");
    EXPECT_EQ(shown.state, ConnectionState::connected);
    EXPECT_EQ(shown.stateText(), "CONNECTED");
    EXPECT_EQ(V2RayStatus().stateText(), "DISCONNECTED");
    EXPECT_EQ(shown.download, 2048);
    EXPECT_EQ(shown.upload, 1024);
    EXPECT_EQ(debugText(ConnectionType::systemProxy), "ConnectionType.systemProxy");
    EXPECT_EQ(V2rayDesktop::getConnectionByStr("vpn"), ConnectionType::vpn);
    // The match is exact and in lower case; every other text, the empty one included, falls back
    // to the system proxy.
    EXPECT_EQ(V2rayDesktop::getConnectionByStr("VPN"), ConnectionType::systemProxy);
    EXPECT_EQ(V2rayDesktop::getConnectionByStr(""), ConnectionType::systemProxy);
}

// The SOCKS inbound takes its preferred port when free, else a kernel port;
// the HTTP inbound moves one up when the SOCKS inbound took its port.
TEST_F(ServiceTest, InboundsTakeThePreferredPortsOrStepAside) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    // Closed at once: the probe serves only to learn the number of a port that is free right now.
    probe.close();
    // The preferred ports belong to the class, not to one service. The destructor resets them even
    // when an ASSERT leaves the test early, so later tests do not compete for this port.
    struct Restore {
        ~Restore() { LibcoreDesktopService::setPreferredPorts({0, 0}); }
    } restore;

    // Both preferred ports the same: HTTP takes the next one.
    LibcoreDesktopService::setPreferredPorts({port, port});
    QTcpServer next;
    // Another program may hold the next port, so the exact check below is made only if it could be
    // opened here.
    const bool nextFree = next.listen(QHostAddress::LocalHost, static_cast<quint16>(port + 1));
    next.close();
    auto first = makeService();
    start(first, ConnectionType::proxy, {});
    EXPECT_EQ(first.socksPort(), port);
    if (nextFree) {
        EXPECT_EQ(first.httpPort(), port + 1);
    }
    // Holds whether or not the next port was free: the two inbounds may never share one.
    EXPECT_NE(first.httpPort(), first.socksPort());

    // The SOCKS port busy: a kernel port, and never the HTTP inbound's.
    QTcpServer busy;
    // Possible although the first service still counts as running on this port, because the
    // scripted core never opens it.
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
    auto second = makeService();
    start(second, ConnectionType::proxy, {});
    // Both inbounds prefer this port and it is taken, so each has to find another one, and not the
    // same one.
    EXPECT_NE(second.socksPort(), port);
    EXPECT_GT(second.socksPort(), 0);
    EXPECT_GT(second.httpPort(), 0);
    EXPECT_NE(second.httpPort(), second.socksPort());
}
