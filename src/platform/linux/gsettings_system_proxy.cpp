#include "platform/linux/gsettings_system_proxy.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <optional>
#include <stdexcept>

#include "common/uri.h"
#include "platform/linux/linux_system_proxy.h"
#include "store/cache_util.h"
#include "store/settings.h"

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace {
// Logging lives outside the coroutines: g++ 12 cannot expand Q_FUNC_INFO
// inside a coroutine body.
void warn(const QString& line) {
    qCWarning(lcPlatform).noquote() << line;
}
}  // namespace

namespace {

const QString kGsettings = QStringLiteral("gsettings");

Command gset(const QString& schema, const QString& key, const QString& value) {
    return {kGsettings, {QStringLiteral("set"), schema, key, value}};
}

Command gget(const QString& schema, const QString& key) {
    return {kGsettings, {QStringLiteral("get"), schema, key}};
}

// "host:port", or empty when either part is missing.
QString joinedAddress(const QString& host, const QString& port) {
    bool ok = false;
    const int number = port.toInt(&ok);
    if (host.isEmpty() || !ok || number <= 0) return {};
    return host + QLatin1Char(':') + QString::number(number);
}

std::optional<std::pair<QString, int>> hostPort(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    auto uri = Uri::parse(url.toStdString());
    if (!uri || uri->host.empty() || !uri->port) return std::nullopt;
    return std::make_pair(QString::fromStdString(uri->host), *uri->port);
}

}  // namespace

namespace GsettingsProxyCommands {

const QStringList& ourIgnoredHosts() {
    static const QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.0/8"),
                                   QStringLiteral("::1"), QStringLiteral("*.local")};
    return hosts;
}

std::vector<Command> setCommands(const QString& httpUrl, const QString& socksUrl,
                                 const QString& ignoreHosts) {
    auto http = hostPort(httpUrl);
    auto socks = hostPort(socksUrl);
    if (!http || !socks) return clearCommands();
    const QString base = QStringLiteral("org.gnome.system.proxy");
    std::vector<Command> out;
    for (const char* scheme : {"http", "https"}) {
        out.push_back(gset(base + QLatin1Char('.') + QLatin1String(scheme), QStringLiteral("host"),
                           http->first));
        out.push_back(gset(base + QLatin1Char('.') + QLatin1String(scheme), QStringLiteral("port"),
                           QString::number(http->second)));
    }
    out.push_back(gset(base + QStringLiteral(".socks"), QStringLiteral("host"), socks->first));
    out.push_back(gset(base + QStringLiteral(".socks"), QStringLiteral("port"),
                       QString::number(socks->second)));
    out.push_back(gset(base, QStringLiteral("ignore-hosts"),
                       ignoreHosts.isEmpty() ? stringArrayText(ourIgnoredHosts()) : ignoreHosts));
    // The mode goes last so the desktop never follows a half-written setting.
    out.push_back(gset(base, QStringLiteral("mode"), QStringLiteral("manual")));
    return out;
}

std::vector<Command> clearCommands() {
    return {gset(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"),
                 QStringLiteral("none"))};
}

Command probeCommand() {
    return {kGsettings, {QStringLiteral("list-keys"), QStringLiteral("org.gnome.system.proxy")}};
}

std::vector<Command> readCommands() {
    const QString base = QStringLiteral("org.gnome.system.proxy");
    return {gget(base, QStringLiteral("mode")),
            gget(base + QStringLiteral(".http"), QStringLiteral("host")),
            gget(base + QStringLiteral(".http"), QStringLiteral("port")),
            gget(base + QStringLiteral(".socks"), QStringLiteral("host")),
            gget(base + QStringLiteral(".socks"), QStringLiteral("port"))};
}

QString valueText(const QByteArray& output) {
    QString text = QString::fromUtf8(output).trimmed();
    // Strings print in GVariant text form: single quotes (double quotes when
    // the text holds a single quote), with backslash escapes.
    const bool quoted = text.size() >= 2 &&
                        (text.front() == QLatin1Char('\'') || text.front() == QLatin1Char('"')) &&
                        text.back() == text.front();
    if (quoted) {
        const QString inner = text.mid(1, text.size() - 2);
        QString plain;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) ++i;
            plain += inner[i];
        }
        return plain;
    }
    return text;
}

SystemProxyReading readingFrom(const std::vector<QByteArray>& outputs) {
    auto at = [&outputs](size_t i) {
        return i < outputs.size() ? valueText(outputs[i]) : QString();
    };
    SystemProxyReading reading;
    const QString mode = at(0);
    if (mode == QStringLiteral("none")) {
        reading.mode = SystemProxyReading::Mode::none;
    } else if (mode == QStringLiteral("manual")) {
        reading.mode = SystemProxyReading::Mode::manual;
    } else {
        reading.mode = SystemProxyReading::Mode::other;
    }
    reading.httpAddress = joinedAddress(at(1), at(2));
    reading.socksAddress = joinedAddress(at(3), at(4));
    return reading;
}

std::optional<QStringList> parseStringArray(const QString& raw) {
    QString text = raw.trimmed();
    if (text.startsWith(QStringLiteral("@as"))) text = text.mid(3).trimmed();
    if (text.size() < 2 || text.front() != QLatin1Char('[') || text.back() != QLatin1Char(']'))
        return std::nullopt;
    QStringList entries;
    qsizetype i = 1;
    const qsizetype end = text.size() - 1;
    auto skipSpaces = [&] {
        while (i < end && text[i].isSpace()) ++i;
    };
    skipSpaces();
    while (i < end) {
        const QChar quote = text[i];
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"')) return std::nullopt;
        QString entry;
        bool closed = false;
        for (++i; i < end; ++i) {
            if (text[i] == QLatin1Char('\\') && i + 1 < end) {
                entry += text[++i];
            } else if (text[i] == quote) {
                closed = true;
                ++i;
                break;
            } else {
                entry += text[i];
            }
        }
        if (!closed) return std::nullopt;
        entries << entry;
        skipSpaces();
        if (i < end) {
            if (text[i] != QLatin1Char(',')) return std::nullopt;
            ++i;
            skipSpaces();
            if (i >= end) return std::nullopt;  // a trailing comma
        }
    }
    return entries;
}

QString stringArrayText(const QStringList& entries) {
    QStringList quoted;
    for (const QString& entry : entries) {
        QString escaped = entry;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        quoted << QLatin1Char('\'') + escaped + QLatin1Char('\'');
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString mergedIgnoreHosts(const QString& userText) {
    QStringList entries = parseStringArray(userText).value_or(QStringList());
    for (const QString& host : ourIgnoredHosts()) {
        if (!entries.contains(host)) entries << host;
    }
    return stringArrayText(entries);
}

Command ignoreHostsGet() {
    return gget(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts"));
}

Command ignoreHostsSet(const QString& text) {
    return gset(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts"), text);
}

}  // namespace GsettingsProxyCommands

QCoro::Task<void> GsettingsSystemProxy::ensureAvailable() {
    CommandResult probe;
    // Built outside the co_await: g++ 12 mis-compiles string literals inside
    // a braced temporary there.
    Command listKeys{kGsettings,
                     {QStringLiteral("list-keys"), QStringLiteral("org.gnome.system.proxy")}};
    try {
        probe = co_await runner_.run(std::move(listKeys));
    } catch (const CommandStartError&) {
        probe.exitCode = -1;
    }
    if (probe.exitCode != 0) {
        warn(
            QStringLiteral("System proxy: this desktop offers no proxy settings (gsettings schema "
                           "org.gnome.system.proxy not found); the system proxy was not changed"));
        throw std::runtime_error(
            "system proxy unavailable: no gsettings proxy schema (org.gnome.system.proxy) on this "
            "desktop; supported desktops: " +
            LinuxDesktopProxy::supportedDesktops().toStdString());
    }
}

QCoro::Task<std::vector<QByteArray>> GsettingsSystemProxy::runAll(std::vector<Command> commands) {
    std::vector<QByteArray> outputs;
    for (auto& command : commands) {
        const QString what = command.arguments.join(QLatin1Char(' '));
        CommandResult r = co_await runner_.run(std::move(command));
        if (r.exitCode != 0) {
            throw std::runtime_error("gsettings " + what.toStdString() + " failed: " +
                                     QString::fromUtf8(r.standardError).trimmed().toStdString());
        }
        outputs.push_back(r.standardOutput);
    }
    co_return outputs;
}

QCoro::Task<QString> GsettingsSystemProxy::currentIgnoreHosts() {
    std::vector<Command> get{GsettingsProxyCommands::ignoreHostsGet()};
    const std::vector<QByteArray> outputs = co_await runAll(std::move(get));
    co_return QString::fromUtf8(outputs.front()).trimmed();
}

std::optional<QString> GsettingsSystemProxy::savedUserIgnoreHosts() const {
    if (!CacheUtil::isOpen()) return unstoredUserIgnoreHosts_;
    const auto text = Utils::getSystemProxyUserIgnoreHosts();
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

QCoro::Task<void> GsettingsSystemProxy::saveUserIgnoreHosts(QString text) {
    unstoredUserIgnoreHosts_ = text;
    if (!CacheUtil::isOpen()) co_return;
    QFuture<bool> written = Utils::setSystemProxyUserIgnoreHosts(text.toStdString());
    if (!co_await written) {
        warn(
            QStringLiteral("System proxy: the desktop's own proxy exceptions could not be kept "
                           "in the settings store; they are put back when this run clears the "
                           "proxy, not after a crash"));
    }
}

QCoro::Task<void> GsettingsSystemProxy::dropUserIgnoreHosts() {
    unstoredUserIgnoreHosts_.reset();
    if (!CacheUtil::isOpen()) co_return;
    QFuture<bool> removed = Utils::removeSystemProxyUserIgnoreHosts();
    co_await removed;
}

namespace {
bool sameHosts(const QString& a, const QString& b) {
    const auto left = GsettingsProxyCommands::parseStringArray(a);
    return left && left == GsettingsProxyCommands::parseStringArray(b);
}
}  // namespace

QCoro::Task<void> GsettingsSystemProxy::set(QString httpUrl, QString socksUrl) {
    co_await ensureAvailable();
    // The user's exceptions stay; ours join them while the proxy is set.
    // When the list in force is still our merge of a kept list (a previous
    // set that was never cleared), the kept list is the user's.
    const QString current = co_await currentIgnoreHosts();
    const std::optional<QString> saved = savedUserIgnoreHosts();
    QString user = current;
    if (saved && sameHosts(current, GsettingsProxyCommands::mergedIgnoreHosts(*saved))) {
        user = *saved;
    } else {
        co_await saveUserIgnoreHosts(current);
    }
    std::vector<Command> commands = GsettingsProxyCommands::setCommands(
        httpUrl, socksUrl, GsettingsProxyCommands::mergedIgnoreHosts(user));
    co_await runAll(std::move(commands));
}

QCoro::Task<SystemProxyReading> GsettingsSystemProxy::read() {
    // A tool that cannot start is a failed read (the caller may try again
    // later); a missing schema is an answer: there is no setting to read.
    Command probeCommand = GsettingsProxyCommands::probeCommand();
    CommandResult probe = co_await runner_.run(std::move(probeCommand));
    if (probe.exitCode != 0) {
        SystemProxyReading none;
        none.mode = SystemProxyReading::Mode::unavailable;
        co_return none;
    }
    std::vector<Command> commands = GsettingsProxyCommands::readCommands();
    const std::vector<QByteArray> outputs = co_await runAll(std::move(commands));
    co_return GsettingsProxyCommands::readingFrom(outputs);
}

QCoro::Task<void> GsettingsSystemProxy::clear() {
    co_await ensureAvailable();
    std::vector<Command> commands = GsettingsProxyCommands::clearCommands();
    co_await runAll(std::move(commands));
    // The user's exceptions as they were, unless the user edited the list
    // while connected: then the edit stands.
    const std::optional<QString> saved = savedUserIgnoreHosts();
    if (!saved) co_return;
    const QString current = co_await currentIgnoreHosts();
    if (!saved->isEmpty() &&
        sameHosts(current, GsettingsProxyCommands::mergedIgnoreHosts(*saved)) &&
        current != *saved) {
        std::vector<Command> restore{GsettingsProxyCommands::ignoreHostsSet(*saved)};
        co_await runAll(std::move(restore));
    }
    co_await dropUserIgnoreHosts();
}
