// AES-256-GCM (NIST SP 800-38D) over OpenSSL, with the 128-bit tag appended
// to the ciphertext. Any IV length is accepted; IVs other than 12 bytes get
// their initial counter block from GHASH, as the standard prescribes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace AesGcm {

constexpr size_t kKeySize = 32;
constexpr size_t kTagSize = 16;

// Thrown by open() when the input is too short or the tag does not verify.
class AuthenticationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ciphertext (as long as the plaintext) followed by the tag.
// Throws std::invalid_argument for a key that is not 32 bytes or an empty IV.
std::string seal(std::string_view key, std::string_view iv, std::string_view associatedData,
                 std::string_view plaintext);

// The plaintext of seal()'s output.
std::string open(std::string_view key, std::string_view iv, std::string_view associatedData,
                 std::string_view sealed);

}  // namespace AesGcm
