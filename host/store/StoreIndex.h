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
// (<store>/mailhost/index), one record a line; each change appends one record
// and syncs it before the call returns, under an flock on <dir>/lock so that
// two processes never interleave their records. A line cut short by a crash is
// ignored. Nothing of this is in the messages, so other mail programs never
// see it and the transport header block never carries it.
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

    StoreIndex(FileSystem* fs, std::string directory);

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

private:
    void apply(const std::vector<std::string>& fields);
    [[nodiscard]] bool append(const std::vector<std::string>& fields, std::string* error);

    FileSystem* m_fs;
    std::string m_directory;
    bool m_needsLineEnd = false;
    std::unordered_map<std::string, std::string> m_entryIdByBase;
    std::unordered_map<std::string, std::vector<UserProperty>> m_properties;
    std::map<std::string, Rewrite> m_pending;
};

} // namespace mailhost
