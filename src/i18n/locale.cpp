/*
 * Brings locale codes and names into one comparable form. Locale stores its codes as given and
 * sends them through the alias tables on every read, so equality and toString work on the
 * successor codes. The alias lookup is a binary search, whose need for sorted tables is checked at
 * compile time. canonicalize works on whole names instead: it settles case and separators but
 * leaves retired codes in place.
 */
#include "i18n/locale.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace {

using Alias = std::pair<std::string_view, std::string_view>;

// Deprecated language subtags with a preferred value, from the IANA language
// subtag registry (as of 2019-02-27). Sorted by the retired code.
constexpr Alias kLanguageAliases[] = {
    {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"},
    {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"},
    {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"},
    {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"in", "id"},   {"iw", "he"},
    {"jeg", "oyb"}, {"ji", "yi"},   {"jw", "jv"},   {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"},
    {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"}, {"kzj", "dtp"},
    {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mo", "ro"},   {"mst", "mry"},
    {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
    {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
    {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
    {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
    {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
};

// Deprecated region subtags with a preferred value (same registry).
constexpr Alias kRegionAliases[] = {
    {"BU", "MM"},  // Burma
    {"DD", "DE"},  // German Democratic Republic
    {"FX", "FR"},  // Metropolitan France
    {"TP", "TL"},  // East Timor
    {"YD", "YE"},  // Democratic Yemen
    {"ZR", "CD"},  // Zaire
};

template <size_t N>
constexpr bool sortedByKey(const Alias (&table)[N]) {
    for (size_t i = 1; i < N; ++i) {
        // Strictly less, so a repeated key fails the check just as a misplaced one does.
        if (!(table[i - 1].first < table[i].first)) return false;
    }
    return true;
}
// Without this order the binary search in lookup() could miss an entry and silently return the
// retired code.
static_assert(sortedByKey(kLanguageAliases), "keep the language aliases sorted");
static_assert(sortedByKey(kRegionAliases), "keep the region aliases sorted");

template <size_t N>
std::string_view lookup(const Alias (&table)[N], std::string_view code) {
    // lower_bound stops at the first key not less than the code, which may be another key or the
    // end, so both are tested below. "in" finds its entry and gives "id"; "en" lands on "gav" and
    // comes back unchanged. The match is case-sensitive. A code without an entry is returned as
    // the caller's own view, valid only as long as the caller's string.
    auto it = std::lower_bound(std::begin(table), std::end(table), code,
                               [](const Alias& a, std::string_view c) { return a.first < c; });
    return it != std::end(table) && it->first == code ? it->second : code;
}

char lower(char c) {
    // tolower is undefined for negative values, which a plain char may hold; upper() casts for the
    // same reason.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

Locale::Locale(std::string languageCode, std::string countryCode)
    : language_(std::move(languageCode)), country_(std::move(countryCode)) {}

std::string Locale::languageCode() const {
    // Copied into a string because the view may point into language_, which ends with this object.
    return std::string(LocaleNames::languageAlias(language_));
}

std::string Locale::countryCode() const {
    // An empty region matches no key and stays empty, which is how callers recognize a locale
    // without one.
    return std::string(LocaleNames::regionAlias(country_));
}

std::string Locale::toString() const {
    const std::string country = countryCode();
    return country.empty() ? languageCode() : languageCode() + "_" + country;
}

bool Locale::operator==(const Locale& other) const {
    // Compares the codes after aliasing, so Locale("iw") equals Locale("he"). Case is not evened
    // out: "EN" and "en" differ.
    return languageCode() == other.languageCode() && countryCode() == other.countryCode();
}

namespace LocaleNames {

std::string_view languageAlias(std::string_view code) {
    return lookup(kLanguageAliases, code);
}

std::string_view regionAlias(std::string_view code) {
    return lookup(kRegionAliases, code);
}

std::string canonicalize(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t part = 0;
    size_t start = 0;
    // The bound includes size() so that an empty last part is still handled: "en_" keeps its
    // separator. The final part sets end to size(), which puts start past the bound and ends the
    // loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("-_", start);
        if (end == std::string_view::npos) end = name.size();
        std::string sub(name.substr(start, end - start));
        // The first part is taken as the language whatever its length; later parts are told apart
        // by length alone, and other lengths keep their case. "ZH-hans-cn" becomes "zh", then
        // "Hans", then "CN": "zh_Hans_CN".
        if (part == 0) {
            std::transform(sub.begin(), sub.end(), sub.begin(), lower);
        } else if (sub.size() == 4) {  // script, e.g. "Hans"
            std::transform(sub.begin(), sub.end(), sub.begin(), lower);
            sub[0] = upper(sub[0]);
        } else if (sub.size() == 2 || sub.size() == 3) {  // region, e.g. "US", "419"
            std::transform(sub.begin(), sub.end(), sub.begin(), upper);
        }
        if (part > 0) out += '_';
        out += sub;
        ++part;
        start = end + 1;
    }
    return out;
}

std::string languagePart(std::string_view name) {
    // Without a separator find_first_of gives npos, and substr then takes the whole name.
    return std::string(name.substr(0, name.find_first_of("-_")));
}

}  // namespace LocaleNames
