/*
 * Each mutating call goes through admit, which counts it, logs it, runs the test hook, may kill
 * the process and decides whether the call fails. Only calls that admit lets pass reach the inner
 * file system, so a failed call has no effect there; reads skip admit entirely.
 */
#include "host/store/FaultInjectingFileSystem.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace mailhost {

bool FaultInjectingFileSystem::admit(const std::string& what) {
    ++m_calls;
    m_log.push_back(what);
    if (m_logFd >= 0) {
        const std::string line = std::to_string(m_calls) + " " + what + "\n";
        // The result of the log write is ignored, so a failed log write never changes the result
        // of the call being tested.
        [[maybe_unused]] const ssize_t written = ::write(m_logFd, line.data(), line.size());
    }
    if (m_hook)
        m_hook(m_calls, what);
    // The kill comes after the log line and the hook, so the log already names the call the
    // process died before.
    if (m_killAt > 0 && m_calls == m_killAt)
        std::raise(SIGKILL);
    // With k = 3, failCall fails only call 3, while crashAtCall fails calls 3, 4, 5 and on. A
    // value of 0 turns failing off.
    const bool fail = m_failAt > 0 && (m_crash ? m_calls >= m_failAt : m_calls == m_failAt);
    if (fail)
        errno = EIO;
    return !fail;
}

int FaultInjectingFileSystem::openForWrite(const std::string& path, bool exclusive, bool append) {
    if (!admit("open " + path))
        return -1;
    return m_inner->openForWrite(path, exclusive, append);
}

bool FaultInjectingFileSystem::write(int fd, std::string_view data) {
    return admit("write") && m_inner->write(fd, data);
}

bool FaultInjectingFileSystem::sync(int fd) {
    return admit("sync") && m_inner->sync(fd);
}

bool FaultInjectingFileSystem::close(int fd) {
    // A descriptor is released even when the call "fails": a dead process
    // loses its descriptors too, and tests must not leak them.
    const bool ok = admit("close");
    const bool closed = m_inner->close(fd);
    if (!ok)
        errno = EIO;
    return ok && closed;
}

bool FaultInjectingFileSystem::lock(int fd) {
    return admit("lock") && m_inner->lock(fd);
}

bool FaultInjectingFileSystem::rename(const std::string& from, const std::string& to) {
    return admit("rename " + from + " -> " + to) && m_inner->rename(from, to);
}

bool FaultInjectingFileSystem::link(const std::string& from, const std::string& to) {
    return admit("link " + from + " -> " + to) && m_inner->link(from, to);
}

bool FaultInjectingFileSystem::unlink(const std::string& path) {
    return admit("unlink " + path) && m_inner->unlink(path);
}

bool FaultInjectingFileSystem::makeDirectory(const std::string& path) {
    return admit("mkdir " + path) && m_inner->makeDirectory(path);
}

bool FaultInjectingFileSystem::syncDirectory(const std::string& path) {
    return admit("syncdir " + path) && m_inner->syncDirectory(path);
}

} // namespace mailhost
