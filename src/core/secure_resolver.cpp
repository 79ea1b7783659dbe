/*
 * Looks up a host name's IPv4 addresses by DNS over HTTPS. The name is encoded once, and the same
 * query is posted to the servers in list order, one at a time, until one gives a usable answer. A
 * server that fails leaves a note and the next is tried; the notes become the exception's text
 * when none is left. An empty result is an answer too, not a failure.
 */
#include "core/secure_resolver.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "common/dns_message.h"

namespace SecureResolver {
namespace {

// Kept out of the coroutine: g++ 12 mis-compiles some temporaries there.
QNetworkRequest requestFor(const QString& server, const Options& options) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(server);
    url.setPort(options.port);
    url.setPath(QStringLiteral("/dns-query"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/dns-message"));
    request.setRawHeader("Accept", "application/dns-message");
    // Limits the time without progress; a reply cut off by it finishes with an error, so the next
    // server gets its turn.
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    // A redirect is not followed: its 3xx status counts as that server's failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.extraAuthorities.isEmpty()) ssl.addCaCertificates(options.extraAuthorities);
    request.setSslConfiguration(ssl);
    return request;
}

}  // namespace

QCoro::Task<QStringList> resolve(QString host, Options options) {
    const QHostAddress literal(host);
    if (!literal.isNull()) co_return QStringList{literal.toString()};
    // DNS carries ASCII names, so bücher.example is asked for as xn--bcher-kva.example; the answer
    // is parsed against the same form.
    const QByteArray ace = QUrl::toAce(host.trimmed());
    std::string query;
    try {
        query = DnsMessage::queryA(ace.toStdString());
    } catch (const std::invalid_argument&) {
        throw std::runtime_error("not a host name");
    }
    if (options.servers.isEmpty()) throw std::runtime_error("no encrypted DNS server");

    QNetworkAccessManager manager;
    // Straight to the resolver: never through a proxy (the system proxy may
    // be this client's own core).
    manager.setProxy(QNetworkProxy::NoProxy);
    QStringList failures;
    for (const QString& server : options.servers) {
        std::unique_ptr<QNetworkReply> reply(manager.post(
            requestFor(server, options), QByteArray(query.data(), qsizetype(query.size()))));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is 0 when no HTTP response came, as after a refused connection or a failed
        // TLS handshake; the next check reports those with Qt's error text.
        if (status > 0 && status != 200) {
            failures << server + QStringLiteral(": HTTP status ") + QString::number(status);
            continue;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            failures << server + QStringLiteral(": ") + reply->errorString();
            continue;
        }
        const QByteArray body = reply->read(65536);
        const auto answer = DnsMessage::parseA(body.toStdString(), ace.toStdString());
        // Code 3 says the name does not exist, which is final; others, such as 2 (server failure),
        // move on to the next server.
        if (!answer || (answer->rcode != 0 && answer->rcode != 3)) {
            failures << server + QStringLiteral(": not a valid answer");
            continue;
        }
        QStringList out;
        for (std::uint32_t v4 : answer->ipv4) out << QHostAddress(v4).toString();
        co_return out;
    }
    throw std::runtime_error("encrypted DNS failed (" +
                             failures.join(QStringLiteral("; ")).toStdString() + ")");
}

}  // namespace SecureResolver
