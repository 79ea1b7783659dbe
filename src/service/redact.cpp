#include "service/redact.h"

#include <QRegularExpression>

namespace Redact {

QString secrets(const QString& text) {
    static const QRegularExpression link(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    // Tokens, keys and Base64 texts; words of a sentence have no digits in
    // a run this long.
    static const QRegularExpression token(QStringLiteral("[A-Za-z0-9+/=_-]{20,}"));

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

    QString result;
    from = 0;
    auto tokens = token.globalMatch(out);
    while (tokens.hasNext()) {
        const auto m = tokens.next();
        const QString word = m.captured();
        bool hasDigit = false;
        for (const QChar c : word) hasDigit = hasDigit || c.isDigit();
        if (!hasDigit) continue;
        result += out.mid(from, m.capturedStart() - from);
        result += QStringLiteral("<secret, %1 characters>").arg(word.size());
        from = m.capturedEnd();
    }
    result += out.mid(from);
    return result;
}

}  // namespace Redact
