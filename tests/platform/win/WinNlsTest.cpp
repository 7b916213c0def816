/*
 * Tests how locale names map to Windows language ids and which environment variable decides the
 * user's default language.
 */
#include "win/WinNls.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::ScopedEnv;

TEST(WinNlsTest, LanguageIdOfLocaleNames) {
    struct Case {
        const char* locale;
        LANGID id;
    };
    // Codeset and @modifier are ignored, and case does not matter. An unknown territory falls back
    // to the language default, so de_BE gives 0x0407, while C, POSIX, empty or unknown names give
    // 0x0409.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_AT.UTF-8", 0x0C07},
        {"de_CH", 0x0807},
        {"de_DE@euro", 0x0407},
        {"de", 0x0407},
        {"de_BE.UTF-8", 0x0407},
        {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809},
        {"fr_FR.UTF-8", 0x040C},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
        {"DE_de.utf8", 0x0407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LangIdFromLocaleName(c.locale), c.id);
    }
}

TEST(WinNlsTest, UserDefaultLanguageFollowsTheLocaleVariablesInOrder) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LANGID id;
    };
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG decides, so a C in LC_ALL still
    // wins over LANG.
    const Case cases[] = {
        {"de_AT.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8", 0x0C07},
        {"", "en_GB.UTF-8", "fr_FR.UTF-8", 0x0809},
        {"", "", "fr_FR.UTF-8", 0x040C},
        {"", "", "", 0x0409},
        {"C", "", "de_DE.UTF-8", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "/" + c.lcMessages + "/" + c.lang);
        ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages),
            lang("LANG", c.lang);
        EXPECT_EQ(GetUserDefaultLangID(), c.id);
    }
}

TEST(WinNlsTest, LanguageIdParts) {
    EXPECT_EQ(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), 0x0407);
    EXPECT_EQ(PRIMARYLANGID(0x0C07), LANG_GERMAN);
    // 0x0C07 splits into primary language 7 in the low ten bits and sublanguage 3 above them.
    EXPECT_EQ(SUBLANGID(0x0C07), 3);
}

} // namespace
