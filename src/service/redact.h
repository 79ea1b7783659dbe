// Texts that reach a log line or a toast but may carry what a server link
// holds (the proxy core's errors repeat parts of the configuration): share
// links, ids, passwords and tokens are replaced by their kind and length.
// The kind of error and the rest of the sentence stay.
#pragma once

#include <QString>

namespace Redact {

// "… failed: vless://id@host…" → "… failed: <link, 42 characters>"; a UUID
// becomes "<id>"; a run of 20 or more token characters (letters, digits,
// "+/=_-", at least one digit) becomes "<secret, N characters>", and so does
// the value after a secret's name and ":" or "=" (`"password": x`, `psk=x`).
// The engine's own key and cipher names of that shape
// ("pinnedPeerCertSha256", "2022-blake3-aes-128-gcm") stay readable.
QString secrets(const QString& text);

}  // namespace Redact
