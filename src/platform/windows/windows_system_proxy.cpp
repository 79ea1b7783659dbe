#include "platform/windows/windows_system_proxy.h"

#include <QRegularExpression>
#include <optional>

#include "common/uri.h"

namespace {

const QString kInternetSettings =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

struct HostPort {
    QString host;
    int port;
};

// Host and port of a URL; a URL without a port gets its scheme's default.
std::optional<HostPort> hostPort(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    auto uri = Uri::parse(url.toStdString());
    if (!uri) return std::nullopt;
    int port = 0;
    if (uri->port) {
        port = *uri->port;
    } else if (uri->scheme == "http") {
        port = 80;
    } else if (uri->scheme == "https") {
        port = 443;
    }
    return HostPort{QString::fromStdString(uri->host), port};
}

QString joined(const HostPort& hp) {
    return hp.host + QLatin1Char(':') + QString::number(hp.port);
}

}  // namespace

namespace WindowsProxyCommands {

QString proxyText(const QString& httpUrl, const QString& socksUrl) {
    auto http = hostPort(httpUrl);
    auto socks = hostPort(socksUrl);
    if (!http || !socks) return {};
    return QStringLiteral("http=") + joined(*http) + QStringLiteral(";https=") + joined(*http) +
           QStringLiteral(";socks=") + joined(*socks);
}

QString clearEnvironmentScript() {
    QStringList statements;
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        for (const char* scope : {"Process", "User", "Machine"}) {
            statements << QStringLiteral("[System.Environment]::SetEnvironmentVariable(\"") +
                              QLatin1String(name) + QStringLiteral("\", $null, \"") +
                              QLatin1String(scope) + QStringLiteral("\")");
        }
    }
    return statements.join(QStringLiteral("; "));
}

std::vector<Command> commands(const QString& httpUrl, const QString& socksUrl) {
    const QString proxy = proxyText(httpUrl, socksUrl);
    std::vector<Command> out;
    out.push_back(
        {QStringLiteral("reg"),
         {QStringLiteral("add"), kInternetSettings, QStringLiteral("/v"),
          QStringLiteral("ProxyEnable"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
          QStringLiteral("/d"), proxy.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"),
          QStringLiteral("/f")}});
    if (!proxy.isEmpty()) {
        out.push_back(
            {QStringLiteral("reg"),
             {QStringLiteral("add"), kInternetSettings, QStringLiteral("/v"),
              QStringLiteral("ProxyServer"), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
              QStringLiteral("/d"), proxy, QStringLiteral("/f")}});
        const QString http = joined(*hostPort(httpUrl));
        out.push_back(
            {QStringLiteral("netsh"),
             {QStringLiteral("winhttp"), QStringLiteral("set"), QStringLiteral("proxy"),
              QStringLiteral("proxy-server=http=") + http + QStringLiteral(";https=") + http,
              QStringLiteral("bypass-list=\"*.local;<local>\"")}});
    } else {
        out.push_back(
            {QStringLiteral("netsh"),
             {QStringLiteral("winhttp"), QStringLiteral("reset"), QStringLiteral("proxy")}});
    }
    out.push_back(
        {QStringLiteral("powershell"),
         {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), clearEnvironmentScript()}});
    return out;
}

std::vector<Command> readCommands() {
    std::vector<Command> out;
    for (const char* name : {"ProxyEnable", "ProxyServer"}) {
        out.push_back({QStringLiteral("reg"),
                       {QStringLiteral("query"), kInternetSettings, QStringLiteral("/v"),
                        QLatin1String(name)}});
    }
    return out;
}

std::optional<QString> regValueData(const QByteArray& output, const QString& name) {
    // reg prints each value as "    NAME    REG_TYPE    DATA" under the key's
    // name; DATA may be empty and may hold blanks.
    const QRegularExpression row(QStringLiteral("^\\s+") + QRegularExpression::escape(name) +
                                     QStringLiteral("\\s+(REG_[A-Z_]+)(?:[ \\t]+(.*))?$"),
                                 QRegularExpression::CaseInsensitiveOption);
    const QStringList lines =
        QString::fromLocal8Bit(output).split(QRegularExpression(QStringLiteral("\\r?\\n")));
    for (const QString& line : lines) {
        const auto match = row.match(line);
        if (match.hasMatch()) return match.captured(2).trimmed();
    }
    return std::nullopt;
}

SystemProxyReading readingFrom(const CommandResult& proxyEnable, const CommandResult& proxyServer) {
    SystemProxyReading reading;
    std::optional<QString> enable;
    if (proxyEnable.exitCode == 0) {
        enable = regValueData(proxyEnable.standardOutput, QStringLiteral("ProxyEnable"));
    }
    bool ok = false;
    const qint64 flag = enable ? enable->toLongLong(&ok, 0) : 0;
    if (!ok || flag == 0) {
        reading.mode = SystemProxyReading::Mode::none;
        return reading;
    }
    reading.mode = SystemProxyReading::Mode::manual;
    std::optional<QString> server;
    if (proxyServer.exitCode == 0) {
        server = regValueData(proxyServer.standardOutput, QStringLiteral("ProxyServer"));
    }
    if (!server || server->isEmpty()) return reading;
    if (!server->contains(QLatin1Char('='))) {
        // One "host:port" for every protocol.
        reading.httpAddress = *server;
        return reading;
    }
    for (const QString& part : server->split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString scheme = part.left(eq).trimmed().toLower();
        const QString address = part.mid(eq + 1).trimmed();
        if (scheme == QStringLiteral("http")) reading.httpAddress = address;
        if (scheme == QStringLiteral("socks")) reading.socksAddress = address;
    }
    return reading;
}

}  // namespace WindowsProxyCommands

QCoro::Task<void> WindowsSystemProxy::set(QString httpUrl, QString socksUrl) {
    // Exit codes are not read: a tool that runs and fails changes nothing we
    // could repair. Only a tool that cannot start at all reaches the caller.
    for (auto& command : WindowsProxyCommands::commands(httpUrl, socksUrl)) {
        co_await runner_.run(std::move(command));
    }
}

QCoro::Task<SystemProxyReading> WindowsSystemProxy::read() {
    // reg fails for a value that does not exist: that is an answer, not a
    // failed read. Only a reg that cannot start reaches the caller.
    std::vector<Command> commands = WindowsProxyCommands::readCommands();
    CommandResult enable = co_await runner_.run(std::move(commands[0]));
    CommandResult server = co_await runner_.run(std::move(commands[1]));
    co_return WindowsProxyCommands::readingFrom(enable, server);
}

QCoro::Task<void> WindowsSystemProxy::clear() {
    co_await set(QString(), QString());
}
