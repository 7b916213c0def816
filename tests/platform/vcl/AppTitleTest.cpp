#include "vcl/AppTitle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AppTitleTest, NameWithoutFolderAndExtensionFirstCharacterKept) {
    struct Case {
        const char* path;
        const char* title;
    };
    static const Case cases[] = {
        {"/usr/bin/MAILHOST", "Mailhost"},
        {"/usr/bin/mailhost", "mailhost"}, // the first character is not raised
        {"OUTLOOK.EXE", "Outlook"},
        {"/opt/Office/OUTLOOK.EXE", "Outlook"},
        {"/x/My.tool.bin", "My"},            // the name ends at the first "."
        {"/x/y.z/MailHost", "Mailhost"},     // a dot in the folder does not count
        {"/x/aBC", "abc"},                   // the first character is not raised
        {"/x/\xc3\x84PFEL", "\xc3\x84pfel"}, // non-ASCII: first kept, rest lowered
        {"/x/.hidden", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title);
    }
}

TEST(AppTitleTest, RunningProcessUsesItsExecutable) {
    // This test program is vcl_AppTitleTest; its first character stays lower case.
    EXPECT_EQ(ApplicationTitle(), "vcl_apptitletest");
}

} // namespace
