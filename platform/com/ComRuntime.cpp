/*
 * Implements the COM runtime calls on top of the registry and dlopen. It covers per-thread
 * apartment state, tables of class objects and active objects keyed by cookie, and class lookup by
 * CLSID or ProgID. CoCreateInstance goes through CoGetClassObject. That first tries class objects
 * registered in this process, and otherwise reads the CLSID's InprocServer32 path, loads that
 * module once and calls its DllGetClassObject. Failures store text in a thread-local string that
 * ComLastErrorText returns. Both tables share one mutex, and references removed from them are
 * released after it is unlocked.
 */
#include "com/ComApi.h"

#include "com/ComPtr.h"

#include "win/Registry.h"
#include "win/TextConv.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Per-thread apartment state: count is the number of unmatched successful CoInitializeEx calls,
// and model is the one fixed by the first of them.
struct Apartment {
    int count = 0;
    DWORD model = COINIT_MULTITHREADED;
};
thread_local Apartment t_apartment;
// Text of the last failure on this thread; calls that return without going through Fail leave the
// previous text in place.
thread_local std::string t_lastError;

// Modules once loaded stay loaded for the life of the process: objects and
// sinks they made may outlive every count the module keeps.
struct LoadedModule {
    void* handle = nullptr;
    DllGetClassObjectFunc getClassObject = nullptr;
};

// One entry of the class-object or active-object table; the ComPtr keeps the registered object
// alive until its cookie is revoked.
struct RegisteredObject {
    CLSID clsid;
    ComPtr<IUnknown> object;
};

std::mutex g_mutex;
// guarded by g_mutex
std::map<std::string, LoadedModule> g_modules;
std::map<DWORD, RegisteredObject> g_classObjects;
std::map<DWORD, RegisteredObject> g_activeObjects;
// One counter for both tables, starting at 1, so cookies from either register call are increasing
// and never 0.
DWORD g_nextCookie = 1;

// Records the text for ComLastErrorText and passes hr through, so callers can write return
// Fail(...).
HRESULT Fail(HRESULT hr, std::string text) {
    t_lastError = std::move(text);
    return hr;
}

// The default (or named) string value of HKCR\subKey; false when absent.
bool ReadClassesString(const std::string& subKey, const char* valueName, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    bool ok = false;
    // The first query only learns the type and byte size; only string types are read, so a
    // non-string value counts as absent.
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &size) == ERROR_SUCCESS) {
            // size now holds the bytes written, and stored terminators are stripped; for example
            // "abc" written as 4 bytes with a final NUL comes back as "abc".
            buffer.resize(size);
            while (!buffer.empty() && buffer.back() == '\0') {
                buffer.pop_back();
            }
            *value = buffer;
            ok = true;
        }
    }
    RegCloseKey(key);
    return ok;
}

HRESULT LoadModule(const std::string& path, DllGetClassObjectFunc* entry) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A module already in the table is reused without calling dlopen again.
        auto found = g_modules.find(path);
        if (found != g_modules.end()) {
            *entry = found->second.getClassObject;
            return S_OK;
        }
    }
    // Loaded outside the lock: the module's initialization may itself use
    // the runtime. Two threads loading at once get the same handle.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return Fail(CO_E_DLLNOTFOUND,
                    "Cannot load module " + path + ": " + (why != nullptr ? why : "unknown error"));
    }
    // Clears any pending dlerror state before dlsym.
    dlerror();
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (symbol == nullptr) {
        // A module without the entry point is not kept in the table, so the next request tries to
        // load it again.
        dlclose(handle);
        return Fail(CO_E_ERRORINDLL, "Module " + path + " does not export DllGetClassObject");
    }
    LoadedModule module;
    module.handle = handle;
    module.getClassObject = reinterpret_cast<DllGetClassObjectFunc>(symbol);
    std::lock_guard<std::mutex> lock(g_mutex);
    // emplace leaves an existing entry in place; the first thread to insert wins, and both threads
    // return its entry point.
    auto [it, inserted] = g_modules.emplace(path, module);
    if (!inserted) {
        dlclose(handle); // the other thread's load keeps it
    }
    *entry = it->second.getClassObject;
    return S_OK;
}

} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    // Only the apartment-threaded bit matters; any other flags select the multithreaded model.
    const DWORD model =
        (coInit & COINIT_APARTMENTTHREADED) != 0 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    Apartment& apartment = t_apartment;
    if (apartment.count == 0) {
        apartment.model = model;
        apartment.count = 1;
        return S_OK;
    }
    // For example, CoInitialize followed by CoInitializeEx(nullptr, COINIT_MULTITHREADED) fails
    // here and leaves count at 1.
    if (apartment.model != model) {
        return RPC_E_CHANGED_MODE;
    }
    ++apartment.count;
    // A repeat call with the same model is counted, so each one needs its own CoUninitialize.
    return S_FALSE;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    Apartment& apartment = t_apartment;
    // Extra calls are ignored rather than taking the count below 0.
    if (apartment.count > 0) {
        --apartment.count;
    }
}

bool CoIsInitialized(DWORD* model) {
    if (t_apartment.count == 0) {
        return false;
    }
    // model is optional and is written only when the thread is initialized.
    if (model != nullptr) {
        *model = t_apartment.model;
    }
    return true;
}

std::string ComLastErrorText() {
    return t_lastError;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid,
                         void** object) {
    if (object == nullptr) {
        return Fail(E_INVALIDARG, "No place for the class object");
    }
    *object = nullptr;
    if (t_apartment.count == 0) {
        return Fail(CO_E_NOTINITIALIZED, "CoInitialize has not been called on this thread");
    }
    t_lastError.clear();
    ComPtr<IUnknown> registered;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Scans in cookie order and takes the first match, so the earliest live registration of a
        // CLSID wins, unlike GetActiveObject, which prefers the latest.
        for (const auto& [cookie, entry] : g_classObjects) {
            if (entry.clsid == clsid) {
                registered = entry.object;
                break;
            }
        }
    }
    // QueryInterface runs after unlocking while registered holds a reference, so a concurrent
    // revoke cannot free the object during the call.
    if (registered) {
        return registered->QueryInterface(iid, object);
    }
    // Without CLSCTX_INPROC_SERVER only class objects registered in this process can answer;
    // nothing is loaded.
    if ((context & CLSCTX_INPROC_SERVER) == 0) {
        return Fail(REGDB_E_CLASSNOTREG,
                    "Class " + GuidToString(clsid) + " is only available in process");
    }
    const std::string classKey = "CLSID\\" + GuidToString(clsid);
    std::string modulePath;
    // An InprocServer32 key whose default value is empty counts as unregistered.
    if (!ReadClassesString(classKey + "\\InprocServer32", nullptr, &modulePath) ||
        modulePath.empty()) {
        return Fail(REGDB_E_CLASSNOTREG, "Class " + GuidToString(clsid) + " is not registered");
    }
    DllGetClassObjectFunc entry = nullptr;
    HRESULT hr = LoadModule(modulePath, &entry);
    if (FAILED(hr)) {
        return hr;
    }
    hr = entry(clsid, iid, object);
    if (FAILED(hr)) {
        // The out-parameter is cleared on failure in case the module wrote a pointer before
        // failing.
        if (*object != nullptr) {
            *object = nullptr;
        }
        return Fail(hr, "Module " + modulePath + " gives no class object for " +
                            GuidToString(clsid) + " (" + HResultHex(hr) + ")");
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (object == nullptr) {
        return Fail(E_INVALIDARG, "No place for the new object");
    }
    *object = nullptr;
    // Aggregation is refused before any lookup, so outer never reaches a factory.
    if (outer != nullptr) {
        return Fail(CLASS_E_NOAGGREGATION, "Aggregation is not supported");
    }
    ComPtr<IClassFactory> factory;
    // The factory reference lives only in this ComPtr and is released on return, after
    // CreateInstance.
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  factory.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    hr = factory->CreateInstance(nullptr, iid, object);
    if (FAILED(hr)) {
        *object = nullptr;
        return Fail(hr, "The class factory of " + GuidToString(clsid) +
                            " failed to create the object (" + HResultHex(hr) + ")");
    }
    return hr;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr) {
        return Fail(E_INVALIDARG, "No ProgID or no place for the class id");
    }
    *clsid = GUID_NULL;
    const std::string name = Utf16ToUtf8(progId);
    std::string text;
    // Reads the default value of HKCR\<ProgID>\Clsid; an empty name fails without reading the
    // registry.
    if (name.empty() || !ReadClassesString(name + "\\Clsid", nullptr, &text)) {
        return Fail(CO_E_CLASSSTRING, "ProgID " + name + " is not registered");
    }
    if (!TryStringToGuid(text, clsid)) {
        return Fail(CO_E_CLASSSTRING, "ProgID " + name + " has no valid class id: " + text);
    }
    t_lastError.clear();
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::u16string* progId) {
    if (progId == nullptr) {
        return E_INVALIDARG;
    }
    std::string text;
    // On failure *progId is left unchanged.
    if (!ReadClassesString("CLSID\\" + GuidToString(clsid) + "\\ProgID", nullptr, &text)) {
        return Fail(REGDB_E_CLASSNOTREG, "Class " + GuidToString(clsid) + " has no ProgID");
    }
    *progId = Utf8ToUtf16(text);
    return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie) {
    if (factory == nullptr || cookie == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const DWORD id = g_nextCookie++;
    // The table takes its own reference on factory; the caller's reference is untouched.
    g_classObjects[id] = RegisteredObject{clsid, ComPtr<IUnknown>(factory)};
    *cookie = id;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    RegisteredObject removed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_classObjects.find(cookie);
        if (found == g_classObjects.end()) {
            return E_INVALIDARG;
        }
        // Moved out so that the release, which may run the object's destructor and re-enter this
        // runtime, happens after g_mutex is unlocked; std::mutex is not recursive.
        removed = std::move(found->second);
        g_classObjects.erase(found);
    }
    return S_OK; // removed is released outside the lock
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie) {
    if (object == nullptr || cookie == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const DWORD id = g_nextCookie++;
    g_activeObjects[id] = RegisteredObject{clsid, ComPtr<IUnknown>(object)};
    *cookie = id;
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void* reserved) {
    RegisteredObject removed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto found = g_activeObjects.find(cookie);
        if (found == g_activeObjects.end()) {
            return E_INVALIDARG;
        }
        // As in CoRevokeClassObject, the reference is dropped only after the lock is released.
        removed = std::move(found->second);
        g_activeObjects.erase(found);
    }
    return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    *object = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The most recent registration wins.
    for (auto it = g_activeObjects.rbegin(); it != g_activeObjects.rend(); ++it) {
        if (it->second.clsid == clsid) {
            // CopyTo adds the caller's reference while the lock still keeps the entry alive.
            return it->second.object.CopyTo(object);
        }
    }
    return MK_E_UNAVAILABLE;
}
