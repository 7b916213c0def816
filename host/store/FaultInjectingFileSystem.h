#pragma once

#include "host/store/FileSystem.h"

#include <string>
#include <vector>

namespace mailhost {

// A file system for tests that passes every call to another one (usually the
// real one), counts the mutating calls (see FileSystem) and can make them
// fail:
//  - failCall(k): the k-th mutating call (1-based) fails with EIO and has no
//    effect; later calls work again (an error the operation must handle);
//  - crashAtCall(k): the k-th and every later mutating call fail without
//    effect, as if the process had died just before call k.
// Reads always go through. Not thread-safe; the inner file system is not
// owned.
class FaultInjectingFileSystem : public FileSystem {
public:
    explicit FaultInjectingFileSystem(FileSystem* inner) : m_inner(inner) {}

    void failCall(int k) {
        m_failAt = k;
        m_crash = false;
    }
    void crashAtCall(int k) {
        m_failAt = k;
        m_crash = true;
    }
    void reset() {
        m_failAt = 0;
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
    bool isDirectory(const std::string& path) override { return m_inner->isDirectory(path); }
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
    bool m_crash = false;
    std::vector<std::string> m_log;
};

} // namespace mailhost
