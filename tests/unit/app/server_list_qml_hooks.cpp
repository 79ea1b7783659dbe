// QML access to what the server list screen's tests need: the stored server
// list and choice, the latency method, and live and dead loopback ports.
#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantList>

#include "common/base64.h"
#include "common/json.h"
#include "service/server.h"
#include "store/settings.h"

namespace {

class ListHooks : public QObject {
    Q_OBJECT

public:
    // Entries are maps with name, flag and data (texts; absent keys give none).
    Q_INVOKABLE bool storeServers(const QVariantList& entries) {
        ServerList servers;
        for (const QVariant& value : entries) {
            const QVariantMap map = value.toMap();
            Server entry;
            if (map.contains(QStringLiteral("name")))
                entry.name = map.value(QStringLiteral("name")).toString().toStdString();
            if (map.contains(QStringLiteral("flag")))
                entry.flag = map.value(QStringLiteral("flag")).toString().toStdString();
            if (map.contains(QStringLiteral("data")))
                entry.data = map.value(QStringLiteral("data")).toString().toStdString();
            servers.push_back(std::move(entry));
        }
        return Utils::setListData(servers).result();
    }
    Q_INVOKABLE bool setPingUsed(int method) { return Utils::setPingUsed(method).result(); }
    Q_INVOKABLE int storedIndex() const { return int(Utils::getIndex()); }
    Q_INVOKABLE int storedProfileIndex() const { return Utils::getLoadBalancingProfileIndex(); }

    // A loopback port that accepts connections while the test runs.
    Q_INVOKABLE int livePort() {
        if (!listener_.isListening()) listener_.listen(QHostAddress::LocalHost, 0);
        return listener_.serverPort();
    }
    // A loopback port nobody listens on.
    Q_INVOKABLE int deadPort() const {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        return port;
    }
    // A loopback port that counts the connections made to it (a remote
    // image a rich text would fetch).
    Q_INVOKABLE int watchedPort() {
        if (!watched_.isListening()) {
            watched_.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&watched_, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* socket = watched_.nextPendingConnection()) {
                    ++watchedConnections_;
                    socket->deleteLater();
                }
            });
        }
        return watched_.serverPort();
    }
    Q_INVOKABLE int watchedConnections() const { return watchedConnections_; }

    Q_INVOKABLE QString vmessLink(int port, const QString& name) const {
        const Json body{{"v", "2"},
                        {"ps", name.toStdString()},
                        {"add", "127.0.0.1"},
                        {"port", std::to_string(port)},
                        {"id", "b831381d-6324-4d53-ad4f-8cda48b30811"},
                        {"aid", "0"},
                        {"net", "tcp"}};
        return QString::fromStdString("vmess://" + Base64::encode(body.dump()));
    }

private:
    QTcpServer listener_;
    QTcpServer watched_;
    int watchedConnections_ = 0;
};

void registerListHooks() {
    qmlRegisterSingletonType<ListHooks>(
        "OrvelListTest", 1, 0, "ListHooks",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new ListHooks; });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerListHooks)

#include "server_list_qml_hooks.moc"
