/*
 * Builds the far ends a proxied request needs and the client calls that drive it. A request goes
 * from getThroughSocks into a core's SOCKS port, on to the spawned v2ray process and from there to
 * the threaded HTTP responder, and the answer returns the same way to readAnswer. Port numbers tie
 * the pieces together: freePort picks them, clientConfig writes them down and isListening polls
 * them. The constructors block until their peer listens or throw, so a test can use a peer as soon
 * as it exists.
 */
#include "core_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "store/deployment.h"

namespace CoreTest {

// Port 0 lets the system choose. The local server closes on return, which releases the number for
// the caller to bind; nothing reserves it after that, so bind it soon.
quint16 freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
    return server.serverPort();
}

bool isListening(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

namespace {

// "GET /bytes/10 HTTP/1.1" splits into three parts and the middle one is returned. A line without
// a space gives an empty path, which answerFor turns into a 404.
QByteArray pathOf(const QByteArray& requestHead) {
    const QList<QByteArray> requestLine = requestHead.left(requestHead.indexOf("\r\n")).split(' ');
    return requestLine.size() > 1 ? requestLine[1] : QByteArray();
}

// The wait of "/delay/N" happens in the caller; here it gets the same 204 as the plain probe path.
QByteArray answerFor(const QByteArray& path) {
    if (path == "/generate_204" || path.startsWith("/delay/")) {
        return "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    if (path.startsWith("/bytes/")) {
        // "/bytes/" is seven characters, so "/bytes/100000" leaves "100000". A count that is no
        // number reads as 0 and gives a 200 with an empty body.
        const int size = path.mid(7).toInt();
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) +
               "\r\nConnection: close\r\n\r\n" + QByteArray(size, 'x');
    }
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

HttpTarget::HttpTarget() {
    // It has no parent because Qt refuses to move an object that has one to another thread. Being
    // the server's parent, it takes the server with it when the thread finishes.
    auto* context = new QObject;
    context->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context, &QObject::deleteLater);
    thread_.start();
    // The server and its sockets must be created on the thread whose event loop serves them. The
    // blocking call makes port_ ready to read once it returns.
    QMetaObject::invokeMethod(
        context,
        [this, context] {
            auto* server = new QTcpServer(context);
            // Leaves port_ at 0, which the constructor checks after the call and turns into an
            // exception; nothing is thrown across the thread.
            if (!server->listen(QHostAddress::LocalHost, 0)) return;
            port_ = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                     &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                        // A request head may arrive in pieces, so the bytes are collected in a
                        // property of the socket until the blank line is there.
                        QByteArray head = socket->property("head").toByteArray();
                        head += socket->readAll();
                        socket->setProperty("head", head);
                        if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
                            return;
                        // Set before the answer is sent, because a delayed answer leaves time for
                        // more bytes to arrive, which must not be counted or answered again.
                        socket->setProperty("answered", true);
                        ++hits_;
                        const QByteArray path = pathOf(head);
                        // Holds its own copy of the path since it may run after this slot has
                        // returned. The timer uses the socket as its context, so a socket that is
                        // gone by then cancels the answer.
                        const auto answer = [socket, path] {
                            socket->write(answerFor(path));
                            socket->disconnectFromHost();
                        };
                        // "/delay/N" answers after N milliseconds.
                        if (path.startsWith("/delay/"))
                            QTimer::singleShot(path.mid(7).toInt(), socket, answer);
                        else
                            answer();
                    });
                }
            });
        },
        Qt::BlockingQueuedConnection);
    if (port_ == 0) throw std::runtime_error("the HTTP target could not listen");
}

HttpTarget::~HttpTarget() {
    // The thread must have ended before the member is destroyed, as destroying a running QThread
    // aborts the process.
    thread_.quit();
    thread_.wait();
}

std::string HttpTarget::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Accepts the same user id that clientConfig sends. The freedom outbound connects to whatever
// address the request names, which is how the HTTP target is reached.
V2rayServer::V2rayServer() : port_(freePort()) {
    const Json config{
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         Json::array(
             {{{"listen", "127.0.0.1"},
               {"port", port_},
               {"protocol", "vmess"},
               {"settings", {{"clients", Json::array({{{"id", kUserId}, {"alterId", 0}}})}}}}})},
        {"outbounds", Json::array({{{"protocol", "freedom"}}})}};
    const QString path = dir_.filePath(QStringLiteral("server.json"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the process starts.
    std::ofstream(path.toStdString()) << config.dump();

    const char* program = std::getenv("ORVEL_V2RAY");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Refuse the legacy VMess handshake, as current servers do: a client that
    // is not speaking AEAD fails against this server.
    env.insert(QStringLiteral("V2RAY_VMESS_AEAD_FORCED"), QStringLiteral("true"));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QString::fromLocal8Bit(program ? program : "v2ray"),
                   {QStringLiteral("-config"), path});
    // This only shows that the process exists. The loop below waits for the port, and gives up
    // early if the process exits.
    if (!process_.waitForStarted(5000)) throw std::runtime_error("v2ray did not start");
    const QDeadlineTimer deadline(5000);
    while (!isListening(port_)) {
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            throw std::runtime_error("v2ray does not listen");
        QThread::msleep(20);
    }
}

V2rayServer::~V2rayServer() {
    process_.kill();
    process_.waitForFinished(5000);
}

// No routing rule is set, so connections take the first outbound, "proxy"; tests also change it by
// index 0. The user level 8 must match the key "8" under the policy levels.
Json clientConfig(quint16 socksPort, quint16 serverPort) {
    const Json user{{"id", kUserId}, {"alterId", 0}, {"security", "auto"}, {"level", 8}};
    return Json{
        {"stats", Json::object()},
        {"policy",
         {{"levels", {{"8", {{"connIdle", 300}, {"handshake", 4}}}}},
          {"system",
           {{"statsInboundUplink", true},
            {"statsInboundDownlink", true},
            {"statsOutboundUplink", true},
            {"statsOutboundDownlink", true}}}}},
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         Json::array({{{"tag", "in_proxy"},
                       {"port", socksPort},
                       {"protocol", "socks"},
                       {"listen", "127.0.0.1"},
                       {"settings", {{"auth", "noauth"}, {"udp", true}, {"userLevel", 8}}},
                       {"sniffing", {{"destOverride", Json::array()}, {"enabled", false}}}}})},
        {"outbounds",
         Json::array(
             {{{"tag", "proxy"},
               {"protocol", "vmess"},
               {"settings",
                {{"vnext", Json::array({{{"address", "127.0.0.1"},
                                         {"port", serverPort},
                                         {"users", Json::array({user})}}})}}},
               {"streamSettings", {{"network", "tcp"}, {"security", "none"}}}},
              {{"tag", "direct"}, {"protocol", "freedom"}, {"settings", Json::object()}},
              {{"tag", "blackhole"}, {"protocol", "blackhole"}, {"settings", Json::object()}}})},
        {"routing", {{"domainStrategy", "AsIs"}}}};
}

// Starts from the built-in deployment and replaces one key, so the other settings keep their
// values. The directory is static because the file has to outlast this call; a later call
// overwrites the same file.
void useProbeUrl(const std::string& url) {
    Json deployment = Json::parse(Deployment::builtInText());
    deployment["probeUrl"] = url;
    static QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("deployment.json")).toStdString();
    std::ofstream(path) << deployment.dump();
    Deployment::useFile(path);
}

QByteArray readAnswer(QTcpSocket& socket) {
    QByteArray answer;
    const QDeadlineTimer deadline(10000);
    // Stays -1 until the head is complete, then holds the full length: a head whose blank line
    // starts at 60 with a Content-Length of 10 gives 60 + 4 + 10 = 74.
    qsizetype expected = -1;
    while (!deadline.hasExpired() && (expected < 0 || answer.size() < expected)) {
        // waitForReadyRead reports only new data, so bytes already buffered are checked first. On
        // a time-out or a closed connection the part read so far is returned.
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.readAll();
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        if (expected < 0 && headEnd >= 0) {
            const qsizetype at = answer.toLower().indexOf("content-length: ");
            // A match behind the head belongs to the body. Without a length the end cannot be
            // known, so reading stops here.
            if (at < 0 || at > headEnd) break;
            const qsizetype lineEnd = answer.indexOf("\r\n", at);
            expected = headEnd + 4 + answer.mid(at + 16, lineEnd - at - 16).toLongLong();
        }
    }
    return answer;
}

QByteArray getThroughSocks(quint16 socksPort, quint16 targetPort, const std::string& path,
                           const std::string& host) {
    QTcpSocket socket;
    socket.setProxy(
        QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    socket.connectToHost(QString::fromStdString(host), targetPort);
    if (!socket.waitForConnected(5000)) return {};
    socket.write("GET " + QByteArray::fromStdString(path) + " HTTP/1.1\r\nHost: " +
                 QByteArray::fromStdString(host) + "\r\nConnection: close\r\n\r\n");
    return readAnswer(socket);
}

}  // namespace CoreTest
