// The reader under a German locale. Its collation ignores blanks and
// punctuation at first sight, so a reader that sorted the file's lines in
// the user's locale would let a line's indentation decide which of two
// values counts. The locale is chosen before the first comparison, which
// fixes the collation for the whole process; hence a program of its own.

#include "prefs/SAConfigFile.h"

#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kLocale = "de_DE.UTF-8";

const bool kLocaleAvailable = [] {
    locale_t german = newlocale(LC_ALL_MASK, kLocale, nullptr);
    if (!german)
        return false;
    freelocale(german);
    setenv("LC_ALL", kLocale, 1);
    return true;
}();

class SAConfigFileLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kLocaleAvailable)
            GTEST_SKIP() << "the locale " << kLocale
                         << " is not installed (scripts/setup.sh generates it)";
    }

    fs::path FilePath() const { return env.root() / "user_prefs"; }

    testsupport::IsolatedEnvironment env;
};

TEST_F(SAConfigFileLocaleTest, WhichLineCountsDoesNotDependOnTheLocale) {
    // The locale is really in use: its collation looks past the blanks,
    // where the code-point order would put the blank first.
    ASSERT_GT(AnsiCompareText("   use_dcc 1", "use_dcc    0"), 0);

    static const struct {
        const char* name;
        const char* line;
        int useDcc, useBayes;
    } cases[] = {
        {"three blanks before the key", "   use_dcc 1", 1, 1},
        {"a tab before the key", "\tuse_dcc 1", 1, 1},
        {"second value, the one that sorts first wins", "use_bayes 0", 0, 0},
        {"blanks before the value", "use_dcc  1", 0, 1},
    };
    const std::string written = TSpamAssassinConfigFile().Text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(FilePath(), written + c.line + "\r\n");
        TSpamAssassinConfigFile config;
        config.LoadFromFile(FilePath().string());
        EXPECT_EQ(config.UseDcc, c.useDcc);
        EXPECT_EQ(config.UseBayes, c.useBayes);
    }
}

} // namespace
