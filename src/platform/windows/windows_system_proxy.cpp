#include "platform/windows/windows_system_proxy.h"

#include <optional>

#include "links/uri.h"

namespace {

const QString kInternetSettings = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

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

QString joined(const HostPort& hp) { return hp.host + QLatin1Char(':') + QString::number(hp.port); }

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
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        for (const char* scope : {"Process", "User", "Machine"}) {
            statements << QStringLiteral("[System.Environment]::SetEnvironmentVariable(\"") + QLatin1String(name) +
                              QStringLiteral("\", $null, \"") + QLatin1String(scope) + QStringLiteral("\")");
        }
    }
    return statements.join(QStringLiteral("; "));
}

std::vector<Command> commands(const QString& httpUrl, const QString& socksUrl) {
    const QString proxy = proxyText(httpUrl, socksUrl);
    std::vector<Command> out;
    out.push_back({QStringLiteral("reg"),
                   {QStringLiteral("add"), kInternetSettings, QStringLiteral("/v"), QStringLiteral("ProxyEnable"),
                    QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                    proxy.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"), QStringLiteral("/f")}});
    if (!proxy.isEmpty()) {
        out.push_back({QStringLiteral("reg"),
                       {QStringLiteral("add"), kInternetSettings, QStringLiteral("/v"), QStringLiteral("ProxyServer"),
                        QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), proxy,
                        QStringLiteral("/f")}});
        const QString http = joined(*hostPort(httpUrl));
        out.push_back({QStringLiteral("netsh"),
                       {QStringLiteral("winhttp"), QStringLiteral("set"), QStringLiteral("proxy"),
                        QStringLiteral("proxy-server=http=") + http + QStringLiteral(";https=") + http,
                        QStringLiteral("bypass-list=\"*.local;<local>\"")}});
    } else {
        out.push_back({QStringLiteral("netsh"), {QStringLiteral("winhttp"), QStringLiteral("reset"), QStringLiteral("proxy")}});
    }
    out.push_back({QStringLiteral("powershell"),
                   {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), clearEnvironmentScript()}});
    return out;
}

}  // namespace WindowsProxyCommands

QCoro::Task<void> WindowsSystemProxy::set(QString httpUrl, QString socksUrl) {
    // Exit codes are not read: a tool that runs and fails changes nothing we
    // could repair. Only a tool that cannot start at all reaches the caller.
    for (auto& command : WindowsProxyCommands::commands(httpUrl, socksUrl)) {
        co_await runner_.run(std::move(command));
    }
}

QCoro::Task<void> WindowsSystemProxy::clear() { co_await set(QString(), QString()); }
