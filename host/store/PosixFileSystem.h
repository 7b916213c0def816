/*
 * Binds each FileSystem operation to the matching POSIX call and holds no state, so one instance
 * can serve all callers; realFileSystem() hands out a shared one. Failures show in the return
 * value and errno.
 */
#pragma once

#include "host/store/FileSystem.h"

namespace mailhost {

// The real file system. Stateless; any thread may use it.
class PosixFileSystem : public FileSystem {
public:
    int openForWrite(const std::string& path, bool exclusive, bool append) override;
    bool write(int fd, std::string_view data) override;
    bool sync(int fd) override;
    bool close(int fd) override;
    bool lock(int fd) override;
    bool tryLock(int fd) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool link(const std::string& from, const std::string& to) override;
    bool unlink(const std::string& path) override;
    bool makeDirectory(const std::string& path) override;
    bool syncDirectory(const std::string& path) override;
    // maxBytes caps what is read: a longer file yields only its first maxBytes and the call still
    // succeeds.
    bool readFile(const std::string& path, std::string* out, std::size_t maxBytes) override;
    bool readDirectory(const std::string& path, std::vector<Entry>* entries) override;
    bool exists(const std::string& path) override;
    bool isRegularFile(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    bool status(const std::string& path, Status* status) override;
    long long fileSize(const std::string& path) override;
    long long modificationTime(const std::string& path) override;
};

} // namespace mailhost
