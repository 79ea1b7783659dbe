#include "platform/linux/kde_system_proxy.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

#include "common/json.h"
#include "common/uri.h"
#include "store/cache_util.h"
#include "store/settings.h"

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace {

// Logging lives outside the coroutines: g++ 12 cannot expand Q_FUNC_INFO
// inside a coroutine body.
void warn(const QString& line) {
    qCWarning(lcPlatform).noquote() << line;
}

const QString kGroup = QStringLiteral("Proxy Settings");
const QString kProxyType = QStringLiteral("ProxyType");
const QString kManual = QStringLiteral("1");

std::optional<std::pair<QString, int>> hostPort(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    auto uri = Uri::parse(url.toStdString());
    if (!uri || uri->host.empty() || !uri->port) return std::nullopt;
    return std::make_pair(QString::fromStdString(uri->host), *uri->port);
}

std::optional<QString> entryOf(const KdeProxyConfig::Entries& entries, const QString& key) {
    const auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : it->second;
}

Json entriesJson(const KdeProxyConfig::Entries& entries) {
    Json out = Json::object();
    for (const auto& [key, value] : entries) {
        out[key.toStdString()] = value ? Json(value->toStdString()) : Json(nullptr);
    }
    return out;
}

std::optional<KdeProxyConfig::Entries> entriesFrom(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    KdeProxyConfig::Entries out;
    for (const auto& [key, value] : json.items()) {
        if (value.is_null()) {
            out[QString::fromStdString(key)] = std::nullopt;
        } else if (value.is_string()) {
            out[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

namespace KdeProxyConfig {

const std::vector<Tools>& knownTools() {
    static const std::vector<Tools> tools{
        {QStringLiteral("kreadconfig6"), QStringLiteral("kwriteconfig6")},
        {QStringLiteral("kreadconfig5"), QStringLiteral("kwriteconfig5")},
    };
    return tools;
}

const QStringList& ourKeys() {
    static const QStringList keys{QStringLiteral("httpProxy"),         QStringLiteral("httpsProxy"),
                                  QStringLiteral("socksProxy"),        QStringLiteral("NoProxyFor"),
                                  QStringLiteral("ReversedException"), kProxyType};
    return keys;
}

const QStringList& ourNoProxyFor() {
    static const QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.0/8"),
                                   QStringLiteral("::1"), QStringLiteral(".local")};
    return hosts;
}

QString userFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kioslaverc");
}

const QString& absentMarker() {
    static const QString marker = QStringLiteral("\x01(no such key)\x01");
    return marker;
}

Command readCommand(const Tools& tools, const QString& file, const QString& key) {
    return {tools.read,
            {QStringLiteral("--file"), file, QStringLiteral("--group"), kGroup,
             QStringLiteral("--key"), key, QStringLiteral("--default"), absentMarker()}};
}

Command writeCommand(const Tools& tools, const QString& file, const QString& key,
                     const std::optional<QString>& value) {
    QStringList arguments{QStringLiteral("--file"), file, QStringLiteral("--group"), kGroup,
                          QStringLiteral("--key"),  key};
    if (value) {
        // "--" keeps a value that starts with a dash from reading as an option.
        arguments << QStringLiteral("--") << *value;
    } else {
        arguments << QStringLiteral("--delete");
    }
    return {tools.write, arguments};
}

Command reparseCommand() {
    return {QStringLiteral("dbus-send"),
            {QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
             QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
             QStringLiteral("string:")}};
}

std::optional<QString> valueFrom(const QByteArray& output) {
    QString text = QString::fromUtf8(output);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text == absentMarker()) return std::nullopt;
    return text;
}

QString addressOf(const QString& entry) {
    const QString text = entry.trimmed();
    QString hostPart = text;
    int port = -1;
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    if (space > 0) {
        bool ok = false;
        port = text.mid(space + 1).toInt(&ok);
        if (!ok) return {};
        hostPart = text.left(space).trimmed();
    }
    if (hostPart.isEmpty()) return {};
    const QUrl url(hostPart.contains(QStringLiteral("://")) ? hostPart
                                                            : QStringLiteral("http://") + hostPart);
    if (port < 0) port = url.port();
    if (!url.isValid() || url.host().isEmpty() || port <= 0 || port > 65535) return {};
    return url.host() + QLatin1Char(':') + QString::number(port);
}

QString mergedNoProxyFor(const std::optional<QString>& user, bool reversed) {
    QStringList entries;
    if (user && !reversed) {
        for (const QString& part : user->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString host = part.trimmed();
            if (!host.isEmpty()) entries << host;
        }
    }
    for (const QString& host : ourNoProxyFor()) {
        if (!entries.contains(host)) entries << host;
    }
    return entries.join(QLatin1Char(','));
}

std::optional<Entries> ourEntries(const QString& httpUrl, const QString& socksUrl,
                                  const Entries& user) {
    const auto http = hostPort(httpUrl);
    const auto socks = hostPort(socksUrl);
    if (!http || !socks) return std::nullopt;
    const QString httpEntry =
        QStringLiteral("http://") + http->first + QLatin1Char(' ') + QString::number(http->second);
    const auto reversed = entryOf(user, QStringLiteral("ReversedException"));
    const bool userReversed = reversed && reversed->trimmed().toLower() == QStringLiteral("true");
    return Entries{
        {QStringLiteral("httpProxy"), httpEntry},
        {QStringLiteral("httpsProxy"), httpEntry},
        {QStringLiteral("socksProxy"), QStringLiteral("socks://") + socks->first +
                                           QLatin1Char(' ') + QString::number(socks->second)},
        {QStringLiteral("NoProxyFor"),
         mergedNoProxyFor(entryOf(user, QStringLiteral("NoProxyFor")), userReversed)},
        {QStringLiteral("ReversedException"), QStringLiteral("false")},
        {kProxyType, kManual},
    };
}

SystemProxyReading readingFrom(const Entries& entries) {
    SystemProxyReading reading;
    const QString type = entryOf(entries, kProxyType).value_or(QStringLiteral("0")).trimmed();
    if (type == QStringLiteral("0") || type.isEmpty()) {
        reading.mode = SystemProxyReading::Mode::none;
    } else if (type == kManual) {
        reading.mode = SystemProxyReading::Mode::manual;
    } else {
        reading.mode = SystemProxyReading::Mode::other;  // script, discovery, environment
    }
    reading.httpAddress =
        addressOf(entryOf(entries, QStringLiteral("httpProxy")).value_or(QString()));
    reading.socksAddress =
        addressOf(entryOf(entries, QStringLiteral("socksProxy")).value_or(QString()));
    return reading;
}

std::string savedText(const Saved& saved) {
    Json doc = Json::object();
    doc["user"] = entriesJson(saved.user);
    doc["ours"] = entriesJson(saved.ours);
    return doc.dump();
}

std::optional<Saved> parseSaved(const std::string& text) {
    const Json doc = Json::parse(text, nullptr, false);
    if (!doc.is_object() || !doc.contains("user") || !doc.contains("ours")) return std::nullopt;
    auto user = entriesFrom(doc["user"]);
    auto ours = entriesFrom(doc["ours"]);
    if (!user || !ours) return std::nullopt;
    return Saved{std::move(*user), std::move(*ours)};
}

}  // namespace KdeProxyConfig

using namespace KdeProxyConfig;

KdeSystemProxy::KdeSystemProxy(CommandRunner& runner, QString file)
    : runner_(runner), file_(file.isEmpty() ? userFilePath() : std::move(file)) {}

QCoro::Task<Entries> KdeSystemProxy::readEntries() {
    Entries entries;
    for (const QString& key : ourKeys()) {
        CommandResult result;
        if (tools_) {
            Command command = readCommand(*tools_, file_, key);
            result = co_await runner_.run(std::move(command));
        } else {
            // KDE Frameworks 6 first, then 5: whichever this desktop has.
            bool started = false;
            for (const Tools& tools : knownTools()) {
                Command command = readCommand(tools, file_, key);
                try {
                    result = co_await runner_.run(std::move(command));
                } catch (const CommandStartError&) {
                    continue;
                }
                tools_ = tools;
                started = true;
                break;
            }
            if (!started) {
                warn(QStringLiteral(
                    "System proxy: neither kwriteconfig6 nor kwriteconfig5 is installed; the "
                    "KDE proxy setting was not changed"));
                throw std::runtime_error(
                    "system proxy unavailable: KDE's kreadconfig6/kwriteconfig6 or "
                    "kreadconfig5/kwriteconfig5 are not installed (Debian: libkf5config-bin)");
            }
        }
        if (result.exitCode != 0) {
            throw std::runtime_error(
                tools_->read.toStdString() + " --key " + key.toStdString() +
                " failed: " + QString::fromUtf8(result.standardError).trimmed().toStdString());
        }
        entries[key] = valueFrom(result.standardOutput);
    }
    co_return entries;
}

QCoro::Task<void> KdeSystemProxy::write(QString key, std::optional<QString> value) {
    Command command = writeCommand(*tools_, file_, key, value);
    const CommandResult result = co_await runner_.run(std::move(command));
    if (result.exitCode != 0) {
        throw std::runtime_error(tools_->write.toStdString() + " --key " + key.toStdString() +
                                 " failed (exit code " + std::to_string(result.exitCode) + "): " +
                                 QString::fromUtf8(result.standardError).trimmed().toStdString());
    }
}

QCoro::Task<void> KdeSystemProxy::reparse() {
    // The file is already right; a program that missed the signal reads it
    // when it starts next, so a failure here is told, not thrown.
    Command command = reparseCommand();
    QString problem;
    try {
        const CommandResult result = co_await runner_.run(std::move(command));
        if (result.exitCode != 0) problem = QString::fromUtf8(result.standardError).trimmed();
    } catch (const CommandStartError& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (!problem.isEmpty()) {
        warn(QStringLiteral("System proxy: running KDE programs were not told of the change "
                            "(dbus-send: ") +
             problem + QStringLiteral("); they follow it once restarted"));
    }
}

std::optional<Saved> KdeSystemProxy::saved() const {
    if (!CacheUtil::isOpen()) return unstored_;
    const auto text = Utils::getSystemProxyKdeSaved();
    if (!text) return std::nullopt;
    auto parsed = parseSaved(*text);
    if (!parsed) {
        warn(
            QStringLiteral("System proxy: the kept KDE proxy settings in the settings store are "
                           "unreadable and were ignored"));
    }
    return parsed;
}

QCoro::Task<void> KdeSystemProxy::keep(Saved saved) {
    unstored_ = saved;
    if (!CacheUtil::isOpen()) co_return;
    QFuture<bool> written = Utils::setSystemProxyKdeSaved(savedText(saved));
    if (!co_await written) {
        warn(
            QStringLiteral("System proxy: the desktop's own proxy settings could not be kept in "
                           "the settings store; they are put back when this run clears the "
                           "proxy, not after a crash"));
    }
}

QCoro::Task<void> KdeSystemProxy::forget() {
    unstored_.reset();
    if (!CacheUtil::isOpen()) co_return;
    QFuture<bool> removed = Utils::removeSystemProxyKdeSaved();
    co_await removed;
}

QCoro::Task<void> KdeSystemProxy::set(QString httpUrl, QString socksUrl) {
    const Entries current = co_await readEntries();
    // An entry that still holds what an earlier set wrote (one that was
    // never cleared) stands for the user's entry kept then.
    const std::optional<Saved> previous = saved();
    Entries user;
    for (const QString& key : ourKeys()) {
        const auto now = entryOf(current, key);
        user[key] =
            previous && now == entryOf(previous->ours, key) ? entryOf(previous->user, key) : now;
    }
    const std::optional<Entries> ours = ourEntries(httpUrl, socksUrl, user);
    if (!ours) {
        co_await clear();
        co_return;
    }
    // Kept before the first write, so a crash in between still finds them.
    // (Built outside the co_await: g++ 12 mis-compiles braced temporaries
    // there.)
    Saved kept{user, *ours};
    co_await keep(std::move(kept));
    for (const QString& key : ourKeys()) {
        const auto value = entryOf(*ours, key);
        if (entryOf(current, key) != value) co_await write(key, value);
    }
    co_await reparse();
}

QCoro::Task<void> KdeSystemProxy::clear() {
    const Entries current = co_await readEntries();
    const std::optional<Saved> previous = saved();
    bool changed = false;
    if (!previous) {
        // Nothing of ours is known: turn a manual proxy off, and leave the
        // rest alone.
        if (entryOf(current, kProxyType) == kManual) {
            const QString off = QStringLiteral("0");
            co_await write(kProxyType, off);
            changed = true;
        }
    } else {
        // The proxy is turned off first, then the addresses follow.
        QStringList order = ourKeys();
        order.removeAll(kProxyType);
        order.prepend(kProxyType);
        for (const QString& key : order) {
            const auto now = entryOf(current, key);
            const auto users = entryOf(previous->user, key);
            // An entry the user changed while connected stays as changed.
            if (now != entryOf(previous->ours, key) || now == users) continue;
            co_await write(key, users);
            changed = true;
        }
        co_await forget();
    }
    if (changed) co_await reparse();
}

QCoro::Task<SystemProxyReading> KdeSystemProxy::read() {
    const Entries entries = co_await readEntries();
    co_return readingFrom(entries);
}
