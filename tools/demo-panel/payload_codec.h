// Writes a subscription payload: the share links, then the optional layers
// the client peels off again (Base64, AES-256-CBC under the deployment's
// passphrase, the invisible-character symbols).
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct DeploymentSettings;

namespace PayloadCodec {

// The layer names a subscription's "encoding" list may hold.
inline constexpr std::array<std::string_view, 3> kLayers{"base64", "aes", "invisible"};
bool isLayer(std::string_view name);

// What the layers need from the deployment, in clear.
struct Secrets {
    std::string passphrase;            // the AES layer's passphrase (UTF-8)
    std::vector<std::string> symbols;  // 16 symbols, each the UTF-8 of one code point
};

// Deciphers the passphrase and splits the symbol table. Throws
// std::runtime_error with the reason when the deployment cannot provide them.
Secrets secretsFrom(const DeploymentSettings& deployment);

// The code points of a UTF-8 text, each as its own UTF-8 bytes. Throws
// std::invalid_argument on ill-formed UTF-8.
std::vector<std::string> splitCodePoints(std::string_view utf8);

// Base64 of IV || AES-256-CBC(PKCS#7) ciphertext, key = SHA-256(passphrase).
// The IV must be 16 bytes.
std::string encryptAes(std::string_view text, std::string_view passphrase, std::string_view iv);
// The same with a fresh random IV.
std::string encryptAes(std::string_view text, std::string_view passphrase);

// Every byte b becomes symbols[b >> 4] followed by symbols[b & 15].
std::string encodeInvisible(std::string_view text, const std::vector<std::string>& symbols);

// The links joined by line feeds, then each layer in the order given.
// Throws std::invalid_argument for an unknown layer name.
std::string encode(const std::vector<std::string>& links, const std::vector<std::string>& layers,
                   const Secrets& secrets);

}  // namespace PayloadCodec
