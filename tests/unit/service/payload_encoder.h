// The service side's encodings of a server-list payload, for the tests: the
// inverse of each layer the client undoes.
#pragma once

#include <string>
#include <string_view>

namespace TestPayload {
// Each byte as two symbols of the table's first 16 code points.
std::string invisible(std::string_view text, std::string_view symbolTable);
// Base64(IV || AES-256-CBC(text)) with key SHA-256(passphrase), random IV.
std::string aes(std::string_view text, std::string_view passphrase);
std::string base64(std::string_view text);
// All three, as the service sends them: Base64, then AES, then symbols.
std::string allLayers(std::string_view text);
}  // namespace TestPayload
