#include "store/aes_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Fetched once: an implicit fetch on every init costs a provider lookup.
// Kept for the life of the process (still reachable, never freed).
const EVP_CIPHER* cipher() {
    static EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!fetched) throw std::runtime_error("AES-256-GCM is not available in OpenSSL");
    return fetched;
}

std::string opensslError(const char* what) {
    std::string text = what;
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    return text;
}

void checkSizes(std::string_view key, std::string_view iv, std::string_view aad,
                std::string_view data) {
    if (key.size() != AesGcm::kKeySize) {
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    }
    if (iv.empty() || iv.size() > INT_MAX) {
        throw std::invalid_argument("AES-256-GCM needs a non-empty IV");
    }
    if (aad.size() > INT_MAX || data.size() > INT_MAX - AesGcm::kTagSize) {
        throw std::invalid_argument("AES-256-GCM input is too large");
    }
}

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

CtxPtr start(bool encrypt, std::string_view key, std::string_view iv, std::string_view aad) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error(opensslError("EVP_CIPHER_CTX_new failed"));
    const int enc = encrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(ctx.get(), cipher(), nullptr, nullptr, enc, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                            nullptr) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, bytes(key), bytes(iv), enc, nullptr) != 1) {
        throw std::runtime_error(opensslError("AES-256-GCM setup failed"));
    }
    if (!aad.empty()) {
        int len = 0;
        if (EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) !=
            1) {
            throw std::runtime_error(opensslError("AES-256-GCM associated data failed"));
        }
    }
    return ctx;
}

}  // namespace

namespace AesGcm {

std::string seal(std::string_view key, std::string_view iv, std::string_view associatedData,
                 std::string_view plaintext) {
    checkSizes(key, iv, associatedData, plaintext);
    CtxPtr ctx = start(true, key, iv, associatedData);
    std::string out(plaintext.size() + kTagSize, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), dst, &len, bytes(plaintext),
                                                static_cast<int>(plaintext.size())) != 1) {
        throw std::runtime_error(opensslError("AES-256-GCM encryption failed"));
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), dst + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            dst + plaintext.size()) != 1) {
        throw std::runtime_error(opensslError("AES-256-GCM encryption failed"));
    }
    return out;
}

std::string open(std::string_view key, std::string_view iv, std::string_view associatedData,
                 std::string_view sealed) {
    if (sealed.size() < kTagSize) {
        throw AuthenticationError("the data is shorter than the 16-byte tag");
    }
    const std::string_view ciphertext = sealed.substr(0, sealed.size() - kTagSize);
    std::string tag(sealed.substr(ciphertext.size()));
    checkSizes(key, iv, associatedData, ciphertext);
    CtxPtr ctx = start(false, key, iv, associatedData);
    std::string out(ciphertext.size(), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    if (!ciphertext.empty() && EVP_DecryptUpdate(ctx.get(), dst, &len, bytes(ciphertext),
                                                 static_cast<int>(ciphertext.size())) != 1) {
        throw std::runtime_error(opensslError("AES-256-GCM decryption failed"));
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1) {
        throw std::runtime_error(opensslError("AES-256-GCM decryption failed"));
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), dst + len, &tail) != 1) {
        ERR_clear_error();
        throw AuthenticationError("the authentication tag does not match");
    }
    return out;
}

}  // namespace AesGcm
