// Service answers are outside input: whatever body arrives, decoding it and
// reading the token, the subscription information and its figures, the plan
// list, the login link, the update manifest and a failure's message must not
// crash, hang or throw.
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <string>

#include "service/answers.h"
#include "service/http_utils.h"
#include "session/plan_figures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("orvel.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the declared content type, as a server chooses it.
    if (size == 0) return 0;
    const QString type =
        data[0] & 1 ? QStringLiteral("application/json") : QStringLiteral("text/html");
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const QByteArray raw = QByteArray::fromStdString(text);
    const std::optional<Json> decoded = Answers::decodeBody(std::move(text), type, data[0] & 2);
    if (!decoded) return 0;
    const Json& body = *decoded;

    Answers::loginToken(body);
    Answers::subscriptionId(body);
    Answers::quickLoginUrl(body);
    Answers::plansData(body);
    if (const auto info = Answers::subscribeData(body)) {
        Answers::trafficUsed(*info);
        Answers::trafficTotal(*info);
        Answers::planName(*info);
        PlanFigures::compute(*info, 1765843200000);
    }
    if (const auto entry = Answers::desktopUpdate(body)) {
        Answers::isUpdate(*entry, QStringLiteral("1.0.0"), QStringLiteral("1"));
    }
    HttpUtils::serverMessageFrom(raw);
    return 0;
}
