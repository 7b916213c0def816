#pragma once

#include "host/store/FileSystem.h"

#include <functional>
#include <string>
#include <vector>

namespace mailhost {

// A file system for tests that passes every call to another one (usually the
// real one), counts the mutating calls (see FileSystem) and can make them
// fail:
//  - failCall(k): the k-th mutating call (1-based) fails with EIO and has no
//    effect; later calls work again (an error the operation must handle);
//  - crashAtCall(k): the k-th and every later mutating call fail without
//    effect, as if the process had died just before call k;
//  - killAtCall(k): the process really dies (SIGKILL, which nothing can
//    catch) just before call k, so whatever the process still holds in
//    memory is lost too; tests run this in a child process and look at the
//    store it left behind;
//  - setBeforeCall(f): f runs before each mutating call with its number and
//    description, so that a test can act as another program at an exact
//    point of an operation.
// With logTo(fd), one line "<number> <description>" a mutating call is
// written to fd before the call (written directly, so it is on its way to
// the file before a kill at the next call).
// Reads always go through. Not thread-safe; the inner file system is not
// owned.
class FaultInjectingFileSystem : public FileSystem {
public:
    using Hook = std::function<void(int call, const std::string& what)>;

    explicit FaultInjectingFileSystem(FileSystem* inner) : m_inner(inner) {}

    void failCall(int k) {
        m_failAt = k;
        m_crash = false;
    }
    void crashAtCall(int k) {
        m_failAt = k;
        m_crash = true;
    }
    void killAtCall(int k) { m_killAt = k; }
    void setBeforeCall(Hook hook) { m_hook = std::move(hook); }
    void logTo(int fd) { m_logFd = fd; }
    void reset() {
        m_failAt = 0;
        m_killAt = 0;
        m_calls = 0;
        m_log.clear();
    }
    int mutatingCalls() const { return m_calls; }
    // "rename from -> to" and so on, one per mutating call (failed ones too).
    const std::vector<std::string>& log() const { return m_log; }

    int openForWrite(const std::string& path, bool exclusive, bool append) override;
    bool write(int fd, std::string_view data) override;
    bool sync(int fd) override;
    bool close(int fd) override;
    bool lock(int fd) override;
    bool tryLock(int fd) override { return m_inner->tryLock(fd); }
    bool rename(const std::string& from, const std::string& to) override;
    bool link(const std::string& from, const std::string& to) override;
    bool unlink(const std::string& path) override;
    bool makeDirectory(const std::string& path) override;
    bool syncDirectory(const std::string& path) override;
    bool readFile(const std::string& path, std::string* out, std::size_t maxBytes) override {
        return m_inner->readFile(path, out, maxBytes);
    }
    bool readDirectory(const std::string& path, std::vector<Entry>* entries) override {
        return m_inner->readDirectory(path, entries);
    }
    bool exists(const std::string& path) override { return m_inner->exists(path); }
    bool isRegularFile(const std::string& path) override { return m_inner->isRegularFile(path); }
    bool isDirectory(const std::string& path) override { return m_inner->isDirectory(path); }
    bool status(const std::string& path, Status* status) override {
        return m_inner->status(path, status);
    }
    long long fileSize(const std::string& path) override { return m_inner->fileSize(path); }
    long long modificationTime(const std::string& path) override {
        return m_inner->modificationTime(path);
    }

private:
    // Counts a call; false when it must fail (errno is then EIO).
    bool admit(const std::string& what);

    FileSystem* m_inner;
    int m_calls = 0;
    int m_failAt = 0;
    int m_killAt = 0;
    bool m_crash = false;
    int m_logFd = -1;
    Hook m_hook;
    std::vector<std::string> m_log;
};

} // namespace mailhost
