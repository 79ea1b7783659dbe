// A purpose-built HTTP/1.1 server on 127.0.0.1 for the client tests: records
// every request and answers with what the test's handler returns. Runs on the
// test's event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>
#include <vector>

struct RecordedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

struct CannedResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    // When set: written as it is instead of a built response, and the
    // connection stays open unless close is set.
    QByteArray raw;
    bool close = true;
    static CannedResponse json(int status, const QByteArray& body) {
        return {status, "application/json", body};
    }
    static CannedResponse text(int status, const QByteArray& body) {
        return {status, "text/plain; charset=utf-8", body};
    }
    static CannedResponse redirect(int status, const QByteArray& location) {
        CannedResponse r{status, "text/plain", {}};
        r.extraHeaders.append({"Location", location});
        return r;
    }
    static CannedResponse rawThenHold(const QByteArray& bytes) {
        CannedResponse r;
        r.raw = bytes;
        r.close = false;
        return r;
    }
};

class LocalHttpServer : public QObject {
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    explicit LocalHttpServer(Handler handler);
    QString baseUrl() const;
    quint16 port() const { return server_.serverPort(); }
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
};
