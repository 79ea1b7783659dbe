/*
 * Turns passwords into self-describing salted PBKDF2 strings, checks passwords against them, and
 * produces random hex and digit tokens from OpenSSL's generator. Hashing and verifying share one
 * derivation step, and verifying first splits the stored string back into iteration count, salt
 * and hash. A malformed stored string yields a plain false, while a failing OpenSSL derivation or
 * random call throws std::runtime_error. No state is kept between calls.
 */
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace PanelSecrets {
namespace {

// Enough to make an offline guess slow, few enough that a test run with
// dozens of sign-ins stays quick.
constexpr int kIterations = 60000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr std::string_view kScheme = "pbkdf2-sha256";

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// Accepts upper-case digits as well, although toHex writes lower case. Empty input gives an empty
// string, not nullopt, so parse checks the sizes itself.
std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // The end check catches a half-valid pair: for "4g", from_chars succeeds with 4 but stops
        // at the g.
        if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        out += static_cast<char>(value);
    }
    return out;
}

std::string derive(std::string_view password, std::string_view salt, int iterations) {
    unsigned char out[kHashSize];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                          out) != 1) {
        throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
    }
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

void fillRandom(unsigned char* out, std::size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("RAND_bytes failed");
}

struct ParsedHash {
    int iterations = 0;
    std::string salt;
    std::string hash;
};

std::optional<ParsedHash> parse(std::string_view stored) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = stored.find('$', start);
        // With no further '$', the npos length takes the rest of the string. Empty input therefore
        // gives one empty part and fails the count check below.
        parts.push_back(stored.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
    ParsedHash parsed;
    const auto [end, error] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.iterations);
    // Rejects trailing characters ("60000x"), values too large for int, and zero or negative
    // counts.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || parsed.iterations < 1)
        return std::nullopt;
    auto salt = fromHex(parts[2]);
    auto hash = fromHex(parts[3]);
    // verifyPassword compares exactly kHashSize bytes, so a hash of another length must not get
    // past here.
    if (!salt || salt->empty() || !hash || hash->size() != kHashSize) return std::nullopt;
    parsed.salt = std::move(*salt);
    parsed.hash = std::move(*hash);
    return parsed;
}

}  // namespace

std::string hashPassword(std::string_view password) {
    unsigned char salt[kSaltSize];
    fillRandom(salt, sizeof salt);
    const std::string saltText(reinterpret_cast<char*>(salt), sizeof salt);
    const std::string hash = derive(password, saltText, kIterations);
    // Storing the count with the hash lets kIterations change while existing hashes still verify
    // with their own count.
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
           toHex(salt, sizeof salt) + "$" +
           toHex(reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
}

bool isPasswordHash(std::string_view stored) {
    return parse(stored).has_value();
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    const auto parsed = parse(stored);
    if (!parsed) return false;
    const std::string hash = derive(password, parsed->salt, parsed->iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike an ordinary
    // string comparison.
    return CRYPTO_memcmp(hash.data(), parsed->hash.data(), kHashSize) == 0;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    fillRandom(data.data(), data.size());
    return toHex(data.data(), data.size());
}

std::string randomDigits(std::size_t count) {
    std::string out;
    // A rejected byte adds nothing and the loop draws again. Each digit comes from 25 of the 250
    // accepted values; 137, for example, gives '7'.
    while (out.size() < count) {
        unsigned char byte = 0;
        fillRandom(&byte, 1);
        // 250 is the largest multiple of 10 that fits; higher bytes would
        // favour the low digits.
        if (byte < 250) out += static_cast<char>('0' + byte % 10);
    }
    return out;
}

}  // namespace PanelSecrets
