// What the client takes from the service's answers, read without trusting
// them: every reader accepts any JSON value (or text) and gives none for a
// shape it does not expect. None of them throws.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace Answers {

// The member `key` of an object; nullptr when absent or not an object.
const Json* member(const Json& object, const char* key);

// A time in seconds since the epoch as the service sends it: a number, or a
// decimal text; 0 for anything else.
int64_t secondsOf(const Json& value);

// A response body as the request layer gives it: JSON when the content type
// says JSON, otherwise the text as a JSON string; null for an empty body. A
// body that says JSON but is not one bounded JSON value is none when strict,
// else kept as text.
std::optional<Json> decodeBody(std::string&& body, const QString& contentType, bool strict = true);

// The sign-in token: a non-empty text at data.auth_data.
std::optional<std::string> loginToken(const Json& response);

// The account's subscription id at data.subscription_id (an integer).
std::optional<int64_t> subscriptionId(const Json& userInfo);

// The subscription information at "data", when it is an object that holds
// "plan" (null or not); none for any other answer.
std::optional<Json> subscribeData(const Json& response);

// The plan list's "data", when present and not null.
std::optional<Json> plansData(const Json& response);

// The one-time login link: "data" when it is a text.
std::optional<QString> quickLoginUrl(const Json& response);

// Figures of stored subscription information (an object; anything else
// counts as none): "u" + "d", "transfer_enable", the plan's name (a text).
int64_t trafficUsed(const Json& info);
int64_t trafficTotal(const Json& info);
std::optional<std::string> planName(const Json& info);

// Whole days until `expiredAt` (seconds since the epoch; a decimal text is
// read too, anything else counts as 0): rounded up while ahead, down once
// past. None when absent or null.
std::optional<int64_t> daysLeft(const Json* expiredAt, int64_t nowMs);

// One entry of the update manifest.
struct UpdateEntry {
    std::string versionName;
    int64_t versionCode = 0;
    std::string link;
};

// The desktop's entry of the update manifest: the first entry of the JSON
// array (given as a value, or as a text to parse) whose "device" is
// "Unsupported Device", with a text "version_name", an integer
// "version_code" and a text "link". None for any failure.
std::optional<UpdateEntry> desktopUpdate(const Json& body);

// Whether the entry is an update for the installed version: not when the
// installed build number (a decimal text) is at least the entry's and the
// names are equal. None when the installed build number does not parse.
std::optional<bool> isUpdate(const UpdateEntry& entry, const QString& installedName,
                             const QString& installedBuild);

}  // namespace Answers
