#pragma once

#include "host/store/FileSystem.h"
#include "host/store/StoreTypes.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mailhost {

// What the store remembers beside the messages: EntryIDs that must outlive a
// change of base name (a rewritten message keeps its id), the user properties
// of items, the rewrites in progress and the new messages taken out of new/
// but not yet reported (each with the StoreSession doing it). It lives in one
// append-only log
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
// The log is a file anyone who may write the store may write: a rewrite
// record is used only when its folder is a Maildir++ folder name and its
// files are plain names in that folder's cur/ or new/; any other is ignored
// and listed in problems().
//
// Used by MaildirStore only; one thread at a time.
class StoreIndex {
public:
    // A rewrite in progress: the item entryId in folder (its Maildir++ name)
    // is being replaced: oldFile (relative to the folder, "cur/..." or
    // "new/...") by newFile ("cur/..."), which is first written as
    // "tmp/<name of newFile>". owner is the StoreSession doing it (empty in
    // records of older versions, which count as left behind).
    struct Rewrite {
        std::string id;
        std::string entryId;
        std::string folder;
        std::string oldFile;
        std::string newFile;
        std::string owner = {};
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

    // New messages: the one process that is to report a message to its
    // add-ins claims it first (durably, before it takes the file out of
    // new/) and marks it done once it was reported (or found not to be new
    // mail any more). claimNewMessages() claims, as one step under the log's
    // lock, those of entryIds that nobody claimed, or whose claimant is not
    // alive and left them undone; won gets them (also those owner holds
    // already). A done message stays known for a day, so that a process
    // that sees it gone from new/ later does not take it for one another
    // program took and report it again.
    [[nodiscard]] bool claimNewMessages(const std::string& owner,
                                        const std::vector<std::string>& entryIds,
                                        const std::function<bool(const std::string&)>& isAlive,
                                        std::vector<std::string>* won, std::string* error);
    // Marks owner's claims of entryIds done. Not synced: a mark lost in a
    // system crash only makes the message be reported once more.
    [[nodiscard]] bool finishNewMessages(const std::string& owner,
                                         const std::vector<std::string>& entryIds,
                                         std::string* error);
    // EntryID -> claimant of every claimed message not done yet.
    std::map<std::string, std::string> openNewMessageClaims() const;
    // The claimant of the message when it is claimed and not done.
    std::optional<std::string> openClaimOwner(const std::string& entryId) const;

    // Records read from the log that were ignored, with the reason.
    const std::vector<std::string>& problems() const { return m_problems; }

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
    // Appends one record (synced unless sync is false). appendLocked expects
    // the caller to hold the lock.
    [[nodiscard]] bool append(const std::vector<std::string>& fields, std::string* error,
                              bool sync = true);
    [[nodiscard]] bool appendLocked(const std::vector<std::string>& fields, std::string* error,
                                    bool sync);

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
    struct Claim {
        std::string owner;     // StoreSession id
        long long doneAt = -1; // seconds since the epoch; -1 while not done
    };
    void pruneDoneClaims();
    std::unordered_map<std::string, Claim> m_claims; // by EntryID
    std::size_t m_pruneAt = 1024;
    std::vector<std::string> m_problems;
};

} // namespace mailhost
