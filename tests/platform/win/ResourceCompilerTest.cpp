// The resource packer (platform/win/tools/vekrc) on its own: the archive it
// writes and the errors it reports.
#include "win/ResourceArchive.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using testsupport::TempDir;

// The packer is built in tools/ beside the programs' bin/.
std::string binDir() {
    // An explicit MORAVELIX_BIN_DIR wins; an unset or empty value falls back to the directory of
    // the running test executable, resolved through /proc/self/exe.
    if (const char* dir = std::getenv("MORAVELIX_BIN_DIR"); dir && *dir)
        return dir;
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

class ResourceCompilerTest : public ::testing::Test {
protected:
    // Runs the packer on script; returns its exit code and its messages.
    int pack(const std::string& script, std::string* messages = nullptr) {
        testsupport::writeFile(m_dir / "test.rc", script);
        const std::string tool = binDir() + "/../tools/vekrc";
        // The tool gets three arguments: the script, the archive to write and the dependency file.
        // Each is single-quoted so paths with spaces survive the shell, and stderr goes to the
        // messages file that pack reads back.
        const std::string command = "'" + tool + "' '" + (m_dir / "test.rc").string() + "' '" +
                                    (m_dir / "out.vekres").string() + "' '" +
                                    (m_dir / "out.d").string() + "' 2> '" +
                                    (m_dir / "messages").string() + "'";
        const int status = std::system(command.c_str());
        if (messages)
            *messages = testsupport::readFile(m_dir / "messages");
        // A packer killed by a signal reports -1, so it never passes for success or for the error
        // code 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<BYTE> archive() {
        const std::string bytes = testsupport::readFile(m_dir / "out.vekres");
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }

    // Each test gets a fresh directory holding the script, its inputs and every file the packer
    // writes.
    TempDir m_dir;
};

TEST_F(ResourceCompilerTest, PacksFilesUnderUpperCaseNamesOrNumbers) {
    testsupport::writeFile(m_dir / "a.bin", "AAAA");
    testsupport::writeFile(m_dir / "sub dir/b.bin", "B");
    // One script covers a comment line, a name, a numeric id, a quoted file name with a space and
    // a numeric type.
    ASSERT_EQ(pack("// comment\n"
                   "BITMAP Scan a.bin\n"
                   "RCDATA 12 \"sub dir/b.bin\"\n"
                   "99 Custom a.bin\n"),
              0);
    const std::vector<BYTE> a = archive();
    struct Seen {
        DWORD type, id;
        std::string name, data;
    };
    std::vector<Seen> seen;
    // The callback returns false for each entry so the walk goes on; three entries are expected,
    // in script order.
    ASSERT_TRUE(vekres::ForEachEntry(a.data(), a.size(), [&](const vekres::Entry& e) {
        seen.push_back({e.type, e.id, std::string(e.name),
                        std::string(reinterpret_cast<const char*>(e.data), e.size)});
        // Each entry's data starts at a multiple of 8 bytes from the start of the archive.
        EXPECT_EQ((e.data - a.data()) % 8, 0);
        return false;
    }));
    ASSERT_EQ(seen.size(), 3u);
    // BITMAP is stored as type 2 with its name upper-cased, so Scan becomes SCAN.
    EXPECT_EQ(seen[0].type, 2u);
    EXPECT_EQ(seen[0].name, "SCAN");
    EXPECT_EQ(seen[0].data, "AAAA");
    // RCDATA becomes type 10; a numeric name is kept as the id, with an empty name.
    EXPECT_EQ(seen[1].type, 10u);
    EXPECT_EQ(seen[1].id, 12u);
    EXPECT_EQ(seen[1].name, "");
    EXPECT_EQ(seen[1].data, "B");
    EXPECT_EQ(seen[2].type, 99u);
    EXPECT_EQ(seen[2].name, "CUSTOM");
    // The dependency file names the script and both inputs.
    const std::string dep = testsupport::readFile(m_dir / "out.d");
    EXPECT_NE(dep.find("test.rc"), std::string::npos) << dep;
    // The space in the input path is written escaped with a backslash.
    EXPECT_NE(dep.find("sub\\ dir/b.bin"), std::string::npos) << dep;
}

TEST_F(ResourceCompilerTest, ErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    // The cases cover an unreadable input, an unknown type, an open quote, a malformed version
    // list, an unknown block and a version resource whose id is not 1.
    const Case cases[] = {
        {"BITMAP A a.bin\nBITMAP B missing.bin\n", "test.rc:2: cannot read"},
        {"\n\nSOUND X a.bin\n", "test.rc:3: unknown resource type"},
        {"BITMAP A \"a.bin\n", "test.rc:1: text without its closing quote"},
        {"VERSIONINFO\nFILEVERSION 1,2,3\nBEGIN\nEND\n",
         "test.rc:3: expected \",\" between version numbers"},
        {"VERSIONINFO\nBEGIN\n BLOCK \"Other\"\n", "test.rc:3: unknown block"},
        {"2 VERSIONINFO\nBEGIN\nEND\n", "test.rc:1: the version resource has the id 1"},
    };
    testsupport::writeFile(m_dir / "a.bin", "A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string messages;
        EXPECT_EQ(pack(c.script, &messages), 1);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

} // namespace
