// The public-IP lookup: asks the deployment's lookup address which address
// the machine is seen from, directly or, while connected, through the core's
// local SOCKS5 inbound.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct PublicIpReply {
    QString body;
    int statusCode = 0;
};

struct PublicIpAnswer {
    std::optional<QString> ip;
    std::optional<QString> place;  // the city, else the country
};

namespace PublicIp {

// The lookup address with "_" set to `micros` (no caching on the way).
QUrl lookupUri(const QString& base, qint64 micros);

// The request itself. Not connected (`socksPort` none): a plain GET limited to
// 8 seconds in all. Connected: through SOCKS5 127.0.0.1:socksPort, 8 seconds
// to connect, 8 more for the response head, 8 for the body, which must be
// valid UTF-8. The connection is dropped afterwards in every case. Throws on
// any failure.
QCoro::Task<PublicIpReply> request(QUrl uri, std::optional<int> socksPort);

// The answer in a 200 body: "ip" as text, "city" else "country" (none when
// absent or empty). Throws when the body is not a JSON object.
PublicIpAnswer parseAnswer(const QString& body);

}  // namespace PublicIp
