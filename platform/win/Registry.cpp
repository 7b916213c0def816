#include "Registry.h"

#include "RegistryFile.h"
#include "ShlObj.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

using winreg::RegKey;
using winreg::RegValue;

// An open key: the root's file and the key's path below the root. The key
// itself is looked up again on every call, so a key deleted meanwhile (by
// this or another process) is noticed.
struct HKEY__ {
    int root = 0; // index into kRoots
    std::string path;
    REGSAM sam = 0;
};

namespace {

struct RootInfo {
    const char* name;
};

// The roots that own a file; HKEY_CLASSES_ROOT is a view into the second.
constexpr RootInfo kRoots[] = {{"HKEY_CURRENT_USER"}, {"HKEY_LOCAL_MACHINE"}, {"HKEY_USERS"}};
constexpr int kRootCount = 3;
constexpr const char* kClassesPath = "Software\\Classes";

thread_local std::string t_lastError;

// What we know of one root's file. The tree mirrors the file as it was when
// we last read or wrote it, identified by the file's inode, size and times.
struct RootState {
    std::string file; // full path the tree was read from
    bool haveIdentity = false;
    bool fileExists = false;
    struct stat identity {};
    std::string text;       // the file's content as last seen
    bool treeValid = false; // tree is the parse of text
    RegKey tree;
    std::string damage; // non-empty: the file cannot be parsed
};

// Guards everything below. Recursive, because an update (RegBeginUpdate)
// holds it from its beginning to its end, across the calls made meanwhile.
std::recursive_mutex g_mutex;
RootState g_roots[kRootCount];
std::unordered_set<HKEY__*> g_handles;

// Holds the exclusive lock of one root's file for the duration of a change.
// flock() locks die with their process, so a crash leaves no stale lock.
constexpr std::chrono::seconds kLockTimeout(10);

class FileLock {
public:
    explicit FileLock(const std::string& file) {
        const std::string folder = RegStoreFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = file + ".lock: " + std::strerror(errno);
            return;
        }
        // A writer holds the lock for one save only; a holder that does not
        // let go within kLockTimeout (a stopped process) makes the change
        // fail instead of hanging the caller.
        const auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
        auto pause = std::chrono::microseconds(100);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK || errno == EINTR;
            if (!busy || std::chrono::steady_clock::now() >= deadline) {
                m_error = file + ".lock: " +
                          (busy ? std::string("held by another process for too long")
                                : std::string(std::strerror(errno)));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1000));
        }
    }
    ~FileLock() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return m_fd >= 0; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

// An update of one root in progress (RegBeginUpdate): the root's file lock
// is held, the tree is the file's content plus the changes made since, and
// the file is written once, at the end.
struct Update {
    int depth = 0;
    bool dirty = false;   // a change waits to be written
    bool aborted = false; // a nested update ended without committing
    std::unique_ptr<FileLock> lock;
};
Update g_updates[kRootCount];

// The result of every call passes through here, so that RegLastErrorText()
// describes the last call.
LONG finish(LONG code, std::string text = {}) {
    t_lastError = code == ERROR_SUCCESS ? std::string() : std::move(text);
    return code;
}

bool sameIdentity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string rootFile(int root) {
    return RegStoreFolder() + "/" + kRoots[root].name + ".reg";
}

bool readWhole(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Brings g_roots[root] up to date with its file. With force, the content is
// read and compared even when the file looks unchanged (writers do this under
// the lock, because an inode can be reused with the same size and time).
LONG refresh(int root, bool force) {
    RootState& st = g_roots[root];
    const std::string file = rootFile(root);
    if (file != st.file) {
        st = RootState{};
        st.file = file;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return finish(ERROR_CANTREAD, file + ": " + std::strerror(errno));
        st.haveIdentity = true;
        st.fileExists = false;
        st.text.clear();
        st.tree = RegKey();
        st.treeValid = true;
        st.damage.clear();
        return ERROR_SUCCESS;
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        int e = errno;
        ::close(fd);
        return finish(ERROR_CANTREAD, file + ": " + std::strerror(e));
    }
    if (!force && st.haveIdentity && st.fileExists && sameIdentity(now, st.identity)) {
        ::close(fd);
        return ERROR_SUCCESS;
    }
    std::string text;
    bool ok = readWhole(fd, text);
    int e = errno;
    ::close(fd);
    if (!ok)
        return finish(ERROR_CANTREAD, file + ": " + std::strerror(e));
    st.haveIdentity = true;
    st.fileExists = true;
    st.identity = now;
    if (st.treeValid && text == st.text)
        return ERROR_SUCCESS;
    st.text = std::move(text);
    st.treeValid = true;
    int line = 0;
    std::string what;
    if (!winreg::ParseRegText(st.text, kRoots[root].name, st.tree, &line, &what)) {
        st.tree = RegKey();
        st.damage = file + ":" + std::to_string(line) + ": " + what;
    } else {
        st.damage.clear();
    }
    return ERROR_SUCCESS;
}

// Resolved target of a call: the root and the full path below it.
struct Target {
    int root = 0;
    std::string path;
    bool predefined = false;
};

std::string join(const std::string& a, const char* b) {
    if (!b || !*b)
        return a;
    if (a.empty())
        return b;
    return a + "\\" + b;
}

LONG resolve(HKEY key, Target& t) {
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    if (key == HKEY_CURRENT_USER) {
        t = {0, {}, true};
    } else if (key == HKEY_LOCAL_MACHINE) {
        t = {1, {}, true};
    } else if (key == HKEY_USERS) {
        t = {2, {}, true};
    } else if (key == HKEY_CLASSES_ROOT) {
        t = {1, kClassesPath, true};
    } else if (v >= 0x80000000u && v < 0x80000100u) {
        return finish(ERROR_INVALID_HANDLE, "unsupported predefined key");
    } else if (key && g_handles.count(key)) {
        t = {key->root, key->path, false};
    } else {
        return finish(ERROR_INVALID_HANDLE, "invalid registry handle");
    }
    return ERROR_SUCCESS;
}

// The key a handle refers to, after bringing the root up to date. A
// predefined key always exists (a missing classes key reads as empty).
LONG lookup(HKEY key, Target& t, RegKey*& node, bool force = false) {
    if (LONG r = resolve(key, t))
        return r;
    // During an update the tree holds changes the file has not seen yet.
    if (g_updates[t.root].depth == 0)
        if (LONG r = refresh(t.root, force))
            return r;
    RootState& st = g_roots[t.root];
    if (!st.damage.empty())
        return finish(ERROR_BADDB, st.damage);
    node = st.tree.find(t.path);
    if (!node) {
        if (t.predefined) {
            static RegKey empty;
            empty = RegKey();
            node = &empty;
            return ERROR_SUCCESS;
        }
        return finish(ERROR_KEY_DELETED, "the key " + std::string(kRoots[t.root].name) + "\\" +
                                             t.path + " has been deleted");
    }
    return ERROR_SUCCESS;
}

bool fsyncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes the tree of a root to its file: aside, synced, renamed over the old
// file, folder synced. Called with the root's lock file held.
LONG save(int root) {
    RootState& st = g_roots[root];
    std::string text = winreg::FormatRegText(st.tree, kRoots[root].name);
    static unsigned counter = 0;
    const std::string tmp =
        st.file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return finish(ERROR_CANTWRITE, tmp + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return finish(ERROR_CANTWRITE, tmp + ": " + std::strerror(e));
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat written {};
    if (::fsync(fd) != 0 || ::fstat(fd, &written) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return finish(ERROR_CANTWRITE, tmp + ": " + std::strerror(e));
    }
    ::close(fd);
    if (::rename(tmp.c_str(), st.file.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return finish(ERROR_CANTWRITE, st.file + ": " + std::strerror(e));
    }
    fsyncPath(RegStoreFolder(), O_RDONLY | O_DIRECTORY);
    // rename() changes the ctime of the moved inode; take the identity anew.
    struct stat now {};
    if (::stat(st.file.c_str(), &now) == 0 && now.st_ino == written.st_ino)
        st.identity = now;
    else
        st.haveIdentity = false;
    st.fileExists = true;
    st.text = std::move(text);
    st.treeValid = true;
    return ERROR_SUCCESS;
}

// Runs one change of a root under its lock: refresh from the file, apply,
// save if the change says so. apply returns an error code, and sets changed
// when the file must be written.
template <typename Apply> LONG modify(HKEY key, Apply apply) {
    Target t;
    if (LONG r = resolve(key, t))
        return r;
    // Within an update the lock is held already and the tree is current;
    // the change is written when the update ends.
    Update& update = g_updates[t.root];
    std::optional<FileLock> lock;
    if (update.depth == 0) {
        lock.emplace(rootFile(t.root));
        if (!lock->ok())
            return finish(ERROR_CANTWRITE, lock->error());
        if (LONG r = refresh(t.root, true))
            return r;
    }
    RootState& st = g_roots[t.root];
    if (!st.damage.empty())
        return finish(ERROR_BADDB, st.damage);
    RegKey* node = st.tree.find(t.path);
    // A classes root made here is a change of its own.
    bool changed = false;
    if (!node) {
        if (!t.predefined)
            return finish(ERROR_KEY_DELETED, "the key " + std::string(kRoots[t.root].name) + "\\" +
                                                 t.path + " has been deleted");
        node = &st.tree;
        for (const std::string& part : winreg::SplitKeyPath(t.path))
            node = node->child(part);
        changed = true;
    }
    LONG r = apply(t, *node, changed);
    if (update.depth > 0) {
        // A failed change makes no change of its own (see the callers), so
        // the update's earlier changes stay.
        update.dirty = update.dirty || changed;
        return r == ERROR_SUCCESS ? finish(ERROR_SUCCESS) : r;
    }
    if (r != ERROR_SUCCESS) {
        // The tree may hold a half-made change; forget it so the next call
        // reads the file again.
        st.haveIdentity = false;
        st.treeValid = false;
        return r;
    }
    if (changed) {
        if (LONG s = save(t.root)) {
            st.haveIdentity = false;
            st.treeValid = false;
            return s;
        }
    }
    return finish(ERROR_SUCCESS);
}

// A handle opened without the right to set values (for example with
// KEY_READ) may not change them, as on Windows. Predefined keys may.
bool maySetValues(HKEY key) {
    auto it = g_handles.find(key);
    return it == g_handles.end() || ((*it)->sam & KEY_SET_VALUE) != 0;
}

bool validName(const char* name) {
    return !name || (std::strchr(name, '\n') == nullptr && std::strchr(name, '\r') == nullptr);
}

HKEY newHandle(int root, std::string path, REGSAM sam) {
    auto* h = new HKEY__{root, std::move(path), sam};
    g_handles.insert(h);
    return h;
}

LONG copyName(const std::string& name, char* out, DWORD* size) {
    if (!size)
        return finish(ERROR_INVALID_PARAMETER, "no size given for the name");
    if (!out || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        return finish(ERROR_MORE_DATA, "the name buffer is too small");
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

} // namespace

std::string RegStoreFolder() {
    if (const char* dir = std::getenv("MAILHOST_REGISTRY"); dir && *dir)
        return dir;
    // The application-data folder, as the shell gives it (an absolute
    // $XDG_CONFIG_HOME, else ~/.config).
    // Without any home folder the registry lies nowhere (reads find nothing,
    // writes fail) rather than in a shared folder others could prepare.
    std::string base = GetSpecialFolderPath(CSIDL_APPDATA);
    if (base.empty())
        base = "/nonexistent";
    return (base == "/" ? "" : base) + "/mailhost/registry";
}

std::string RegLastErrorText() {
    return t_lastError;
}

LONG RegBeginUpdate(HKEY key) {
    g_mutex.lock(); // held until the matching RegEndUpdate
    Target t;
    if (LONG r = resolve(key, t)) {
        g_mutex.unlock();
        return r;
    }
    Update& update = g_updates[t.root];
    if (update.depth > 0) {
        ++update.depth;
        return finish(ERROR_SUCCESS);
    }
    auto lock = std::make_unique<FileLock>(rootFile(t.root));
    if (!lock->ok()) {
        const std::string error = lock->error();
        g_mutex.unlock();
        return finish(ERROR_CANTWRITE, error);
    }
    if (LONG r = refresh(t.root, true)) {
        g_mutex.unlock();
        return r;
    }
    if (!g_roots[t.root].damage.empty()) {
        const std::string damage = g_roots[t.root].damage;
        g_mutex.unlock();
        return finish(ERROR_BADDB, damage);
    }
    update.depth = 1;
    update.dirty = false;
    update.aborted = false;
    update.lock = std::move(lock);
    return finish(ERROR_SUCCESS);
}

LONG RegEndUpdate(HKEY key, BOOL commit) {
    std::lock_guard lock(g_mutex);
    Target t;
    if (LONG r = resolve(key, t))
        return r;
    Update& update = g_updates[t.root];
    if (update.depth == 0)
        return finish(ERROR_INVALID_PARAMETER, "no update of this root is in progress");
    // The lock taken by RegBeginUpdate; the guard above holds its own.
    g_mutex.unlock();
    update.aborted = update.aborted || !commit;
    if (--update.depth > 0)
        return finish(ERROR_SUCCESS);
    LONG r = ERROR_SUCCESS;
    RootState& st = g_roots[t.root];
    if (update.dirty) {
        if (update.aborted) {
            // Forget the changes: the next call reads the file again.
            st.haveIdentity = false;
            st.treeValid = false;
        } else if (st.fileExists &&
                   winreg::FormatRegText(st.tree, kRoots[t.root].name) == st.text) {
            // Changed back to what the file holds (a list erased and written
            // again as it was): nothing to write.
        } else if ((r = save(t.root)) != ERROR_SUCCESS) {
            st.haveIdentity = false;
            st.treeValid = false;
        }
    }
    update = Update{};
    return r == ERROR_SUCCESS ? finish(ERROR_SUCCESS) : r;
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, PHKEY result) {
    std::lock_guard lock(g_mutex);
    if (!result)
        return finish(ERROR_INVALID_PARAMETER, "no result handle given");
    *result = nullptr;
    Target t;
    RegKey* base = nullptr;
    if (LONG r = lookup(key, t, base))
        return r;
    if (subKey && *subKey && !base->find(subKey))
        return finish(ERROR_FILE_NOT_FOUND, "the key " + std::string(kRoots[t.root].name) + "\\" +
                                                join(t.path, subKey) + " does not exist");
    // A root opened again stays the predefined key, which always exists.
    if (t.predefined && winreg::SplitKeyPath(subKey ? subKey : "").empty()) {
        *result = key;
        return finish(ERROR_SUCCESS);
    }
    std::string path;
    for (const std::string& part : winreg::SplitKeyPath(join(t.path, subKey)))
        path = path.empty() ? part : path + "\\" + part;
    *result = newHandle(t.root, path, sam);
    return finish(ERROR_SUCCESS);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                     REGSAM sam, void* security, PHKEY result, DWORD* disposition) {
    std::lock_guard lock(g_mutex);
    if (!result)
        return finish(ERROR_INVALID_PARAMETER, "no result handle given");
    *result = nullptr;
    if (!validName(subKey))
        return finish(ERROR_INVALID_PARAMETER, "a key name may not contain line breaks");
    std::string fullPath;
    bool created = false;
    LONG r = modify(key, [&](const Target& t, RegKey& base, bool& changed) {
        RegKey* node = &base;
        for (const std::string& part : winreg::SplitKeyPath(subKey ? subKey : "")) {
            bool made = false;
            node = node->child(part, &made);
            created = created || made;
        }
        changed = changed || created;
        for (const std::string& part : winreg::SplitKeyPath(join(t.path, subKey)))
            fullPath = fullPath.empty() ? part : fullPath + "\\" + part;
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return r;
    Target t;
    (void)resolve(key, t);
    if (t.predefined && winreg::SplitKeyPath(subKey ? subKey : "").empty())
        *result = key;
    else
        *result = newHandle(t.root, fullPath, sam);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return finish(ERROR_SUCCESS);
}

LONG RegCloseKey(HKEY key) {
    std::lock_guard lock(g_mutex);
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    if (v >= 0x80000000u && v < 0x80000100u)
        return finish(ERROR_SUCCESS);
    auto it = g_handles.find(key);
    if (it == g_handles.end())
        return finish(ERROR_INVALID_HANDLE, "invalid registry handle");
    g_handles.erase(it);
    delete key;
    return finish(ERROR_SUCCESS);
}

LONG RegFlushKey(HKEY key) {
    std::lock_guard lock(g_mutex);
    Target t;
    // Every change is already on disk; only the handle is checked.
    return finish(resolve(key, t));
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    std::lock_guard lock(g_mutex);
    Target t;
    RegKey* node = nullptr;
    if (LONG r = lookup(key, t, node))
        return r;
    const RegValue* v = node->findValue(valueName ? valueName : "");
    if (!v)
        return finish(ERROR_FILE_NOT_FOUND,
                      "no value \"" + std::string(valueName ? valueName : "") + "\"");
    if (data && !dataSize)
        return finish(ERROR_INVALID_PARAMETER, "data without a size");
    if (type)
        *type = v->type;
    if (!dataSize)
        return finish(ERROR_SUCCESS);
    const auto size = static_cast<DWORD>(v->data.size());
    if (data && *dataSize < size) {
        *dataSize = size;
        return finish(ERROR_MORE_DATA, "the data buffer is too small");
    }
    if (data && size)
        std::memcpy(data, v->data.data(), size);
    *dataSize = size;
    return finish(ERROR_SUCCESS);
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    std::lock_guard lock(g_mutex);
    if (!validName(valueName))
        return finish(ERROR_INVALID_PARAMETER, "a value name may not contain line breaks");
    if (!data && dataSize)
        return finish(ERROR_INVALID_PARAMETER, "a size without data");
    if (!maySetValues(key))
        return finish(ERROR_ACCESS_DENIED, "the key was opened without KEY_SET_VALUE");
    std::vector<BYTE> bytes(data, data + (data ? dataSize : 0));
    return modify(key, [&](const Target&, RegKey& node, bool& changed) {
        // Writing what is already there costs no save (settings are often
        // saved whole with few changes).
        const RegValue* old = node.findValue(valueName ? valueName : "");
        if (old && old->type == type && old->data == bytes)
            return ERROR_SUCCESS;
        node.setValue(valueName ? valueName : "", type, std::move(bytes));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
    std::lock_guard lock(g_mutex);
    if (!maySetValues(key))
        return finish(ERROR_ACCESS_DENIED, "the key was opened without KEY_SET_VALUE");
    return modify(key, [&](const Target&, RegKey& node, bool& changed) {
        if (!node.removeValue(valueName ? valueName : ""))
            return finish(ERROR_FILE_NOT_FOUND,
                          "no value \"" + std::string(valueName ? valueName : "") + "\"");
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// Deletes the key at subKey below node (the key itself when subKey is
// empty), with or without what lies below it.
LONG deleteKey(HKEY key, const char* subKey, bool tree) {
    return modify(key, [&](const Target& t, RegKey& node, bool& changed) {
        std::vector<std::string> parts = winreg::SplitKeyPath(subKey ? subKey : "");
        std::vector<std::string> full = winreg::SplitKeyPath(t.path);
        full.insert(full.end(), parts.begin(), parts.end());
        if (full.empty())
            return finish(ERROR_ACCESS_DENIED, "a root key cannot be deleted");
        RegKey& rootTree = g_roots[t.root].tree;
        RegKey* parent = &rootTree;
        for (std::size_t i = 0; i + 1 < full.size(); ++i) {
            parent = parent->findChild(full[i]);
            if (!parent)
                return finish(ERROR_FILE_NOT_FOUND, "no such key");
        }
        RegKey* victim = parent->findChild(full.back());
        if (!victim)
            return finish(ERROR_FILE_NOT_FOUND, "no such key");
        if (!tree && !victim->children().empty())
            return finish(ERROR_ACCESS_DENIED, "the key has sub-keys");
        parent->removeChild(full.back());
        changed = true;
        (void)node;
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    std::lock_guard lock(g_mutex);
    if (!subKey)
        return finish(ERROR_INVALID_PARAMETER, "no sub-key given");
    return deleteKey(key, subKey, false);
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
    std::lock_guard lock(g_mutex);
    if (subKey && *subKey)
        return deleteKey(key, subKey, true);
    // Without a sub-key: everything below the key goes, the key stays.
    return modify(key, [&](const Target&, RegKey& node, bool& changed) {
        changed = changed || !node.values().empty() || !node.children().empty();
        node.clearValues();
        node.clearChildren();
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* className, DWORD* classSize, void* lastWriteTime) {
    std::lock_guard lock(g_mutex);
    Target t;
    RegKey* node = nullptr;
    if (LONG r = lookup(key, t, node))
        return r;
    if (index >= node->children().size())
        return finish(ERROR_NO_MORE_ITEMS, "no more sub-keys");
    if (LONG r = copyName(node->children()[index]->name(), name, nameSize))
        return r;
    if (className && classSize && *classSize)
        className[0] = '\0';
    if (classSize)
        *classSize = 0;
    return finish(ERROR_SUCCESS);
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD* reserved,
                   DWORD* type, BYTE* data, DWORD* dataSize) {
    std::lock_guard lock(g_mutex);
    Target t;
    RegKey* node = nullptr;
    if (LONG r = lookup(key, t, node))
        return r;
    if (index >= node->values().size())
        return finish(ERROR_NO_MORE_ITEMS, "no more values");
    const RegValue& v = node->values()[index];
    if (LONG r = copyName(v.name, valueName, valueNameSize))
        return r;
    if (type)
        *type = v.type;
    if (dataSize) {
        const auto size = static_cast<DWORD>(v.data.size());
        if (data && *dataSize < size) {
            *dataSize = size;
            return finish(ERROR_MORE_DATA, "the data buffer is too small");
        }
        if (data && size)
            std::memcpy(data, v.data.data(), size);
        *dataSize = size;
    }
    return finish(ERROR_SUCCESS);
}

LONG RegQueryInfoKeyA(HKEY key, char* className, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                      DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* securityDescriptor,
                      void* lastWriteTime) {
    std::lock_guard lock(g_mutex);
    Target t;
    RegKey* node = nullptr;
    if (LONG r = lookup(key, t, node))
        return r;
    std::size_t maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& c : node->children())
        maxKey = std::max(maxKey, c->name().size());
    for (const RegValue& v : node->values()) {
        maxName = std::max(maxName, v.name.size());
        maxData = std::max(maxData, v.data.size());
    }
    if (className && classSize && *classSize)
        className[0] = '\0';
    if (classSize)
        *classSize = 0;
    if (subKeys)
        *subKeys = static_cast<DWORD>(node->children().size());
    if (maxSubKeyLen)
        *maxSubKeyLen = static_cast<DWORD>(maxKey);
    if (maxClassLen)
        *maxClassLen = 0;
    if (values)
        *values = static_cast<DWORD>(node->values().size());
    if (maxValueNameLen)
        *maxValueNameLen = static_cast<DWORD>(maxName);
    if (maxValueLen)
        *maxValueLen = static_cast<DWORD>(maxData);
    if (securityDescriptor)
        *securityDescriptor = 0;
    return finish(ERROR_SUCCESS);
}
