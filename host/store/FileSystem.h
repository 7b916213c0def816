#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

// Every file-system call the store makes goes through this interface, so that
// tests can count the calls of an operation and make any one of them fail (see
// FaultInjectingFileSystem). The calls mirror POSIX: on failure they return
// false (or -1) and leave the reason in errno. Paths are absolute.
//
// "Mutating" calls (those that change the file system or make a change
// durable) are the ones a fault can hit: openForWrite, write, sync, close,
// rename, link, unlink, makeDirectory, syncDirectory, lock. Reads (and
// tryLock, which only asks) are never faulted, because a read that fails
// cannot lose a message.
//
// What other programs drop into the store is taken only when it is a regular
// file: readFile, readDirectory and isRegularFile never follow a symbolic
// link in the last part of a path, so a link in new/ or cur/ can never make
// the store read or copy a file from elsewhere. Folders may be links.
class FileSystem {
public:
    enum class EntryType { File, Directory, Other };
    struct Entry {
        std::string name;
        EntryType type = EntryType::Other;
    };

    virtual ~FileSystem() = default;

    // Creates (O_CREAT|O_EXCL when exclusive), opens for appending, or
    // (neither) creates or empties the file.
    virtual int openForWrite(const std::string& path, bool exclusive, bool append) = 0;
    virtual bool write(int fd, std::string_view data) = 0;
    virtual bool sync(int fd) = 0;
    virtual bool close(int fd) = 0;
    // Exclusive advisory lock (flock) on an open file; released by close.
    virtual bool lock(int fd) = 0;
    // The same without waiting: false (errno EWOULDBLOCK) when another open
    // file holds the lock.
    virtual bool tryLock(int fd) = 0;
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool link(const std::string& from, const std::string& to) = 0;
    virtual bool unlink(const std::string& path) = 0;
    virtual bool makeDirectory(const std::string& path) = 0;
    virtual bool syncDirectory(const std::string& path) = 0;

    // Reads at most maxBytes from the start of the file into out; fails
    // (errno ELOOP or EINVAL) for a symbolic link or anything but a regular
    // file.
    virtual bool readFile(const std::string& path, std::string* out,
                          std::size_t maxBytes = SIZE_MAX) = 0;
    // Names in the directory, without "." and "..", in no particular order;
    // a symbolic link is of type Other.
    virtual bool readDirectory(const std::string& path, std::vector<Entry>* entries) = 0;
    // Whether the name exists (a dangling symbolic link exists).
    virtual bool exists(const std::string& path) = 0;
    // A regular file, not a symbolic link to one.
    virtual bool isRegularFile(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;
    // Which file a name stands for and in which state: another file, or the
    // same one written since, gives another Status.
    struct Status {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = -1;
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const Status&) const = default;
    };
    // The status of the name itself (a symbolic link is not followed);
    // false (errno set) when it cannot be examined.
    virtual bool status(const std::string& path, Status* status) = 0;
    // Size in bytes; -1 when the file cannot be examined.
    virtual long long fileSize(const std::string& path) = 0;
    // Last modification, seconds since the epoch; -1 when unknown.
    virtual long long modificationTime(const std::string& path) = 0;
};

// The process-wide real file system (POSIX calls); never null.
FileSystem* realFileSystem();

// "what: path: strerror(errno)" for error messages.
std::string systemError(const std::string& what, const std::string& path);

} // namespace mailhost
