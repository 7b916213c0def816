#pragma once

#include "host/store/FileSystem.h"
#include "host/store/StoreTypes.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mailhost {

// What the store remembers beside the messages: EntryIDs that must outlive a
// change of base name (a rewritten message keeps its id), the user properties
// of items, and the rewrites in progress. It lives in one append-only log
// (<store>/mailhost/index), one record a line ending in a "." field; each
// change appends one record and syncs it before the call returns, under an
// flock on <dir>/lock so that two processes never interleave their records,
// and picks up what other processes appended first. A record cut short by a
// crash lacks its end mark and is ignored. When most records are dead, open()
// writes the live state to a new log and renames it over the old one (under
// the same lock); the new log starts with a generation record, so readers
// notice the swap. Nothing of this is in the messages, so other mail programs
// never see it and the transport header block never carries it.
//
// Used by MaildirStore only; one thread at a time.
class StoreIndex {
public:
    // A rewrite in progress: the item entryId in folder (its Maildir++ name)
    // is being replaced: oldFile (relative to the folder, "cur/..." or
    // "new/...") by newFile ("cur/..."), which is first written as
    // "tmp/<name of newFile>".
    struct Rewrite {
        std::string id;
        std::string entryId;
        std::string folder;
        std::string oldFile;
        std::string newFile;
    };

    // open() compacts a log of more than compactAfter records of which
    // fewer than a quarter are still live.
    StoreIndex(FileSystem* fs, std::string directory, std::size_t compactAfter = 1000);

    // Creates the directory if needed and reads the log.
    [[nodiscard]] bool open(std::string* error);

    std::optional<std::string> entryIdForBase(const std::string& base) const;
    std::vector<UserProperty> properties(const std::string& entryId) const;
    std::vector<Rewrite> pendingRewrites() const;

    // Records the rewrite and, with it, that the new file's base carries
    // entryId. Must be durable before the new file can appear.
    [[nodiscard]] bool beginRewrite(const Rewrite& rewrite, std::string* error);
    // committed: the new file replaced the old one (the old base's record is
    // dropped); otherwise the new file never appeared (the new base's record
    // is dropped).
    [[nodiscard]] bool endRewrite(const std::string& id, bool committed, std::string* error);

    [[nodiscard]] bool setProperty(const std::string& entryId, const UserProperty& property,
                                   std::string* error);
    [[nodiscard]] bool removeProperty(const std::string& entryId, const std::string& name,
                                      std::string* error);
    // Forgets everything about an item that is gone for good.
    [[nodiscard]] bool forget(const std::string& entryId, std::string* error);

    // Reads what other processes appended since the last look (cheap when
    // nothing changed: one stat).
    void refresh();
    // Number of records read and of records the live state needs.
    std::size_t recordCount() const { return m_records; }
    std::size_t liveCount() const;
    // Rewrites the log with the live state only.
    [[nodiscard]] bool compact(std::string* error);

private:
    void apply(const std::vector<std::string>& fields);
    void clear();
    // Reads the log from m_offset on (from the start when it was replaced).
    [[nodiscard]] bool load(std::string* error);
    [[nodiscard]] int lockIndex(std::string* error);
    [[nodiscard]] bool append(const std::vector<std::string>& fields, std::string* error);

    FileSystem* m_fs;
    std::string m_directory;
    std::string m_path;
    // How far the log has been read: complete records only.
    std::size_t m_offset = 0;
    long long m_seenSize = -1;
    std::string m_generation;
    std::size_t m_records = 0;
    std::size_t m_compactAfter;
    bool m_needsLineEnd = false;
    std::unordered_map<std::string, std::string> m_entryIdByBase;
    std::unordered_map<std::string, std::vector<UserProperty>> m_properties;
    std::map<std::string, Rewrite> m_pending;
};

} // namespace mailhost
