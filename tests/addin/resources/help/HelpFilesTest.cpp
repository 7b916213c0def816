/*
 * Checks the compiled help file of each language. Each file is opened from the directory named by
 * an environment variable. Every context of the options dialog must lead to its own topic page,
 * written in that file's language, and to a non-empty popup text, and the file must map no other
 * contexts. Every HTML page must be plain ASCII. Popup lookup must match the whole context number.
 */
#include "forms/ChmFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The help contexts of the options dialog: its OK and Cancel buttons, its
// five pages and their controls.
const std::vector<unsigned> kContexts = {10,   15,   501,  502,  503,  504,  505,  5010, 5015,
                                         5016, 5020, 5021, 5025, 5110, 5115, 5120, 5125, 5130,
                                         5210, 5215, 5216, 5217, 5218, 5410, 5415, 5420};

// Pairs a help file with text that each of its topics must contain; the test only searches for it
// as a substring.
struct Language {
    const char* file;
    const char* lang; // the topics' language attribute
};
const Language kLanguages[] = {{"MoravelixHelp.chm", "lang=\"en\""},
                               {"MoravelixHilfe.chm", "lang=\"de\""}};

// Joins the build directory from the environment, or "." when the variable is unset, with the file
// name: a directory "/b" and "X.chm" give "/b/X.chm".
std::string helpFile(const char* name) {
    const char* bin = std::getenv("MORAVELIX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/" + name;
}

TEST(HelpFilesTest, EveryContextResolvesToATopicAndAPopupInBothLanguages) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.file);
        ChmFile help;
        std::string error;
        // A file that fails to open stops the whole test, and the other language is not checked
        // either.
        ASSERT_TRUE(help.open(helpFile(language.file), &error)) << error;
        std::set<std::string> topics;
        for (unsigned context : kContexts) {
            SCOPED_TRACE(context);
            std::string topic, content;
            ASSERT_TRUE(help.topicForContext(context, &topic));
            ASSERT_TRUE(help.read(topic, &content)) << topic;
            EXPECT_NE(content.find("<title>"), std::string::npos) << topic;
            EXPECT_NE(content.find(language.lang), std::string::npos) << topic;
            // A set keeps one copy of each topic, so the size check after the loop proves that no
            // two contexts share a page.
            topics.insert(topic);
            EXPECT_FALSE(help.popupText("/CSHelp.txt", context).empty());
        }
        EXPECT_EQ(topics.size(), kContexts.size()) << "each context has a topic of its own";
        // Exact equality also rules out contexts in the help that the dialog never asks for.
        EXPECT_EQ(help.contexts(), kContexts) << "the help maps exactly the dialog's contexts";
        EXPECT_EQ(help.defaultTopic(), "/index.html");
    }
}

TEST(HelpFilesTest, TopicsAreWrittenSoEveryViewerReadsThemAlike) {
    // Viewers read topics in the help's code page: characters beyond ASCII
    // travel as character references.
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.file);
        ChmFile help;
        ASSERT_TRUE(help.open(helpFile(language.file), nullptr));
        for (const std::string& file : help.files()) {
            // Names shorter than five characters are skipped before substr, so it never starts
            // before the beginning of the name.
            if (file.size() < 5 || file.substr(file.size() - 5) != ".html")
                continue;
            SCOPED_TRACE(file);
            std::string content;
            ASSERT_TRUE(help.read(file, &content));
            // A single byte of 0x80 or above fails the assertion and ends the check of that file.
            for (char c : content)
                ASSERT_LT(static_cast<unsigned char>(c), 0x80);
        }
    }
}

TEST(HelpFilesTest, PopupsAreFoundByTheirNumberOnly) {
    ChmFile help;
    ASSERT_TRUE(help.open(helpFile("MoravelixHilfe.chm"), nullptr));
    // The expected text is given as UTF-8 bytes and compared byte for byte with what popupText
    // returns.
    EXPECT_EQ(help.popupText("/CSHelp.txt", 5010),
              "Eine Nachricht, deren SpamAssassin-Punktzahl \xC3\xBC"
              "ber diesem Wert liegt, ist Spam. 50 bedeutet 5,0 Punkte.");
    EXPECT_EQ(help.popupText("/CSHelp.txt", 501), "Schwellwert und Aktion bei Spam.");
    // 50 is the start of both 501 and 5010, so an empty result shows that a number matches only as
    // a whole.
    EXPECT_EQ(help.popupText("/CSHelp.txt", 50), "");
    // A popup file that is not in the help gives empty text rather than an error.
    EXPECT_EQ(help.popupText("/Nothing.txt", 5010), "");
    std::string topic;
    EXPECT_FALSE(help.topicForContext(4711, &topic));
}

} // namespace
