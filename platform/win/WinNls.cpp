/*
 * Maps POSIX locale names to Windows language identifiers through the kLocales table.
 * LangIdFromLocaleName drops the codeset and modifier, normalises case and tries language_COUNTRY
 * before the language alone; GetUserDefaultLangID feeds it the first non-empty locale variable.
 */
#include "WinNls.h"

#include <cctype>
#include <cstdlib>

namespace {

struct LocaleId {
    const char* name; // language, or language_COUNTRY
    LANGID id;
};

// Most specific first: a language's default row comes after its countries.
constexpr LocaleId kLocales[] = {
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"de", 0x0407},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en", 0x0409},    {"fr_FR", 0x040C}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"fr", 0x040C},    {"it_IT", 0x0410},
    {"it_CH", 0x0810}, {"it", 0x0410},    {"es_ES", 0x0C0A}, {"es", 0x0C0A},    {"nl_NL", 0x0413},
    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pt", 0x0816},
    {"pl", 0x0415},    {"cs", 0x0405},    {"da", 0x0406},    {"sv", 0x041D},    {"fi", 0x040B},
    {"nb", 0x0414},    {"ru", 0x0419},    {"ja", 0x0411},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
};

// English, United States, for names matching no row.
constexpr LANGID kDefault = 0x0409;

} // namespace

LANGID LangIdFromLocaleName(const std::string& locale) {
    // language[_COUNTRY][.codeset][@modifier]
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    // Language goes lower case and country upper case, so "DE_ch" becomes "de" and "CH".
    std::string language = base.substr(0, base.find('_'));
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string country;
    if (auto sep = base.find('_'); sep != std::string::npos) {
        country = base.substr(sep + 1);
        for (char& c : country)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Only rows with a country can match here, since language names hold no "_".
    if (!country.empty()) {
        const std::string full = language + "_" + country;
        for (const LocaleId& l : kLocales)
            if (full == l.name)
                return l.id;
    }
    // "de_XX" falls back to "de", 0x0407; "C" and "POSIX" match no row and give kDefault.
    for (const LocaleId& l : kLocales)
        if (language == l.name)
            return l.id;
    return kDefault;
}

LANGID GetUserDefaultLangID() {
    // An empty variable is skipped, so an empty LC_ALL lets LANG decide.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value)
            return LangIdFromLocaleName(value);
    }
    return kDefault;
}
