// Proxy servers for the end-to-end tests, each a real program on a free
// 127.0.0.1 port: Debian's v2ray with one inbound, the Xray command built from
// the module the core runs, shadowsocks-libev's ss-server, microsocks and
// trojan. TLS servers present a certificate for kServerName issued by a test
// CA that the process trusts (see main.cpp).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"

namespace E2e {

// The name the test server certificate is issued for.
inline constexpr const char* kServerName = "e2e.orvel.test";
inline constexpr const char* kUuid = "5c3c6b9e-0a51-4d8e-9a3e-2f6f1e2d7a40";
inline constexpr const char* kPassword = "correct horse";
// Trojan links carry the password as written, escapes included, so it has
// none here.
inline constexpr const char* kTrojanPassword = "tr0jan-e2e";

// The path of a helper program: the environment variable when set, else the
// fallback (the path the build found, or a bare name for PATH to find).
QString tool(const char* envName, const char* fallback);

// Where the test CA and the server certificate live, as main.cpp made them.
struct TestPki {
    QString caFile;
    QString certFile;
    QString keyFile;
    static TestPki current();
};

// Makes a CA and a server certificate for kServerName signed by it in dir.
// Throws std::runtime_error when openssl fails.
void makeTestPki(const QString& dir);

// A server program started on its own, killed when the object goes.
class PeerProcess {
public:
    // Starts program, then waits until port accepts connections; throws with
    // the program's output when it exits or does not listen in time.
    PeerProcess(const QString& program, const QStringList& args, quint16 port);
    // Starts program in environment, then waits until it prints a line
    // matching ready: a server on a UDP port has nothing to connect to.
    PeerProcess(const QString& program, const QStringList& args, quint16 port,
                const QRegularExpression& ready,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    quint16 port() const { return port_; }
    // Everything the program printed so far.
    std::string output();
    // Files the server needs (its configuration) live here.
    static QString writeFile(QTemporaryDir& dir, const QString& name, const QByteArray& content);

private:
    void start(const QString& program, const QStringList& args,
               const QProcessEnvironment& environment);
    [[noreturn]] void fail(const QString& program, const std::string& what);

    QProcess process_;
    quint16 port_;
    QByteArray output_;
};

// A peer and the directory holding its configuration, destroyed together.
struct Peer {
    QTemporaryDir dir;
    // Servers this one passes connections on to (REALITY's target); they
    // stop after it.
    std::vector<std::unique_ptr<Peer>> behind;
    std::unique_ptr<PeerProcess> process;
    quint16 port() const { return process->port(); }
};

// v2ray serving `inbound` (protocol, settings, streamSettings) on a free port
// with a freedom outbound. VMess is AEAD only, as current servers require.
std::unique_ptr<Peer> startV2ray(const Json& inbound);
// The TLS stream settings of a v2ray inbound, with the test certificate.
Json v2rayTlsStream();

// The Xray command built from the module the core runs.
QString xrayProgram();
// A fresh X25519 key pair from the Xray command: "x25519" prints the
// URL-safe unpadded form REALITY reads, "wg" the padded standard form of
// WireGuard keys.
struct KeyPair {
    std::string privateKey;
    std::string publicKey;
};
KeyPair xrayKeyPair(const char* command);

// Xray serving `inbound` on a free port, with a freedom outbound taking
// freedomSettings, run in environment. It is ready once the engine reports
// it started, which it does after every inbound is bound: UDP servers
// (Hysteria2, WireGuard) included.
std::unique_ptr<Peer> startXray(
    const Json& inbound, const Json& freedomSettings = Json::object(),
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// An HTTPS site on TLS 1.3 only, with the test certificate, in front of the
// HTTP server on backendPort: a site for REALITY to borrow handshakes from.
// It serves connections side by side, as a REALITY target must: the server
// opens several to it as it starts and leaves them open (openssl s_server,
// one connection at a time, stalls on the first of them).
std::unique_ptr<Peer> startTls13Site(quint16 backendPort);

std::unique_ptr<Peer> startSsServer(const std::string& method, const std::string& password);
// microsocks without authentication. (The core's SOCKS client sends its
// greeting and credentials in one write, and microsocks 1.0.3 drops the
// credentials that arrive with the greeting, so the two cannot authenticate.)
std::unique_ptr<Peer> startMicrosocks();
// trojan (trojan-gfw) in server mode; anything that is not a valid Trojan
// request is relayed to 127.0.0.1:fallbackPort.
std::unique_ptr<Peer> startTrojan(const std::string& password, quint16 fallbackPort);

// Share links as a subscription carries them. The VMess link is a plain TCP
// one; `fields` replace or add members of its JSON body.
std::string vmessLink(quint16 port, const std::string& remark, const Json& fields = Json::object());
std::string base64(const std::string& text);

// The host the HTTP target is asked for by default.
inline constexpr const char* kLoopback = "127.0.0.1";

// Sends "GET http://host:targetPort<path>" to the HTTP proxy on proxyPort and
// returns the whole answer; empty when anything failed.
QByteArray getThroughHttpProxy(quint16 proxyPort, quint16 targetPort, const std::string& path,
                               const std::string& host = kLoopback);
// The bytes of the request getThroughHttpProxy sends.
QByteArray httpProxyRequest(quint16 targetPort, const std::string& path,
                            const std::string& host = kLoopback);
// The body of an answer when its status is 200, else an empty array.
QByteArray okBody(const QByteArray& answer);

// Runs the event loop until pred() holds or timeoutMs passed; returns pred().
bool spinUntil(const std::function<bool()>& pred, int timeoutMs);

// orvelvpn-cli started directly (no shell in between, so a signal reaches
// the client itself) with the given store, its standard output read line by
// line. It goes with the test program, should that abort.
class CliProcess {
public:
    CliProcess(const QString& store, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads lines until one matches; the match, or an invalid one on
    // time-out or exit.
    QRegularExpressionMatch waitForLine(const QRegularExpression& pattern, int timeoutMs);
    // Waits for the exit and returns the code; -1 after a crash, a kill or a
    // time-out.
    int finish(int timeoutMs);
    void signal(int sig);
    std::string output() const;
    std::string errors();

private:
    QProcess process_;
    QStringList output_;
    QString errors_;
};

}  // namespace E2e
