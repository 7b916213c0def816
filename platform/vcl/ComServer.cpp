/*
 * Implements the per-module COM server. ForModuleAddress maps the load base of the module
 * containing an address to one TComServer, created on first use with its file found by dladdr.
 * Factories join through AddFactory and are looked up by CLSID under FMutex, and GetClassObject
 * hands out a factory unless its class is internal. The object and lock counts are atomics kept
 * outside the mutex, so CanUnloadNow reads them without locking. UpdateRegistry copies the type
 * library under the lock, writes or deletes its keys, then calls each factory; RegisterServer
 * wraps that in SafeCall and records the failure text.
 */
#include "vcl/ComServer.h"

#include "win/Registry.h"
#include "win/TextConv.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>

namespace {

// Finds the shared object that contains address with dladdr. Its load base is reported through
// base, which is null with an empty path when dladdr fails. The path is returned made absolute
// where possible.
std::string ModuleFileOf(const void* address, const void** base) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        *base = nullptr;
        return {};
    }
    *base = info.dli_fbase;
    std::string path = info.dli_fname != nullptr ? info.dli_fname : "";
    std::error_code ec;
    // The program itself may be named by how it was started.
    if (path.empty() || path.find('/') == std::string::npos) {
        // read_symlink with ec gives an empty path on error instead of raising.
        path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    }
    // weakly_canonical resolves the part of the path that exists; on an error the path is kept as
    // it was.
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Takes the file name up to its first dot, then drops a leading "lib" when more follows:
// /opt/x/libFoo.so.1 gives libFoo, then Foo; "lib.so" stays "lib" because its size is not above 3.
std::string DefaultServerName(const std::string& file) {
    std::string name = std::filesystem::path(file).filename().string();
    const auto dot = name.find('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    if (name.size() > 3 && name.compare(0, 3, "lib") == 0) {
        name.erase(0, 3);
    }
    return name;
}

} // namespace

// FServerName is computed from FServerFileName in the initializer list, which works because
// FServerFileName is declared first.
TComServer::TComServer(std::string serverFileName)
    : FServerFileName(std::move(serverFileName)), FServerName(DefaultServerName(FServerFileName)) {}

TComServer::~TComServer() = default;

std::string TComServer::ServerName() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FServerName;
}

void TComServer::SetServerName(const std::string& name) {
    std::lock_guard<std::mutex> lock(FMutex);
    FServerName = name;
}

// The vector of unique_ptr takes ownership, and nothing removes a factory, so pointers from
// FindFactory and Factories stay valid for the server's life.
void TComServer::AddFactory(TComObjectFactory* factory) {
    std::lock_guard<std::mutex> lock(FMutex);
    FFactories.emplace_back(factory);
}

// A linear search under the lock; with duplicate CLSIDs the factory added first is returned.
TComObjectFactory* TComServer::FindFactory(const CLSID& classId) const {
    std::lock_guard<std::mutex> lock(FMutex);
    for (const auto& factory : FFactories) {
        if (factory->ClassID() == classId) {
            return factory.get();
        }
    }
    return nullptr;
}

// Copies the raw pointers so callers such as UpdateRegistry can run factory code without holding
// FMutex.
std::vector<TComObjectFactory*> TComServer::Factories() const {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<TComObjectFactory*> result;
    for (const auto& factory : FFactories) {
        result.push_back(factory.get());
    }
    return result;
}

// *object is cleared before any failure, and an internal class is answered like an unknown one.
HRESULT TComServer::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    TComObjectFactory* factory = FindFactory(clsid);
    if (factory == nullptr || factory->Instancing() == ciInternal) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory->QueryInterface(iid, object);
}

// The two loads are separate, so the result is a snapshot of each count.
HRESULT TComServer::CanUnloadNow() const {
    return FObjectCount.load() == 0 && FLockCount.load() == 0 ? S_OK : S_FALSE;
}

void TComServer::SetTypeLibrary(const TTypeLibInfo& info) {
    std::lock_guard<std::mutex> lock(FMutex);
    FTypeLibrary = info;
    FHasTypeLibrary = true;
    // The library name replaces a name set earlier with SetServerName, and a later SetServerName
    // replaces it in turn.
    FServerName = info.Name;
}

bool TComServer::HasTypeLibrary() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FHasTypeLibrary;
}

namespace {

// The id of the marshaller of dispatch interfaces, which type library
// registration names for every interface it registers.
constexpr CLSID kDispatchProxyStub = GuidFromString("{00020420-0000-0000-C000-000000000046}");

// Creates key under HKEY_CLASSES_ROOT as needed and writes a string value (a null name means the
// default value). The size includes the terminating NUL. A failure of either step raises
// EOleRegistrationError.
void SetClassesValue(const std::string& key, const char* name, const std::string& value) {
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS) {
        status =
            RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    }
    if (status != ERROR_SUCCESS) {
        throw EOleRegistrationError("Error creating system registry entry");
    }
}

} // namespace

void TComServer::UpdateRegistry(bool Register) {
    // Works on a copy taken under the lock, so the registry calls run without holding FMutex.
    TTypeLibInfo lib;
    bool hasLib = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        hasLib = FHasTypeLibrary;
        lib = FTypeLibrary;
    }
    if (hasLib) {
        const std::string libKey = "TypeLib\\" + GuidToString(lib.LibID);
        // For example, MajorVersion 2 and MinorVersion 1 give TypeLib\{LibID}\2.1.
        const std::string versionKey = libKey + "\\" + std::to_string(lib.MajorVersion) + "." +
                                       std::to_string(lib.MinorVersion);
        if (Register) {
            SetClassesValue(versionKey, nullptr, lib.HelpString);
            SetClassesValue(versionKey + "\\0\\linux", nullptr, FServerFileName);
            SetClassesValue(versionKey + "\\FLAGS", nullptr, "0");
            SetClassesValue(versionKey + "\\HELPDIR", nullptr,
                            std::filesystem::path(FServerFileName).parent_path().string());
            for (const TTypeLibInfo::Interface& intf : lib.Interfaces) {
                const std::string key = "Interface\\" + GuidToString(intf.Iid);
                SetClassesValue(key, nullptr, intf.Name);
                SetClassesValue(key + "\\ProxyStubClsid32", nullptr,
                                GuidToString(kDispatchProxyStub));
                SetClassesValue(key + "\\TypeLib", nullptr, GuidToString(lib.LibID));
                SetClassesValue(key + "\\TypeLib", "Version",
                                std::to_string(lib.MajorVersion) + "." +
                                    std::to_string(lib.MinorVersion));
            }
        } else {
            // Interface keys go first, then the version subtree; delete results are not checked,
            // so keys that are already gone cause no failure.
            for (const TTypeLibInfo::Interface& intf : lib.Interfaces) {
                RegDeleteTreeA(HKEY_CLASSES_ROOT, ("Interface\\" + GuidToString(intf.Iid)).c_str());
            }
            RegDeleteTreeA(HKEY_CLASSES_ROOT, versionKey.c_str());
            // The library key goes when no other version is left in it.
            RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str());
        }
    }
    // In both directions the factories run after the type library keys; an exception from any step
    // propagates and skips the rest.
    for (TComObjectFactory* factory : Factories()) {
        factory->UpdateRegistry(Register);
    }
}

// SafeCall leaves the failure's message as this thread's error info. GetErrorInfo takes it, so its
// text is copied into FLastRegistrationError and the object is put back with SetErrorInfo for the
// caller. Each call clears the previous text, and any failure code becomes E_FAIL.
HRESULT TComServer::RegisterServer(bool Register) {
    const HRESULT hr = SafeCall([&] { UpdateRegistry(Register); });
    std::lock_guard<std::mutex> lock(FMutex);
    FLastRegistrationError.clear();
    if (FAILED(hr)) {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
            BSTR description;
            info->GetDescription(&description);
            FLastRegistrationError = Utf16ToUtf8(description);
            SetErrorInfo(0, info.Get());
        }
        return E_FAIL;
    }
    return S_OK;
}

std::string TComServer::LastRegistrationError() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLastRegistrationError;
}

void TComServer::CountObject(bool created) {
    if (created) {
        FObjectCount.fetch_add(1);
    } else {
        FObjectCount.fetch_sub(1);
    }
}

// An unlock while the count is zero is ignored, so the count does not go below zero.
void TComServer::CountLock(bool lock) {
    if (lock) {
        FLockCount.fetch_add(1);
    } else if (FLockCount.load() > 0) {
        FLockCount.fetch_sub(1);
    }
}

// Servers are keyed by module load base, so every address inside one module finds the same server.
// The file lookup runs before the lock is taken. A failed dladdr gives a null base, so such
// callers share one server with an empty file name.
TComServer& TComServer::ForModuleAddress(const void* address) {
    // Never destroyed: modules' factories must outlive every static
    // destructor that might still release objects at exit.
    static std::mutex* mutex = new std::mutex;
    static auto* servers = new std::map<const void*, TComServer*>;
    const void* base = nullptr;
    std::string file = ModuleFileOf(address, &base);
    std::lock_guard<std::mutex> lock(*mutex);
    auto found = servers->find(base);
    if (found != servers->end()) {
        return *found->second;
    }
    auto* server = new TComServer(std::move(file));
    servers->emplace(base, server);
    return *server;
}
