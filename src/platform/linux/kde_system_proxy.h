// KDE Plasma: the proxy lives in kioslaverc's [Proxy Settings], written with
// KDE's own kwriteconfig6 (or kwriteconfig5), and running programs are told
// to read it again with the KIO scheduler's reparse signal.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/command_runner.h"
#include "platform/system_proxy.h"

namespace KdeProxyConfig {

// Entries of [Proxy Settings] by key; nullopt: the key is not in the file.
using Entries = std::map<QString, std::optional<QString>>;

// The kconfig command-line tools of one KDE Frameworks generation.
struct Tools {
    QString read;   // kreadconfig6 / kreadconfig5
    QString write;  // kwriteconfig6 / kwriteconfig5
    bool operator==(const Tools&) const = default;
};
// Newest first.
const std::vector<Tools>& knownTools();

// The keys this client changes, in the order they are written: ProxyType
// last, so KDE never follows a half-written setting.
const QStringList& ourKeys();
// The hosts that must never go through the local proxy.
const QStringList& ourNoProxyFor();

// The user's own kioslaverc file: $XDG_CONFIG_HOME/kioslaverc, named by its
// full path so that system-wide defaults are neither read as the user's
// nor written into the user's file.
QString userFilePath();

// kreadconfig prints a default for a key that is missing; this one cannot
// be a real value.
const QString& absentMarker();
Command readCommand(const Tools& tools, const QString& file, const QString& key);
// Value or, for nullopt, the key removed.
Command writeCommand(const Tools& tools, const QString& file, const QString& key,
                     const std::optional<QString>& value);
// Tells running KDE programs (KIO) to read their proxy settings again.
Command reparseCommand();
// One kreadconfig output: the value, or nullopt for the absent marker.
std::optional<QString> valueFrom(const QByteArray& output);

// "host:port" of a kioslaverc proxy entry ("http://127.0.0.1 10810", also
// "http://h:8080" or "h 8080"); empty when it names no host and port.
QString addressOf(const QString& entry);
// The user's exceptions with ours appended where missing. A reversed list
// (ReversedException: the proxy is used only for those hosts) means the
// opposite of exceptions, so then ours stand alone.
QString mergedNoProxyFor(const std::optional<QString>& user, bool reversed);
// What set() writes over the user's entries; nullopt when either URL has
// no host and port.
std::optional<Entries> ourEntries(const QString& httpUrl, const QString& socksUrl,
                                  const Entries& user);

SystemProxyReading readingFrom(const Entries& entries);

// The user's entries and ours, kept while the proxy is set.
struct Saved {
    Entries user;
    Entries ours;
    bool operator==(const Saved&) const = default;
};
std::string savedText(const Saved& saved);
// nullopt when the text is not such a record.
std::optional<Saved> parseSaved(const std::string& text);

}  // namespace KdeProxyConfig

// The user's entries are kept (in the settings store, in memory while no
// store is open) from before the first write until they are put back by
// clear(): an entry the user had gets its value back, one the user did not
// have is removed again, and an entry the user changed meanwhile stays as
// the user left it. The start-up recovery clears through clear(), so a
// killed client's change is undone the same way.
class KdeSystemProxy : public SystemProxy {
public:
    // file: the kioslaverc to change; the user's own when empty.
    explicit KdeSystemProxy(CommandRunner& runner, QString file = QString());
    QCoro::Task<void> set(QString httpUrl, QString socksUrl) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<SystemProxyReading> read() override;
    SystemProxyBackend backend() const override { return SystemProxyBackend::kde; }

private:
    // Reads our keys; finds the tools on the first call. Throws when no
    // kconfig tool can be started or a read fails.
    QCoro::Task<KdeProxyConfig::Entries> readEntries();
    QCoro::Task<void> write(QString key, std::optional<QString> value);
    QCoro::Task<void> reparse();
    std::optional<KdeProxyConfig::Saved> saved() const;
    QCoro::Task<void> keep(KdeProxyConfig::Saved saved);
    QCoro::Task<void> forget();

    CommandRunner& runner_;
    QString file_;
    std::optional<KdeProxyConfig::Tools> tools_;
    std::optional<KdeProxyConfig::Saved> unstored_;  // while no store is open
};
