/*
 * Gives each process a locked file in the session directory and tests other sessions' files, a
 * file whose lock can be taken belonging to a dead session. open() creates the file under a dot
 * name, locks it and only then renames it to the id; probe() opens another session's file and
 * tries a non-blocking lock; the destructor unlinks its own file and closes it.
 */
#include "host/store/StoreSession.h"

#include <cerrno>

namespace mailhost {

StoreSession::StoreSession(FileSystem* fs, std::string directory)
    : m_fs(fs), m_directory(std::move(directory)) {}

StoreSession::~StoreSession() {
    // Nothing to remove when open() never succeeded.
    if (m_fd < 0)
        return;
    // Unlinked while still locked: nobody can take the file for a dead
    // session's in between.
    (void)m_fs->unlink(m_directory + "/" + m_id);
    (void)m_fs->close(m_fd);
}

bool StoreSession::open(const std::string& id, std::string* error) {
    if (!m_fs->isDirectory(m_directory) && !m_fs->makeDirectory(m_directory)) {
        *error = systemError("cannot create the store's session folder", m_directory);
        return false;
    }
    // Made under a hidden name and locked before it gets its own name, so
    // that no other process ever sees it unlocked and takes it for dead.
    const std::string hidden = m_directory + "/." + id;
    const std::string path = m_directory + "/" + id;
    const int fd = m_fs->openForWrite(hidden, true, false);
    if (fd < 0) {
        *error = systemError("cannot create the store's session file", hidden);
        return false;
    }
    // On failure the hidden file is closed and removed, and the session stays without an id.
    if (!m_fs->lock(fd) || !m_fs->rename(hidden, path)) {
        *error = systemError("cannot set up the store's session file", path);
        (void)m_fs->close(fd);
        (void)m_fs->unlink(hidden);
        return false;
    }
    m_fd = fd;
    m_id = id;
    return true;
}

StoreSession::State StoreSession::probe(const std::string& id, bool removeWhenDead) {
    // Ids that cannot name a file in the directory are dead.
    if (id.empty() || id[0] == '.' || id.find('/') != std::string::npos)
        return State::Dead;
    if (id == m_id)
        return m_fd >= 0 ? State::Alive : State::Dead;
    const std::string path = m_directory + "/" + id;
    if (!m_fs->exists(path))
        return State::Dead;
    // Something there that is not a regular file cannot be judged.
    if (!m_fs->isRegularFile(path))
        return State::Unknown;
    const int fd = m_fs->openForWrite(path, false, true);
    if (fd < 0)
        return errno == ENOENT ? State::Dead : State::Unknown;
    State state = State::Unknown;
    // Getting the lock means nobody holds it; EWOULDBLOCK means a live session holds it; any other
    // error is unknown.
    if (m_fs->tryLock(fd)) {
        state = State::Dead;
        if (removeWhenDead)
            (void)m_fs->unlink(path);
    } else if (errno == EWOULDBLOCK) {
        state = State::Alive;
    }
    (void)m_fs->close(fd);
    return state;
}

bool StoreSession::isAlive(const std::string& id) {
    // Unknown counts as alive.
    return probe(id, false) != State::Dead;
}

void StoreSession::removeDead() {
    std::vector<FileSystem::Entry> entries;
    if (!m_fs->readDirectory(m_directory, &entries))
        return;
    for (const auto& entry : entries) {
        // Dot names, files still being set up by open(), and this session's own file are skipped.
        if (entry.type == FileSystem::EntryType::File && entry.name[0] != '.' && entry.name != m_id)
            (void)probe(entry.name, true);
    }
}

} // namespace mailhost
