// SPDX-License-Identifier: MIT
#include "formats/WindowsLanguage.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace formats {

namespace {

// An ISO 639-1 code with its Windows primary language id, searched by exact match.
struct Primary {
    std::string_view code;
    std::uint16_t id;
};

// ISO 639-1 codes to the primary language ids of Windows.
constexpr Primary kPrimaries[] = {
    {"af", 0x36}, {"ar", 0x01}, {"be", 0x23}, {"bg", 0x02}, {"ca", 0x03}, {"cs", 0x05}, {"cy", 0x52},
    {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"et", 0x25}, {"eu", 0x2D},
    {"fa", 0x29}, {"fi", 0x0B}, {"fr", 0x0C}, {"ga", 0x3C}, {"gl", 0x56}, {"he", 0x0D}, {"hi", 0x39},
    {"hr", 0x1A}, {"hu", 0x0E}, {"hy", 0x2B}, {"id", 0x21}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11},
    {"ka", 0x37}, {"kk", 0x3F}, {"ko", 0x12}, {"lt", 0x27}, {"lv", 0x26}, {"mk", 0x2F}, {"ms", 0x3E},
    {"nb", 0x14}, {"nl", 0x13}, {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"sk", 0x1B}, {"sl", 0x24}, {"sq", 0x1C}, {"sr", 0x1A}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"uk", 0x22}, {"vi", 0x2A},
};

// A full language_COUNTRY name with its complete LANGID.
struct Regional {
    std::string_view locale; // language_COUNTRY
    std::uint16_t id;
};

// Where a country's form is not the language's default sublanguage (1).
constexpr Regional kRegionals[] = {
    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_GB", 0x0809},
    {"en_IE", 0x1809}, {"en_NZ", 0x1409}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"nl_BE", 0x0813}, {"nn_NO", 0x0814}, {"pt_PT", 0x0816},
    {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

} // namespace

// find gives npos when a mark is missing, so min cuts at whichever of '.' and '@' comes first:
// "de_AT.UTF-8@euro" becomes "de_AT". The full name is looked up first ("de_AT" gives 0x0C07);
// bare Chinese takes 0x0804; the others take their primary language with sublanguage 1 ("pt_BR"
// gives 0x0416). "C" matches nothing and gives none.
std::optional<std::uint16_t> LanguageIdOf(std::string_view locale) {
    // language[_COUNTRY][.codeset][@modifier]
    locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
    const std::string_view language = locale.substr(0, locale.find('_'));
    if (const auto regional = std::find_if(std::begin(kRegionals), std::end(kRegionals),
                                           [locale](const Regional& r) { return r.locale == locale; });
        regional != std::end(kRegionals))
        return regional->id;
    if (language == "zh")
        return 0x0804;
    const auto primary = std::find_if(std::begin(kPrimaries), std::end(kPrimaries),
                                      [language](const Primary& p) { return p.code == language; });
    if (primary == std::end(kPrimaries))
        return std::nullopt;
    // The sublanguage sits above the 10 bits of the primary one, so 0x0400 is sublanguage 1.
    return static_cast<std::uint16_t>(0x0400 | primary->id); // the default sublanguage
}

// The variables are read once, the first time this is called, in a static local, which C++
// initialises once even across threads.
std::optional<std::uint16_t> UserLanguageId() {
    static const std::optional<std::uint16_t> language = [] {
        // The first one that is set and not empty decides, even when it names no known language:
        // LC_ALL=C gives none without LANG being looked at.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0')
                return LanguageIdOf(value);
        }
        return std::optional<std::uint16_t>();
    }();
    return language;
}

} // namespace formats
