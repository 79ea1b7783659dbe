// Real peers for the core tests, all on 127.0.0.1: a small HTTP target, a v2ray
// server process relaying to it, and client configurations pointing at both.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>

#include "common/json.h"

class QTcpSocket;

namespace CoreTest {

// A loopback port nobody listens on at the moment of the call.
quint16 freePort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool isListening(quint16 port);

// Answers "GET /generate_204" with 204, "GET /delay/N" with 204 after N ms and
// "GET /bytes/N" with N bytes. It runs on its own thread, so the test thread
// may block in native calls meanwhile.
class HttpTarget {
public:
    HttpTarget();
    ~HttpTarget();
    quint16 port() const { return port_; }
    int hits() const { return hits_.load(); }
    std::string url(const std::string& path) const;

private:
    QThread thread_;
    quint16 port_ = 0;
    std::atomic<int> hits_{0};
};

// Debian's v2ray executable serving VMess (AEAD only) on a loopback port, with
// a freedom outbound.
class V2rayServer {
public:
    V2rayServer();
    ~V2rayServer();
    quint16 port() const { return port_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

inline const char* kUserId = "b831381d-6324-4d53-ad4f-8cda48b30811";

// A client configuration as the client builds it: stats and policy for the
// traffic counters, a SOCKS inbound "in_proxy" on socksPort, and a "proxy"
// VMess outbound to 127.0.0.1:serverPort followed by "direct" and "blackhole".
Json clientConfig(quint16 socksPort, quint16 serverPort);

// Makes the probe address of the deployment point at url.
void useProbeUrl(const std::string& url);

// Sends "GET path" through the SOCKS5 inbound on socksPort to the target and
// returns the whole answer (head and body); empty when anything failed.
QByteArray getThroughSocks(quint16 socksPort, quint16 targetPort, const std::string& path,
                           const std::string& host = "127.0.0.1");
// Reads an HTTP answer from socket until its body is complete (a proxy may
// keep the connection open for a while after the target closed its side).
QByteArray readAnswer(QTcpSocket& socket);

}  // namespace CoreTest
