#include "service/redact.h"

#include <QRegularExpression>
#include <QSet>

namespace Redact {

namespace {

// The engine's own words that are as long as a token and carry digits: its
// configuration keys and cipher names, which its messages quote and a
// person needs to read. Only these exact words; anything else of that
// shape may be a secret.
bool isEngineWord(const QString& word) {
    static const QSet<QString> words = {
        QStringLiteral("pinnedPeerCertSha256"),
        QStringLiteral("pinnedPeerCertificateChainSha256"),
        QStringLiteral("pinnedPeerCertificatePublicKeySha256"),
        QStringLiteral("2022-blake3-aes-128-gcm"),
        QStringLiteral("2022-blake3-aes-256-gcm"),
        QStringLiteral("2022-blake3-chacha20-poly1305"),
        QStringLiteral("chacha20-ietf-poly1305"),
        QStringLiteral("xchacha20-ietf-poly1305"),
    };
    return words.contains(word);
}

}  // namespace

QString secrets(const QString& text) {
    static const QRegularExpression link(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    static const QRegularExpression uuid(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    // Tokens, keys and Base64 texts; words of a sentence have no digits in
    // a run this long.
    static const QRegularExpression token(QStringLiteral("[A-Za-z0-9+/=_-]{20,}"));
    // The value after a name that says it is secret: `"password": x`,
    // `psk=x`, `user id: x` (the core quotes the failing field this way).
    static const QRegularExpression named(
        QStringLiteral("(?i)(\\b(?:password|passwd|pass|uuid|id|key|publickey|privatekey|secretkey|"
                       "pbk|psk|token|auth|"
                       "auth_data|authorization|secret|shortid|sid|obfs-password|seed)\\b\"?\\s*[:="
                       "]\\s*\"?)([^\\s\",;]+)"));

    QString out;
    qsizetype from = 0;
    auto links = link.globalMatch(text);
    while (links.hasNext()) {
        const auto m = links.next();
        out += text.mid(from, m.capturedStart() - from);
        out += QStringLiteral("<link, %1 characters>").arg(m.capturedLength());
        from = m.capturedEnd();
    }
    out += text.mid(from);
    out.replace(uuid, QStringLiteral("<id>"));

    QString unnamed;
    from = 0;
    auto values = named.globalMatch(out);
    while (values.hasNext()) {
        const auto m = values.next();
        unnamed += out.mid(from, m.capturedStart(2) - from);
        const QString value = m.captured(2);
        // Already replaced above.
        if (value.startsWith(u'<')) {
            unnamed += value;
        } else {
            unnamed += QStringLiteral("<secret, %1 characters>").arg(value.size());
        }
        from = m.capturedEnd(2);
    }
    unnamed += out.mid(from);
    out = unnamed;

    QString result;
    from = 0;
    auto tokens = token.globalMatch(out);
    while (tokens.hasNext()) {
        const auto m = tokens.next();
        const QString word = m.captured();
        bool hasDigit = false;
        for (const QChar c : word) hasDigit = hasDigit || c.isDigit();
        if (!hasDigit || isEngineWord(word)) continue;
        result += out.mid(from, m.capturedStart() - from);
        result += QStringLiteral("<secret, %1 characters>").arg(word.size());
        from = m.capturedEnd();
    }
    result += out.mid(from);
    return result;
}

}  // namespace Redact
