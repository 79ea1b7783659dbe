#include "service/http_utils.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <mutex>

#include "platform/device_info.h"
#include "service/log.h"
#include "store/cache_util.h"
#include "store/settings.h"

namespace {

struct LastResult {
    std::mutex mutex;
    std::optional<int> statusCode;
    std::optional<QString> serverMessage;
};

LastResult& last() {
    static LastResult r;
    return r;
}

std::chrono::milliseconds gConnectTimeout{10000};

void setStatus(std::optional<int> code) {
    std::lock_guard lock(last().mutex);
    last().statusCode = code;
}

void setFailure(std::optional<int> code, std::optional<QString> message) {
    std::lock_guard lock(last().mutex);
    last().statusCode = code;
    last().serverMessage = std::move(message);
}

QString queryValue(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// scheme://host[:port]/path — the query may hold the token.
QString forLog(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

void warnDeviceHeaders(const char* what) {
    qCWarning(lcService).noquote() << "X-Hwid header error:" << what;
}

// Token and device headers; a failure of the device part only drops those
// headers.
void stamp(QNetworkRequest& request, QUrl& url) {
    if (CacheUtil::isOpen()) {
        if (auto token = Utils::getAuthData(); token && !token->empty()) {
            const QString t = QString::fromStdString(*token);
            QUrlQuery query(url);
            query.addQueryItem(QStringLiteral("auth_data"), QString::fromUtf8(QUrl::toPercentEncoding(t)));
            url.setQuery(query);
            request.setRawHeader("authorization", t.toUtf8());
        }
    }
    try {
        const IDDevice device = Utils::getDeviceID();
        request.setRawHeader("X-Hwid", device.getMD5ID().toLatin1());
        request.setRawHeader("X-Device", HttpUtils::headerSafeDeviceName(device.getDeviceName()).toLatin1());
    } catch (const std::exception& e) {
        warnDeviceHeaders(e.what());
    }
}

Json decodeBody(std::string&& body, const QString& contentType) {
    if (body.empty()) return nullptr;
    if (contentType.contains(QStringLiteral("json"), Qt::CaseInsensitive)) {
        Json parsed = Json::parse(body, nullptr, false);
        if (!parsed.is_discarded()) return parsed;
    }
    return Json(std::move(body));
}

}  // namespace

std::optional<int> HttpUtils::lastStatusCode() {
    std::lock_guard lock(last().mutex);
    return last().statusCode;
}

std::optional<QString> HttpUtils::lastServerMessage() {
    std::lock_guard lock(last().mutex);
    return last().serverMessage;
}

QString HttpUtils::resultMess(const std::optional<QString>& result) {
    if (auto message = lastServerMessage()) return QStringLiteral(" - ") + *message;
    return result.value_or(QString());
}

std::optional<QString> HttpUtils::serverMessageFrom(const QByteArray& body) {
    Json doc = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto text = [](const Json& v) -> QString {
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    };
    auto errors = doc.find("errors");
    if (errors != doc.end() && errors->is_object() && !errors->empty()) {
        for (const auto& [field, value] : errors->items()) {
            if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) continue;
            // Validation errors come as a list of texts per field.
            if (value.is_array()) {
                if (value.empty()) continue;
                return text(value.front());
            }
            return text(value);
        }
    }
    auto message = doc.find("message");
    if (message == doc.end() || message->is_null()) return std::nullopt;
    return text(*message);
}

QString HttpUtils::headerSafeDeviceName(const QString& name) {
    static const QRegularExpression nonPrintable(QStringLiteral("[^\\x20-\\x7E]"));
    QString cleaned = name;
    return cleaned.remove(nonPrintable);
}

void HttpUtils::setConnectTimeout(std::chrono::milliseconds timeout) {
    gConnectTimeout = timeout;
}

QNetworkAccessManager& HttpUtils::client() {
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager();  // lives as long as the process
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

QCoro::Task<Json> HttpUtils::get(QString url, Json parameters) {
    co_return co_await send(false, url, parameters);
}

QCoro::Task<Json> HttpUtils::post(QString url, Json body) {
    co_return co_await send(true, url, body);
}

QCoro::Task<Json> HttpUtils::send(bool isPost, QString address, Json payload) {
    setStatus(std::nullopt);
    if (CacheUtil::isOpen()) {
        QFuture<bool> reloaded = CacheUtil::prefs().reload();
        co_await reloaded;
    }

    QUrl url(address);
    if (!isPost && payload.is_object() && !payload.empty()) {
        QUrlQuery query(url);
        for (const auto& [key, value] : payload.items()) {
            query.addQueryItem(QString::fromStdString(key),
                               QString::fromUtf8(QUrl::toPercentEncoding(queryValue(value))));
        }
        url.setQuery(query);
    }
    QNetworkRequest request;
    stamp(request, url);
    request.setUrl(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));

    QNetworkReply* reply = nullptr;
    if (isPost) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = client().post(request, QByteArray::fromStdString(payload.dump()));
    } else {
        reply = client().get(request);
    }
    // Bounded, so that a large download arrives in small pieces instead of
    // piling up while the interface thread is busy and being copied at once.
    reply->setReadBufferSize(qint64(1) << 20);
    bool timedOut = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    auto stopTimer = [&connectTimer] { connectTimer.stop(); };
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, stopTimer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, stopTimer);
    connectTimer.start(gConnectTimeout);
    // Taken as it arrives: a large server list read in one piece at the end
    // would stop the interface thread for the copy.
    std::string received;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &received] {
        // Growing the buffer by doubling would copy it whole now and then.
        const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > 0 && length < (qlonglong(1) << 32)) received.reserve(static_cast<size_t>(length));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &received] {
        const QByteArray chunk = reply->readAll();
        received.append(chunk.constData(), static_cast<size_t>(chunk.size()));
    });

    co_await qCoro(reply).waitForFinished();
    connectTimer.stop();
    reply->deleteLater();
    QObject::disconnect(reply, &QNetworkReply::readyRead, reply, nullptr);
    QObject::disconnect(reply, &QNetworkReply::metaDataChanged, reply, nullptr);
    const QByteArray rest = reply->readAll();
    received.append(rest.constData(), static_cast<size_t>(rest.size()));

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString method = isPost ? QStringLiteral("POST") : QStringLiteral("GET");
    if (!statusAttr.isValid()) {
        // No response at all: nothing from the server to show.
        setFailure(std::nullopt, std::nullopt);
        const std::string why = timedOut ? "connection timed out after " + std::to_string(gConnectTimeout.count()) + " ms"
                                         : "connection error: " + reply->errorString().toStdString();
        qCInfo(lcService).noquote() << method << forLog(url) << "failed:" << QString::fromStdString(why);
        throw HttpError(timedOut ? HttpError::Kind::timeout : HttpError::Kind::connection, why);
    }
    const int status = statusAttr.toInt();
    qCDebug(lcService).noquote() << method << forLog(url) << status;
    if (status < 200 || status > 299) {
        const QByteArray body = QByteArray::fromStdString(received);
        setFailure(status, serverMessageFrom(body));
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw HttpError(HttpError::Kind::badResponse,
                        "bad response: status " + std::to_string(status) +
                            (reason.isEmpty() ? std::string() : " (" + reason.toStdString() + ")"),
                        status, body);
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A 2xx whose body could not be read to the end.
        setFailure(status, std::nullopt);
        throw HttpError(HttpError::Kind::connection, "connection error: " + reply->errorString().toStdString(), status);
    }
    setStatus(status);
    co_return decodeBody(std::move(received), reply->header(QNetworkRequest::ContentTypeHeader).toString());
}
