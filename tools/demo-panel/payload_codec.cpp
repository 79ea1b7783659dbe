/*
 * Turns a list of share links into the text of a subscription payload. encode joins the links and
 * passes the result through the named layers one after another, so each layer wraps the output of
 * the one before it. Two of the layers need a passphrase and 16 symbols, which secretsFrom has to
 * take from the deployment settings beforehand. The functions share no state between calls and
 * report bad input or failed cryptography by throwing.
 */
#include "payload_codec.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "common/base64.h"
#include "store/aes_gcm.h"
#include "store/deployment.h"

namespace PayloadCodec {

// An exact, case-sensitive match. The names are spelled out again in encode's chain, so a name
// added to kLayers alone would pass here and still make encode throw.
bool isLayer(std::string_view name) {
    for (const auto layer : kLayers)
        if (layer == name) return true;
    return false;
}

// The lead byte gives the sequence length and the top bits, and each continuation byte adds six
// more. For E2 80 8B the value goes 2, then 0x80, then 0x200B, and the three bytes become one
// element.
std::vector<std::string> splitCodePoints(std::string_view utf8) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            throw std::invalid_argument("ill-formed UTF-8 at byte " + std::to_string(i));
        }
        // Has to come before the loop below, which reads utf8[i + k] without a bounds check of its
        // own.
        if (i + length > utf8.size())
            throw std::invalid_argument("truncated UTF-8 at byte " + std::to_string(i));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("ill-formed UTF-8 at byte " + std::to_string(i));
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest value that needs that many bytes. C0 80 decodes to 0
        // with length 2, which is below 0x80, so the overlong form is refused, as are surrogates
        // and values past 0x10FFFF.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            throw std::invalid_argument("ill-formed UTF-8 at byte " + std::to_string(i));
        out.emplace_back(utf8.substr(i, length));
        i += length;
    }
    return out;
}

Secrets secretsFrom(const DeploymentSettings& deployment) {
    const auto& sub = deployment.subscription;
    Secrets secrets;
    // The setting is Base64 around AES-GCM ciphertext, so it is decoded first and then opened with
    // its own key and associated data but the store's IV.
    const auto sealed = Base64::decode(sub.passphrase);
    if (!sealed) throw std::runtime_error("the subscription passphrase is not Base64");
    try {
        secrets.passphrase = AesGcm::open(sub.passphraseKey, deployment.store.iv,
                                          sub.passphraseAssociatedData, *sealed);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the subscription passphrase does not decipher: ") +
                                 e.what());
    }
    std::vector<std::string> symbols;
    try {
        symbols = splitCodePoints(sub.symbolTable);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("the symbol table is not UTF-8: ") + e.what());
    }
    if (symbols.size() < 16) {
        throw std::runtime_error("the symbol table holds " + std::to_string(symbols.size()) +
                                 " symbols, 16 are needed");
    }
    // Symbols past the sixteenth are dropped before the comparison, so a repeat among those does
    // not matter.
    symbols.resize(16);
    // Each symbol stands for one half-byte value; if two were equal, the encoded text could not be
    // turned back unambiguously.
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (symbols[i] == symbols[j])
                throw std::runtime_error("the symbol table repeats a symbol");
        }
    }
    secrets.symbols = std::move(symbols);
    return secrets;
}

std::string encryptAes(std::string_view text, std::string_view passphrase, std::string_view iv) {
    if (iv.size() != 16) throw std::invalid_argument("the AES-CBC IV must be 16 bytes");
    // Hashing gives the 32 bytes AES-256 needs, whatever the passphrase's length.
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    std::string out(iv);
    // PKCS#7 adds between 1 and 16 bytes, even to a text that already fills its last block, so 16
    // spare bytes are enough.
    out.resize(iv.size() + text.size() + 16);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + iv.size();
    int written = 0;
    int last = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key,
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &written,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + written, &last) != 1) {
        throw std::runtime_error("AES-256-CBC encryption failed");
    }
    // Cuts the unused spare room. A 20-byte text reserves 16 + 20 + 16 = 52 bytes, but its
    // ciphertext takes 32, so 48 are kept.
    out.resize(iv.size() + static_cast<std::size_t>(written + last));
    return Base64::encode(out);
}

std::string encryptAes(std::string_view text, std::string_view passphrase) {
    // With a new IV on each call, the same links give a different payload every time.
    unsigned char iv[16];
    if (RAND_bytes(iv, sizeof iv) != 1) throw std::runtime_error("RAND_bytes failed");
    return encryptAes(text, passphrase, std::string_view(reinterpret_cast<char*>(iv), sizeof iv));
}

std::string encodeInvisible(std::string_view text, const std::vector<std::string>& symbols) {
    if (symbols.size() < 16) throw std::invalid_argument("the symbol table needs 16 symbols");
    std::string out;
    out.reserve(text.size() * 2 * symbols[0].size());
    for (const char c : text) {
        // Where char is signed, a byte above 0x7F would be negative and its shift would give an
        // index outside the table. The letter A, 0x41, becomes symbols[4] and then symbols[1].
        const auto byte = static_cast<unsigned char>(c);
        out += symbols[byte >> 4];
        out += symbols[byte & 15];
    }
    return out;
}

std::string encode(const std::vector<std::string>& links, const std::vector<std::string>& layers,
                   const Secrets& secrets) {
    std::string text;
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Line feeds go only between links, so the text has no trailing one, and an empty list
        // gives an empty text that still goes through the layers.
        if (i > 0) text += '\n';
        text += links[i];
    }
    // An empty list returns the plain links, and a name listed twice is applied twice.
    for (const auto& layer : layers) {
        if (layer == "base64")
            text = Base64::encode(text);
        else if (layer == "aes")
            text = encryptAes(text, secrets.passphrase);
        else if (layer == "invisible")
            text = encodeInvisible(text, secrets.symbols);
        else
            throw std::invalid_argument("unknown payload layer \"" + layer + "\"");
    }
    return text;
}

}  // namespace PayloadCodec
