/*
 * Keeps the store's side state (EntryIDs by file base, user properties, pending rewrites and
 * new-message claims) in memory by replaying a tab-separated, append-only log, and records every
 * change as one more line of it. load() reads from m_offset on and hands each complete record to
 * apply(); appendLocked() calls the same apply() after a successful write, so memory matches what
 * a replay of the log would give. Every writer takes the lock file through lockIndex() and calls
 * refresh() first to catch up with other processes. compact() rewrites the live state into a fresh
 * log that begins with a generation record, and load() starts over when that record differs from
 * the one it knows.
 */
#include "host/store/StoreIndex.h"

#include "host/store/MaildirName.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace mailhost {

namespace {

// How long a done claim is kept before pruneDoneClaims() drops it: 86400 seconds.
constexpr long long kDoneClaimSeconds = 24 * 3600;

// Fields are separated by tabs; %, tab, CR and LF inside a field are written
// as %XX.
std::string encodeField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char buffer[4];
            // A tab (0x09) becomes "%09"; the buffer holds those three characters and the
            // terminator.
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes encodeField(); a '%' that is not followed by two hex digits is kept as it is, so "%zz"
// stays "%zz" and "%25x" gives "%x".
std::string decodeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure both digits exist: for "%41" (size 3) at i = 0, 2 < 3 holds and the
        // result is 'A'.
        if (field[i] == '%' && i + 2 < field.size() + 0 && hexValue(field[i + 1]) >= 0 &&
            hexValue(field[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Each tab ends a field and the text after the last tab is one more field, so the "." that
// recordLine() puts after the final tab comes out as the last field; a line without tabs gives one
// field.
std::vector<std::string> splitRecord(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (true) {
        const auto tab = line.find('\t', pos);
        fields.push_back(
            decodeField(line.substr(pos, tab == std::string_view::npos ? tab : tab - pos)));
        if (tab == std::string_view::npos)
            break;
        pos = tab + 1;
    }
    return fields;
}

// Drops the "cur/" or "new/" part before maildirBase(), so the old and the new file of a rewrite
// are looked up by the same kind of key in m_entryIdByBase.
std::string fileBase(const std::string& relativeFile) {
    const auto slash = relativeFile.rfind('/');
    return maildirBase(slash == std::string::npos ? relativeFile : relativeFile.substr(slash + 1));
}

// A name that stays inside the directory it is joined to.
bool isPlainName(const std::string& name) {
    // A leading dot rules out ".", ".." and hidden names; a slash or a NUL would let the name
    // reach past the directory.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The Inbox ("") or a Maildir++ folder (".Name") of the store's root.
bool isFolderName(const std::string& folder) {
    // "." fails the size check and ".." is excluded by name, so only names like ".Sent" pass
    // besides the empty Inbox name.
    return folder.empty() ||
           (folder.size() >= 2 && folder[0] == '.' && folder != ".." &&
            folder.find('/') == std::string::npos && folder.find('\0') == std::string::npos);
}

// "cur/<name>" (or, when newAllowed, "new/<name>").
bool isFolderFile(const std::string& file, bool newAllowed) {
    const bool cur = file.rfind("cur/", 0) == 0;
    const bool fresh = newAllowed && file.rfind("new/", 0) == 0;
    // substr(4) is the name after the four-character prefix; when neither prefix matched, the &&
    // stops before it.
    return (cur || fresh) && isPlainName(file.substr(4));
}

// Fields joined by single spaces, used only to show an ignored record in m_problems.
std::string joined(const std::vector<std::string>& fields) {
    std::string text;
    for (const auto& field : fields)
        text += (text.empty() ? "" : " ") + field;
    return text;
}

} // namespace

// The log is always <directory>/index; the lock file beside it is <directory>/lock.
StoreIndex::StoreIndex(FileSystem* fs, std::string directory, std::size_t compactAfter)
    : m_fs(fs), m_directory(std::move(directory)), m_path(m_directory + "/index"),
      m_compactAfter(compactAfter) {}

bool StoreIndex::open(std::string* error) {
    if (!m_fs->isDirectory(m_directory) && !m_fs->makeDirectory(m_directory)) {
        *error = systemError("cannot create the store's index folder", m_directory);
        return false;
    }
    if (!load(error))
        return false;
    // Compacts only a long log that is mostly dead: 5000 records with 1000 live gives 5000 > 4000
    // and compacts, 3000 with 1000 live does not; a failed compaction leaves open() successful.
    if (m_records > m_compactAfter && m_records > 4 * liveCount()) {
        std::string ignored; // a log that stays long is no fault
        (void)compact(&ignored);
    }
    return true;
}

// Resets everything learnt from the log, including how far it was read; m_problems is kept.
void StoreIndex::clear() {
    m_entryIdByBase.clear();
    m_properties.clear();
    m_pending.clear();
    m_claims.clear();
    m_offset = 0;
    m_records = 0;
    m_generation.clear();
}

bool StoreIndex::load(std::string* error) {
    std::string text;
    const long long size = m_fs->fileSize(m_path);
    // A missing log is an empty index; a log that exists but cannot be sized is an error.
    if (size < 0) {
        if (m_fs->exists(m_path)) {
            *error = systemError("cannot read the store's index", m_path);
            return false;
        }
        clear();
        m_seenSize = -1;
        return true;
    }
    if (!m_fs->readFile(m_path, &text)) {
        *error = systemError("cannot read the store's index", m_path);
        return false;
    }
    // A log swapped by a compaction starts with another generation.
    const auto firstEnd = text.find('\n');
    std::string generation;
    // The generation is the whole first line, end mark included, and only when it starts with
    // "G\t"; a log without one has the empty generation, the same as a fresh object.
    if (firstEnd != std::string::npos && text.rfind("G\t", 0) == 0)
        generation = text.substr(0, firstEnd);
    // Another generation, or a file shorter than what was already read, means the log was
    // replaced: clear() sets m_offset back to 0 so the whole file is replayed.
    if (generation != m_generation || text.size() < m_offset) {
        clear();
        m_generation = generation;
    }
    m_seenSize = static_cast<long long>(text.size());
    m_needsLineEnd = false;
    // Records before m_offset were applied already and are skipped.
    std::size_t pos = m_offset;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            // Cut short by a crash: never completed, so never relied upon.
            m_needsLineEnd = true;
            break;
        }
        // Empty lines are passed over without counting.
        if (nl > pos) {
            std::vector<std::string> fields =
                splitRecord(std::string_view(text).substr(pos, nl - pos));
            // Only lines ending in the "." field count; the mark is removed before apply() sees
            // the fields.
            if (fields.size() >= 2 && fields.back() == ".") {
                fields.pop_back();
                apply(fields);
                ++m_records;
            }
        }
        pos = nl + 1;
    }
    // m_offset points just after the last complete line.
    m_offset = pos;
    return true;
}

void StoreIndex::refresh() {
    // One stat when the size is what was last seen; appendLocked() and compact() set m_seenSize to
    // -2 to force the next look to read.
    if (m_fs->fileSize(m_path) == m_seenSize)
        return;
    std::string ignored;
    (void)load(&ignored);
}

void StoreIndex::pruneDoneClaims() {
    // A message done a day ago is no more in anybody's view of new/.
    const long long limit = static_cast<long long>(std::time(nullptr)) - kDoneClaimSeconds;
    std::erase_if(m_claims, [&](const auto& entry) {
        return entry.second.doneAt >= 0 && entry.second.doneAt < limit;
    });
    // The next prune waits until the map doubles, at least 1024 entries: 3000 claims left puts it
    // at 6000, so pruning costs little per record.
    m_pruneAt = std::max<std::size_t>(1024, 2 * m_claims.size());
}

std::size_t StoreIndex::liveCount() const {
    // One per base mapping, pending rewrite and claim, plus one per property; open() compares this
    // with m_records to judge how dead the log is.
    std::size_t count = m_entryIdByBase.size() + m_pending.size() + m_claims.size();
    for (const auto& [id, list] : m_properties)
        count += list.size();
    return count;
}

// Replays one record, its end mark already removed; unknown kinds and records with too few fields
// are skipped silently.
void StoreIndex::apply(const std::vector<std::string>& f) {
    if (f.empty())
        return;
    const std::string& kind = f[0];
    if (kind == "B" && f.size() >= 6) {
        // The owner is an optional seventh field; six-field records get an empty owner.
        const Rewrite rewrite{f[1], f[2], f[3], f[4], f[5], f.size() >= 7 ? f[6] : std::string()};
        // The open of the store removes and renames the files a record
        // names: only plain names inside the folder are taken.
        if (!isPlainName(rewrite.id) || !isFolderName(rewrite.folder) ||
            !isFolderFile(rewrite.oldFile, true) || !isFolderFile(rewrite.newFile, false)) {
            m_problems.push_back("ignored a record of " + m_path +
                                 " that names files outside its folder: " + joined(f));
            return;
        }
        // The new base gets the entryId as soon as the rewrite begins, before the new file exists.
        m_entryIdByBase[fileBase(rewrite.newFile)] = rewrite.entryId;
        m_pending[rewrite.id] = rewrite;
    } else if (kind == "E" && f.size() >= 3) {
        const auto it = m_pending.find(f[1]);
        if (it == m_pending.end())
            return;
        // Committed ("1") drops the old file's base and keeps the new, otherwise the reverse; when
        // both bases are equal the mapping stays. An "E" for an unknown id is ignored.
        const std::string gone = fileBase(f[2] == "1" ? it->second.oldFile : it->second.newFile);
        const std::string kept = fileBase(f[2] == "1" ? it->second.newFile : it->second.oldFile);
        if (gone != kept)
            m_entryIdByBase.erase(gone);
        m_pending.erase(it);
    } else if (kind == "A" && f.size() >= 3) {
        m_entryIdByBase[f[1]] = f[2];
    } else if (kind == "P" && f.size() >= 5) {
        // A property of the same name is replaced in place; a new name is appended.
        auto& list = m_properties[f[1]];
        // A type that is not a number reads as 0.
        const UserProperty property{f[2], std::atoi(f[3].c_str()), f[4]};
        const auto it = std::find_if(list.begin(), list.end(), [&](const UserProperty& p) {
            return p.name == property.name;
        });
        if (it != list.end())
            *it = property;
        else
            list.push_back(property);
    } else if (kind == "R" && f.size() >= 3) {
        const auto it = m_properties.find(f[1]);
        if (it != m_properties.end())
            std::erase_if(it->second, [&](const UserProperty& p) { return p.name == f[2]; });
    } else if (kind == "N" && f.size() >= 3) {
        // Claims every listed EntryID for f[1] as open, replacing any earlier claim and its done
        // mark.
        for (std::size_t i = 2; i < f.size(); ++i)
            m_claims[f[i]] = Claim{f[1], -1};
    } else if (kind == "D" && f.size() >= 4) {
        // Marks only the claims f[1] still holds; ids claimed since by another session keep their
        // state.
        const long long doneAt = std::atoll(f[2].c_str());
        for (std::size_t i = 3; i < f.size(); ++i) {
            const auto it = m_claims.find(f[i]);
            if (it != m_claims.end() && it->second.owner == f[1])
                it->second.doneAt = doneAt;
        }
        // Besides compact(), done claims are pruned only here, once the map reaches m_pruneAt.
        if (m_claims.size() >= m_pruneAt)
            pruneDoneClaims();
    } else if (kind == "X" && f.size() >= 2) {
        // Drops the item's properties and every base mapped to it; pending rewrites and claims
        // naming it stay.
        m_properties.erase(f[1]);
        std::erase_if(m_entryIdByBase, [&](const auto& entry) { return entry.second == f[1]; });
    }
}

namespace {

// Every field is followed by a tab, then the "." mark and a newline: {"A", "b", "id"} gives
// "A\tb\tid\t.\n".
std::string recordLine(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& field : fields) {
        line += encodeField(field);
        line += '\t';
    }
    line += ".\n";
    return line;
}

} // namespace

// The returned descriptor holds the lock until the caller closes it.
int StoreIndex::lockIndex(std::string* error) {
    const std::string lockPath = m_directory + "/lock";
    const int fd = m_fs->openForWrite(lockPath, false, true);
    if (fd < 0) {
        *error = systemError("cannot open the store's index lock", lockPath);
        return -1;
    }
    if (!m_fs->lock(fd)) {
        *error = systemError("cannot lock the store's index", lockPath);
        m_fs->close(fd);
        return -1;
    }
    return fd;
}

bool StoreIndex::append(const std::vector<std::string>& fields, std::string* error, bool sync) {
    const int lockFd = lockIndex(error);
    if (lockFd < 0)
        return false;
    const bool ok = appendLocked(fields, error, sync);
    m_fs->close(lockFd);
    return ok;
}

bool StoreIndex::appendLocked(const std::vector<std::string>& fields, std::string* error,
                              bool sync) {
    // Records other processes appended come first, so that ours applies on
    // top of them and the offset stays right.
    refresh();
    // The size after refresh(), taken under the lock, is where this record will start; a missing
    // log counts as 0.
    const long long before = std::max(0LL, m_fs->fileSize(m_path));
    // A newline first closes off a fragment a crash or a failed write left, so this record starts
    // on its own line.
    const std::string line = (m_needsLineEnd ? "\n" : "") + recordLine(fields);
    const int fd = m_fs->openForWrite(m_path, false, true);
    bool ok = fd >= 0;
    if (!ok)
        *error = systemError("cannot open the store's index", m_path);
    if (ok && !m_fs->write(fd, line)) {
        ok = false;
        // Part of the line may be on disk: the next record starts afresh.
        m_needsLineEnd = true;
        *error = systemError("cannot write the store's index", m_path);
    }
    if (ok && sync && !m_fs->sync(fd)) {
        ok = false;
        *error = systemError("cannot sync the store's index", m_path);
    }
    // A failed close is reported only when nothing failed earlier, so the first error is the one
    // returned.
    if (fd >= 0 && !m_fs->close(fd) && ok) {
        ok = false;
        *error = systemError("cannot close the store's index", m_path);
    }
    if (ok) {
        m_needsLineEnd = false;
        apply(fields);
        ++m_records;
        // Nobody else writes under the lock, so the log now ends after this line: 120 bytes before
        // and a 30-byte line give 150.
        m_offset = static_cast<std::size_t>(before) + line.size();
        m_seenSize = static_cast<long long>(m_offset);
    } else {
        // What is on disk now is learnt on the next look.
        m_seenSize = -2;
    }
    return ok;
}

bool StoreIndex::compact(std::string* error) {
    const int lockFd = lockIndex(error);
    if (lockFd < 0)
        return false;
    refresh();
    char generation[64];
    // Time and record count in hex make a first line that differs from the old log's generation.
    std::snprintf(generation, sizeof generation, "%llx.%zx",
                  static_cast<unsigned long long>(std::time(nullptr)), m_records);
    std::string text = recordLine({"G", generation});
    for (const auto& [base, id] : m_entryIdByBase)
        text += recordLine({"A", base, id});
    for (const auto& [id, list] : m_properties) {
        for (const auto& p : list)
            text += recordLine({"P", id, p.name, std::to_string(p.type), p.value});
    }
    for (const auto& [id, r] : m_pending)
        text += recordLine({"B", r.id, r.entryId, r.folder, r.oldFile, r.newFile, r.owner});
    // Pruning first keeps claims done more than a day ago out of the new log.
    pruneDoneClaims();
    for (const auto& [id, claim] : m_claims) {
        text += recordLine({"N", claim.owner, id});
        // A done claim needs both records, since "D" only marks a claim that "N" created.
        if (claim.doneAt >= 0)
            text += recordLine({"D", claim.owner, std::to_string(claim.doneAt), id});
    }

    const std::string newPath = m_path + ".new";
    // Writing to a side file, syncing it and then renaming means readers find either the old log
    // or the complete new one.
    const int fd = m_fs->openForWrite(newPath, false, false);
    bool ok = fd >= 0 && m_fs->write(fd, text) && m_fs->sync(fd);
    if (fd >= 0)
        ok = m_fs->close(fd) && ok;
    // The rename happens only after write, sync and close all succeeded.
    ok = ok && m_fs->rename(newPath, m_path) && m_fs->syncDirectory(m_directory);
    if (!ok) {
        *error = systemError("cannot compact the store's index", m_path);
        (void)m_fs->unlink(newPath);
    }
    m_fs->close(lockFd);
    // Read back what is there now, whichever log it is.
    m_seenSize = -2;
    // "?" never equals a generation load() reads, so the next load clears and replays the whole
    // file, whether or not compaction succeeded.
    m_generation = "?";
    refresh();
    return ok;
}

std::optional<std::string> StoreIndex::entryIdForBase(const std::string& base) const {
    const auto it = m_entryIdByBase.find(base);
    if (it == m_entryIdByBase.end())
        return std::nullopt;
    return it->second;
}

std::vector<UserProperty> StoreIndex::properties(const std::string& entryId) const {
    const auto it = m_properties.find(entryId);
    return it == m_properties.end() ? std::vector<UserProperty>() : it->second;
}

std::vector<StoreIndex::Rewrite> StoreIndex::pendingRewrites() const {
    std::vector<Rewrite> out;
    for (const auto& [id, rewrite] : m_pending)
        out.push_back(rewrite);
    return out;
}

bool StoreIndex::beginRewrite(const Rewrite& r, std::string* error) {
    return append({"B", r.id, r.entryId, r.folder, r.oldFile, r.newFile, r.owner}, error);
}

bool StoreIndex::endRewrite(const std::string& id, bool committed, std::string* error) {
    return append({"E", id, committed ? "1" : "0"}, error);
}

bool StoreIndex::setProperty(const std::string& entryId, const UserProperty& property,
                             std::string* error) {
    return append({"P", entryId, property.name, std::to_string(property.type), property.value},
                  error);
}

bool StoreIndex::removeProperty(const std::string& entryId, const std::string& name,
                                std::string* error) {
    return append({"R", entryId, name}, error);
}

bool StoreIndex::forget(const std::string& entryId, std::string* error) {
    return append({"X", entryId}, error);
}

bool StoreIndex::claimNewMessages(const std::string& owner,
                                  const std::vector<std::string>& entryIds,
                                  const std::function<bool(const std::string&)>& isAlive,
                                  std::vector<std::string>* won, std::string* error) {
    // won is emptied even when the call then fails.
    won->clear();
    if (entryIds.empty())
        return true;
    const int lockFd = lockIndex(error);
    if (lockFd < 0)
        return false;
    // Looked at and recorded under one lock: of two processes claiming the
    // same message, the second sees the first's claim.
    refresh();
    // Ids to claim follow the kind and owner; ids this owner already holds go to mine without a
    // new record.
    std::vector<std::string> fields{"N", owner};
    std::vector<std::string> mine;
    for (const auto& id : entryIds) {
        const auto it = m_claims.find(id);
        if (it == m_claims.end())
            fields.push_back(id);
        else if (it->second.doneAt >= 0)
            continue; // reported already (or found not to be new mail)
        else if (it->second.owner == owner)
            mine.push_back(id);
        else if (!isAlive(it->second.owner))
            fields.push_back(id);
    }
    bool ok = true;
    if (fields.size() > 2)
        ok = appendLocked(fields, error, true);
    m_fs->close(lockFd);
    if (!ok)
        return false;
    *won = std::move(mine);
    // won gets the ids already held first, then the newly claimed ones, skipping the kind and
    // owner fields.
    won->insert(won->end(), fields.begin() + 2, fields.end());
    return true;
}

bool StoreIndex::finishNewMessages(const std::string& owner,
                                   const std::vector<std::string>& entryIds, std::string* error) {
    if (entryIds.empty())
        return true;
    // "D" records carry the current time, from which pruneDoneClaims() measures the day.
    std::vector<std::string> fields{"D", owner,
                                    std::to_string(static_cast<long long>(std::time(nullptr)))};
    fields.insert(fields.end(), entryIds.begin(), entryIds.end());
    return append(fields, error, false);
}

std::optional<std::string> StoreIndex::openClaimOwner(const std::string& entryId) const {
    const auto it = m_claims.find(entryId);
    // A done claim has no open owner.
    if (it == m_claims.end() || it->second.doneAt >= 0)
        return std::nullopt;
    return it->second.owner;
}

std::map<std::string, std::string> StoreIndex::openNewMessageClaims() const {
    std::map<std::string, std::string> open;
    for (const auto& [id, claim] : m_claims) {
        // Only open claims are listed; done ones are left out.
        if (claim.doneAt < 0)
            open[id] = claim.owner;
    }
    return open;
}

} // namespace mailhost
