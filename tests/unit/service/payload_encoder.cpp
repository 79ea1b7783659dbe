#include "payload_encoder.h"

#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "common/base64.h"
#include "service/subscription_codec.h"
#include "store/deployment.h"

namespace {
// By hand: Qt's UTF-32 decoder drops U+FEFF as a byte-order mark, and the
// table may hold it.
void appendUtf8(std::string& out, uint cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

namespace TestPayload {

std::string invisible(std::string_view text, std::string_view symbolTable) {
    const QList<uint> cps =
        QString::fromUtf8(symbolTable.data(), static_cast<qsizetype>(symbolTable.size())).toUcs4();
    if (cps.size() < 16) throw std::invalid_argument("table too short");
    std::string out;
    for (unsigned char b : text) {
        for (uint cp : {cps[b >> 4], cps[b & 15]}) appendUtf8(out, cp);
    }
    return out;
}

std::string aes(std::string_view text, std::string_view passphrase) {
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key);
    unsigned char iv[16];
    if (RAND_bytes(iv, sizeof iv) != 1) throw std::runtime_error("RAND_bytes");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(reinterpret_cast<char*>(iv), 16);
    out.resize(16 + text.size() + 16);
    int n1 = 0;
    int n2 = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + 16;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, dst, &n1, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(ctx, dst + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(16 + n1 + n2));
    return Base64::encode(out);
}

std::string base64(std::string_view text) {
    return Base64::encode(text);
}

std::string allLayers(std::string_view text) {
    return invisible(aes(base64(text), EncodeUtil::decode()),
                     Deployment::current()->subscription.symbolTable);
}

}  // namespace TestPayload
