// The add-in's write-back of a scan's result, with mailhost killed
// (SIGKILL) before each file-system step of it: the new header block, the
// add-in's property, the subject mark and the read state, or the move to
// Junk. After the next start the message is there exactly once, under its
// EntryID, with either its old or its new content, never a mixture.

#include "AddinFixture.h"

#include "support/CrashAtEveryStep.h"

#include <csignal>

namespace {

namespace fs = std::filesystem;

class AddinWriteBackCrashTest : public e2e::AddinFixture {
protected:
    void SetUp() override {
        AddinFixture::SetUp();
        registerModules();
        useScriptedSpamd();
        setOption("ScanMode", "0");
    }

    // The files of the store that hold the message (in any folder's cur/
    // or new/).
    static std::vector<std::string> copies(const fs::path& root) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string dir = entry.path().parent_path().filename().string();
            if (entry.is_regular_file() && (dir == "cur" || dir == "new") &&
                testsupport::readFile(entry.path()).find("Message-ID: <crash.eml@example.org>") !=
                    std::string::npos) {
                found.push_back(testsupport::readFile(entry.path()));
            }
        }
        return found;
    }

    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size())) {
            ++n;
        }
        return n;
    }

    // Kills a scan of the archive at every step of its write-back and
    // checks each outcome.
    void killAtEveryStep(const std::string& spamFolder) {
        // A template store with the message in a folder new mail never
        // reaches; each attempt works on a fresh copy of it.
        useStore("template");
        placeInFolder(".Archive", message("crash.eml", "Crash", "X-Test-Score: 20\n"), false);
        const std::string entryId = list("Archive").at(0).entryId;
        if (!spamFolder.empty()) {
            setOption("SpamFolderID", folderId(spamFolder));
        }
        const fs::path templateRoot = store();

        e2e::MailhostRunner killable(env().root().path(), bin("mailhost_stepkill"));
        int attempt = 0;
        bool sawOld = false, sawNew = false;
        const int steps = testsupport::crashAtEveryStep(
            [&](int step) {
                const std::string name = "attempt" + std::to_string(++attempt);
                useStore(name);
                fs::copy(templateRoot, store(), fs::copy_options::recursive);
                e2e::MailhostResult killed;
                {
                    testsupport::ScopedEnv kill("MAILHOST_KILL_AT_STEP", std::to_string(step));
                    killed = killable.run({"--store", store(), "--wait-timeout", "60", "run",
                                           "folder Archive", "click Scan active folder",
                                           "wait-while Cancel Scan"});
                }
                SCOPED_TRACE("killed at step " + std::to_string(step));
                EXPECT_TRUE(killed.signal == SIGKILL || killed.exitCode == 0) << killed.err;

                // The next start finishes or undoes what was cut short.
                EXPECT_EQ(0, host({"folders"}).exitCode);
                const std::vector<std::string> found = copies(store());
                EXPECT_EQ(1u, found.size());
                const e2e::ShownItem shown = show(entryId);
                EXPECT_FALSE(shown.folder.empty()) << "the EntryID no longer resolves";
                if (!found.empty()) {
                    const std::string& content = found[0];
                    EXPECT_EQ(1u, occurrences(content, "\nHello Bob.\n"));
                    EXPECT_EQ(1u, occurrences(content, "Subject: "));
                    const bool tested = content.find("X-Spam-Status: Yes") != std::string::npos;
                    EXPECT_LE(occurrences(content, "X-Spam-Status: "), 1u);
                    // The mark and the move come only after the header block.
                    if (!tested) {
                        EXPECT_EQ(shown.subject, "Crash");
                        EXPECT_EQ(shown.folder, "Archive");
                    }
                    (tested ? sawNew : sawOld) = true;
                }
                for (const auto& [property, value] : shown.properties) {
                    EXPECT_EQ(property, " Moravelix ");
                    EXPECT_EQ(value, "signed by Moravelix");
                }
                fs::remove_all(store());
                return killed.signal == SIGKILL;
            },
            400);
        EXPECT_GT(steps, 3);
        EXPECT_TRUE(sawOld);
        EXPECT_TRUE(sawNew);

        // Run to its end, the message is judged completely.
        useStore("complete");
        fs::copy(templateRoot, store(), fs::copy_options::recursive);
        run({"folder Archive", "click Scan active folder", "wait-while Cancel Scan"});
        e2e::ShownItem shown = show(entryId);
        EXPECT_EQ(shown.properties[" Moravelix "], "signed by Moravelix");
        EXPECT_FALSE(shown.unread);
        if (spamFolder.empty()) {
            EXPECT_EQ(shown.subject, "{***SPAM***}Crash");
        } else {
            EXPECT_EQ(shown.folder, spamFolder);
        }
    }
};

TEST_F(AddinWriteBackCrashTest, MarkingSpamCutShortAtAnyStep) {
    killAtEveryStep("");
}

TEST_F(AddinWriteBackCrashTest, MovingSpamCutShortAtAnyStep) {
    setOption("MarkSpam", "0");
    killAtEveryStep("Junk E-mail");
}

} // namespace
