#include "platform/bypass_target.h"

QString BypassTarget::argument() const {
    QString ports = QString::number(firstPort);
    if (lastPort != firstPort) ports += QLatin1Char('-') + QString::number(lastPort);
    return (protocol == Protocol::udp ? QStringLiteral("udp,") : QStringLiteral("tcp,")) + address +
           QLatin1Char(',') + ports;
}

QStringList BypassTarget::addresses(const QList<BypassTarget>& targets) {
    QStringList out;
    for (const BypassTarget& t : targets) {
        if (!out.contains(t.address)) out << t.address;
    }
    return out;
}
