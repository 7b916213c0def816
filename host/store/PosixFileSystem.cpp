/*
 * Implements FileSystem with direct POSIX calls and one process-wide instance. Calls that a signal
 * can interrupt are retried on EINTR. Failures return false or -1 with errno naming the cause, so
 * a caller can build its message with systemError() right after the failing call. Reads accept
 * only regular files and never follow a final symbolic link; the lstat-based checks look at links
 * themselves, while isDirectory, fileSize and modificationTime follow them.
 */
#include "host/store/PosixFileSystem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailhost {

// Created on first call and shared by every caller for the rest of the process.
FileSystem* realFileSystem() {
    static PosixFileSystem fs;
    return &fs;
}

// Reads errno when called, so it must come right after the failing call: "cannot open", "/m/x" and
// ENOENT give "cannot open: /m/x: No such file or directory".
std::string systemError(const std::string& what, const std::string& path) {
    return what + ": " + path + ": " + std::strerror(errno);
}

// With exclusive, the open fails with EEXIST if the file is already there. With append, existing
// content is kept and writes go to its end. With neither, the file is truncated. New files get
// mode 0600, narrowed by the umask.
int PosixFileSystem::openForWrite(const std::string& path, bool exclusive, bool append) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (exclusive)
        flags |= O_EXCL;
    if (append)
        flags |= O_APPEND;
    else if (!exclusive)
        flags |= O_TRUNC; // a file left over by an earlier attempt starts empty
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Loops over short writes until all of data is written; when it returns false, part of the data
// may already be in the file.
bool PosixFileSystem::write(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PosixFileSystem::sync(int fd) {
    return ::fsync(fd) == 0;
}

bool PosixFileSystem::close(int fd) {
    return ::close(fd) == 0;
}

// Blocks until this process holds the exclusive flock; tryLock below instead returns false at once
// (EWOULDBLOCK) while someone else holds it.
bool PosixFileSystem::lock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool PosixFileSystem::tryLock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool PosixFileSystem::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Unlike rename, fails with EEXIST instead of replacing an existing target.
bool PosixFileSystem::link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::unlink(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

// Any existing entry at path, directory or not, counts as success.
bool PosixFileSystem::makeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Syncing the directory itself makes the entries created, renamed or removed in it durable; errno
// is kept across close so the caller sees fsync's error.
bool PosixFileSystem::syncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

bool PosixFileSystem::readFile(const std::string& path, std::string* out, std::size_t maxBytes) {
    out->clear();
    // Not blocking and regular files only: a FIFO or device that someone put
    // into a folder must not stop the host, and a symbolic link must not make
    // it read a file outside the store.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    // Stops at maxBytes and still returns true: with maxBytes 20000 it reads 16384, then 3616, and
    // ignores the rest.
    char buffer[16384];
    while (out->size() < maxBytes) {
        const std::size_t want = std::min(sizeof buffer, maxBytes - out->size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0)
            break;
        out->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool PosixFileSystem::readDirectory(const std::string& path, std::vector<Entry>* entries) {
    entries->clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        // Skips only "." and ".."; other dot names are listed.
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        Entry entry;
        entry.name = e->d_name;
        if (e->d_type == DT_REG)
            entry.type = EntryType::File;
        else if (e->d_type == DT_DIR)
            entry.type = EntryType::Directory;
        else if (e->d_type == DT_UNKNOWN) {
            // Some file systems give no type in the entry, so lstat decides without following a
            // link. Links, FIFOs and devices named by d_type, and entries whose lstat fails, keep
            // Entry's default type.
            struct stat st;
            if (::lstat((path + "/" + entry.name).c_str(), &st) == 0)
                entry.type = S_ISREG(st.st_mode)   ? EntryType::File
                             : S_ISDIR(st.st_mode) ? EntryType::Directory
                                                   : EntryType::Other;
        }
        entries->push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

// lstat: a dangling symbolic link exists, and a link to a file is not a regular file; isDirectory
// below uses stat and follows links.
bool PosixFileSystem::exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::isRegularFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::status(const std::string& path, Status* status) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    status->device = static_cast<unsigned long long>(st.st_dev);
    status->inode = static_cast<unsigned long long>(st.st_ino);
    status->size = static_cast<long long>(st.st_size);
    // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
    status->modifiedNs =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    status->changedNs =
        static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

// Follows links and returns -1 when stat fails; modificationTime below is in whole seconds, unlike
// status().
long long PosixFileSystem::fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

long long PosixFileSystem::modificationTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

} // namespace mailhost
