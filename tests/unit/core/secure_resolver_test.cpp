// Encrypted DNS against a DNS-over-HTTPS server in this process, on loopback,
// with a certificate from a test authority for 127.0.0.1.
#include "core/secure_resolver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <functional>

#include "store/task_wait.h"

namespace {

// When the file cannot be opened the result is empty, and the certificate or key built from it is
// null, so the trouble shows only later, as a TLS failure.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(ORVEL_DOH_FIXTURES "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The query turned into an answer with one A record, 198.51.100.20.
QByteArray answerWithA(QByteArray query) {
    // A DNS header takes 12 bytes; with fewer, the writes to bytes 2 to 7 below could fall outside
    // the array.
    if (query.size() < 12) return {};
    // These two bytes are the DNS flags: they turn the query into a response with response code 0,
    // no error. The query's id in bytes 0 and 1 stays, so the answer matches it.
    query[2] = char(0x81);
    query[3] = char(0x80);
    query[7] = 1;
    // Appending puts the record in the answer section only because nothing may follow the question
    // in the query.
    query.append(QByteArray::fromHex("c00c000100010000003c0004c6336414"));
    return query;
}

// Works through socket signals on the test's own thread, so it answers only while that thread runs
// an event loop, as during a wait for the lookup. Each connection carries one request.
class DohServer : public QObject {
public:
    // The HTTP status and body for a query.
    using Handler = std::function<std::pair<int, QByteArray>(const QByteArray& query)>;

    DohServer(const char* certificate, Handler handler) : handler_(std::move(handler)) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate(fixture(certificate)));
        ssl.setPrivateKey(QSslKey(fixture("server.key"), QSsl::Ec));
        server_.setSslConfiguration(ssl);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several queued connections, so the queue is emptied each
            // time. The cast holds because QSslServer queues QSslSocket objects.
            while (auto* socket = static_cast<QSslSocket*>(server_.nextPendingConnection())) {
                QObject::connect(socket, &QSslSocket::readyRead, socket,
                                 [this, socket] { serve(socket); });
                QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the kernel choose; tests check this flag before they ask for port().
        listening = server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }
    bool listening = false;
    int requests = 0;

private:
    // Runs on every readyRead, since a request may arrive in pieces: it collects bytes per socket
    // and returns until the headers and the whole body are there.
    void serve(QSslSocket* socket) {
        QByteArray& in = buffers_[socket];
        in += socket->readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : in.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // The 4 is the blank line's "\r\n\r\n": with end at 100 and a 30-byte body, 134 bytes must
        // have arrived.
        if (in.size() < end + 4 + length) return;
        ++requests;
        const auto [status, body] = handler_(in.mid(end + 4, length));
        // The entry outlives its socket in the hash, so it is emptied for a later socket that may
        // get the same address.
        in.clear();
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " X\r\nContent-Type: application/dns-message\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending response bytes are written.
        socket->disconnectFromHost();
    }

    Handler handler_;
    QSslServer server_;
    QHash<QSslSocket*, QByteArray> buffers_;
};

// Without the test authority the server's certificate has no known issuer, which is how a test
// gets an untrusted server.
SecureResolver::Options optionsFor(const DohServer& server, bool trustTestAuthority = true) {
    SecureResolver::Options options;
    options.servers = {QStringLiteral("127.0.0.1")};
    options.port = server.port();
    options.timeout = std::chrono::milliseconds(3000);
    if (trustTestAuthority) options.extraAuthorities = {QSslCertificate(fixture("ca.pem"))};
    return options;
}

const auto kAnswers = [](const QByteArray& q) { return std::pair{200, answerWithA(q)}; };

TEST(SecureResolver, AnswersFromAResolverWhoseCertificateHoldsForItsAddress) {
    DohServer server("server.pem", kAnswers);
    ASSERT_TRUE(server.listening);
    EXPECT_EQ(
        TaskWait::wait(SecureResolver::resolve(QStringLiteral("Node.Example"), optionsFor(server))),
        QStringList{QStringLiteral("198.51.100.20")});
    // An address needs no lookup at all.
    EXPECT_EQ(
        TaskWait::wait(SecureResolver::resolve(QStringLiteral("203.0.113.5"), optionsFor(server))),
        QStringList{QStringLiteral("203.0.113.5")});
    // Two lookups but one request: the literal address never reached the server.
    EXPECT_EQ(server.requests, 1);
}

// Each of these is somebody else answering, or no answer: the lookup fails
// with a reason and gives no address.
TEST(SecureResolver, RefusesWhatItCannotTrust) {
    struct Case {
        const char* name;
        const char* certificate;
        bool trust;
        DohServer::Handler handler;
        const char* reason;
    };
    // For the two TLS cases the reason is only the server's address at the head of the message, so
    // the test does not depend on the TLS library's wording.
    const Case cases[] = {
        {"unknown_authority", "server.pem", false, kAnswers, "127.0.0.1: "},
        {"certificate_for_another_address", "other-ip.pem", true, kAnswers, "127.0.0.1: "},
        {"http_error", "server.pem", true,
         [](const QByteArray&) {
             return std::pair{500, QByteArray("no")};
         },
         "HTTP status 500"},
        {"not_dns", "server.pem", true,
         [](const QByteArray&) {
             return std::pair{200, QByteArray("<html>hello</html>")};
         },
         "not a valid answer"},
        {"refused_by_the_server", "server.pem", true,
         [](const QByteArray& q) {
             QByteArray a = answerWithA(q);
             // The A record is still in this answer, so the lookup must judge the response code
             // before it takes an address.
             a[3] = char(0x85);  // REFUSED
             return std::pair{200, a};
         },
         "not a valid answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DohServer server(c.certificate, c.handler);
        ASSERT_TRUE(server.listening);
        try {
            const QStringList got = TaskWait::wait(SecureResolver::resolve(
                QStringLiteral("node.example"), optionsFor(server, c.trust)));
            // Reached only when the lookup returned instead of throwing, which is a failure in
            // every case.
            ADD_FAILURE() << "answered " << got.join(QLatin1Char(',')).toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(SecureResolver, TheSecondServerAnswersWhenTheFirstCannot) {
    DohServer server("server.pem", kAnswers);
    ASSERT_TRUE(server.listening);
    SecureResolver::Options options = optionsFor(server);
    // The first address holds no server (and no certificate for it).
    options.servers = {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")};
    EXPECT_EQ(TaskWait::wait(SecureResolver::resolve(QStringLiteral("node.example"), options)),
              QStringList{QStringLiteral("198.51.100.20")});
}

}  // namespace
