/*
 * Helpers for the store tests. They read fixtures under mail/store, list the files of a directory
 * or of a store's message folders in sorted order so that tests can compare them with fixed
 * vectors, and look up a default folder's entry id.
 */
#pragma once

#include "host/store/MaildirStore.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace storetest {

inline std::string fixture(const std::string& name) {
    return testsupport::readFixture("mail/store/" + name);
}

// Every message file of the store (cur/ and new/ of every mail folder),
// relative to the root.
inline std::vector<std::string> messageFiles(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Only regular files whose direct parent is named cur or new count, so Inbox/cur/1 is
        // listed and Inbox/tmp/1 is not.
        const auto parent = entry.path().parent_path().filename();
        if (entry.is_regular_file() && (parent == "cur" || parent == "new"))
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    // Sorted because directory iteration order is unspecified; filesIn sorts for the same reason.
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string folderId(mailhost::MaildirStore& store, mailhost::DefaultFolder which) {
    const auto folder = store.defaultFolder(which);
    // A missing folder fails the calling test but still returns an empty id, so the test can go
    // on.
    EXPECT_TRUE(folder.has_value());
    return folder ? folder->entryId : std::string();
}

} // namespace storetest
