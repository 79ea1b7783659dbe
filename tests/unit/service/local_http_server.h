// A purpose-built HTTP/1.1 server on 127.0.0.1 for the client tests: records
// every request and answers with what the test's handler returns. Runs on the
// test's event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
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
    static CannedResponse json(int status, const QByteArray& body) { return {status, "application/json", body}; }
    static CannedResponse text(int status, const QByteArray& body) { return {status, "text/plain; charset=utf-8", body}; }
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
