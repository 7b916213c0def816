// The add-in connecting to mailhost and letting go again, end to end: the
// toolbar it builds, a second start, German captions, and a connection that
// fails part-way.

#include "AddinFixture.h"

#include <regex>

namespace {

class AddinConnectionTest : public e2e::AddinFixture {
protected:
    void SetUp() override {
        AddinFixture::SetUp();
        useScriptedSpamd();
    }

    // The lines of `toolbar` for the add-in's bar, with the random part of
    // each tag given as N.
    static std::vector<std::string> barLines(const std::string& dump) {
        std::vector<std::string> lines;
        std::istringstream in(dump);
        bool inBar = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("bar\t", 0) == 0) {
                inBar = line.rfind("bar\t\" Moravelix \"", 0) == 0;
            }
            if (inBar) {
                lines.push_back(std::regex_replace(line, std::regex("_[0-9]+\""), "_N\""));
            }
        }
        return lines;
    }
};

TEST_F(AddinConnectionTest, TheToolbarAfterLoading) {
    registerModules();
    e2e::MailhostResult r = run({"toolbar"});
    const std::vector<std::string> expected = {
        "bar\t\" Moravelix \"\tvisible=1\tpermanent",
        "  popup\t\" Moravelix \"\ttag=\" Moravelix \"\ttooltip=\"Moravelix Options\"\tvisible=1"
        "\tgroup=0\tpicture=0",
        "    button\t\"Scan active folder\"\ttag=\"Scan active folder_N\"\ttooltip=\"\"\tvisible=1"
        "\tgroup=1\tpicture=1",
        "    button\t\"Cancel Scan\"\ttag=\"Cancel Scan_N\"\ttooltip=\"\"\tvisible=0\tgroup=1"
        "\tpicture=1",
        "    button\t\"To Blacklist\"\ttag=\"To Blacklist_N\"\ttooltip=\"\"\tvisible=1\tgroup=0"
        "\tpicture=1",
        "    button\t\"To Whitelist\"\ttag=\"To Whitelist_N\"\ttooltip=\"\"\tvisible=1\tgroup=0"
        "\tpicture=1",
        "    button\t\"Options\"\ttag=\"Options_N\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=1",
        "    button\t\"Help\"\ttag=\"Help_N\"\ttooltip=\"\"\tvisible=1\tgroup=1\tpicture=1",
        "    button\t\"Info\"\ttag=\"Info_N\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=1",
        "  button\t\"Cancel Scan\"\ttag=\"Cancel Scan_N\"\ttooltip=\"\"\tvisible=0\tgroup=0"
        "\tpicture=1",
        "  button\t\"To Blacklist\"\ttag=\"To Blacklist_N\"\ttooltip=\"Add Selection to Blacklist\""
        "\tvisible=1\tgroup=0\tpicture=1",
        "  button\t\"To Whitelist\"\ttag=\"To Whitelist_N\"\ttooltip=\"Add Selection to Whitelist\""
        "\tvisible=1\tgroup=0\tpicture=1",
    };
    EXPECT_EQ(barLines(r.out), expected) << r.out;
    // The platform's generator is not seeded: the first button after
    // loading gets the number 0.
    EXPECT_NE(r.out.find("tag=\"Scan active folder_0\""), std::string::npos) << r.out;

    // A second start finds the permanent bar again and fills it anew.
    r = run({"toolbar"});
    EXPECT_EQ(barLines(r.out), expected) << r.out;
    EXPECT_NE(r.out.find("tag=\"Scan active folder_0\""), std::string::npos) << r.out;
}

TEST_F(AddinConnectionTest, AGermanUserGetsGermanCaptions) {
    registerModules();
    testsupport::ScopedEnv german("LC_ALL", "de_DE.UTF-8");
    testsupport::ScopedEnv lang("LANG", "de_DE.UTF-8");
    e2e::MailhostResult r = run({"toolbar"});
    const std::vector<std::string> lines = barLines(r.out);
    ASSERT_EQ(lines.size(), 12u) << r.out;
    EXPECT_NE(lines[1].find("tooltip=\"Moravelix Optionen\""), std::string::npos);
    for (const char* caption :
         {"\"Aktiven Ordner scannen\"", "\"Scan abbrechen\"", "\"Zur Blacklist\"",
          "\"Zur Whitelist\"", "\"Optionen\"", "\"Hilfe\"", "\"Info\""}) {
        EXPECT_NE(r.out.find(caption), std::string::npos) << caption;
    }
    EXPECT_NE(r.out.find("tooltip=\"Auswahl zur Blacklist hinzufügen\""), std::string::npos);
}

TEST_F(AddinConnectionTest, AFailedConnectionIsReportedAndMailStillFlows) {
    // Without the engine component the connection fails at the engine's
    // settings; mailhost drops the add-in and goes on.
    e2e::MailhostResult r = host({"regsvr", bin("Moravelix.so")});
    ASSERT_EQ(0, r.exitCode) << r.err;
    r = host({"run", "deliver " + message("a.eml", "Hello", "X-Test-Score: 20\n"), "wait-new 1",
              "toolbar"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(r.err.find("Moravelix.Plugin"), std::string::npos) << r.err;
    EXPECT_TRUE(checkedSubjects().empty());
    std::optional<e2e::ListedItem> item = find("Inbox", "Hello");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->subject, "Hello");
}

} // namespace
