// A user-interface locale (language and optional region) and the name rules
// the message catalogue uses: retired language and region codes map to
// their successors, and names are canonicalized as "ll_RR".
#pragma once

#include <string>
#include <string_view>

class Locale {
public:
    explicit Locale(std::string languageCode, std::string countryCode = {});

    // The language code after the language alias table ("iw" gives "he").
    std::string languageCode() const;
    // The region code after the region alias table ("DD" gives "DE"); ""
    // when there is none.
    std::string countryCode() const;
    // "zh_CN", or the language code alone when there is no region.
    std::string toString() const;

    bool operator==(const Locale& other) const;

private:
    std::string language_;
    std::string country_;
};

namespace LocaleNames {
// The successor of a retired language code, or the code itself.
std::string_view languageAlias(std::string_view code);
// The successor of a retired region code, or the code itself.
std::string_view regionAlias(std::string_view code);
// Language part in lower case, region part in upper case, script part in
// title case, "-" read as "_": "en-us" gives "en_US".
std::string canonicalize(std::string_view name);
// The part before the first separator: "en_US" gives "en".
std::string languagePart(std::string_view name);
}  // namespace LocaleNames
