/*
 * Keeps a mail store as a Maildir++ tree under one root: the root itself is the Inbox, each other
 * mail folder is a directory named with a leading dot, "contacts" holds vCard files, and a
 * StoreIndex and StoreSession live under root/mailhost. open() must run before anything else,
 * because it creates the default folders, opens the index and session, finishes interrupted
 * rewrites, clears stale tmp/ files, scans every folder and loads the contacts. m_items maps each
 * entry ID to its current Location, and m_folderItems keeps each folder's IDs in scan order;
 * scanFolder rebuilds both, and locate() rescans when another program has renamed a file. Changes
 * are renames (flags, moves), rewrites that go through tmp/ under an index record so an
 * interrupted one can be finished, deliveries, and claims that let processes share Inbox new/.
 */
#include "host/store/MaildirStore.h"

#include "host/store/EntryId.h"
#include "host/store/FolderName.h"
#include "host/store/MaildirName.h"
#include "host/store/MessageHeaders.h"
#include "host/store/MimeText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <glib.h>
#include <random>
#include <strings.h>
#include <unistd.h>

namespace mailhost {

namespace {

// Whether block has a line with a CR inside it (not ending it) that
// ownSection does not carry as it stands.
bool bringsBareCarriageReturn(std::string_view block, std::string_view ownSection) {
    // Splits text at LF and drops a CR only when it directly precedes that LF, so a CR inside a
    // line, or at the end of text without a final LF, stays in the line. For example, "a\r\nb\rc"
    // gives "a" and "b\rc".
    auto lines = [](std::string_view text) {
        std::vector<std::string_view> out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t lf = text.find('\n', pos);
            std::size_t end = lf == std::string_view::npos ? text.size() : lf;
            // The end > pos test keeps an empty line (an LF right at pos) from looking at the byte
            // before the line, which at pos 0 would be outside the text.
            if (lf != std::string_view::npos && end > pos && text[end - 1] == '\r')
                --end;
            out.push_back(text.substr(pos, end - pos));
            pos = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        return out;
    };
    // The message's own lines are split once. A block line passes if it has no CR at all, or if it
    // is byte for byte a line the message already carries.
    const std::vector<std::string_view> own = lines(ownSection);
    for (std::string_view line : lines(block)) {
        if (line.find('\r') != std::string_view::npos &&
            std::find(own.begin(), own.end(), line) == own.end())
            return true;
    }
    // An empty block, or one whose lines with a CR all occur in ownSection, brings nothing new.
    return false;
}

// The contacts directory has no leading dot, so refreshFolders' scan for dot names never takes it
// for a mail folder. It holds vCard files directly, without tmp/, new/ or cur/.
constexpr const char* kContactsName = "contacts";

// Ties a default folder to its Maildir++ directory name and to the name shown for it in place of
// the decoded directory name.
struct DefaultFolderName {
    DefaultFolder which;
    const char* maildirName;
    const char* displayName;
};

// The Inbox's empty name stands for the root directory itself, as folderPath shows. open() and
// addFolderInfo use the Junk row only when m_junkFolder is set; otherwise a .Junk on disk is an
// ordinary folder.
const DefaultFolderName kDefaultFolders[] = {
    {DefaultFolder::Inbox, "", "Inbox"},
    {DefaultFolder::DeletedItems, ".Trash", "Deleted Items"},
    {DefaultFolder::Junk, ".Junk", "Junk E-mail"},
    {DefaultFolder::SentItems, ".Sent", "Sent Items"},
    {DefaultFolder::Drafts, ".Drafts", "Drafts"},
    {DefaultFolder::Contacts, kContactsName, "Contacts"},
};

// Files whose names start with a dot are other programs' temporary or hidden
// files, never messages.
bool isMessageName(const std::string& name) {
    // An empty name is refused as well, so name[0] is only read on a non-empty string.
    return !name.empty() && name[0] != '.';
}

// The host part of every unique name. '/', ':' and ',' are replaced by backslash escapes, because
// in a Maildir file name they would split a path, start the info or start an infix, and
// MaildirName::parse would then cut the base short. The buffer length minus one keeps a
// terminating zero even when the name is truncated.
std::string hostNameForUniqueName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return "localhost";
    std::string out;
    for (const char* p = buffer; *p; ++p) {
        if (*p == '/')
            out += "\\057";
        else if (*p == ':')
            out += "\\072";
        else if (*p == ',')
            out += "\\054";
        else
            out += *p;
    }
    // If gethostname fails or the name is empty, the result is "localhost".
    return out.empty() ? "localhost" : out;
}

// Size of the message with CRLF line ends (Maildir's ",W=").
std::size_t wireSize(const std::string& content) {
    // Adds one byte for each LF without a CR before it. For example, "a\nb\r\n" is 5 bytes with
    // one bare LF, which gives 6.
    std::size_t size = content.size();
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r'))
            ++size;
    }
    return size;
}

// Reads at most 16384 bytes and reads the whole file only when that prefix is full and its header
// section is not finished yet. A shorter file is returned whole, with or without a finished
// section. *ok reports whether the reads succeeded, so a caller may get the whole file when it
// asked for the headers.
std::string headerPrefix(FileSystem* fs, const std::string& path, bool* ok) {
    std::string text;
    *ok = fs->readFile(path, &text, 16384);
    bool complete = false;
    if (*ok)
        MessageHeaders::sectionLength(text, nullptr, &complete);
    // A read shorter than the limit means the file ended, so reading again would add nothing.
    if (*ok && !complete && text.size() == 16384)
        *ok = fs->readFile(path, &text, SIZE_MAX);
    return text;
}

// Bytes that are no text shown as \xNN, for error messages.
std::string escapedBytes(const std::string& text) {
    // Only printable ASCII stays as it is; control bytes and every byte of 0x80 or above become
    // \xNN. For example, the UTF-8 "é" is shown as "\xc3\xa9".
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        }
    }
    return out;
}

// The display name when there is one, else the bare address.
std::string displayOf(const MailAddress& address) {
    return address.name.empty() ? address.address : address.name;
}

} // namespace

// A missing file system or an empty root falls back to the real file system and to $HOME/Maildir.
MaildirStore::MaildirStore(Options options)
    : m_fs(options.fileSystem ? options.fileSystem : realFileSystem()),
      m_root(options.root.empty() ? defaultRoot() : options.root),
      m_junkFolder(options.junkFolder) {
    // Trailing slashes are cut so that folderPath joins with a single '/'. For example,
    // "/home/u/Maildir//" becomes "/home/u/Maildir". The size > 1 test keeps a root of "/".
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

MaildirStore::~MaildirStore() = default;

const std::string& MaildirStore::sessionId() const {
    // When there is no session the result is an empty ID. The static gives a reference that
    // outlives the call.
    static const std::string none;
    return m_session ? m_session->id() : none;
}

std::string MaildirStore::defaultRoot() {
    const char* home = std::getenv("HOME");
    // If HOME is unset or empty, the root is ./Maildir relative to the working directory.
    return std::string(home && *home ? home : ".") + "/Maildir";
}

std::string MaildirStore::folderPath(const std::string& maildirName) const {
    // The Inbox ("") is the root itself; ".Work" becomes root/.Work.
    return maildirName.empty() ? m_root : m_root + "/" + maildirName;
}

std::string MaildirStore::pathOf(const Location& location) const {
    return folderPath(location.folder) + "/" + location.subdir + "/" + location.fileName;
}

// Creates the folder directory and its tmp/, new/ and cur/ only where they are missing, so it
// succeeds on a folder that already exists. The maildirfolder marker is written only for a
// subfolder, never for the root Inbox.
bool MaildirStore::makeMailFolder(const std::string& maildirName, std::string* error) {
    const std::string dir = folderPath(maildirName);
    for (const std::string& path : {dir, dir + "/tmp", dir + "/new", dir + "/cur"}) {
        if (!m_fs->isDirectory(path) && !m_fs->makeDirectory(path)) {
            *error = systemError("cannot create folder", path);
            return false;
        }
    }
    if (!maildirName.empty() && !m_fs->exists(dir + "/maildirfolder")) {
        const int fd = m_fs->openForWrite(dir + "/maildirfolder", false, false);
        if (fd < 0 || !m_fs->close(fd)) {
            *error = systemError("cannot create", dir + "/maildirfolder");
            return false;
        }
    }
    return true;
}

// The shown name is the decoded part after the last dot, and the parent is everything before it.
// For example, ".Work.Clients" is "Clients" under ".Work". ".Work" has its dot at 0, so it gets no
// parent, and neither does the Inbox.
void MaildirStore::addFolderInfo(const std::string& maildirName) {
    FolderInfo info;
    info.maildirName = maildirName;
    info.entryId = folderEntryIdForName(maildirName);
    info.path = folderPath(maildirName);
    info.isContacts = maildirName == kContactsName;
    const auto dot = maildirName.rfind('.');
    info.name =
        FolderName::decode(dot == std::string::npos ? maildirName : maildirName.substr(dot + 1));
    if (dot != std::string::npos && dot > 0)
        info.parentEntryId = folderEntryIdForName(maildirName.substr(0, dot));
    // A default folder's display name replaces the decoded one, so "" shows as "Inbox" and
    // ".Trash" as "Deleted Items".
    for (const auto& known : kDefaultFolders) {
        if (maildirName == known.maildirName &&
            (known.which != DefaultFolder::Junk || m_junkFolder)) {
            info.defaultFolder = known.which;
            info.name = known.displayName;
        }
    }
    // Both maps are filled together, which is what lets folder() and mailFolder() use at() after a
    // hit in m_folderNameById. Adding a folder again overwrites its entries.
    m_folderNameById[info.entryId] = maildirName;
    m_folders[maildirName] = std::move(info);
}

bool MaildirStore::open(std::string* error) {
    // The root must exist before the default folders can be made inside it.
    if (!m_fs->isDirectory(m_root) && !m_fs->makeDirectory(m_root)) {
        *error = systemError("cannot create the store", m_root);
        return false;
    }
    for (const auto& known : kDefaultFolders) {
        if (known.which == DefaultFolder::Junk && !m_junkFolder)
            continue;
        // The contacts folder is a plain directory; makeMailFolder would give it Maildir
        // subdirectories.
        if (known.which == DefaultFolder::Contacts) {
            const std::string dir = folderPath(known.maildirName);
            if (!m_fs->isDirectory(dir) && !m_fs->makeDirectory(dir)) {
                *error = systemError("cannot create the contacts folder", dir);
                return false;
            }
        } else if (!makeMailFolder(known.maildirName, error)) {
            return false;
        }
    }
    // The index lives in root/mailhost. That name has no leading dot, so it is never listed as a
    // mail folder.
    m_index = std::make_unique<StoreIndex>(m_fs, m_root + "/mailhost");
    if (!m_index->open(error))
        return false;
    // The problems the index reported while opening are kept for the store.
    m_problems = m_index->problems();
    m_session = std::make_unique<StoreSession>(m_fs, m_root + "/mailhost/sessions");
    // Without a session (a store this process may only read, say) what it
    // records counts as left behind for others; the writes themselves report
    // what is wrong.
    std::string ignored;
    (void)m_session->open(newUniqueBase(), &ignored);
    // From here on the order matters. Folders must be known before resolvePendingRewrites searches
    // them with existsAnywhere. Rewrites are resolved before stale tmp/ files are cleared, because
    // only pending rewrites protect their files there. Both happen before the scan, so it sees old
    // copies put back and finished rewrites without hidden files.
    m_session->removeDead();
    refreshFolders();
    resolvePendingRewrites();
    removeStaleTemporaryFiles();
    scanAll();
    loadContacts();
    return true;
}

void MaildirStore::refreshFolders() {
    // The Inbox and contacts entries are rebuilt on every call; other folders are added only when
    // they are new.
    addFolderInfo("");
    addFolderInfo(kContactsName);
    std::vector<FileSystem::Entry> entries;
    if (!m_fs->readDirectory(m_root, &entries))
        return;
    for (const auto& entry : entries) {
        // Only names that start with '.' and are at least two characters long count, and ".." is
        // left out. "." fails the length test, and "mailhost" and "contacts" fail the dot test.
        if (entry.name.size() < 2 || entry.name[0] != '.' || entry.name == "..")
            continue;
        // A known folder keeps its FolderInfo, and a directory without cur/ is not a mail folder.
        // Nothing here removes a folder that has disappeared from disk.
        if (m_folders.count(entry.name) || !m_fs->isDirectory(m_root + "/" + entry.name + "/cur"))
            continue;
        addFolderInfo(entry.name);
    }
}

std::vector<FolderInfo> MaildirStore::folders() const {
    // Returns copies, so a caller's list does not change when folders are refreshed later.
    std::vector<FolderInfo> out;
    for (const auto& [name, info] : m_folders)
        out.push_back(info);
    return out;
}

std::optional<FolderInfo> MaildirStore::folder(const std::string& entryId) const {
    // IDs are normalized first, so any form that normalizedEntryId accepts finds the folder.
    const auto it = m_folderNameById.find(normalizedEntryId(entryId));
    if (it == m_folderNameById.end())
        return std::nullopt;
    return m_folders.at(it->second);
}

const FolderInfo* MaildirStore::mailFolder(const std::string& entryId) const {
    const auto it = m_folderNameById.find(normalizedEntryId(entryId));
    if (it == m_folderNameById.end())
        return nullptr;
    const FolderInfo& info = m_folders.at(it->second);
    // The contacts folder is refused here, so every mail operation that takes a folder ID rejects
    // it.
    return info.isContacts ? nullptr : &info;
}

std::optional<FolderInfo> MaildirStore::defaultFolder(DefaultFolder which) const {
    // A linear search over every folder. Junk is found only when it was enabled, since otherwise
    // no FolderInfo carries that default.
    for (const auto& [name, info] : m_folders) {
        if (info.defaultFolder == which)
            return info;
    }
    return std::nullopt;
}

bool MaildirStore::createFolder(const std::string& parentEntryId, const std::string& name,
                                FolderInfo* created, std::string* error) {
    // '.' separates levels in a Maildir++ name and '/' would leave the root, so both are refused,
    // as is a leading '~'.
    if (name.empty() || name.find_first_of("./") != std::string::npos || name[0] == '~') {
        *error = "a folder name must not be empty nor contain '.' or '/': " + name;
        return false;
    }
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        // Its Maildir++ name could not say what the user asked for.
        *error = "the folder name is not valid UTF-8: " + escapedBytes(name);
        return false;
    }
    // An empty parent ID makes a top-level folder. The Inbox's maildir name is also "", so a child
    // of the Inbox becomes a top-level ".Name" as well.
    std::string parentName;
    if (!parentEntryId.empty()) {
        const FolderInfo* parent = mailFolder(parentEntryId);
        if (!parent) {
            *error = "no such mail folder: " + parentEntryId;
            return false;
        }
        parentName = parent->maildirName;
    }
    // For example, "Entwürfe" under ".Work" gives ".Work.Entw&APw-rfe".
    const std::string maildirName = parentName + "." + FolderName::encode(name);
    // Folders are refreshed first, so a folder that another program made in the meantime counts as
    // existing. The check on disk also catches a directory without cur/.
    refreshFolders();
    const auto existing = m_folders.find(maildirName);
    if (existing != m_folders.end() || m_fs->exists(folderPath(maildirName))) {
        *error = "a folder of that name already exists: " + name;
        // The existing folder's shown name is added when it differs. For example, asking for
        // "Trash" at the top level gives ".Trash", which is shown as "Deleted Items".
        if (existing != m_folders.end() && existing->second.name != name)
            *error += " (" + existing->second.name + ")";
        return false;
    }
    if (!makeMailFolder(maildirName, error))
        return false;
    addFolderInfo(maildirName);
    if (created)
        *created = m_folders.at(maildirName);
    return true;
}

// --- scanning

bool MaildirStore::scanFolder(const std::string& maildirName, std::string* error) {
    // Forget what this folder held; it is learnt afresh below.
    auto& ids = m_folderItems[maildirName];
    // Only IDs that still point into this folder are erased. An ID that rename() has already moved
    // to another folder keeps its entry there.
    for (const auto& id : ids) {
        const auto it = m_items.find(id);
        if (it != m_items.end() && it->second.folder == maildirName)
            m_items.erase(it);
    }
    ids.clear();
    // The index is refreshed so that entryIdForBase and pendingRewrites reflect what other
    // processes have recorded.
    m_index->refresh();

    // The old file of a rewrite that could not be finished is hidden once the
    // new one is in place, so that the item is seen once.
    std::unordered_set<std::string> hidden;
    // The recorded oldFile is "cur/<name>" or "new/<name>", and its base is taken from the part
    // after the '/'.
    for (const auto& pending : m_index->pendingRewrites()) {
        if (pending.folder == maildirName &&
            m_fs->exists(folderPath(maildirName) + "/" + pending.newFile))
            hidden.insert(maildirBase(pending.oldFile.substr(pending.oldFile.find('/') + 1)));
    }

    const std::string dir = folderPath(maildirName);
    std::vector<Location> found;
    std::vector<FileSystem::Entry> entries;
    for (const char* subdir : {"cur", "new"}) {
        // If either cur/ or new/ cannot be read, the scan fails after the folder's IDs were
        // already cleared, so the folder looks empty until a later scan succeeds.
        if (!m_fs->readDirectory(dir + "/" + subdir, &entries)) {
            if (error)
                *error = systemError("cannot read folder", dir + "/" + subdir);
            return false;
        }
        for (auto& entry : entries) {
            // Only regular files whose names do not start with a dot are messages; links,
            // directories and dot files are left out.
            if (entry.type == FileSystem::EntryType::File && isMessageName(entry.name))
                found.push_back(Location{maildirName, subdir, std::move(entry.name)});
        }
    }
    // File-name order: the order of arrival for names made by this host and
    // by most delivery agents (they start with the time), and the same order
    // on every look.
    std::sort(found.begin(), found.end(),
              [](const Location& a, const Location& b) { return a.fileName < b.fileName; });
    ids.reserve(found.size());
    for (auto& location : found) {
        // An ID the index holds for the base takes priority; otherwise the ID is derived from the
        // base, so the same file always gets the same ID.
        const std::string base = maildirBase(location.fileName);
        if (!hidden.empty() && hidden.count(base))
            continue;
        std::string id = m_index->entryIdForBase(base).value_or(itemEntryIdForBase(base));
        // A base already taken, whose file still exists, means a second copy. That copy gets an ID
        // derived from folder/fileName, so in a sorted folder the first name keeps the base ID.
        const auto existing = m_items.find(id);
        if (existing != m_items.end() && m_fs->exists(pathOf(existing->second))) {
            // Another file with the same base (a copy made by another
            // program): it is a different item.
            id = itemEntryIdForBase(maildirName + "/" + location.fileName);
        }
        m_items[id] = std::move(location);
        ids.push_back(std::move(id));
    }
    return true;
}

void MaildirStore::scanAll() {
    // Scan errors are ignored here, and the contacts folder is never scanned as mail.
    for (const auto& [name, info] : m_folders) {
        if (!info.isContacts)
            (void)scanFolder(name, nullptr);
    }
}

std::optional<MaildirStore::Location> MaildirStore::locate(const std::string& rawId) {
    const std::string entryId = normalizedEntryId(rawId);
    // An ID that normalizes to nothing is never looked up.
    if (entryId.empty())
        return std::nullopt;
    // Fast path: the cached location is used as long as its file still exists.
    auto it = m_items.find(entryId);
    if (it != m_items.end() && m_fs->exists(pathOf(it->second)))
        return it->second;
    // Renamed or moved by another program: look again, first where it was,
    // then everywhere. A file seen by a look but renamed again before it
    // could be used makes another look.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // A known ID is first looked for again only in the folder where it was last seen, which
        // costs one directory scan.
        if (it != m_items.end()) {
            const std::string folder = it->second.folder;
            (void)scanFolder(folder, nullptr);
            it = m_items.find(entryId);
        }
        // Otherwise every folder is refreshed and scanned. If the ID is still unknown after that,
        // it no longer exists.
        if (it == m_items.end()) {
            refreshFolders();
            scanAll();
            it = m_items.find(entryId);
            if (it == m_items.end())
                return std::nullopt;
        }
        // The file found by the scan may already have been renamed again; in that case another
        // round starts, up to ten in all.
        if (m_fs->exists(pathOf(it->second)))
            return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> MaildirStore::findByBase(const std::string& folder,
                                                    const std::string& base) {
    // Returns "cur/<name>" or "new/<name>", with cur/ searched first. A subdirectory that cannot
    // be read is skipped, not reported.
    std::vector<FileSystem::Entry> entries;
    for (const char* subdir : {"cur", "new"}) {
        if (!m_fs->readDirectory(folderPath(folder) + "/" + subdir, &entries))
            continue;
        for (const auto& entry : entries) {
            // Matching is by base, so any flag or infix change another program made is still
            // found.
            if (isMessageName(entry.name) && maildirBase(entry.name) == base)
                return std::string(subdir) + "/" + entry.name;
        }
    }
    return std::nullopt;
}

bool MaildirStore::forEachMessage(const std::string& folderEntryId,
                                  const std::function<void(const MessageSummary&)>& visit,
                                  std::string* error) {
    // The folder is scanned afresh, so the visitor sees the folder as it is on disk now.
    const FolderInfo* info = mailFolder(folderEntryId);
    if (!info) {
        *error = "no such mail folder: " + folderEntryId;
        return false;
    }
    const std::string name = info->maildirName;
    if (!scanFolder(name, error))
        return false;
    // A copy, not a reference: visit may call rewrite(), rename() or locate(), which append to or
    // rebuild m_folderItems while this loop is running.
    const std::vector<std::string> ids = m_folderItems[name];
    for (const auto& id : ids) {
        // The visitor may change the store (move or delete what it sees).
        const auto it = m_items.find(id);
        // IDs that have been removed, or moved to another folder since the scan, are skipped.
        if (it == m_items.end() || it->second.folder != name)
            continue;
        const Location location = it->second;
        MessageSummary summary;
        if (!summarize(id, location, &summary))
            continue; // gone meanwhile
        visit(summary);
    }
    return true;
}

// Reads only the header prefix. From becomes the first address's display text, and the read state
// comes from the 'S' flag, so a file in new/ without an info counts as unread.
bool MaildirStore::summarize(const std::string& entryId, const Location& location,
                             MessageSummary* summary) {
    bool ok = false;
    const std::string path = pathOf(location);
    const std::string prefix = headerPrefix(m_fs, path, &ok);
    if (!ok)
        return false;
    // Every header field is taken from the header section alone, so a body line that looks like a
    // header is never used.
    const std::string section = MessageHeaders::section(prefix);
    *summary = MessageSummary{};
    summary->entryId = entryId;
    summary->fileName = location.fileName;
    summary->subject =
        MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or(""));
    const auto from = MimeText::parseAddresses(MessageHeaders::field(section, "From").value_or(""));
    if (!from.empty())
        summary->from = displayOf(from.front());
    summary->date = MessageHeaders::field(section, "Date").value_or("");
    summary->contentType = MessageHeaders::field(section, "Content-Type").value_or("");
    summary->spamStatus = MessageHeaders::field(section, "X-Spam-Status").value_or("");
    const MaildirName parsed = MaildirName::parse(location.fileName);
    summary->unread = !parsed.hasFlag('S');
    // ",S=" is the file's size where the writer put it there (this store
    // does); otherwise the file is asked.
    const std::optional<std::string> sizeInfix = parsed.infix("S");
    char* end = nullptr;
    // end stays null unless strtoll runs, so a missing or empty ",S=" falls through to fileSize.
    const long long named =
        sizeInfix && !sizeInfix->empty() ? std::strtoll(sizeInfix->c_str(), &end, 10) : -1;
    // The infix is used only if all of it is digits and the value is not negative. For example,
    // "100.M1P2Q3R4.h,S=2048:2,S" gives size 2048 and read, while ",S=12k" stops at 'k' and the
    // file's size is asked instead.
    summary->size = (end != nullptr && *end == 0 && named >= 0) ? named : m_fs->fileSize(path);
    return true;
}

bool MaildirStore::listMessages(const std::string& folderEntryId,
                                std::vector<MessageSummary>* messages, std::string* error) {
    // Cleared first, so a folder that is unknown or cannot be scanned leaves an empty list.
    messages->clear();
    return forEachMessage(
        folderEntryId, [&](const MessageSummary& summary) { messages->push_back(summary); }, error);
}

// A lighter listing: no file is read, and the unread state comes from each file name. A reference
// to the ID list is enough here, because nothing in the loop changes either map.
bool MaildirStore::messageEntries(const std::string& folderEntryId,
                                  std::vector<MessageEntry>* entries, std::string* error) {
    entries->clear();
    const FolderInfo* info = mailFolder(folderEntryId);
    if (!info) {
        *error = "no such mail folder: " + folderEntryId;
        return false;
    }
    const std::string name = info->maildirName;
    if (!scanFolder(name, error))
        return false;
    const std::vector<std::string>& ids = m_folderItems[name];
    entries->reserve(ids.size());
    for (const auto& id : ids) {
        const auto it = m_items.find(id);
        if (it == m_items.end() || it->second.folder != name)
            continue;
        entries->push_back(MessageEntry{id, it->second.fileName,
                                        !MaildirName::parse(it->second.fileName).hasFlag('S')});
    }
    return true;
}

bool MaildirStore::messageSummary(const std::string& entryId, MessageSummary* summary,
                                  std::string* error) {
    // A rename by another program between locating and reading is retried.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // summarize is retried only when its read failed with ENOENT, which means the file was
        // renamed after locate found it. Any other errno is reported right away.
        const auto found = locate(entryId);
        if (!found) {
            *error = "no such item: " + entryId;
            return false;
        }
        if (summarize(normalizedEntryId(entryId), *found, summary))
            return true;
        if (errno != ENOENT) {
            *error = systemError("cannot read message", pathOf(*found));
            return false;
        }
    }
    *error = "message keeps moving: " + entryId;
    return false;
}

// --- one item

std::optional<ItemInfo> MaildirStore::item(const std::string& rawId) {
    // Messages are looked for first; only when no mail folder has the ID are contacts checked.
    const std::string entryId = normalizedEntryId(rawId);
    if (const auto location = locate(entryId)) {
        return ItemInfo{entryId, folderEntryIdForName(location->folder), pathOf(*location),
                        location->fileName, false};
    }
    // The contacts are reloaded only when the ID is not already known, so looking up a known
    // contact does not read the whole folder.
    if (!m_contacts.count(entryId))
        loadContacts();
    const auto it = m_contacts.find(entryId);
    // A contact that is known but whose file is gone counts as missing.
    if (it == m_contacts.end() ||
        !m_fs->exists(folderPath(kContactsName) + "/" + it->second.fileName))
        return std::nullopt;
    return ItemInfo{entryId, folderEntryIdForName(kContactsName),
                    folderPath(kContactsName) + "/" + it->second.fileName, it->second.fileName,
                    true};
}

// Keeps one file in m_lastRead, keyed by path and by the status taken before the read. A whole
// read can answer a later header read, but not the other way round. A header read may still return
// the whole file.
bool MaildirStore::readMessageFile(const std::string& path, bool whole, std::string* text) {
    // Larger files are read each time rather than kept.
    constexpr long long kMostKept = 1 << 20;
    FileSystem::Status status;
    if (!m_fs->status(path, &status))
        return false;
    if (m_lastRead.path == path && m_lastRead.status == status && (m_lastRead.whole || !whole)) {
        *text = m_lastRead.content;
        return true;
    }
    bool ok = false;
    std::string content;
    if (whole)
        ok = m_fs->readFile(path, &content);
    else
        content = headerPrefix(m_fs, path, &ok);
    if (!ok) {
        // A failed read also empties the cache, so nothing stale outlives it.
        m_lastRead = LastRead{};
        return false;
    }
    // Bytes that do not add up to the size seen before the read belong to
    // a file that changed meanwhile: used, but not kept.
    const bool complete = static_cast<long long>(content.size()) == status.size;
    // A header read that got the whole file is stored as complete. For example, the header read of
    // an unchanged 3000-byte file gets all 3000 bytes, so a later whole read of it is served from
    // the cache.
    if ((whole && !complete) || status.size > kMostKept) {
        m_lastRead = LastRead{};
    } else {
        m_lastRead = LastRead{path, status, content, complete};
    }
    *text = std::move(content);
    return true;
}

bool MaildirStore::readItem(const std::string& entryId, Location* location, std::string* raw,
                            std::string* error) {
    // A rename by another program between locating and reading is retried.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Same retry rule as messageSummary. *location is set only on success, so on failure the
        // caller's value is left as it was.
        const auto found = locate(entryId);
        if (!found) {
            *error = "no such item: " + entryId;
            return false;
        }
        if (readMessageFile(pathOf(*found), true, raw)) {
            if (location)
                *location = *found;
            return true;
        }
        if (errno != ENOENT) {
            *error = systemError("cannot read message", pathOf(*found));
            return false;
        }
    }
    *error = "message keeps moving: " + entryId;
    return false;
}

bool MaildirStore::itemKind(const std::string& entryId, ItemKind* kind, std::string* error) {
    // A message first: it is found with one look, a contact only after
    // every mail folder was looked through.
    const auto location = locate(entryId);
    // When locate fails, item() calls locate again before it turns to the contacts.
    if (!location) {
        if (const auto info = item(entryId); info && info->isContact) {
            *kind = m_contacts.at(info->entryId).card.isDistributionList()
                        ? ItemKind::DistributionList
                        : ItemKind::Contact;
            return true;
        }
        *error = "no such item: " + entryId;
        return false;
    }
    std::string prefix;
    const bool ok = readMessageFile(pathOf(*location), false, &prefix);
    const auto type = MessageHeaders::field(MessageHeaders::section(prefix), "Content-Type");
    // Mail when there is no Content-Type, or when MimeText says the type cannot be anything but
    // mail. A failed header read also falls through to the whole read below, which reports the
    // error.
    if (ok && (!type || !MimeText::mayNotBeMail(*type))) {
        *kind = ItemKind::Mail;
        return true;
    }
    std::string raw;
    if (!readItem(entryId, nullptr, &raw, error))
        return false;
    *kind = MimeText::kindOf(raw);
    return true;
}

bool MaildirStore::readMessage(const std::string& entryId, std::string* raw, std::string* error) {
    return readItem(entryId, nullptr, raw, error);
}

bool MaildirStore::transportHeaders(const std::string& entryId, std::string* headers,
                                    std::string* error) {
    // Only the start of the file: the header section, not the body.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto found = locate(entryId);
        if (!found) {
            *error = "no such item: " + entryId;
            return false;
        }
        std::string prefix;
        // A header read that ends with ENOENT is retried from locate, up to ten times.
        if (readMessageFile(pathOf(*found), false, &prefix)) {
            *headers = MessageHeaders::section(prefix);
            return true;
        }
        if (errno != ENOENT) {
            *error = systemError("cannot read message", pathOf(*found));
            return false;
        }
    }
    *error = "message keeps moving: " + entryId;
    return false;
}

bool MaildirStore::subject(const std::string& entryId, std::string* subject, std::string* error) {
    std::string headers;
    if (!transportHeaders(entryId, &headers, error))
        return false;
    *subject = MimeText::decodeHeader(MessageHeaders::field(headers, "Subject").value_or(""));
    return true;
}

bool MaildirStore::isUnread(const std::string& entryId, bool* unread, std::string* error) {
    const auto location = locate(entryId);
    if (!location) {
        *error = "no such item: " + entryId;
        return false;
    }
    *unread = !MaildirName::parse(location->fileName).hasFlag('S');
    return true;
}

bool MaildirStore::plainBody(const std::string& entryId, std::string* body, std::string* error) {
    std::string raw;
    if (!readItem(entryId, nullptr, &raw, error))
        return false;
    *body = MimeText::plainBody(raw);
    return true;
}

bool MaildirStore::sender(const std::string& entryId, MailAddress* sender, std::string* error) {
    std::string headers;
    if (!transportHeaders(entryId, &headers, error))
        return false;
    const auto from = MimeText::parseAddresses(MessageHeaders::field(headers, "From").value_or(""));
    *sender = from.empty() ? MailAddress{} : from.front();
    return true;
}

bool MaildirStore::recipients(const std::string& entryId, std::vector<Recipient>* recipients,
                              std::string* error) {
    std::string headers;
    if (!transportHeaders(entryId, &headers, error))
        return false;
    recipients->clear();
    // The recipients come out To first, then Cc, then Bcc, each in header order. A missing field
    // adds nothing.
    const std::pair<const char*, RecipientType> fields[] = {
        {"To", RecipientType::To}, {"Cc", RecipientType::Cc}, {"Bcc", RecipientType::Bcc}};
    for (const auto& [name, type] : fields) {
        for (auto& mailbox :
             MimeText::parseAddresses(MessageHeaders::field(headers, name).value_or("")))
            recipients->push_back(Recipient{std::move(mailbox), type});
    }
    return true;
}

// --- changes

std::string MaildirStore::newUniqueBase() {
    // The host name is looked up and the generator seeded once per process, while m_counter counts
    // per store. An example result is "100.M000250P42Q000001R0000abcd.myhost". It has no ',' or
    // ':' because those are escaped in the host part, so parse() takes all of it as the base. It
    // starts with the time in seconds.
    static const std::string host = hostNameForUniqueName();
    static std::mt19937 random{std::random_device{}()};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%lld.M%06ldP%dQ%06uR%08x.",
                  static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                  static_cast<int>(getpid()), ++m_counter, static_cast<unsigned>(random()));
    return buffer + host;
}

bool MaildirStore::writeNewFile(const std::string& folderDir, const std::string& tmpName,
                                const std::string& content, std::string* error) {
    // The file is made in tmp/, where mail programs do not look, and the caller renames it into
    // place once it has been synced.
    const std::string path = folderDir + "/tmp/" + tmpName;
    const int fd = m_fs->openForWrite(path, true, false);
    if (fd < 0) {
        *error = systemError("cannot create", path);
        return false;
    }
    bool ok = m_fs->write(fd, content);
    if (!ok)
        *error = systemError("cannot write", path);
    if (ok && !m_fs->sync(fd)) {
        ok = false;
        *error = systemError("cannot sync", path);
    }
    // The file is always closed. A close error is reported only when nothing failed before, so the
    // first error is the one that stays in *error.
    if (!m_fs->close(fd) && ok) {
        ok = false;
        *error = systemError("cannot close", path);
    }
    // A partial file is removed, so a failed write leaves nothing in tmp/.
    if (!ok)
        (void)m_fs->unlink(path);
    return ok;
}

bool MaildirStore::rewrite(const std::string& entryId, const Location& location,
                           const std::string& content, std::optional<bool> unread,
                           std::string* error) {
    // One new base serves both names computed below and is the ID of the index record.
    const std::string newBase = newUniqueBase();
    // The new file's name from the old one's: a new base, the sizes of the
    // new content; mbsync's UID belongs to the old file, a new message for
    // other programs.
    const auto newNameFor = [&](const std::string& oldName) {
        // For example, "100.h,S=500,W=510:2,RS" with new 600-byte content that has ten bare LFs,
        // and unread not given, becomes "<newBase>,S=600,W=610:2,RS". ",W=" is updated only where
        // it was present.
        MaildirName name = MaildirName::parse(oldName);
        name.setBase(newBase);
        name.removeInfix("U");
        name.setInfix("S", std::to_string(content.size()));
        if (name.infix("W"))
            name.setInfix("W", std::to_string(wireSize(content)));
        const bool wasUnread = !name.hasFlag('S');
        name.setFlag('S', !unread.value_or(wasUnread)); // also gives cur/ its info
        return name.format();
    };
    const std::string newName = newNameFor(location.fileName);

    // A change whose clean-up is unfinished must be finished first: the
    // recovery of a rewrite relies on its new file being the latest one.
    const auto isOurs = [&](const StoreIndex::Rewrite& r) { return r.entryId == entryId; };
    // Unfinished records for this entry are resolved first. If one is still pending afterwards,
    // another live process owns it and this change is refused.
    auto pending = m_index->pendingRewrites();
    if (std::any_of(pending.begin(), pending.end(), isOurs)) {
        resolvePendingRewrites();
        pending = m_index->pendingRewrites();
        if (std::any_of(pending.begin(), pending.end(), isOurs)) {
            *error = "an earlier change of the message is not finished: " + entryId;
            return false;
        }
    }

    const std::string dir = folderPath(location.folder);
    const StoreIndex::Rewrite record{newBase,          entryId,
                                     location.folder,  location.subdir + "/" + location.fileName,
                                     "cur/" + newName, sessionId()};
    // The record is written before any file exists, so a crash at any later step leaves something
    // that resolvePendingRewrites can finish. The steps then run in order: write to tmp/, claim
    // the old copy, publish into cur/, sync, remove the old copy, end the record.
    if (!m_index->beginRewrite(record, error))
        return false;
    // Removes the new tmp/ file and ends the record as not done. It is used only while the old
    // copy is still in the folder, or has been put back there.
    const auto undo = [&] {
        (void)m_fs->unlink(dir + "/tmp/" + newName);
        std::string ignored;
        (void)m_index->endRewrite(record.id, false, &ignored);
    };
    if (!writeNewFile(dir, newName, content, error)) {
        undo();
        return false;
    }
    // The old copy is taken out of the folder first (into tmp/, where no
    // mail program looks): from then on nobody else can delete, move or
    // rename it, and one who did so before makes this fail. A message that
    // is gone or in another folder is never brought back nor doubled.
    std::string claimedFrom;
    // claimOldCopy leaves ENOENT when the message is gone, EINVAL when something other than a file
    // is in its place, and EBUSY after too many renames.
    if (!claimOldCopy(location.folder, record.oldFile, &claimedFrom)) {
        *error = errno == ENOENT ? "the message " + entryId +
                                       " was deleted or moved by another program meanwhile; "
                                       "it was not changed"
                                 : systemError("cannot take the message out of its folder",
                                               dir + "/" + record.oldFile);
        undo();
        return false;
    }
    // claimedFrom starts with "cur/" or "new/", four characters each, so substr(4) is the name the
    // old copy now has in tmp/.
    const std::string claimed = claimedFrom.substr(4);
    // A flag another program set before the claim is kept.
    const std::string published = newNameFor(claimed);
    if (!m_fs->rename(dir + "/tmp/" + newName, dir + "/cur/" + published)) {
        *error = systemError("cannot move into cur", dir + "/tmp/" + newName);
        // If the old copy cannot go back, the record stays open, and resolvePendingRewrites,
        // seeing the new file still in tmp/, puts the old copy back and removes the new one.
        if (m_fs->rename(dir + "/tmp/" + claimed, dir + "/" + claimedFrom))
            undo();
        else
            resolvePendingRewrites(); // or the next open puts the old copy back
        return false;
    }
    // From here on the new file is the message; what is left is cleaning up,
    // which the next open finishes if it fails now.
    m_items[entryId] = Location{location.folder, "cur", published};
    m_folderItems[location.folder].push_back(entryId);
    // cur/ is synced before the old copy is removed, so the new name is on disk before the only
    // other copy goes.
    bool ok = m_fs->syncDirectory(dir + "/cur");
    if (!ok)
        *error = systemError("cannot sync", dir + "/cur");
    if (ok && !m_fs->unlink(dir + "/tmp/" + claimed)) {
        ok = false;
        *error = systemError("cannot remove the old copy", dir + "/tmp/" + claimed);
    }
    if (ok && !m_index->endRewrite(record.id, true, error))
        ok = false;
    if (!ok) {
        // Past the point of no return: try to finish the clean-up now; what
        // still fails is finished by the next open.
        resolvePendingRewrites();
        // Success only if this record is gone once the clean-up has been tried.
        const auto left = m_index->pendingRewrites();
        ok = std::none_of(left.begin(), left.end(),
                          [&](const StoreIndex::Rewrite& r) { return r.id == record.id; });
    }
    return ok;
}

bool MaildirStore::rename(const std::string& entryId, const Location& from, const Location& to,
                          std::string* error) {
    const std::string source = pathOf(from);
    const std::string target = pathOf(to);
    // Renaming a file to its own path is a success without any file system call.
    if (source == target)
        return true;
    // An existing target is refused, so a rename never replaces another message.
    if (m_fs->exists(target)) {
        *error = "a file of that name is already there: " + target;
        return false;
    }
    if (!m_fs->rename(source, target)) {
        *error = systemError("cannot rename", source);
        return false;
    }
    // The cache is updated right after the rename. A later sync failure returns false even though
    // the file has already moved.
    m_items[entryId] = to;
    if (from.folder != to.folder)
        m_folderItems[to.folder].push_back(entryId);
    const std::string targetDir = folderPath(to.folder) + "/" + to.subdir;
    const std::string sourceDir = folderPath(from.folder) + "/" + from.subdir;
    // The target directory is synced first, then the source directory when it differs.
    if (!m_fs->syncDirectory(targetDir)) {
        *error = systemError("cannot sync", targetDir);
        return false;
    }
    if (sourceDir != targetDir && !m_fs->syncDirectory(sourceDir)) {
        *error = systemError("cannot sync", sourceDir);
        return false;
    }
    return true;
}

bool MaildirStore::update(const std::string& rawId, const MessageUpdate& change,
                          std::string* error) {
    // The message is read only when its headers or its subject change, because only those need the
    // content.
    const std::string entryId = normalizedEntryId(rawId);
    Location location;
    std::string raw;
    if (!change.transportHeaders && !change.subject) {
        // A change of read state only: no need to read the message.
        const auto found = locate(entryId);
        if (!found) {
            *error = "no such item: " + entryId;
            return false;
        }
        location = *found;
    } else if (!readItem(entryId, &location, &raw, error)) {
        return false;
    }
    // The refusal happens before anything changes, so a refused block leaves the message
    // untouched.
    if (change.transportHeaders &&
        MessageHeaders::hasBareCarriageReturn(*change.transportHeaders) &&
        bringsBareCarriageReturn(*change.transportHeaders, MessageHeaders::section(raw))) {
        // A reader that ends lines at a lone CR would see headers the block
        // does not have. A line the message carries already (as a sender
        // wrote it) makes it no worse than it is.
        *error = "refused the new header block of " + entryId +
                 ": it has a carriage return inside a line";
        return false;
    }

    std::string content = raw;
    if (change.transportHeaders)
        content = MessageHeaders::replaceSection(content, *change.transportHeaders);
    if (change.subject) {
        std::size_t bodyStart = 0;
        const std::size_t length = MessageHeaders::sectionLength(content, &bodyStart);
        const std::string section = content.substr(0, length);
        const auto old = MessageHeaders::field(section, "Subject");
        // The subject is set only when its decoded form differs, so setting the same subject
        // causes no rewrite.
        if (!old || MimeText::decodeHeader(*old) != *change.subject) {
            const std::string newSection = MessageHeaders::setField(
                section, "Subject",
                MimeText::foldHeader("Subject", MimeText::encodeHeader(*change.subject)));
            content = MessageHeaders::replaceSection(content, newSection);
        }
    }
    // A content change and a read-state change go through one rewrite that applies both.
    if (content != raw)
        return rewrite(entryId, location, content, change.unread, error);

    if (change.unread) {
        MaildirName name = MaildirName::parse(location.fileName);
        // Nothing to do only for a file in cur/ with an info whose 'S' already matches. A file in
        // new/ moves to cur/ even when its state matches; an unread one gets ":2,".
        if (location.subdir == "cur" && name.hasInfo() && name.hasFlag('S') == !*change.unread)
            return true;
        name.setFlag('S', !*change.unread);
        // Another program may rename the file between our look and the
        // rename: look again.
        for (int attempt = 0;; ++attempt) {
            // Each round renames from the location most recently found. After an ENOENT the name
            // is rebuilt from the file's current name, so flags another program set are kept. The
            // loop stops after ten rounds or on any other error.
            const Location target{location.folder, "cur", name.format()};
            if (rename(entryId, location, target, error))
                return true;
            if (attempt >= 9 || errno != ENOENT)
                return false;
            const auto found = locate(entryId);
            if (!found) {
                *error = "no such item: " + entryId;
                return false;
            }
            location = *found;
            name = MaildirName::parse(location.fileName);
            name.setFlag('S', !*change.unread);
        }
    }
    return true;
}

bool MaildirStore::setTransportHeaders(const std::string& entryId, const std::string& headers,
                                       std::string* error) {
    // Each of the three setters below fills in exactly one field of the change and lets update()
    // do the work.
    MessageUpdate change;
    change.transportHeaders = headers;
    return update(entryId, change, error);
}

bool MaildirStore::setSubject(const std::string& entryId, const std::string& subject,
                              std::string* error) {
    MessageUpdate change;
    change.subject = subject;
    return update(entryId, change, error);
}

bool MaildirStore::setUnread(const std::string& entryId, bool unread, std::string* error) {
    MessageUpdate change;
    change.unread = unread;
    return update(entryId, change, error);
}

bool MaildirStore::move(const std::string& rawId, const std::string& folderEntryId,
                        std::string* error) {
    const std::string entryId = normalizedEntryId(rawId);
    const FolderInfo* target = mailFolder(folderEntryId);
    if (!target) {
        *error = "no such mail folder: " + folderEntryId;
        return false;
    }
    const std::string targetName = target->maildirName;
    // The file stays in the same subdirectory, so mail in new/ stays new, and its base stays the
    // same, so its ID does too.
    for (int attempt = 0;; ++attempt) {
        const auto location = locate(entryId);
        if (!location) {
            *error = "no such item: " + entryId;
            return false;
        }
        // A message that is already in the target folder counts as moved.
        if (location->folder == targetName)
            return true;
        MaildirName name = MaildirName::parse(location->fileName);
        name.removeInfix("U"); // mbsync's UID is only valid in the folder it came from
        if (rename(entryId, *location, Location{targetName, location->subdir, name.format()},
                   error))
            return true;
        // Only an ENOENT, meaning the file was renamed after locate, leads to another try, and at
        // most ten tries are made.
        if (attempt >= 9 || errno != ENOENT)
            return false;
    }
}

bool MaildirStore::remove(const std::string& rawId, std::string* error) {
    const std::string entryId = normalizedEntryId(rawId);
    const auto location = locate(entryId);
    if (!location) {
        *error = "no such item: " + entryId;
        return false;
    }
    const std::string path = pathOf(*location);
    // Only the file that locate found is deleted; another copy with the same base stays.
    if (!m_fs->unlink(path)) {
        *error = systemError("cannot delete", path);
        return false;
    }
    // Its ID may stay in m_folderItems; the readers skip IDs that m_items no longer has.
    m_items.erase(entryId);
    const std::string dir = folderPath(location->folder) + "/" + location->subdir;
    if (!m_fs->syncDirectory(dir)) {
        *error = systemError("cannot sync", dir);
        return false;
    }
    // The index forgets the entry only after the directory sync has succeeded.
    return m_index->forget(entryId, error);
}

bool MaildirStore::deliver(const std::string& folderEntryId, const std::string& raw, Delivery how,
                           std::string* entryId, std::string* error) {
    const FolderInfo* target = mailFolder(folderEntryId);
    if (!target) {
        *error = "no such mail folder: " + folderEntryId;
        return false;
    }
    const std::string folder = target->maildirName;
    // The new base has no ',' or ':', so parsing it yields just a base.
    MaildirName name = MaildirName::parse(newUniqueBase());
    name.setInfix("S", std::to_string(raw.size()));
    // Delivery::New goes to new/ without an info; any other kind goes to cur/ with ":2,S" when
    // read, or ":2," otherwise. For example, a read delivery of 300 bytes is "<base>,S=300:2,S" in
    // cur/.
    if (how != Delivery::New)
        name.setFlag('S', how == Delivery::Read);
    const std::string fileName = name.format();
    const std::string dir = folderPath(folder);
    const char* subdir = how == Delivery::New ? "new" : "cur";
    if (!writeNewFile(dir, fileName, raw, error))
        return false;
    const std::string target_ = dir + "/" + subdir + "/" + fileName;
    if (!m_fs->rename(dir + "/tmp/" + fileName, target_)) {
        *error = systemError("cannot deliver", target_);
        (void)m_fs->unlink(dir + "/tmp/" + fileName);
        return false;
    }
    // The ID comes straight from the new base, without asking the index.
    const std::string id = itemEntryIdForBase(name.base());
    m_items[id] = Location{folder, subdir, fileName};
    m_folderItems[folder].push_back(id);
    if (entryId)
        *entryId = id;
    // If this sync fails, the message is still delivered, with its ID already reported, even
    // though false is returned.
    if (!m_fs->syncDirectory(dir + "/" + subdir)) {
        *error = systemError("cannot sync", dir + "/" + subdir);
        return false;
    }
    return true;
}

// --- user properties

std::vector<UserProperty> MaildirStore::userProperties(const std::string& entryId) const {
    // Refreshed on every call, so properties written by other processes are seen.
    m_index->refresh();
    return m_index->properties(normalizedEntryId(entryId));
}

std::optional<UserProperty> MaildirStore::userProperty(const std::string& entryId,
                                                       const std::string& name) const {
    for (auto& property : userProperties(entryId)) {
        // Names match without regard to case, and the first match wins.
        if (strcasecmp(property.name.c_str(), name.c_str()) == 0)
            return property;
    }
    return std::nullopt;
}

bool MaildirStore::setUserProperty(const std::string& rawId, const UserProperty& property,
                                   std::string* error) {
    const std::string entryId = normalizedEntryId(rawId);
    // A property can only be set on an existing message or contact. Removing one does not check
    // for the item.
    if (!item(entryId)) {
        *error = "no such item: " + rawId;
        return false;
    }
    return m_index->setProperty(entryId, property, error);
}

bool MaildirStore::removeUserProperty(const std::string& rawId, const std::string& name,
                                      std::string* error) {
    return m_index->removeProperty(normalizedEntryId(rawId), name, error);
}

// --- new mail

std::vector<std::string> MaildirStore::newMessageNames() {
    // The Inbox's new/ directory as it is now. If it cannot be read, the list is empty.
    std::vector<std::string> names;
    std::vector<FileSystem::Entry> entries;
    if (!m_fs->readDirectory(inboxNewPath(), &entries))
        return names;
    for (auto& entry : entries) {
        if (entry.type == FileSystem::EntryType::File && isMessageName(entry.name))
            names.push_back(std::move(entry.name));
    }
    return names;
}

MaildirStore::Acceptance MaildirStore::moveNewToCur(const std::string& fileName,
                                                    std::string* entryId, std::string* error) {
    // An existing info is kept. Only a file without one gets ":2,", which leaves it unread.
    MaildirName name = MaildirName::parse(fileName);
    if (!name.hasInfo())
        name.setFlag('S', false); // ":2," — in cur/, still unread
    const Location from{"", "new", fileName};
    const Location to{"", "cur", name.format()};
    // The ID is computed from the original name; the base does not change in cur/, so the ID stays
    // the same.
    const std::string id = entryIdForFileName(fileName);
    // A file of the target name with no source file left means another program has already moved
    // this one, which counts as Gone; both files present is a conflict.
    if (m_fs->exists(pathOf(to))) {
        if (!m_fs->exists(pathOf(from)))
            return Acceptance::Gone; // moved there by another program first
        *error = "a file of that name is already in cur: " + to.fileName;
        return Acceptance::Failed;
    }
    if (!m_fs->rename(pathOf(from), pathOf(to))) {
        if (errno == ENOENT)
            return Acceptance::Gone; // taken by another program first
        *error = systemError("cannot move new message", pathOf(from));
        return Acceptance::Failed;
    }
    // No directory sync here; acceptNewMessages syncs cur/ once for the whole batch.
    m_items[id] = to;
    m_folderItems[""].push_back(id);
    *entryId = id;
    return Acceptance::Accepted;
}

MaildirStore::Acceptance MaildirStore::acceptNewMessage(const std::string& fileName,
                                                        std::string* entryId, std::string* error) {
    std::vector<std::string> ids, gone, failed;
    std::string message;
    const bool ok = acceptNewMessages({fileName}, &ids, &message, &gone, &failed);
    if (!ok)
        *error = message;
    // The order of these checks decides the result. A name that is neither claimable nor gone,
    // such as a link, ends up with no ID and no failure, and is reported as Gone.
    if (!failed.empty())
        return Acceptance::Failed;
    if (ids.empty())
        return Acceptance::Gone;
    if (entryId)
        *entryId = ids.front();
    // The message is in cur/ even when the sync failed; it is reported.
    return Acceptance::Accepted;
}

bool MaildirStore::acceptNewMessages(const std::vector<std::string>& fileNames,
                                     std::vector<std::string>* entryIds, std::string* error,
                                     std::vector<std::string>* gone,
                                     std::vector<std::string>* failed) {
    entryIds->clear();
    if (gone)
        gone->clear();
    if (failed)
        failed->clear();
    // Only regular files are messages: a link in new/ must never make the
    // host report (and an add-in rewrite) a file from elsewhere.
    std::vector<std::string> names, ids;
    // Dot names and names containing '/' are dropped without a report. So is anything that exists
    // but is not a regular file; only a name that no longer exists at all is reported as gone.
    for (const auto& fileName : fileNames) {
        if (!isMessageName(fileName) || fileName.find('/') != std::string::npos)
            continue;
        const std::string path = inboxNewPath() + "/" + fileName;
        if (m_fs->isRegularFile(path)) {
            names.push_back(fileName);
            ids.push_back(entryIdForFileName(fileName));
        } else if (gone && !m_fs->exists(path)) {
            gone->push_back(fileName);
        }
    }
    std::vector<std::string> won;
    // All IDs are claimed in one call. A failure fails the whole batch, and the error reads, for
    // example, "cannot claim the new message a and 2 more: ..." for three names.
    if (!claimNewMessages(ids, &won, error)) {
        *error = "cannot claim the new message " + names.front() +
                 (names.size() > 1 ? " and " + std::to_string(names.size() - 1) + " more" : "") +
                 ": " + *error;
        if (failed)
            *failed = names;
        return false;
    }
    const std::unordered_set<std::string> ours(won.begin(), won.end());
    bool ok = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // IDs this process did not win are left to the process that did, so each new message is
        // accepted once.
        if (!ours.count(ids[i]))
            continue; // another process serves it
        std::string id;
        const Acceptance result = moveNewToCur(names[i], &id, error);
        if (result == Acceptance::Accepted)
            entryIds->push_back(std::move(id));
        else if (result == Acceptance::Failed) {
            ok = false;
            if (failed)
                failed->push_back(names[i]);
        } else if (gone)
            gone->push_back(names[i]);
    }
    // One sync of the Inbox's cur/ covers every message moved here; without any moves there is
    // nothing to sync.
    if (!entryIds->empty() && !m_fs->syncDirectory(m_root + "/cur")) {
        *error = systemError("cannot sync", m_root + "/cur");
        ok = false;
    }
    return ok;
}

std::string MaildirStore::entryIdForFileName(const std::string& fileName) const {
    // The same rule as scanFolder, so the ID claimed for a new file is the one a later scan gives
    // it.
    const std::string base = maildirBase(fileName);
    return m_index->entryIdForBase(base).value_or(itemEntryIdForBase(base));
}

bool MaildirStore::claimNewMessages(const std::vector<std::string>& entryIds,
                                    std::vector<std::string>* won, std::string* error) {
    // Other owners are checked against the session records, so the index can tell claims of live
    // processes from those of dead ones.
    return m_index->claimNewMessages(
        sessionId(), entryIds,
        [this](const std::string& owner) { return m_session->isAlive(owner); }, won, error);
}

bool MaildirStore::releaseNewMessages(const std::vector<std::string>& entryIds,
                                      std::string* error) {
    // Only claims that this session holds are finished. IDs owned by another session, or not
    // claimed at all, are left alone.
    std::vector<std::string> mine;
    for (const auto& id : entryIds) {
        if (m_index->openClaimOwner(id) == sessionId())
            mine.push_back(id);
    }
    return m_index->finishNewMessages(sessionId(), mine, error);
}

std::vector<std::string> MaildirStore::takeOverLeftNewMessages() {
    // Refreshed first, so claims recorded by other processes are seen.
    m_index->refresh();
    std::vector<std::string> left;
    for (const auto& [id, owner] : m_index->openNewMessageClaims()) {
        // Claims of this session, and claims of sessions that are still alive, are never taken
        // over.
        if (owner != sessionId() && !m_session->isAlive(owner))
            left.push_back(id);
    }
    std::vector<std::string> won, report, drop;
    std::string error;
    if (left.empty() || !claimNewMessages(left, &won, &error))
        return report;
    const auto inbox = defaultFolder(DefaultFolder::Inbox);
    for (const auto& id : won) {
        const auto info = item(id);
        bool unread = false;
        // Only messages still in the Inbox and still unread are reported, and they stay claimed
        // until releaseNewMessages. All other won claims are released at once.
        if (info && inbox && info->folderEntryId == inbox->entryId &&
            isUnread(id, &unread, &error) && unread)
            report.push_back(id);
        else
            drop.push_back(id);
    }
    (void)releaseNewMessages(drop, &error);
    return report;
}

// --- interrupted rewrites

bool MaildirStore::claimOldCopy(const std::string& folder, const std::string& relativePath,
                                std::string* claimedFrom) {
    // relativePath is "cur/<name>" or "new/<name>". The copy is renamed into tmp/ under its
    // current name, and *claimedFrom gets the relative path it was taken from.
    const std::string dir = folderPath(folder);
    const std::string base = maildirBase(relativePath.substr(relativePath.find('/') + 1));
    std::string current = relativePath;
    // Another program may rename the file (a flag change) while we look: it
    // is still the old copy, found again by its base in the same folder.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = dir + "/" + current;
        // A rename that fails with ENOENT means the file was renamed meanwhile; it is then found
        // again by its base and tried once more, for at most 20 rounds.
        if (m_fs->isRegularFile(path)) {
            if (m_fs->rename(path, dir + "/tmp/" + current.substr(4))) {
                *claimedFrom = current;
                return true;
            }
            if (errno != ENOENT)
                return false;
        } else if (m_fs->exists(path)) {
            errno = EINVAL; // a link or a folder in its place is not the message
            return false;
        }
        const auto now = findByBase(folder, base);
        if (!now) {
            errno = ENOENT;
            return false;
        }
        // The next round tries the name the file has now.
        current = *now;
    }
    // Still renamed after 20 rounds, so the caller gets EBUSY.
    errno = EBUSY;
    return false;
}

std::optional<std::string> MaildirStore::findInTmp(const std::string& folder,
                                                   const std::string& base) {
    // Only regular files count, so a claimed old copy is found in tmp/ by its base.
    std::vector<FileSystem::Entry> entries;
    if (!m_fs->readDirectory(folderPath(folder) + "/tmp", &entries))
        return std::nullopt;
    for (const auto& entry : entries) {
        if (entry.type == FileSystem::EntryType::File && isMessageName(entry.name) &&
            maildirBase(entry.name) == base)
            return entry.name;
    }
    return std::nullopt;
}

bool MaildirStore::existsAnywhere(const std::string& base) {
    // Searches cur/ and new/ of every known mail folder for the base, since the new copy may have
    // been moved to another folder since.
    for (const auto& [name, info] : m_folders) {
        if (!info.isContacts && findByBase(name, base))
            return true;
    }
    return false;
}

void MaildirStore::resolvePendingRewrites() {
    // Records of this session are resolved even while it is alive, which is how rewrite() finishes
    // its own clean-up.
    for (const auto& pending : m_index->pendingRewrites()) {
        // A rewrite another process is still doing is its business.
        if (pending.owner != sessionId() && m_session && m_session->isAlive(pending.owner))
            continue;
        const std::string dir = folderPath(pending.folder);
        // Both recorded paths start with "cur/" or "new/", and the name is the part after the '/'.
        const std::string newName = pending.newFile.substr(pending.newFile.find('/') + 1);
        const std::string oldName = pending.oldFile.substr(pending.oldFile.find('/') + 1);
        const std::string tmpNew = dir + "/tmp/" + newName;
        const auto claim = findInTmp(pending.folder, maildirBase(oldName));
        std::string ignored;
        if (m_fs->exists(tmpNew)) {
            // The new copy never made it into the folder: the old one goes
            // back where it was (into cur/ if another program had moved it
            // there before it was taken), the new one goes.
            const std::string back =
                claim ? (MaildirName::parse(*claim).hasInfo() ? "cur/"
                                                              : pending.oldFile.substr(0, 4)) +
                            *claim
                      : std::string();
            // If any step fails, the record stays for the next call or the next open.
            if (claim && !m_fs->exists(dir + "/" + back) &&
                !m_fs->rename(dir + "/tmp/" + *claim, dir + "/" + back))
                continue;
            if (!m_fs->unlink(tmpNew))
                continue;
            (void)m_index->endRewrite(pending.id, false, &ignored);
        } else if (claim) {
            // The new copy is the message (it may have been moved on since);
            // the old one was taken out of the folder and goes for good.
            if (!m_fs->unlink(dir + "/tmp/" + *claim))
                continue;
            (void)m_index->endRewrite(pending.id, true, &ignored);
        } else if (existsAnywhere(maildirBase(newName))) {
            // Finished but for its end record. A rewrite that left the old
            // copy in the folder (as versions before the claim did) loses it
            // now.
            const auto old = findByBase(pending.folder, maildirBase(oldName));
            // The old copy is deleted only if it is still in its recorded folder; if none is
            // found, the record is simply ended.
            if (old && !m_fs->unlink(dir + "/" + *old))
                continue;
            (void)m_index->endRewrite(pending.id, true, &ignored);
        } else {
            // It never got as far as writing its new copy.
            (void)m_index->endRewrite(pending.id, false, &ignored);
        }
    }
}

void MaildirStore::removeStaleTemporaryFiles() {
    // A file still in tmp/ after 36 hours belongs to a delivery that died;
    // no program will finish it. The files of rewrites in progress are kept:
    // an old copy taken out of its folder keeps its old time.
    const long long limit = static_cast<long long>(std::time(nullptr)) - 36 * 3600;
    std::vector<FileSystem::Entry> entries;
    for (const auto& [name, info] : m_folders) {
        if (info.isContacts)
            continue;
        const std::string tmp = folderPath(name) + "/tmp";
        if (!m_fs->readDirectory(tmp, &entries))
            continue;
        // Looked at after the listing: a rewrite records itself before its
        // files appear in tmp/.
        m_index->refresh();
        std::unordered_set<std::string> inUse;
        for (const auto& pending : m_index->pendingRewrites()) {
            if (pending.folder != name)
                continue;
            inUse.insert(maildirBase(pending.oldFile.substr(4)));
            inUse.insert(maildirBase(pending.newFile.substr(4)));
        }
        for (const auto& entry : entries) {
            if (entry.type != FileSystem::EntryType::File || inUse.count(maildirBase(entry.name)))
                continue;
            // A negative time, meaning the file could not be asked, keeps the file.
            const long long modified = m_fs->modificationTime(tmp + "/" + entry.name);
            if (modified >= 0 && modified < limit)
                (void)m_fs->unlink(tmp + "/" + entry.name);
        }
    }
}

// --- contacts

void MaildirStore::loadContacts() {
    // Rebuilt from disk on every call, so a contact file removed by another program drops out of
    // the cache.
    m_contacts.clear();
    const std::string dir = folderPath(kContactsName);
    std::vector<FileSystem::Entry> entries;
    if (!m_fs->readDirectory(dir, &entries))
        return;
    // Sorted by file name, so loading is the same on every call.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
        if (entry.type != FileSystem::EntryType::File || !isMessageName(entry.name))
            continue;
        std::string text;
        // At most 1 << 20 bytes of each file are read. Unreadable files are skipped, and dot
        // files, such as addContact's temporary file, are never loaded.
        if (!m_fs->readFile(dir + "/" + entry.name, &text, 1 << 20))
            continue;
        ContactItem contact;
        contact.entryId = itemEntryIdForBase(std::string(kContactsName) + "/" + entry.name);
        contact.fileName = entry.name;
        contact.card = ContactCard::parse(text);
        m_contacts[contact.entryId] = std::move(contact);
    }
}

std::vector<ContactItem> MaildirStore::contacts() {
    loadContacts();
    std::vector<ContactItem> out;
    for (const auto& [id, contact] : m_contacts)
        out.push_back(contact);
    // Sorted by file name, so the order is the same whatever the map's order.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.fileName < b.fileName; });
    return out;
}

std::optional<ContactItem> MaildirStore::contact(const std::string& entryId) {
    // item() reloads the contacts only for an unknown ID; the file is then read again so that the
    // card is current, and the cache is updated.
    const std::optional<ItemInfo> info = item(entryId);
    if (!info || !info->isContact)
        return std::nullopt;
    std::string text;
    if (!m_fs->readFile(info->path, &text, 1 << 20))
        return std::nullopt;
    ContactItem contact;
    contact.entryId = info->entryId;
    contact.fileName = info->fileName;
    contact.card = ContactCard::parse(text);
    m_contacts[contact.entryId] = contact;
    return contact;
}

bool MaildirStore::addContact(const std::string& vcard, std::string* entryId, std::string* error) {
    const std::string dir = folderPath(kContactsName);
    const std::string fileName = newUniqueBase() + ".vcf";
    // The temporary file starts with a dot in the same directory, so loadContacts skips it and the
    // final rename stays within one directory.
    const std::string tmp = dir + "/." + fileName + ".tmp";
    const int fd = m_fs->openForWrite(tmp, true, false);
    if (fd < 0) {
        *error = systemError("cannot create", tmp);
        return false;
    }
    // The file is closed even when writing or syncing failed, and the rename happens only after
    // all three succeeded.
    bool ok = m_fs->write(fd, vcard) && m_fs->sync(fd);
    ok = m_fs->close(fd) && ok;
    ok = ok && m_fs->rename(tmp, dir + "/" + fileName);
    if (!ok) {
        *error = systemError("cannot write contact", dir + "/" + fileName);
        (void)m_fs->unlink(tmp);
        return false;
    }
    (void)m_fs->syncDirectory(dir);
    loadContacts();
    if (entryId)
        *entryId = itemEntryIdForBase(std::string(kContactsName) + "/" + fileName);
    return true;
}

std::optional<std::string> MaildirStore::smtpAddressForX500(const std::string& x500) {
    // Reads the contacts from disk and compares X.500 addresses without regard to case. The first
    // matching contact that has an address with '@' wins; a matching contact without one is passed
    // over.
    for (const auto& contact : contacts()) {
        if (contact.card.x500Address().empty() ||
            strcasecmp(contact.card.x500Address().c_str(), x500.c_str()) != 0)
            continue;
        for (const auto& email : contact.card.emails()) {
            if (email.address.find('@') != std::string::npos)
                return email.address;
        }
    }
    return std::nullopt;
}

} // namespace mailhost
