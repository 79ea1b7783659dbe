// What a log line or a toast may not carry: links, ids, passwords, tokens.
#include <gtest/gtest.h>

#include "service/redact.h"

namespace {

TEST(Redact, LinksIdsAndTokensGoTheSentenceStays) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"StartCore failed: infra/conf: failed to build outbound > invalid user id: "
         "6a1c2d3e-0000-4000-8000-00000000abcd",
         "StartCore failed: infra/conf: failed to build outbound > invalid user id: <id>"},
        {"cannot read vless://6a1c2d3e-0000-4000-8000-00000000abcd@h.example:443?pbk=x#N now",
         "cannot read <link, 66 characters> now"},
        {"reality: bad public key Zf1Xq8kP0y7WmN3dS2rV9uBcE4hJ6tLgQ5aYoIxKz1M",
         "reality: bad public key <secret, 43 characters>"},
        {"Trojan password tok+en/1=abcdEFGH12345678 refused",
         "Trojan password <secret, 25 characters> refused"},
        // Short or word-like secrets after the name of their field.
        {R"(infra/conf: Failed to build REALITY config. > infra/conf: invalid "password": NotAKeyButSecret)",
         R"(infra/conf: Failed to build REALITY config. > infra/conf: invalid "password": <secret, 16 characters>)"},
        {"wireguard psk=hunter2, auth_data=abc; PASS: x",
         "wireguard psk=<secret, 7 characters>, auth_data=<secret, 3 characters>; PASS: <secret, 1 "
         "characters>"},
        {"user id: 6a1c2d3e-0000-4000-8000-00000000abcd", "user id: <id>"},
        // Nothing secret: untouched, Vietnamese included.
        {"Không thể tạo cấu hình: url is invalid - (no scheme, 9 characters)",
         "Không thể tạo cấu hình: url is invalid - (no scheme, 9 characters)"},
        {"Starting xray-core on port 10809...", "Starting xray-core on port 10809..."},
        {"transport/internet/splithttp: failed to dial",
         "transport/internet/splithttp: failed to dial"},
        // The engine's own identifiers stay readable; the values beside them
        // do not.
        {R"(The feature "allowInsecure" has been removed, migrate to "pinnedPeerCertSha256")",
         R"(The feature "allowInsecure" has been removed, migrate to "pinnedPeerCertSha256")"},
        {"unsupported method 2022-blake3-chacha20-poly1305 or xchacha20-ietf-poly1305",
         "unsupported method 2022-blake3-chacha20-poly1305 or xchacha20-ietf-poly1305"},
        {"pinnedPeerCertSha256: "
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 does not match",
         "pinnedPeerCertSha256: <secret, 64 characters> does not match"},
        // A secret shaped like an identifier is still a secret.
        {"bad password pinnedPeerCertSha256x1 and Zf1Xq8kP0y7WmN3dS2rV9uBcE4hJ6tLgQ5aYoIxKz1M",
         "bad password <secret, 22 characters> and <secret, 43 characters>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Redact::secrets(QString::fromUtf8(c.in)).toStdString(), c.out);
    }
}

}  // namespace
