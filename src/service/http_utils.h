// The one HTTP client of the service side. Every request carries the device
// headers (and, to the service itself, the session token); every status
// outside 2xx is an error, an HttpError that carries the status and the
// server's message of that very request for the caller to show.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

#include "common/json.h"

class QNetworkAccessManager;
class QUrl;

class HttpError : public std::runtime_error {
public:
    enum class Kind { connection, timeout, badResponse };

    HttpError(Kind kind, const std::string& message, std::optional<int> statusCode = std::nullopt,
              QByteArray body = {}, std::optional<QString> serverMessage = std::nullopt)
        : std::runtime_error(message),
          kind(kind),
          statusCode(statusCode),
          body(std::move(body)),
          serverMessage(std::move(serverMessage)) {}

    Kind kind;
    std::optional<int> statusCode;  // none when no response arrived
    QByteArray body;
    // What the server said in a failed response (serverMessageFrom(body)).
    std::optional<QString> serverMessage;
};

class HttpUtils {
public:
    static constexpr const char* kUserAgent = "OrvelVPN";

    // How much and how long one request may take. The connect time-out
    // (setConnectTimeout) comes first in every case.
    struct Limits {
        qint64 maxBody = qint64(16) << 20;        // bytes of body, at most
        std::chrono::milliseconds whole{60000};   // the whole exchange; 0: none
        std::chrono::milliseconds noProgress{0};  // between two pieces of body; 0: none
        // A body declared as JSON that does not read as JSON fails the
        // request; otherwise it is handed back as text.
        bool strictJson = true;

        // A service answer: 16 MiB within 60 s.
        static Limits serviceAnswer() { return {}; }
        // A server list download: 256 MiB, as long as it keeps coming (no
        // progress for 30 s ends it).
        static Limits subscriptionDownload() {
            return {qint64(256) << 20, std::chrono::milliseconds(0),
                    std::chrono::milliseconds(30000), false};
        }
    };

    // GET url with the query parameters (an object of texts, numbers or flags).
    // Gives the body: decoded JSON when its content type is JSON, otherwise
    // the text as a JSON string; null for an empty body. Throws HttpError
    // (a service answer that says JSON but is not, or nests too deep, is a
    // bad response).
    // The session token goes only to the service's own origin (scheme, host
    // and port of the deployment's service address): on a request whose
    // first address is there and whose every redirect stayed there. The
    // device headers go everywhere.
    static QCoro::Task<Json> get(QString url, Json parameters = Json::object(),
                                 Limits limits = Limits::serviceAnswer());
    // POST body as JSON. Gives and throws like get().
    static QCoro::Task<Json> post(QString url, Json body);

    // The status of a failed request: the HttpError's, none for any other
    // failure or none at all.
    static std::optional<int> statusOf(const std::exception_ptr& failure);
    // " - " + the server's message when the failure is an HttpError that
    // carries one, else result ("" for none).
    static QString resultMess(const std::exception_ptr& failure,
                              const std::optional<QString>& result = std::nullopt);

    // The message a failed response body carries: the first non-empty field
    // error of "errors", else "message"; none when the body is no JSON object.
    static std::optional<QString> serverMessageFrom(const QByteArray& body);
    // The device name as the "X-Device" header carries it: printable ASCII only.
    static QString headerSafeDeviceName(const QString& name);

    // The connect time-out (10 s); tests shorten it.
    static void setConnectTimeout(std::chrono::milliseconds timeout);
    // The process-wide network access manager (interface thread).
    static QNetworkAccessManager& client();

    // True when url has the service address's scheme, host and port.
    static bool isServiceOrigin(const QUrl& url);

private:
    static QCoro::Task<Json> send(bool post, QString url, Json parametersOrBody, Limits limits);
};
