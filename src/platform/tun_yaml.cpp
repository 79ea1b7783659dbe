#include "platform/tun_yaml.h"

#include <QStringList>

#include "common/local_ports.h"
#include "common/uri.h"

namespace TunYaml {

std::pair<QString, QString> socksAddress(const QString& socksUrl) {
    QString text = socksUrl;
    if (text.split(QLatin1Char(':')).size() != 2 && text.contains(QStringLiteral("://"))) {
        auto uri = Uri::parse(text.toStdString());
        if (!uri) return {QStringLiteral("127.0.0.1"), QString::number(LocalPorts::kSocks)};
        text = QString::fromStdString(uri->host) + QLatin1Char(':') +
               QString::number(uri->port.value_or(0));
    }
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2) return {parts[0], parts[1]};
    return {QStringLiteral("127.0.0.1"), QString::number(LocalPorts::kSocks)};
}

QString text(const QString& socksUrl) {
    const auto [address, port] = socksAddress(socksUrl);
    return QStringLiteral(
               "tunnel:\n"
               "  name: wintun\n"
               "  mtu: 8500\n"
               "  ipv4: 198.18.0.1\n"
               "  ipv6: 'fc00::1'\n"
               "  multi-queue: false\n"
               "\n"
               "socks5:\n"
               "  address: ") +
           address + QStringLiteral("\n  port: ") + port + QStringLiteral("\n  udp: 'udp'\n");
}

}  // namespace TunYaml
