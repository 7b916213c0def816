// Other programs (mail readers, delivery agents, a second mail host) change
// the tree while the store is in the middle of an operation. The store must
// never bring back a message another program deleted, never leave a second
// copy of one it moved, and say so when its change could not be made.

#include "host/store/FaultInjectingFileSystem.h"
#include "host/store/MaildirName.h"
#include "host/store/MaildirStore.h"
#include "host/store/MessageHeaders.h"

#include "StoreTestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace mailhost;
using namespace storetest;
namespace fs = std::filesystem;

namespace {

const std::string kOriginal = "From: a@example.org\nSubject: original\n\nbody\n";

// The one file of the message in a folder's cur/ (empty when there is none).
fs::path onlyFileIn(const fs::path& dir) {
    const auto files = filesIn(dir);
    return files.size() == 1 ? dir / files[0] : fs::path();
}

struct Interference {
    const char* name;
    // What the other program does to the message file (in the Inbox's cur/)
    // just before the store's rewrite first renames anything.
    std::function<void(const fs::path& root, const fs::path& file)> act;
    bool rewriteSucceeds;
    // The message files the store must hold afterwards, relative to the root
    // and by folder: "cur" of the Inbox, ".Junk/cur".
    std::size_t inboxFiles;
    std::size_t junkFiles;
};

const Interference kInterferences[] = {
    {"deleted by another program", [](const fs::path&, const fs::path& file) { fs::remove(file); },
     false, 0, 0},
    {"moved to Junk by another program",
     [](const fs::path& root, const fs::path& file) {
         fs::rename(file, root / ".Junk/cur" / file.filename());
     },
     false, 0, 1},
    {"marked read by another program",
     [](const fs::path&, const fs::path& file) {
         MaildirName name = MaildirName::parse(file.filename().string());
         name.setFlag('S', true);
         fs::rename(file, file.parent_path() / name.format());
     },
     true, 1, 0},
};

} // namespace

TEST(StoreConcurrencyTest, ARewriteNeverResurrectsNorDuplicatesAMessageChangedMeanwhile) {
    for (const Interference& c : kInterferences) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("store-race");
        std::string id, error;
        {
            MaildirStore store({dir.str(), true, nullptr});
            ASSERT_TRUE(store.open(&error)) << error;
            ASSERT_TRUE(store.deliver(folderId(store, DefaultFolder::Inbox), kOriginal,
                                      MaildirStore::Delivery::Unread, &id, &error));
        }
        FaultInjectingFileSystem hooked(realFileSystem());
        MaildirStore store({dir.str(), true, &hooked});
        ASSERT_TRUE(store.open(&error)) << error;
        const fs::path original = onlyFileIn(dir / "cur");
        ASSERT_FALSE(original.empty());
        bool acted = false;
        hooked.setBeforeCall([&](int, const std::string& what) {
            if (!acted && what.rfind("rename ", 0) == 0) {
                acted = true;
                c.act(dir.path(), original);
            }
        });
        const bool ok = store.setTransportHeaders(id, "Subject: rewritten\n", &error);
        ASSERT_TRUE(acted);
        EXPECT_EQ(ok, c.rewriteSucceeds) << error;
        if (!ok) {
            EXPECT_NE(error.find(id), std::string::npos) << error;
        }
        EXPECT_EQ(filesIn(dir / "cur").size(), c.inboxFiles);
        EXPECT_EQ(filesIn(dir / ".Junk/cur").size(), c.junkFiles);
        EXPECT_TRUE(filesIn(dir / "tmp").empty());

        // The next start finds nothing to finish or undo.
        MaildirStore again({dir.str(), true, nullptr});
        ASSERT_TRUE(again.open(&error)) << error;
        EXPECT_EQ(messageFiles(dir.path()).size(), c.inboxFiles + c.junkFiles);
        const fs::path junkCopy = onlyFileIn(dir / ".Junk/cur");
        if (!junkCopy.empty()) {
            EXPECT_EQ(testsupport::readFile(junkCopy), kOriginal);
        }
        if (c.rewriteSucceeds) {
            const fs::path now = onlyFileIn(dir / "cur");
            ASSERT_FALSE(now.empty());
            EXPECT_EQ(testsupport::readFile(now), "Subject: rewritten\n\nbody\n");
            // What the other program did to the flags is kept.
            EXPECT_TRUE(MaildirName::parse(now.filename().string()).hasFlag('S'));
            bool unread = true;
            ASSERT_TRUE(again.isUnread(id, &unread, &error)) << error;
            EXPECT_FALSE(unread);
        }
    }
}
