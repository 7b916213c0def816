#pragma once

#include "host/store/ContactCard.h"
#include "host/store/FileSystem.h"
#include "host/store/StoreIndex.h"
#include "host/store/StoreSession.h"
#include "host/store/StoreTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mailhost {

// A folder of the store. The Inbox is the Maildir root (maildirName ""), every
// other mail folder a Maildir++ folder ".Name" (".A.B" is B inside A); the
// contacts folder is the plain directory "contacts" beside them, holding one
// vCard file a contact (other mail programs ignore a directory without a
// leading dot, so it never shows up as a mail folder there).
struct FolderInfo {
    std::string entryId;
    std::string maildirName;
    std::string name;          // as the user sees it ("Inbox", "Junk E-mail", "B")
    std::string parentEntryId; // empty for a top-level folder
    std::string path;          // absolute directory
    bool isContacts = false;
    std::optional<DefaultFolder> defaultFolder;
};

// One message of a folder listing, read from its header section only.
struct MessageSummary {
    std::string entryId;
    std::string fileName;
    std::string subject;     // decoded, UTF-8
    std::string from;        // display name, or the address when there is none
    std::string date;        // the Date header as written
    std::string contentType; // the Content-Type header as written (may be empty)
    std::string spamStatus;  // the X-Spam-Status header, unfolded (empty when there is none)
    long long size = -1;     // bytes of the file; -1 when it cannot be examined
    bool unread = true;
};

// One message of a folder as its directory lists it: nothing of the file is
// read, so a folder of any size is listed quickly (see messageEntries).
struct MessageEntry {
    std::string entryId;
    std::string fileName;
    bool unread = true;
};

// Where an item is now. path changes when other programs or the store rename
// the file; the entryId does not.
struct ItemInfo {
    std::string entryId;
    std::string folderEntryId;
    std::string path;
    std::string fileName;
    bool isContact = false;
};

// Changes to one message, made by MaildirStore::update as one step: a new
// header block and/or subject give one rewritten file; a change of read
// state alone is a rename.
struct MessageUpdate {
    std::optional<std::string> transportHeaders; // replaces the whole header section
    std::optional<std::string> subject;          // UTF-8; RFC 2047-encoded as needed
    std::optional<bool> unread;
};

struct ContactItem {
    std::string entryId;
    std::string fileName;
    ContactCard card;
};

// The mail host's store: a Maildir++ tree shared with other mail programs.
//
// Guarantees:
//  - A delivered file is never changed in place. A changed message is written
//    as a new file under a new unique name (tmp/, fsync, rename into cur/,
//    directory fsync) and then the old file is removed; the rewrite is
//    recorded in the StoreIndex first, so that opening the store after a crash
//    at any point finishes or undoes it: exactly one copy remains.
//  - Flag changes and moves are single renames. Flags stay in ASCII order,
//    unknown flags, infixes and info parts are kept; a move drops ",U=".
//  - EntryIDs (32 hex digits) are derived from the file's base name and kept
//    across rewrites by the index, so they survive moves, rewrites, flag
//    changes and restarts, and resolve without a store id. Files the store has
//    not seen before get theirs on first sight.
//  - Files other programs rename meanwhile are found again by base name.
//
// Threads: one thread at a time (the host's thread). Errors: the [[nodiscard]]
// calls return false with a message in *error; lookups return nullopt for an
// unknown or vanished item. Nothing returned refers into the store.
class MaildirStore {
public:
    struct Options {
        std::string root;                 // the Maildir; empty = defaultRoot()
        bool junkFolder = true;           // false: behave like a mail program without Junk E-mail
        FileSystem* fileSystem = nullptr; // not owned; null = the real one
    };

    // Result of taking a file out of the Inbox's new/.
    enum class Acceptance { Accepted, Gone, Failed };

    explicit MaildirStore(Options options);
    ~MaildirStore();
    MaildirStore(const MaildirStore&) = delete;
    MaildirStore& operator=(const MaildirStore&) = delete;

    // $HOME/Maildir.
    static std::string defaultRoot();

    // Creates what is missing of the tree and the default folders, finishes
    // or undoes interrupted rewrites, removes files left in tmp/ folders for
    // more than 36 hours (as Maildir readers do) and learns every item.
    [[nodiscard]] bool open(std::string* error);

    const std::string& root() const { return m_root; }
    bool hasJunkFolder() const { return m_junkFolder; }
    // What open() found wrong in the store and left alone (records of the
    // index it could not trust, for example), one text a problem.
    const std::vector<std::string>& problems() const { return m_problems; }

    // --- folders
    std::vector<FolderInfo> folders() const;
    std::optional<FolderInfo> folder(const std::string& entryId) const;
    // nullopt for Junk when the store has no junk folder.
    std::optional<FolderInfo> defaultFolder(DefaultFolder which) const;
    // A new mail folder inside parent (the Inbox's id or empty for the top).
    [[nodiscard]] bool createFolder(const std::string& parentEntryId, const std::string& name,
                                    FolderInfo* created, std::string* error);
    // Looks for folders other programs have made since open().
    void refreshFolders();

    // --- messages of a folder, read from headers only (bodies are never read),
    // in file-name order (the order of arrival for most names). The visitor
    // may change the store; items it moves away are not visited any more.
    [[nodiscard]] bool forEachMessage(const std::string& folderEntryId,
                                      const std::function<void(const MessageSummary&)>& visit,
                                      std::string* error);
    [[nodiscard]] bool listMessages(const std::string& folderEntryId,
                                    std::vector<MessageSummary>* messages, std::string* error);
    // The messages of a folder from its directory alone, in the order of
    // forEachMessage, without opening a file: for views of large folders,
    // which read the summaries of the rows they show with messageSummary.
    [[nodiscard]] bool messageEntries(const std::string& folderEntryId,
                                      std::vector<MessageEntry>* entries, std::string* error);
    // The summary of one message, as forEachMessage gives it (header
    // section only); false when it is gone or cannot be read.
    [[nodiscard]] bool messageSummary(const std::string& entryId, MessageSummary* summary,
                                      std::string* error);

    // --- one item
    // Where the item is now; nullopt when there is no such item (any more).
    std::optional<ItemInfo> item(const std::string& entryId);
    [[nodiscard]] bool itemKind(const std::string& entryId, ItemKind* kind, std::string* error);
    // The message file as stored.
    [[nodiscard]] bool readMessage(const std::string& entryId, std::string* raw,
                                   std::string* error);
    // The header section as stored: everything before the first empty line.
    [[nodiscard]] bool transportHeaders(const std::string& entryId, std::string* headers,
                                        std::string* error);
    [[nodiscard]] bool subject(const std::string& entryId, std::string* subject,
                               std::string* error);
    [[nodiscard]] bool isUnread(const std::string& entryId, bool* unread, std::string* error);
    // The plain-text body, decoded (see MimeText::plainBody).
    [[nodiscard]] bool plainBody(const std::string& entryId, std::string* body, std::string* error);
    // The first From mailbox (empty when there is none).
    [[nodiscard]] bool sender(const std::string& entryId, MailAddress* sender, std::string* error);
    // To, Cc and Bcc mailboxes in that order.
    [[nodiscard]] bool recipients(const std::string& entryId, std::vector<Recipient>* recipients,
                                  std::string* error);

    [[nodiscard]] bool update(const std::string& entryId, const MessageUpdate& change,
                              std::string* error);
    [[nodiscard]] bool setTransportHeaders(const std::string& entryId, const std::string& headers,
                                           std::string* error);
    [[nodiscard]] bool setSubject(const std::string& entryId, const std::string& subject,
                                  std::string* error);
    [[nodiscard]] bool setUnread(const std::string& entryId, bool unread, std::string* error);
    // Moves into another mail folder; the EntryID stays.
    [[nodiscard]] bool move(const std::string& entryId, const std::string& folderEntryId,
                            std::string* error);
    // Deletes the file for good, with the item's user properties.
    [[nodiscard]] bool remove(const std::string& entryId, std::string* error);

    enum class Delivery { New, Unread, Read };
    // Writes a new message into a mail folder (New: into new/, as a delivery
    // agent does, so the Inbox's watcher reports it).
    [[nodiscard]] bool deliver(const std::string& folderEntryId, const std::string& raw,
                               Delivery how, std::string* entryId, std::string* error);

    // --- user properties (kept by the store, never in the message)
    std::vector<UserProperty> userProperties(const std::string& entryId) const;
    std::optional<UserProperty> userProperty(const std::string& entryId,
                                             const std::string& name) const;
    [[nodiscard]] bool setUserProperty(const std::string& entryId, const UserProperty& property,
                                       std::string* error);
    [[nodiscard]] bool removeUserProperty(const std::string& entryId, const std::string& name,
                                          std::string* error);

    // --- new mail (used by NewMailWatcher)
    //
    // Several processes may serve the new mail of one store; each message is
    // reported by exactly one of them. A process claims a message in the
    // index (durably) before it takes the file out of new/, and releases the
    // claim (marks it done) once the message was reported. A claim whose
    // process died before that is taken over by the next process that
    // starts serving new mail, which reports the message if it is still
    // unread in the Inbox. Other mail programs see nothing of this: the
    // files move from new/ to cur/ as always.
    std::string inboxNewPath() const { return m_root + "/new"; }
    // Names of the regular files in the Inbox's new/.
    std::vector<std::string> newMessageNames();
    // Claims new/<fileName> and moves it to cur/ (still unread) and learns
    // it. A file another process claimed is left to it (Gone).
    Acceptance acceptNewMessage(const std::string& fileName, std::string* entryId,
                                std::string* error);
    // The same for many files with one claim and one directory sync for all
    // of them; entryIds gets the ids of the accepted ones, in order. False
    // when some could not be claimed or moved (they stay in new/) or the sync
    // failed. gone, when given, gets the names that were no longer in new/
    // (taken by another program; those this process had claimed meanwhile
    // stay claimed); failed, when given, the names that could not be moved.
    // Names that are no regular file (links, FIFOs, folders) or that another
    // process claimed are in none of the lists.
    [[nodiscard]] bool acceptNewMessages(const std::vector<std::string>& fileNames,
                                         std::vector<std::string>* entryIds, std::string* error,
                                         std::vector<std::string>* gone = nullptr,
                                         std::vector<std::string>* failed = nullptr);
    // The EntryID a file of this name has (or would have) in the store.
    std::string entryIdForFileName(const std::string& fileName) const;
    // Claims the messages of those ids that no live process claimed; won
    // gets them (with the ones this process holds already).
    [[nodiscard]] bool claimNewMessages(const std::vector<std::string>& entryIds,
                                        std::vector<std::string>* won, std::string* error);
    // Releases this process's claims of those ids (once they were reported,
    // or when they are not to be reported): nobody reports them again.
    // Others' claims are left alone.
    [[nodiscard]] bool releaseNewMessages(const std::vector<std::string>& entryIds,
                                          std::string* error);
    // Takes over the claims of processes that died before they reported
    // their messages: returns the ids of those still unread in the Inbox, to
    // be reported and released; the others are released at once.
    std::vector<std::string> takeOverLeftNewMessages();

    // --- contacts
    // Every contact, read anew from the contacts folder.
    std::vector<ContactItem> contacts();
    // One contact, read anew from its own file only; nullopt when there is
    // no such contact (any more).
    std::optional<ContactItem> contact(const std::string& entryId);
    [[nodiscard]] bool addContact(const std::string& vcard, std::string* entryId,
                                  std::string* error);
    // The first SMTP address of the contact whose X.500 address is x500
    // (compared without regard to case); nullopt when no contact has it.
    std::optional<std::string> smtpAddressForX500(const std::string& x500);

private:
    struct Location {
        std::string folder; // Maildir++ name
        std::string subdir; // "cur" or "new"
        std::string fileName;
    };

    std::string folderPath(const std::string& maildirName) const;
    std::string pathOf(const Location& location) const;
    const FolderInfo* mailFolder(const std::string& entryId) const;
    void addFolderInfo(const std::string& maildirName);
    [[nodiscard]] bool makeMailFolder(const std::string& maildirName, std::string* error);
    [[nodiscard]] bool scanFolder(const std::string& maildirName, std::string* error);
    void scanAll();
    std::optional<Location> locate(const std::string& entryId);
    std::optional<std::string> findByBase(const std::string& folder, const std::string& base);
    // Reads the header section at location into *summary; false when the
    // file cannot be read (errno tells why).
    bool summarize(const std::string& entryId, const Location& location, MessageSummary* summary);
    [[nodiscard]] bool readItem(const std::string& entryId, Location* location, std::string* raw,
                                std::string* error);
    // The start of the message file holding its header section (whole:
    // the whole file), through m_lastRead; false (errno set) when it cannot
    // be read.
    bool readMessageFile(const std::string& path, bool whole, std::string* text);
    std::string newUniqueBase();
    [[nodiscard]] bool writeNewFile(const std::string& folderDir, const std::string& tmpName,
                                    const std::string& content, std::string* error);
    [[nodiscard]] bool rewrite(const std::string& entryId, const Location& location,
                               const std::string& content, std::optional<bool> unread,
                               std::string* error);
    [[nodiscard]] bool rename(const std::string& entryId, const Location& from, const Location& to,
                              std::string* error);
    void resolvePendingRewrites();
    // Takes the old file of a rewrite (folder-relative "cur/..." or
    // "new/...") out of its folder into the folder's tmp/, wherever another
    // program renamed it within the folder; claimedFrom gets where it was.
    // False with errno ENOENT when it is in the folder no more.
    [[nodiscard]] bool claimOldCopy(const std::string& folder, const std::string& relativePath,
                                    std::string* claimedFrom);
    std::optional<std::string> findInTmp(const std::string& folder, const std::string& base);
    // Whether a message file of that base is in any mail folder.
    bool existsAnywhere(const std::string& base);
    void removeStaleTemporaryFiles();
    // Empty when the session could not be made.
    const std::string& sessionId() const;
    void loadContacts();
    Acceptance moveNewToCur(const std::string& fileName, std::string* entryId, std::string* error);

    // Constant after construction.
    FileSystem* m_fs;
    std::string m_root;
    bool m_junkFolder;

    std::unique_ptr<StoreIndex> m_index;
    std::unique_ptr<StoreSession> m_session;
    std::map<std::string, FolderInfo> m_folders; // by Maildir++ name
    std::unordered_map<std::string, std::string> m_folderNameById;
    std::unordered_map<std::string, Location> m_items;
    std::unordered_map<std::string, std::vector<std::string>> m_folderItems;
    std::map<std::string, ContactItem> m_contacts; // by EntryID
    std::vector<std::string> m_problems;
    unsigned m_counter = 0;

    // The message file read last. The calls about one message follow each
    // other (its kind, its subject, its header block, its bytes), and a
    // file of a Maildir is never written in place, so what was read serves
    // them all while the name stands for the same file in the same state.
    struct LastRead {
        std::string path;
        FileSystem::Status status;
        std::string content; // the whole file, or a start holding the header section
        bool whole = false;
    };
    LastRead m_lastRead;
};

} // namespace mailhost
