#include "session/public_ip.h"
#include "common/json_reader.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

#include "common/json.h"

namespace PublicIp {

namespace {

constexpr int kLimitMs = 8000;

QString textOf(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace

QUrl lookupUri(const QString& base, qint64 micros) {
    QUrl uri(base);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("_"), QString::number(micros));
    uri.setQuery(query);
    return uri;
}

QCoro::Task<PublicIpReply> request(QUrl uri, std::optional<int> socksPort) {
    // A client of its own each time: nothing is pooled across requests, and
    // deleting it closes the connection.
    auto manager = std::make_unique<QNetworkAccessManager>();
    if (socksPort) {
        manager->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"),
                                        static_cast<quint16>(*socksPort)));
    } else {
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    QNetworkRequest req(uri);
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("Cache-Control", "no-cache, no-store");
    req.setRawHeader("Pragma", "no-cache");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = manager->get(req);
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    if (socksPort) {
        // Connecting and sending with the head back: 8 + 8 seconds; then 8
        // for the body.
        limit.start(2 * kLimitMs);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit,
                         [&limit] { limit.start(kLimitMs); });
    } else {
        limit.start(kLimitMs);
    }
    co_await reply;
    limit.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    manager.reset();

    if (timedOut) throw std::runtime_error("public IP lookup timed out");
    if (error != QNetworkReply::NoError && status == 0)
        throw std::runtime_error(errorText.toStdString());

    PublicIpReply out;
    out.statusCode = status;
    if (socksPort) {
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out.body = strict.decode(bytes);
        if (strict.hasError()) throw std::runtime_error("public IP answer is not valid UTF-8");
    } else {
        out.body = QString::fromUtf8(bytes);
    }
    co_return out;
}

PublicIpAnswer parseAnswer(const QString& body) {
    const Json doc = JsonReader::parseOrDiscarded(body.toStdString());
    if (!doc.is_object()) throw std::runtime_error("public IP answer is not a JSON object");
    PublicIpAnswer answer;
    if (auto it = doc.find("ip"); it != doc.end() && !it->is_null()) answer.ip = textOf(*it);
    // The city, else the country; an empty text counts as none.
    auto place = doc.find("city");
    if (place == doc.end() || place->is_null()) place = doc.find("country");
    if (place != doc.end() && !place->is_null()) {
        const QString text = textOf(*place);
        if (!text.isEmpty()) answer.place = text;
    }
    return answer;
}

}  // namespace PublicIp
