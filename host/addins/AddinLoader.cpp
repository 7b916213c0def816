/*
 * Lists the add-ins registered under the add-ins key of the current user and the local machine,
 * and takes the ones set to load at startup through their COM lifecycle. connect creates each one
 * from its ProgID and calls OnConnection, and after that calls OnStartupComplete on every add-in
 * that connected. shutdown, which the destructor also runs, sends OnBeginShutdown to all of them
 * and then OnDisconnection to all of them, while remove and dropUnregistered disconnect single
 * add-ins. Each failing call is logged through report and never stops the others. classInfo
 * resolves a ProgID to its class and module file for diagnosis, and registerModule calls a
 * module's own (un)registration entry point.
 */
#include "host/addins/AddinLoader.h"

#include "win/Registry.h"
#include "win/TextConv.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <strings.h>

namespace mailhost {

namespace {

// Each subkey under this key, in either root, is named by an add-in's ProgID.
constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Outlook\\Addins";

// Makes two calls: the first gets the type and size, the second gets the data. Only string types
// are accepted, and REG_EXPAND_SZ is returned without being expanded. On failure *value is left
// unchanged.
bool readString(HKEY key, const char* name, std::string* value) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    std::string buffer(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS) {
        return false;
    }
    // The second call may report fewer bytes than the first.
    buffer.resize(size);
    // The stored size counts the terminator, so "abc" comes back with size 4 and is trimmed to
    // "abc".
    while (!buffer.empty() && buffer.back() == '\0') {
        buffer.pop_back();
    }
    *value = buffer;
    return true;
}

bool readDword(HKEY key, const char* name, DWORD* value) {
    // Read aside: a shorter value of another type must not leave part of
    // itself in *value.
    DWORD type = 0, size = sizeof(DWORD), read = 0;
    // On failure *value keeps its old contents, so the caller's default survives.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD)) {
        return false;
    }
    *value = read;
    return true;
}

// A C++ exception must not cross into the host from a misbehaving add-in;
// it counts as a failed call.
template <class Call> HRESULT guarded(Call call) {
    try {
        return call();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Gives the hex code, followed by " (text)" when a known description exists.
std::string describe(HRESULT hr) {
    std::string text = HResultHex(hr);
    std::string known = HResultText(hr);
    if (!known.empty()) {
        text += " (" + known + ")";
    }
    return text;
}

void listRoot(HKEY root, const char* rootName, std::vector<AddinEntry>* entries) {
    HKEY addins = nullptr;
    if (RegOpenKeyExA(root, kAddinsKey, 0, KEY_READ, &addins) != ERROR_SUCCESS) {
        return;
    }
    // The loop stops at the first index that RegEnumKeyExA does not return successfully, whether
    // that is the end of the list or an error.
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD size = sizeof(name);
        if (RegEnumKeyExA(addins, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // After the call, size holds the name's length without the terminator.
        const std::string progId(name, size);
        // Names are compared case-insensitively. The current user is listed first, so a ProgID
        // found in both roots keeps the current user's entry.
        const bool known = std::any_of(entries->begin(), entries->end(), [&](const AddinEntry& e) {
            return strcasecmp(e.progId.c_str(), progId.c_str()) == 0;
        });
        if (known) {
            continue;
        }
        AddinEntry entry;
        entry.progId = progId;
        entry.root = rootName;
        HKEY key = nullptr;
        // If the subkey will not open, the entry is still added with only its ProgID and root
        // filled in.
        if (RegOpenKeyExA(addins, name, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // A missing or mistyped value leaves that field as the entry was built with it.
            readDword(key, "LoadBehavior", &entry.loadBehavior);
            readString(key, "FriendlyName", &entry.friendlyName);
            readString(key, "Description", &entry.description);
            RegCloseKey(key);
        }
        entries->push_back(entry);
    }
    RegCloseKey(addins);
}

} // namespace

// log may be null, in which case report writes nothing.
AddinLoader::AddinLoader(IDispatch* application, std::ostream* log)
    : m_application(application), m_log(log) {}

AddinLoader::~AddinLoader() {
    // Add-ins still connected get their shutdown calls here. shutdown leaves m_loaded empty, so
    // running it again does nothing.
    shutdown();
}

std::vector<AddinEntry> AddinLoader::registeredAddins() {
    std::vector<AddinEntry> entries;
    // The current user goes first so that its entries win when a ProgID appears in both roots.
    listRoot(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", &entries);
    listRoot(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", &entries);
    return entries;
}

AddinClassInfo AddinLoader::classInfo(const std::string& progId) {
    AddinClassInfo info;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(Utf8ToUtf16(progId).c_str(), &clsid))) {
        info.problem = "the ProgID names no class";
        return info;
    }
    info.clsid = GuidToString(clsid);
    HKEY key = nullptr;
    const std::string path = "CLSID\\" + info.clsid + "\\InprocServer32";
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        info.problem = "the class has no InprocServer32 key";
        return info;
    }
    // The unnamed default value of InprocServer32 holds the module path.
    const bool hasModule = readString(key, "", &info.module) && !info.module.empty();
    RegCloseKey(key);
    if (!hasModule) {
        info.problem = "InprocServer32 names no module";
        return info;
    }
    // found is set as soon as a module is named, even if its file is missing; moduleExists reports
    // the file separately.
    info.found = true;
    struct stat st;
    // Only a regular file counts. stat follows symlinks, so a broken link counts as missing.
    info.moduleExists = ::stat(info.module.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!info.moduleExists) {
        info.problem = "the module " + info.module + " is missing";
    }
    return info;
}

void AddinLoader::report(const std::string& progId, const std::string& what, HRESULT hr) {
    if (m_log == nullptr) {
        return;
    }
    *m_log << "mailhost: add-in " << progId << ": " << what << " failed: " << describe(hr);
    // Error info left by the add-in takes priority over the general last-error text.
    std::string detail = ComLastErrorText();
    const std::string errorInfo = TakeErrorInfoText();
    if (!errorInfo.empty()) {
        detail = errorInfo;
    }
    if (!detail.empty()) {
        *m_log << ": " << detail;
    }
    *m_log << std::endl;
}

int AddinLoader::connect() {
    for (const AddinEntry& entry : registeredAddins()) {
        if (!loadsAtStartup(entry)) {
            continue;
        }
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(Utf8ToUtf16(entry.progId).c_str(), &clsid);
        if (FAILED(hr)) {
            report(entry.progId, "finding the class", hr);
            continue;
        }
        ComPtr<IDTExtensibility2> addin;
        // Only in-process servers are created.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDTExtensibility2,
                              addin.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) {
            report(entry.progId, "creating the add-in", hr);
            continue;
        }
        SAFEARRAY* custom = nullptr;
        // guarded turns an exception thrown by the add-in into E_UNEXPECTED.
        hr = guarded([&] {
            return addin->OnConnection(m_application.Get(), ext_cm_Startup, nullptr, &custom);
        });
        if (FAILED(hr)) {
            report(entry.progId, "OnConnection", hr);
            continue;
        }
        // Only add-ins whose OnConnection succeeded are kept and later shut down.
        m_loaded.push_back(Loaded{entry.progId, addin});
    }
    // Loops over a copy, so that m_loaded changing during these calls cannot invalidate the loop.
    for (const Loaded& loaded : std::vector<Loaded>(m_loaded)) {
        SAFEARRAY* custom = nullptr;
        // A failing OnStartupComplete is logged, but the add-in stays loaded and is still counted.
        HRESULT hr = guarded([&] { return loaded.addin->OnStartupComplete(&custom); });
        if (FAILED(hr)) {
            report(loaded.progId, "OnStartupComplete", hr);
        }
    }
    return static_cast<int>(m_loaded.size());
}

void AddinLoader::shutdown() {
    // Taken out of m_loaded before any callback runs, so a remove made during shutdown finds
    // nothing. The clear gives the moved-from vector a definite empty state.
    std::vector<Loaded> loaded = std::move(m_loaded);
    m_loaded.clear();
    for (const Loaded& l : loaded) {
        SAFEARRAY* custom = nullptr;
        HRESULT hr = guarded([&] { return l.addin->OnBeginShutdown(&custom); });
        if (FAILED(hr)) {
            report(l.progId, "OnBeginShutdown", hr);
        }
    }
    // A second pass, so that every add-in gets OnBeginShutdown before any add-in is disconnected.
    for (const Loaded& l : loaded) {
        SAFEARRAY* custom = nullptr;
        HRESULT hr =
            guarded([&] { return l.addin->OnDisconnection(ext_dm_HostShutdown, &custom); });
        if (FAILED(hr)) {
            report(l.progId, "OnDisconnection", hr);
        }
    }
}

bool AddinLoader::remove(const std::string& progId) {
    // Matched case-insensitively, and only the first match is removed.
    auto it = std::find_if(m_loaded.begin(), m_loaded.end(), [&](const Loaded& l) {
        return strcasecmp(l.progId.c_str(), progId.c_str()) == 0;
    });
    if (it == m_loaded.end()) {
        return false;
    }
    // Erased before the call, so the add-in is gone from the list even when OnDisconnection fails.
    // The result is still true.
    Loaded loaded = *it;
    m_loaded.erase(it);
    SAFEARRAY* custom = nullptr;
    HRESULT hr = guarded([&] { return loaded.addin->OnDisconnection(ext_dm_UserClosed, &custom); });
    if (FAILED(hr)) {
        report(loaded.progId, "OnDisconnection", hr);
    }
    return true;
}

int AddinLoader::dropUnregistered() {
    const std::vector<AddinEntry> entries = registeredAddins();
    int dropped = 0;
    // Loops over a snapshot of the IDs, because remove erases from m_loaded.
    for (const std::string& progId : connectedProgIds()) {
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const AddinEntry& e) {
            // An add-in stays only if it is still registered and still loads at startup. For
            // example, one whose LoadBehavior changed so that it no longer loads is dropped.
            return strcasecmp(e.progId.c_str(), progId.c_str()) == 0 && loadsAtStartup(e);
        });
        if (!listed && remove(progId)) {
            ++dropped;
        }
    }
    return dropped;
}

std::vector<std::string> AddinLoader::connectedProgIds() const {
    std::vector<std::string> ids;
    for (const Loaded& l : m_loaded) {
        ids.push_back(l.progId);
    }
    return ids;
}

bool registerModule(const std::string& modulePath, bool unregister, std::string* message) {
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // A path without a slash would make dlopen search the library path.
    std::string path = modulePath;
    // For example, "addin.so" becomes "./addin.so", which is resolved against the current
    // directory.
    if (path.find('/') == std::string::npos) {
        path = "./" + path;
    }
    // RTLD_NOW resolves every symbol at load time, so unresolved symbols fail here and not at a
    // later call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        *message = "The module \"" + modulePath +
                   "\" failed to load: " + (why != nullptr ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<DllRegisterServerFunc>(dlsym(module, entryName));
    if (entry == nullptr) {
        *message = "The module \"" + modulePath + "\" was loaded but the entry-point " + entryName +
                   " was not found.";
        return false;
    }
    // A failing HRESULT is reported together with any error info the module left behind.
    const HRESULT hr = entry();
    if (FAILED(hr)) {
        *message = "The module \"" + modulePath + "\" was loaded but the call to " + entryName +
                   " failed with error code " + describe(hr) + ".";
        std::string detail = TakeErrorInfoText();
        if (!detail.empty()) {
            *message += " " + detail;
        }
        return false;
    }
    *message = std::string(entryName) + " in " + modulePath + " succeeded.";
    // The module stays loaded, as everything the COM runtime loads does.
    return true;
}

} // namespace mailhost
