// Downloaded server lists and error bodies are outside input: every layer of
// the payload decoding, the split into servers and the reading of a failed
// response's message must take any bytes without crashing or hanging.
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/http_utils.h"
#include "service/subscription_codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One log line per rejected line would drown the fuzzer's output.
    QLoggingCategory::setFilterRules(QStringLiteral("orvel.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        giaima(text);
    } catch (const std::exception&) {
    }
    try {
        EncodeUtil::decodeAES256(text, "passphrase");
    } catch (const std::exception&) {
    }
    emojiToCountryCode(text);
    parseFlagFromName(text);
    Subscription::serversFromText(Subscription::decodePayload(text));
    HttpUtils::serverMessageFrom(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
