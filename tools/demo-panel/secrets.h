// Password hashes and random tokens of the demo panel's accounts.
#pragma once

#include <string>
#include <string_view>

namespace PanelSecrets {

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh 16-byte salt.
std::string hashPassword(std::string_view password);
// False for a wrong password and for a hash that is not in that form.
bool verifyPassword(std::string_view password, std::string_view stored);
// True when `stored` has the form hashPassword writes.
bool isPasswordHash(std::string_view stored);

// `bytes` random bytes as lower-case hex.
std::string randomHex(std::size_t bytes);
// `count` random decimal digits, uniformly drawn.
std::string randomDigits(std::size_t count);

}  // namespace PanelSecrets
