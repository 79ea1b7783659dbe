// The subscription payload's layers (invisible symbols, AES-256-CBC, Base64)
// and the country code of a server's name. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/server.h"

// Invisible-character layer: pairs of symbols from the deployment's table of
// 16, each pair one byte. Throws FormatError with the reason.
std::string giaima(std::string_view text);
// The same with an explicit table (its first 16 code points count).
std::string giaima(std::string_view text, std::string_view symbolTable);

namespace EncodeUtil {
// The passphrase of the AES layer, deciphered from the deployment settings.
// When that fails, logs "Error Decode: ..." and gives the enciphered text.
std::string decode();
// Base64(IV || AES-256-CBC ciphertext) with key SHA-256(passphrase), PKCS#7
// padding; invalid UTF-8 in the result becomes U+FFFD. Throws FormatError.
std::string decodeAES256(std::string_view text, std::string_view passphrase);
}  // namespace EncodeUtil

// The code of the first flag emoji (two regional indicators), e.g. "JP".
std::optional<std::string> emojiToCountryCode(std::string_view text);
// The flag emoji's code, else the first place-name hint of the table.
std::optional<std::string> parseFlagFromName(std::string_view name);

namespace Subscription {
// Undoes the layers of a downloaded payload, keeping the last one that
// worked, and gives the text to split.
std::string decodePayload(std::string_view payload);
// Splits the decoded text at line feeds (lines untrimmed) and makes a server
// of every line that parses as a share link; the others are logged and
// skipped.
ServerList serversFromText(std::string_view text);
}  // namespace Subscription
