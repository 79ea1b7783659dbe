#include "app/routes.h"
#include "common/json_reader.h"

#include <QByteArray>

#include "app/log.h"
#include "common/json.h"

namespace Routes {

namespace {
// encodeURIComponent leaves these alone besides letters, digits and "-_.~".
const QByteArray kUriComponentSafe = QByteArrayLiteral("!*'()");
}  // namespace

QString encodeParam(const QString& value) {
    const std::string json =
        Json(value.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
    return QString::fromLatin1(
        QByteArray::fromStdString(json).toPercentEncoding(kUriComponentSafe));
}

std::optional<QString> decodeParam(const QString& encoded) {
    const QByteArray text = QByteArray::fromPercentEncoding(encoded.toUtf8());
    const Json value = JsonReader::parseOrDiscarded(text.toStdString());
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> ParsedRoute::first(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

ParsedRoute parse(const QString& route) {
    ParsedRoute parsed;
    const qsizetype mark = route.indexOf(QLatin1Char('?'));
    parsed.path = mark < 0 ? route : route.left(mark);
    if (mark < 0) return parsed;
    const QString query = route.mid(mark + 1);
    for (const QString& part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) {
            parsed.query.append({part, QString()});
        } else {
            parsed.query.append({part.left(eq), part.mid(eq + 1)});
        }
    }
    return parsed;
}

QString webViewRoute(const WebViewParams& params) {
    return QLatin1String(kWebView) + QLatin1String("?titleName=") + encodeParam(params.titleName) +
           QLatin1String("&subtitleName=") + encodeParam(params.subtitleName) +
           QLatin1String("&url=") + encodeParam(params.url);
}

WebViewParams webViewParams(const ParsedRoute& route) {
    auto read = [&route](const char* name) {
        const auto raw = route.first(QLatin1String(name));
        if (!raw) return QString();
        if (auto value = decodeParam(*raw)) return *value;
        qCWarning(lcApp) << "web-view parameter" << name << "is not an encoded JSON string";
        return QString();
    };
    return {read("titleName"), read("subtitleName"), read("url")};
}

}  // namespace Routes
