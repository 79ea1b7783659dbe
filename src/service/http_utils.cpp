/*
 * Sends requests through one network manager shared by the process and turns an answer into JSON
 * or an HttpError. get and post fix the method; send does the work in a loop with one pass per
 * address: stamp the headers and perhaps the token, start the reply and its timers, gather the
 * body in an Exchange, then follow a redirect, throw or decode. Timers and reply slots stop a pass
 * through Exchange::end, whose abort wakes the waiting coroutine. statusOf and resultMess read a
 * caught HttpError back, and serverMessageFrom supplies the server's text it carries.
 */
#include "service/http_utils.h"
#include "service/answers.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include "common/json_reader.h"
#include "platform/device_info.h"
#include "service/log.h"
#include "store/cache_util.h"
#include "store/deployment.h"
#include "store/settings.h"

namespace {

// Shared by the whole process and read at the start of each hop, so a change also reaches the next
// hop of a request already running.
std::chrono::milliseconds gConnectTimeout{10000};

// dump() would put quotes around a string, so strings go as they are; a number 5 becomes 5 and an
// object its JSON text.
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

// Token (when withToken) and device headers; a failure of the device part
// only drops those headers.
void stamp(QNetworkRequest& request, QUrl& url, bool withToken) {
    // With the store closed, or the token missing or empty, the request goes out with neither the
    // query item nor the header.
    if (withToken && CacheUtil::isOpen()) {
        if (auto token = Utils::getAuthData(); token && !token->empty()) {
            const QString t = QString::fromStdString(*token);
            // QUrlQuery leaves a plus sign as it is, so the query gets the percent-encoded form:
            // a+b travels as a%2Bb here and as a+b in the header.
            QUrlQuery query(url);
            query.addQueryItem(QStringLiteral("auth_data"),
                               QString::fromUtf8(QUrl::toPercentEncoding(t)));
            url.setQuery(query);
            request.setRawHeader("authorization", t.toUtf8());
        }
    }
    try {
        const IDDevice device = Utils::getDeviceID();
        request.setRawHeader("X-Hwid", device.getMD5ID().toLatin1());
        request.setRawHeader("X-Device",
                             HttpUtils::headerSafeDeviceName(device.getDeviceName()).toLatin1());
    } catch (const std::exception& e) {
        warnDeviceHeaders(e.what());
    }
}

// Hops count from 0, so ten redirects are followed and an eleventh ends in an error.
constexpr int kMaxRedirects = 10;

// Fills in the default port, so that an https address without a port has the same origin as one
// that names 443. Other schemes give -1 unless a port is written out.
int portOf(const QUrl& u) {
    const QString scheme = u.scheme().toLower();
    return u.port(scheme == QStringLiteral("https")  ? 443
                  : scheme == QStringLiteral("http") ? 80
                                                     : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

}  // namespace

// An exception_ptr can be examined only by rethrowing it. None covers no failure, another
// exception type, and an HttpError raised before the server gave a status.
std::optional<int> HttpUtils::statusOf(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        return e.statusCode;
    } catch (...) {
        return std::nullopt;
    }
}

// The server's own reason comes first, with a separator for appending to a caller's text: "Wrong
// password" gives " - Wrong password". Other failures, and an HttpError without a server message,
// fall back to `result`, then to an empty string.
QString HttpUtils::resultMess(const std::exception_ptr& failure,
                              const std::optional<QString>& result) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const HttpError& e) {
            if (e.serverMessage) return QStringLiteral(" - ") + *e.serverMessage;
        } catch (...) {
        }
    }
    return result.value_or(QString());
}

// Field errors go before the general message, as they say more:
// {"message":"Invalid","errors":{"email":["Taken","Short"]}} gives "Taken". A body that is not a
// JSON object gives none.
std::optional<QString> HttpUtils::serverMessageFrom(const QByteArray& body) {
    const std::optional<Json> parsed =
        JsonReader::parse(std::string_view(body.constData(), size_t(body.size())));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& doc = *parsed;
    auto text = [](const Json& v) -> QString {
        return v.is_string() ? QString::fromStdString(v.get<std::string>())
                             : QString::fromStdString(v.dump());
    };
    auto errors = doc.find("errors");
    if (errors != doc.end() && errors->is_object() && !errors->empty()) {
        for (const auto& [field, value] : errors->items()) {
            // A field with nothing to show is passed over; when no field is usable, the loop runs
            // out and "message" is tried.
            if (value.is_null() || (value.is_string() && value.get<std::string>().empty()))
                continue;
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
    // Keeps space to tilde only, so line breaks cannot get into the header and the later toLatin1
    // loses nothing: "Máy 1" with a single-character á becomes "My 1". A name wholly outside the
    // range becomes empty.
    static const QRegularExpression nonPrintable(QStringLiteral("[^\\x20-\\x7E]"));
    QString cleaned = name;
    return cleaned.remove(nonPrintable);
}

void HttpUtils::setConnectTimeout(std::chrono::milliseconds timeout) {
    gConnectTimeout = timeout;
}

QNetworkAccessManager& HttpUtils::client() {
    // Created on the first call and bound to that call's thread; QNetworkAccessManager has to be
    // used from the thread it belongs to.
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager();  // lives as long as the process
        // A default only: send sets the manual policy on each of its requests, which overrides
        // this one.
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

QCoro::Task<Json> HttpUtils::get(QString url, Json parameters, Limits limits) {
    co_return co_await send(false, url, parameters, limits);
}

QCoro::Task<Json> HttpUtils::post(QString url, Json body) {
    co_return co_await send(true, url, body, Limits::serviceAnswer());
}

// Decides whether the token may travel, so doubt counts as no: a deployment that cannot be read,
// or a base address without a host, gives false.
bool HttpUtils::isServiceOrigin(const QUrl& url) {
    std::string base;
    try {
        base = Deployment::current()->serviceBaseUrl;
    } catch (const std::exception&) {
        return false;
    }
    const QUrl service(QString::fromStdString(base));
    return service.isValid() && !service.host().isEmpty() && sameOrigin(service, url);
}

namespace {

enum class Stop { none, connectTimeout, wholeTimeout, stalled, tooLarge, failed };

// One exchange on the wire: its reply, its body so far and why it was
// stopped early, if it was. The slots never let an exception out.
struct Exchange {
    QNetworkReply* reply = nullptr;
    std::string received;
    Stop stop = Stop::none;
    std::string failure;  // for Stop::failed

    // Only the first reason is kept, so whatever fires while the reply is being aborted cannot
    // replace it. abort() finishes the reply, which lets send go on after its wait.
    void end(Stop why) {
        if (stop == Stop::none) stop = why;
        reply->abort();
    }
};

// The shift by 20 divides by 1048576 and rounds down, so three and a half MiB reads as 3 MiB.
std::string megabytes(qint64 bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// A redirect target may repeat the query it was sent, token included. Removing the item leaves the
// decision to stamp and prevents a second copy; an address without it comes back untouched.
QUrl withoutToken(QUrl url) {
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("auth_data"))) return url;
    query.removeAllQueryItems(QStringLiteral("auth_data"));
    url.setQuery(query);
    return url;
}

}  // namespace

QCoro::Task<Json> HttpUtils::send(bool isPost, QString address, Json payload, Limits limits) {
    // Awaited before any address is stamped. With the store closed there is nothing to reload, and
    // stamp adds no token either.
    if (CacheUtil::isOpen()) {
        QFuture<bool> reloaded = CacheUtil::prefs().reload();
        co_await reloaded;
    }

    QUrl url(address);
    // Parameters are added to whatever query the address already has. Values are percent-encoded,
    // so "a b&c" becomes a%20b%26c and cannot split into two items; an empty payload leaves the
    // address alone.
    if (!isPost && payload.is_object() && !payload.empty()) {
        QUrlQuery query(url);
        for (const auto& [key, value] : payload.items()) {
            query.addQueryItem(QString::fromStdString(key),
                               QString::fromUtf8(QUrl::toPercentEncoding(queryValue(value))));
        }
        url.setQuery(query);
    }
    const QString method = isPost ? QStringLiteral("POST") : QStringLiteral("GET");
    // Serialized once and kept, as a 307 or 308 has to send the same bytes again.
    const QByteArray postBody = isPost ? QByteArray::fromStdString(payload.dump()) : QByteArray();
    bool sendBody = isPost;

    // Over the whole exchange, redirects included.
    QDeadlineTimer whole =
        limits.whole.count() > 0 ? QDeadlineTimer(limits.whole) : QDeadlineTimer::Forever;
    // The token goes only where the client itself meant to go: a request
    // that starts at the service's origin and never leaves it. One that a
    // foreign host (a subscription or update address) redirects into the
    // service, or that comes back after leaving, goes without it.
    bool tokenAllowed = isServiceOrigin(url);
    Exchange x;
    for (int hop = 0;; ++hop) {
        tokenAllowed = tokenAllowed && isServiceOrigin(url);
        QNetworkRequest request;
        stamp(request, url, tokenAllowed);
        // Must follow stamp, which may have added the token to the query of `url`.
        request.setUrl(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
        // Redirects are followed here, so that the token is stamped (or not)
        // for each address anew.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);

        // The slots below hold a reference to x, so it lives outside the loop and is reset here;
        // otherwise the body of a redirect answer would precede the next one.
        x = Exchange{};
        if (sendBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
            x.reply = client().post(request, postBody);
        } else {
            x.reply = client().get(request);
        }
        QNetworkReply* reply = x.reply;
        // Bounded, so that a large download arrives in small pieces instead of
        // piling up while the interface thread is busy and being copied at once.
        reply->setReadBufferSize(qint64(256) << 10);

        QTimer connectTimer;
        connectTimer.setSingleShot(true);
        QObject::connect(&connectTimer, &QTimer::timeout, reply,
                         [&x] { x.end(Stop::connectTimeout); });
        QTimer wholeTimer;
        wholeTimer.setSingleShot(true);
        QObject::connect(&wholeTimer, &QTimer::timeout, reply, [&x] { x.end(Stop::wholeTimeout); });
        QTimer progressTimer;
        progressTimer.setSingleShot(true);
        QObject::connect(&progressTimer, &QTimer::timeout, reply, [&x] { x.end(Stop::stalled); });
        // Starting a running timer restarts it, so only a gap between pieces counts, not the total
        // time. A limit of zero leaves the stall check off.
        const auto progressed = [&progressTimer, &limits] {
            if (limits.noProgress.count() > 0) progressTimer.start(limits.noProgress);
        };
        // Whichever of the two signals comes first ends the connect phase and starts the stall
        // watch; the isActive test makes the later ones do nothing.
        const auto connected = [&connectTimer, &progressed] {
            if (connectTimer.isActive()) {
                connectTimer.stop();
                progressed();
            }
        };
        QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, connected);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, connected);
        connectTimer.start(gConnectTimeout);
        // Each hop gets what is left of the total: with a limit of 60 s and 45 s spent on a
        // redirect, the next has 15 s. A spent deadline gives 0 and fires at once. An endless one
        // reports -1, hence the test.
        if (!whole.isForever()) {
            wholeTimer.start(std::max<qint64>(whole.remainingTime(), 0));
        }

        // Taken as it arrives: a large server list read in one piece at the
        // end would stop the interface thread for the copy.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&x, &limits] {
            try {
                // A missing length reads as 0 and skips both tests, which leaves the limit to the
                // count kept while reading. A declared length over the limit stops the exchange
                // before the body is gathered.
                const qlonglong length =
                    x.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                if (length > limits.maxBody) return x.end(Stop::tooLarge);
                // Growing the buffer by doubling would copy it whole now and then.
                if (length > 0) x.received.reserve(static_cast<size_t>(length));
            } catch (const std::exception& e) {
                x.failure = e.what();
                x.end(Stop::failed);
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&x, &limits, &progressed] {
            try {
                progressed();
                const QByteArray chunk = x.reply->readAll();
                // Tested before appending, so `received` never grows past the limit: with 90 of
                // 100 bytes held, a piece of 20 stops the exchange and the 90 stay.
                if (qint64(x.received.size()) + chunk.size() > limits.maxBody)
                    return x.end(Stop::tooLarge);
                x.received.append(chunk.constData(), static_cast<size_t>(chunk.size()));
            } catch (const std::exception& e) {
                x.failure = e.what();
                x.end(Stop::failed);
            }
        });

        // Resumes on a normal end as well as after an abort by Exchange::end; x.stop tells the two
        // apart.
        co_await qCoro(reply).waitForFinished();
        connectTimer.stop();
        wholeTimer.stop();
        progressTimer.stop();
        // The deletion happens once control is back in the event loop, so the reply can still be
        // read below, but no co_await may be put between here and its last use in this pass.
        reply->deleteLater();
        // These slots refer to x and to timers of this pass, while the reply outlives the pass, so
        // no late signal may reach them.
        QObject::disconnect(reply, &QNetworkReply::readyRead, reply, nullptr);
        QObject::disconnect(reply, &QNetworkReply::metaDataChanged, reply, nullptr);
        // Picks up bytes that no readyRead slot took, under the same limit. An aborted reply is
        // not read any more.
        if (x.stop == Stop::none) {
            const QByteArray rest = reply->readAll();
            if (qint64(x.received.size()) + rest.size() > limits.maxBody) {
                x.stop = Stop::tooLarge;
            } else {
                x.received.append(rest.constData(), static_cast<size_t>(rest.size()));
            }
        }

        if (x.stop != Stop::none) {
            std::string why;
            // Holds for the three timer cases; the other cases set their own kind.
            HttpError::Kind kind = HttpError::Kind::timeout;
            switch (x.stop) {
                case Stop::connectTimeout:
                    why = "connection timed out after " + std::to_string(gConnectTimeout.count()) +
                          " ms";
                    break;
                case Stop::wholeTimeout:
                    why = "no complete answer within " +
                          std::to_string(limits.whole.count() / 1000) + " s";
                    break;
                case Stop::stalled:
                    why = "the download stalled for " +
                          std::to_string(limits.noProgress.count() / 1000) + " s";
                    break;
                case Stop::tooLarge:
                    kind = HttpError::Kind::badResponse;
                    why = "the answer is larger than " + megabytes(limits.maxBody);
                    break;
                case Stop::failed:
                // Ruled out by the test above and listed only to complete the switch.
                case Stop::none:
                    kind = HttpError::Kind::connection;
                    why = "reading the answer failed: " + x.failure;
                    break;
            }
            // An exchange stopped after the headers came, such as one with too large a body, still
            // has a status, and the error carries it.
            const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const std::optional<int> status =
                statusAttr.isValid() ? std::optional<int>(statusAttr.toInt()) : std::nullopt;
            qCInfo(lcService).noquote()
                << method << forLog(url) << "failed:" << QString::fromStdString(why);
            throw HttpError(kind, why, status);
        }

        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid()) {
            // No response at all: nothing from the server to show.
            const std::string why = "connection error: " + reply->errorString().toStdString();
            qCInfo(lcService).noquote()
                << method << forLog(url) << "failed:" << QString::fromStdString(why);
            throw HttpError(HttpError::Kind::connection, why);
        }
        const int status = statusAttr.toInt();
        qCDebug(lcService).noquote() << method << forLog(url) << status;

        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // Both a redirect status and a target are needed; a 302 without a target falls through and
        // is reported as a bad response.
        const bool redirect =
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            target.isValid() && !target.isEmpty();
        if (redirect) {
            // A relative target is resolved against the address just requested, not the one the
            // caller gave.
            const QUrl next = withoutToken(url.resolved(target));
            if (hop >= kMaxRedirects) {
                throw HttpError(HttpError::Kind::badResponse, "too many redirects", status);
            }
            const QString scheme = next.scheme().toLower();
            // Only http and https are followed, and never from https down to http; a step up from
            // http to https passes.
            if ((scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
                (url.scheme().toLower() == QStringLiteral("https") &&
                 scheme == QStringLiteral("http"))) {
                throw HttpError(HttpError::Kind::badResponse,
                                "refused redirect to " + forLog(next).toStdString(), status);
            }
            // 307 and 308 repeat the request as it was; the others fetch.
            if (status != 307 && status != 308) sendBody = false;
            url = next;
            continue;
        }

        // Comes before the check of reply->error(), since Qt also sets an error for statuses such
        // as 404; in the other order the server's message would be lost behind a connection error.
        if (status < 200 || status > 299) {
            const QByteArray body = QByteArray::fromStdString(x.received);
            const QString reason =
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            throw HttpError(
                HttpError::Kind::badResponse,
                "bad response: status " + std::to_string(status) +
                    (reason.isEmpty() ? std::string() : " (" + reason.toStdString() + ")"),
                status, body, serverMessageFrom(body));
        }
        if (reply->error() != QNetworkReply::NoError) {
            // A 2xx whose body could not be read to the end.
            throw HttpError(HttpError::Kind::connection,
                            "connection error: " + reply->errorString().toStdString(), status);
        }
        // The body is moved to spare a copy of a large list, so x.received must not be read after
        // this.
        std::optional<Json> decoded = Answers::decodeBody(
            std::move(x.received), reply->header(QNetworkRequest::ContentTypeHeader).toString(),
            limits.strictJson);
        if (!decoded) {
            qCInfo(lcService).noquote()
                << method << forLog(url) << "failed: the answer is not valid JSON";
            throw HttpError(HttpError::Kind::badResponse, "the answer is not valid JSON", status);
        }
        co_return std::move(*decoded);
    }
}
