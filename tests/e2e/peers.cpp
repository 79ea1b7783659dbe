/*
 * Runs the outside servers the end-to-end tests talk to, and the CLI itself, as child processes. A
 * start function takes a free port, passes the settings as a file in the peer's own directory or
 * as arguments, and returns once PeerProcess has seen the server ready; a failed start throws with
 * the server's output. The TLS peers read their certificate through ORVEL_E2E_PKI, so
 * makeTestPki() must have run and the variable must be set before they start. CliProcess reports
 * failure through its return values instead. The remaining helpers build links and requests, take
 * answers apart and wait for conditions.
 */
#include "peers.h"

#include <sys/prctl.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpressionMatch>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "core_fixture.h"

// Where the build found the peers; bare names (looked up on PATH) otherwise.
#ifndef ORVEL_PEER_V2RAY
#define ORVEL_PEER_V2RAY "v2ray"
#endif
#ifndef ORVEL_PEER_SS_SERVER
#define ORVEL_PEER_SS_SERVER "ss-server"
#endif
#ifndef ORVEL_PEER_MICROSOCKS
#define ORVEL_PEER_MICROSOCKS "microsocks"
#endif
#ifndef ORVEL_PEER_TROJAN
#define ORVEL_PEER_TROJAN "trojan"
#endif
#ifndef ORVEL_PEER_OPENSSL
#define ORVEL_PEER_OPENSSL "openssl"
#endif
#ifndef ORVEL_PEER_XRAY
#define ORVEL_PEER_XRAY "xray"
#endif

namespace E2e {

// A variable that is set but empty counts as unset, so the fallback is used in both cases.
QString tool(const char* envName, const char* fallback) {
    const char* value = std::getenv(envName);
    return QString::fromLocal8Bit(value && *value ? value : fallback);
}

// Only builds the paths and does not look for the files. The names have to stay the same as those
// makeTestPki() passes to openssl.
TestPki TestPki::current() {
    const char* dir = std::getenv("ORVEL_E2E_PKI");
    if (!dir) throw std::runtime_error("ORVEL_E2E_PKI is not set: main() makes the test CA");
    const QString base = QString::fromLocal8Bit(dir) + QLatin1Char('/');
    return {base + QStringLiteral("ca.pem"), base + QStringLiteral("server.pem"),
            base + QStringLiteral("server.key")};
}

namespace {

// Runs in dir, so the bare file names in the arguments land there. Standard error is merged in to
// give the exception the tool's own message.
void runOpenssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool("ORVEL_OPENSSL", ORVEL_PEER_OPENSSL), args);
    // waitForFinished() is also false when the program could not be started, so a missing openssl
    // ends up here as well.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        throw std::runtime_error("openssl " + args.join(QLatin1Char(' ')).toStdString() +
                                 " failed: " + p.readAll().toStdString());
    }
}

}  // namespace

// The order matters: first the CA, then the server's key and request, and last the signature,
// which needs the files of both earlier steps.
void makeTestPki(const QString& dir) {
    const QString name = QString::fromLatin1(kServerName);
    // -nodes leaves the keys without a passphrase, since there is nobody to type one when a server
    // loads its key.
    const QStringList ecKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Makes the self-signed CA. Without CA:TRUE and keyCertSign a verifier would not accept it as
    // the issuer of the server certificate.
    runOpenssl(
        dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                 QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                             QStringLiteral("-out"), QStringLiteral("ca.pem"),
                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=OrvelVPN e2e test CA"), QStringLiteral("-addext"),
                             QStringLiteral("basicConstraints=critical,CA:TRUE"),
                             QStringLiteral("-addext"),
                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    // The name also goes into subjectAltName because Go's verifier ignores the common name.
    runOpenssl(
        dir,
        QStringList{QStringLiteral("req")} + ecKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                        QStringLiteral("-out"), QStringLiteral("server.csr"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:") + name,
                        QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth")});
    // openssl leaves out the extensions of a request when signing unless told otherwise. Without
    // copyall the certificate would lose its subjectAltName and fail the name check.
    runOpenssl(
        dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
              QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
              QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-copy_extensions"),
              QStringLiteral("copyall"), QStringLiteral("-out"), QStringLiteral("server.pem")});
}

void PeerProcess::start(const QString& program, const QStringList& args,
                        const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that aborts (a sanitizer report, a time-out) runs no
    // destructors; the server goes with it instead of lingering.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(program, args);
    // Success only means that the program was launched. Whether it serves yet is for the
    // constructors to find out.
    if (!process_.waitForStarted(5000)) {
        throw std::runtime_error(program.toStdString() +
                                 " did not start: " + process_.errorString().toStdString());
    }
}

// Always throws. It is called from constructors, where ~PeerProcess will not run, so it ends the
// child itself. Killing before reading means the message holds all the output there is.
void PeerProcess::fail(const QString& program, const std::string& what) {
    process_.kill();
    process_.waitForFinished(2000);
    output_ += process_.readAll();
    throw std::runtime_error(program.toStdString() + " " + what + " on " + std::to_string(port_) +
                             ": " + output_.toStdString());
}

// For servers judged by their port alone: polls it every 20 ms for up to ten seconds.
PeerProcess::PeerProcess(const QString& program, const QStringList& args, quint16 port)
    : port_(port) {
    start(program, args, QProcessEnvironment::systemEnvironment());
    const QDeadlineTimer deadline(10000);
    while (!CoreTest::isListening(port_)) {
        // A server that has exited, say over a bad argument, fails here at once instead of using
        // up the ten seconds.
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            fail(program, "does not listen");
        QThread::msleep(20);
    }
}

// For servers that announce themselves: returns at the first line that matches ready and does not
// probe the port. Lines up to and including that one are kept in output_; later ones stay buffered
// until output() fetches them.
PeerProcess::PeerProcess(const QString& program, const QStringList& args, quint16 port,
                         const QRegularExpression& ready, const QProcessEnvironment& environment)
    : port_(port) {
    start(program, args, environment);
    const QDeadlineTimer deadline(10000);
    for (;;) {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            output_ += line;
            if (ready.match(QString::fromUtf8(line)).hasMatch()) return;
        }
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            fail(program, "did not report it is ready");
        // Waits in slices of at most 100 ms so that an exit or the deadline is noticed soon. With
        // 30 ms left it waits 30.
        process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
    }
}

// Kills without asking first, as the servers have nothing to save. The wait lets the child be gone
// before QProcess is destroyed.
PeerProcess::~PeerProcess() {
    process_.kill();
    process_.waitForFinished(5000);
}

// Gathers output until 100 ms pass without any more, so on a quiet running server the call takes
// about that long.
std::string PeerProcess::output() {
    while (process_.waitForReadyRead(100)) output_ += process_.readAll();
    // waitForReadyRead() reports only new data, so what was already buffered has to be fetched
    // here.
    output_ += process_.readAll();
    return output_.toStdString();
}

QString PeerProcess::writeFile(QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write throws too, so no server starts on half a config. The file is closed on
    // return, before its path reaches a program.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

// Stream settings for a TLS inbound with the test certificate. The server opens the files by path,
// so they must exist for as long as it may start.
Json v2rayTlsStream() {
    const TestPki pki = TestPki::current();
    const Json certificate{{"certificateFile", pki.certFile.toStdString()},
                           {"keyFile", pki.keyFile.toStdString()}};
    return Json{{"network", "tcp"},
                {"security", "tls"},
                {"tlsSettings", {{"certificates", Json::array({certificate})}}}};
}

// The caller describes only the protocol. Listen address and port are set on a copy and replace
// any that were given, so the server stays on loopback.
std::unique_ptr<Peer> startV2ray(const Json& inbound) {
    auto peer = std::make_unique<Peer>();
    const quint16 port = CoreTest::freePort();
    Json in = inbound;
    in["listen"] = "127.0.0.1";
    in["port"] = port;
    const Json config{{"log", {{"loglevel", "warning"}}},
                      {"inbounds", Json::array({in})},
                      {"outbounds", Json::array({{{"protocol", "freedom"}}})}};
    const QString path = PeerProcess::writeFile(peer->dir, QStringLiteral("server.json"),
                                                QByteArray::fromStdString(config.dump()));
    // v2ray reads its switches from the environment; AEAD-only VMess is what
    // current servers run.
    qputenv("V2RAY_VMESS_AEAD_FORCED", "true");
    // The variable is set before this line because the constructor copies the environment when it
    // launches the server. It stays set in the test process, so later children that take the
    // system environment see it too.
    peer->process = std::make_unique<PeerProcess>(
        tool("ORVEL_V2RAY", ORVEL_PEER_V2RAY), QStringList{QStringLiteral("-config"), path}, port);
    return peer;
}

QString xrayProgram() {
    return tool("ORVEL_XRAY", ORVEL_PEER_XRAY);
}

// Runs an xray subcommand that prints a key pair and picks the two values out by their labels; the
// private key comes first in the result.
KeyPair xrayKeyPair(const char* command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(xrayProgram(), {QString::fromLatin1(command)});
    p.waitForFinished(30000);
    const QString output = QString::fromUtf8(p.readAll());
    // MultilineOption lets ^ and $ match at each line, so the labelled lines may stand anywhere in
    // the output.
    static const QRegularExpression privateKey(QStringLiteral("^PrivateKey: (\\S+)$"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression publicKey(QStringLiteral("^Password \\(PublicKey\\): (\\S+)$"),
                                              QRegularExpression::MultilineOption);
    const auto priv = privateKey.match(output);
    const auto pub = publicKey.match(output);
    // If the program never ran, its output is empty, neither pattern matches, and this throws as
    // well.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !priv.hasMatch() ||
        !pub.hasMatch()) {
        throw std::runtime_error("xray " + std::string(command) +
                                 " gave no key pair: " + output.toStdString());
    }
    return {priv.captured(1).toStdString(), pub.captured(1).toStdString()};
}

// Like startV2ray(), but the caller also chooses the settings of the freedom outbound and the
// child's environment. Readiness is read from the log instead of the port.
std::unique_ptr<Peer> startXray(const Json& inbound, const Json& freedomSettings,
                                const QProcessEnvironment& environment) {
    auto peer = std::make_unique<Peer>();
    const quint16 port = CoreTest::freePort();
    Json in = inbound;
    in["listen"] = "127.0.0.1";
    in["port"] = port;
    // The started message awaited below is logged at warning level. A quieter setting would hide
    // it and the start would time out.
    const Json config{
        {"log", {{"loglevel", "warning"}}},
        {"inbounds", Json::array({in})},
        {"outbounds", Json::array({{{"protocol", "freedom"}, {"settings", freedomSettings}}})}};
    const QString path = PeerProcess::writeFile(peer->dir, QStringLiteral("server.json"),
                                                QByteArray::fromStdString(config.dump()));
    // Written once Start has bound every inbound.
    static const QRegularExpression started(QStringLiteral("\\bXray \\S+ started\\b"));
    peer->process = std::make_unique<PeerProcess>(
        xrayProgram(), QStringList{QStringLiteral("run"), QStringLiteral("-c"), path}, port,
        started, environment);
    return peer;
}

// Puts a TLS 1.3 front before a plain backend: Xray ends the TLS session with the test certificate
// and forwards the bytes to backendPort. The backend is the caller's to start and keep running.
std::unique_ptr<Peer> startTls13Site(quint16 backendPort) {
    Json stream = v2rayTlsStream();
    stream["tlsSettings"]["minVersion"] = "1.3";
    return startXray(
        Json{{"protocol", "tunnel"},
             {"settings", {{"address", "127.0.0.1"}, {"port", backendPort}, {"network", "tcp"}}},
             {"streamSettings", stream}});
}

// The settings go on the command line, so peer->dir stays empty here. A method the server refuses
// to start with surfaces as an exception from PeerProcess.
std::unique_ptr<Peer> startSsServer(const std::string& method, const std::string& password) {
    auto peer = std::make_unique<Peer>();
    const quint16 port = CoreTest::freePort();
    peer->process = std::make_unique<PeerProcess>(
        tool("ORVEL_SS_SERVER", ORVEL_PEER_SS_SERVER),
        QStringList{QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(port), QStringLiteral("-k"), QString::fromStdString(password),
                    QStringLiteral("-m"), QString::fromStdString(method)},
        port);
    return peer;
}

// No user or password option is given, so this SOCKS5 server accepts clients without
// authentication.
std::unique_ptr<Peer> startMicrosocks() {
    auto peer = std::make_unique<Peer>();
    const quint16 port = CoreTest::freePort();
    peer->process =
        std::make_unique<PeerProcess>(tool("ORVEL_MICROSOCKS", ORVEL_PEER_MICROSOCKS),
                                      QStringList{QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                                                  QStringLiteral("-p"), QString::number(port)},
                                      port);
    return peer;
}

// Connections that complete TLS but don't present the password are passed on to fallbackPort, as
// trojan does to look like an ordinary site.
std::unique_ptr<Peer> startTrojan(const std::string& password, quint16 fallbackPort) {
    auto peer = std::make_unique<Peer>();
    const quint16 port = CoreTest::freePort();
    const TestPki pki = TestPki::current();
    const Json config{{"run_type", "server"},
                      {"local_addr", "127.0.0.1"},
                      {"local_port", port},
                      {"remote_addr", "127.0.0.1"},
                      {"remote_port", fallbackPort},
                      {"password", Json::array({password})},
                      {"log_level", 2},
                      {"ssl",
                       {{"cert", pki.certFile.toStdString()},
                        {"key", pki.keyFile.toStdString()},
                        {"key_password", ""},
                        {"alpn", Json::array({"http/1.1"})},
                        {"reuse_session", true},
                        {"session_ticket", false}}},
                      {"tcp", {{"no_delay", true}, {"keep_alive", true}}},
                      {"mysql", {{"enabled", false}}}};
    const QString path = PeerProcess::writeFile(peer->dir, QStringLiteral("trojan.json"),
                                                QByteArray::fromStdString(config.dump()));
    peer->process = std::make_unique<PeerProcess>(tool("ORVEL_TROJAN", ORVEL_PEER_TROJAN),
                                                  QStringList{QStringLiteral("-c"), path}, port);
    return peer;
}

// Standard alphabet with padding and no line breaks: "hi" becomes "aGk=".
std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// Builds a link for plain VMess over TCP on loopback. Entries in fields win over these defaults,
// so {"net": "ws"} changes the transport and leaves the rest. The port is written as a string.
std::string vmessLink(quint16 port, const std::string& remark, const Json& fields) {
    Json body{
        {"v", "2"},       {"ps", remark}, {"add", "127.0.0.1"}, {"port", std::to_string(port)},
        {"id", kUuid},    {"aid", "0"},   {"scy", "auto"},      {"net", "tcp"},
        {"type", "none"}, {"host", ""},   {"path", ""},         {"tls", ""}};
    body.update(fields);
    return "vmess://" + base64(body.dump());
}

QByteArray httpProxyRequest(quint16 targetPort, const std::string& path, const std::string& host) {
    const QByteArray authority =
        QByteArray::fromStdString(host) + ':' + QByteArray::number(targetPort);
    return "GET http://" + authority + QByteArray::fromStdString(path) +
           " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
}

// Empty when the proxy can't be reached. okBody() turns that into an empty body, so the two can be
// chained without a check in between.
QByteArray getThroughHttpProxy(quint16 proxyPort, quint16 targetPort, const std::string& path,
                               const std::string& host) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), proxyPort);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(httpProxyRequest(targetPort, path, host));
    return CoreTest::readAnswer(socket);
}

// The bytes after the head of a 200 answer, taken as they are, with no decoding of chunks. Any
// other status and an unfinished head give an empty result, which looks the same as an empty body.
QByteArray okBody(const QByteArray& answer) {
    if (!answer.startsWith("HTTP/1.1 200 ")) return {};
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    return headEnd < 0 ? QByteArray() : answer.mid(headEnd + 4);
}

// Runs the event loop between checks, so that signals and queued calls the condition depends on
// can arrive. The condition is tested before the deadline, so one that already holds succeeds even
// with a timeout of 0.
bool spinUntil(const std::function<bool()>& pred, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Neither waits nor throws. A CLI that can't be started shows later as an empty match from
// waitForLine() or as -1 from finish().
CliProcess::CliProcess(const QString& store, const QStringList& args,
                       const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    // Standard error is kept apart so that its text can't break into the lines waitForLine()
    // matches.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(tool("ORVEL_CLI", "orvelvpn-cli"),
                   QStringList{QStringLiteral("--store"), store} + args);
}

// Ends a CLI that is still running, for example when a failed assertion left the test early.
CliProcess::~CliProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Returns the first new line that matches, or an empty match on time-out or exit. Lines passed
// over are kept for output() but are not looked at again, so successive calls must follow the
// print order.
QRegularExpressionMatch CliProcess::waitForLine(const QRegularExpression& pattern, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            output_ << line;
            if (auto m = pattern.match(line); m.hasMatch()) return m;
        }
        // Checked only after the buffered lines have been read, so a line printed just before the
        // exit is still found.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return {};
        process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

// Returns the exit code, or -1 when the CLI is still running after the timeout or died from a
// signal. On a time-out it is left running and its output is not collected.
int CliProcess::finish(int timeoutMs) {
    if (!process_.waitForFinished(timeoutMs)) return -1;
    while (process_.canReadLine()) output_ << QString::fromUtf8(process_.readLine()).trimmed();
    // Picks up a last line without a newline. If nothing is left this adds an empty entry, so
    // lines a and b come back from output() as "a\nb\n".
    output_ << QString::fromUtf8(process_.readAll()).trimmed();
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

// Only sends the signal, so the child must be running, and finish() has to follow to see the
// effect.
void CliProcess::signal(int sig) {
    ::kill(static_cast<pid_t>(process_.processId()), sig);
}

// Shows just the lines that waitForLine() and finish() have taken in; it does not read from the
// process.
std::string CliProcess::output() const {
    return output_.join(QLatin1Char('\n')).toStdString();
}

// Unlike output(), this first fetches what has arrived since, so it is useful in the message of a
// failed wait. Text from earlier calls is kept.
std::string CliProcess::errors() {
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_.toStdString();
}

}  // namespace E2e
