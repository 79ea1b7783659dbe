// The transfer figures of a running connection, as the home screen reads
// them from the service's poll, while a long download goes on through a
// VLESS + REALITY + Vision server: the connection the engine would otherwise
// splice on Linux and count only when it ends.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "service_harness.h"

using namespace E2e;

namespace {

// An HTTP server that answers every request with a body of `size` bytes sent
// at about `rate` bytes a second, each connection on a thread of its own (a
// REALITY server's handshake checks reach it too, and send nothing).
class SlowHttpSource {
public:
    SlowHttpSource(qint64 size, qint64 rate) : size_(size), rate_(rate) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error(std::string("slow source: ") + std::strerror(errno));
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~SlowHttpSource() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        ::close(fd_);
        std::lock_guard lock(mutex_);
        for (auto& t : served_) t.join();
    }
    quint16 port() const { return port_; }

private:
    void acceptLoop() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::lock_guard lock(mutex_);
            served_.emplace_back([this, c] {
                serve(c);
                ::close(c);
            });
        }
    }
    void serve(int c) {
        const timeval wait{0, 200000};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string request;
        char buffer[4096];
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
            if (n > 0) request.append(buffer, static_cast<size_t>(n));
        }
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\n\r\n";
        if (::send(c, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
        const std::vector<char> block(64 << 10, 'x');
        const auto begin = std::chrono::steady_clock::now();
        for (qint64 sent = 0; sent < size_ && !stop_;) {
            const size_t n = static_cast<size_t>(std::min<qint64>(block.size(), size_ - sent));
            const ssize_t w = ::send(c, block.data(), n, MSG_NOSIGNAL);
            if (w <= 0) return;
            sent += w;
            std::this_thread::sleep_until(begin +
                                          std::chrono::microseconds(sent * 1000000 / rate_));
        }
    }

    const qint64 size_;
    const qint64 rate_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> served_;
};

constexpr const char* kShortId = "6ba85179e30d4fc2";

}  // namespace

// 64 MiB at 4 MiB/s through REALITY + Vision, to an HTTPS site on TLS 1.3 (the
// inner TLS Vision hands to the engine's direct copy). The figures move with
// the download, and a quarter of it shows while it still runs.
TEST_F(CoreReady, VisionDownloadIsCountedWhileItRuns) {
    constexpr qint64 kSize = 64 << 20;
    constexpr qint64 kRate = 4 << 20;
    SlowHttpSource source(kSize, kRate);
    // The HTTPS site: the engine's tunnel on TLS 1.3 in front of the source.
    // Its freedom must not splice: it would pass the source's plain bytes
    // past the TLS layer of the tunnel's inbound.
    QProcessEnvironment noSplice = QProcessEnvironment::systemEnvironment();
    noSplice.insert(QStringLiteral("XRAY_BUF_SPLICE"), QStringLiteral("disable"));
    Json siteStream = v2rayTlsStream();
    siteStream["tlsSettings"]["minVersion"] = "1.3";
    const auto site = startXray(
        Json{{"protocol", "tunnel"},
             {"settings", {{"address", "127.0.0.1"}, {"port", source.port()}, {"network", "tcp"}}},
             {"streamSettings", siteStream}},
        Json::object(), noSplice);
    const KeyPair keys = xrayKeyPair("x25519");
    // Without the test CA the server's check of its target ends at the
    // certificate (see the REALITY row of xray_e2e_test.cpp).
    QProcessEnvironment withoutTestCa = QProcessEnvironment::systemEnvironment();
    withoutTestCa.remove(QStringLiteral("SSL_CERT_FILE"));
    const auto server =
        startXray(Json{{"protocol", "vless"},
                       {"settings",
                        {{"clients", Json::array({{{"id", kUuid}, {"flow", "xtls-rprx-vision"}}})},
                         {"decryption", "none"}}},
                       {"streamSettings",
                        {{"network", "tcp"},
                         {"security", "reality"},
                         {"realitySettings",
                          {{"target", "127.0.0.1:" + std::to_string(site->port())},
                           {"serverNames", Json::array({kServerName})},
                           {"privateKey", keys.privateKey},
                           {"shortIds", Json::array({kShortId})}}}}}},
                  Json::object(), withoutTestCa);
    const std::string link = "vless://" + std::string(kUuid) + at(server->port()) +
                             "?type=tcp&security=reality&flow=xtls-rprx-vision&encryption=none"
                             "&pbk=" +
                             keys.publicKey + "&sid=" + kShortId + "&sni=" + kServerName +
                             "&fp=chrome#Vision";
    CoreTest::HttpTarget probeTarget;
    RecordedService service;
    service.start(buildOne(probeTarget, link));
    ASSERT_TRUE(service->isRunning()) << testing::PrintToString(service.logs);

    // The site through the SOCKS inbound, as a browser behind the client.
    QSslSocket socket;
    socket.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"),
                                  service->socksPort()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(TestPki::current().caFile));
    tls.setProtocol(QSsl::TlsV1_3OrLater);
    socket.setSslConfiguration(tls);
    qint64 received = 0;
    QObject::connect(&socket, &QSslSocket::readyRead,
                     [&] { received += socket.read(socket.bytesAvailable()).size(); });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), site->port(),
                                  QString::fromLatin1(kServerName));
    // The server holds its first client up to five seconds (its target check).
    ASSERT_TRUE(socket.waitForEncrypted(20000)) << socket.errorString().toStdString();
    socket.write("GET /big HTTP/1.1\r\nHost: e2e\r\n\r\n");

    // Once a second, the figure the last poll showed, while more than a
    // quarter of the body was still to come.
    std::vector<qint64> running;
    QElapsedTimer sampled;
    sampled.start();
    const bool whole = spinUntil(
        [&] {
            if (sampled.elapsed() >= 1000) {
                sampled.restart();
                const V2rayStatus* poll = service.lastPoll();
                if (received < kSize * 3 / 4) running.push_back(poll ? poll->totalDownload : -1);
            }
            return received >= kSize;
        },
        50000);
    ASSERT_TRUE(whole) << "received " << received << " of " << kSize << " bytes";
    ASSERT_GE(running.size(), 5u) << "the download went faster than the source's rate";
    const std::string figures = testing::PrintToString(running);
    for (size_t i = 1; i < running.size(); ++i) {
        if (running[i] <= running[i - 1]) {
            ADD_FAILURE() << "the figure stood still: " << figures;
            break;
        }
    }
    EXPECT_GE(running.back(), kSize / 4) << "figures while running: " << figures;
    // The last figure shown is no more than what had left the core: what the
    // client read, plus what the loopback buffers hold.
    EXPECT_LE(running.back(), kSize * 3 / 4 + (16 << 20)) << figures;

    ASSERT_TRUE(spinUntil(
        [&] { return service.lastPoll() && service.lastPoll()->totalDownload >= kSize; }, 5000))
        << "after the download: "
        << (service.lastPoll() ? service.lastPoll()->toString() : "no poll");
    socket.abort();
    service.stop();
}
