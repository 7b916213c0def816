#pragma once

#include "host/store/FileSystem.h"

#include <string>

namespace mailhost {

// One process's presence in a store that several processes share: a file
// <directory>/<id> on which the process holds an flock for as long as it has
// the store open. Work the store records before it starts (a rewrite in
// progress, a message taken out of new/ but not yet reported) names the
// session doing it, so that another process can tell work still going on
// from work left unfinished by a process that died: a session is alive
// exactly while its file is locked, and the kernel drops the lock of a
// process that ends in any way.
//
// Owned by MaildirStore; same thread as the store.
class StoreSession {
public:
    StoreSession(FileSystem* fs, std::string directory);
    // Removes this session's file.
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Creates the folder if needed and this session's locked file, named id.
    // False with *error when that is not possible; the store then works
    // without a session, and what it records counts as left behind. Until
    // then a session can tell whether others are alive but is none itself.
    [[nodiscard]] bool open(const std::string& id, std::string* error);
    // Empty until open() succeeded.
    const std::string& id() const { return m_id; }

    // Whether a session of that id is alive (this one is). An empty id, or
    // one whose file is gone, is not. When the file cannot be examined the
    // session counts as alive, so that nobody takes over its work on a guess.
    bool isAlive(const std::string& id);
    // Removes the files of the sessions that are not alive.
    void removeDead();

private:
    enum class State { Alive, Dead, Unknown };
    // When dead, the file is removed while it is still locked by us.
    State probe(const std::string& id, bool removeWhenDead);

    FileSystem* m_fs;
    std::string m_directory;
    std::string m_id;
    int m_fd = -1;
};

} // namespace mailhost
