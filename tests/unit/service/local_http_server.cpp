#include "local_http_server.h"

#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <stdexcept>

LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0) return;
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                RecordedRequest request;
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                const QUrl target(QString::fromLatin1("http://x") +
                                  QString::fromLatin1(first.value(1)));
                request.path = target.path();
                request.query = QUrlQuery(target);
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon < 0) continue;
                    const QByteArray name = lines[i].left(colon).trimmed().toLower();
                    const QByteArray value = lines[i].mid(colon + 1).trimmed();
                    request.headers.insert(name, value);
                    if (name == "content-length") length = value.toLongLong();
                }
                if (buffer->size() < headerEnd + 4 + length) return;
                request.body = buffer->mid(headerEnd + 4, length);
                buffer->remove(0, headerEnd + 4 + length);
                requests_.push_back(request);
                const CannedResponse r = handler_(request);
                if (!r.raw.isEmpty()) {
                    socket->write(r.raw);
                    if (r.close) socket->disconnectFromHost();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " Status\r\n";
                if (r.status != 204 && r.status != 304) {
                    out += "Content-Type: " + r.contentType +
                           "\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n";
                }
                for (const auto& [name, value] : r.extraHeaders)
                    out += name + ": " + value + "\r\n";
                out += "Connection: close\r\n\r\n";
                if (r.status != 204 && r.status != 304) out += r.body;
                socket->write(out);
                socket->disconnectFromHost();
            });
        }
    });
}

QString LocalHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}
