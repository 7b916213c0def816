#pragma once

// The COM server object of one module (the add-in module, the engine
// component, a test program): its class factories, its object and lock
// counts, its name and file, and the four exported entry points.
//
// ComServer() gives the calling module's own server: each shared object
// (or the program) that calls it gets a separate one, found by the address
// of the calling code, created on first use and kept for the life of the
// process. A module exports the entry points with one line:
//
//     COM_SERVER_EXPORTS()
//
// which defines DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer for that module's server. Thread-safe.

#include "vcl/ComObj.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What a module's type library declares, as far as registration needs it:
// the library (id, name, help string, version) and its interfaces.
struct TTypeLibInfo {
    struct Interface {
        IID Iid;
        std::string Name;
    };
    GUID LibID = GUID_NULL;
    std::string Name;
    std::string HelpString;
    WORD MajorVersion = 1;
    WORD MinorVersion = 0;
    std::vector<Interface> Interfaces;
};

class TComServer {
public:
    // Use ComServer(); tests may make their own.
    explicit TComServer(std::string serverFileName);
    ~TComServer();
    TComServer(const TComServer&) = delete;
    TComServer& operator=(const TComServer&) = delete;

    // The module file (absolute path) that InprocServer32 names.
    const std::string& ServerFileName() const { return FServerFileName; }
    // The first part of the ProgIDs: by default the module's file name
    // without "lib" prefix and extension ("Moravelix" for Moravelix.so).
    std::string ServerName() const;
    void SetServerName(const std::string& name);

    // The module's type library; its name becomes the server's name.
    // Registration writes HKEY_CLASSES_ROOT\TypeLib\{LibID}\<major.minor>
    // (default: help string; "0\linux": module file; FLAGS; HELPDIR) and
    // Interface\{iid} (default: name; TypeLib; ProxyStubClsid32) for each
    // interface, before the factories; unregistration removes them first.
    void SetTypeLibrary(const TTypeLibInfo& info);
    bool HasTypeLibrary() const;

    // Takes ownership of factory (the factory's constructor calls this).
    void AddFactory(TComObjectFactory* factory);
    TComObjectFactory* FindFactory(const CLSID& classId) const;
    std::vector<TComObjectFactory*> Factories() const;

    // The class object for clsid (CLASS_E_CLASSNOTAVAILABLE when the server
    // has no factory for it).
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
    // S_OK when no object of the server lives and no lock is held, else
    // S_FALSE.
    HRESULT CanUnloadNow() const;
    // The type library's keys, then every factory's UpdateRegistry(Register)
    // in creation order; raises the first error (later steps are skipped).
    void UpdateRegistry(bool Register);
    // The exported DllRegisterServer/DllUnregisterServer: S_OK, or E_FAIL
    // when a step raised (the error's message then is this thread's error
    // info and the server's LastRegistrationError).
    HRESULT RegisterServer(bool Register);
    std::string LastRegistrationError() const;

    long ObjectCount() const { return FObjectCount.load(); }
    long LockCount() const { return FLockCount.load(); }
    void CountObject(bool created);
    void CountLock(bool lock);

    // The server of the module that contains address (a function or
    // variable of that module).
    static TComServer& ForModuleAddress(const void* address);

private:
    // constant after construction
    const std::string FServerFileName;
    // guarded by FMutex
    mutable std::mutex FMutex;
    std::string FServerName;
    std::vector<std::unique_ptr<TComObjectFactory>> FFactories;
    std::string FLastRegistrationError;
    bool FHasTypeLibrary = false;
    TTypeLibInfo FTypeLibrary;
    // atomic
    std::atomic<long> FObjectCount{0};
    std::atomic<long> FLockCount{0};
};

// The calling module's server (see the header comment). Internal linkage on
// purpose: the anchor's address tells which module the caller is in. Inside
// a class derived from TComObjectFactory the name means the factory's own
// ComServer() accessor instead (the same server once the base is built):
// pass the server to such a constructor as an argument.
static inline TComServer& ComServer() {
    static const char anchor = 0;
    return TComServer::ForModuleAddress(&anchor);
}

#define COM_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

#define COM_SERVER_EXPORTS()                                                                       \
    COM_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {       \
        return ComServer().GetClassObject(clsid, iid, object);                                     \
    }                                                                                              \
    COM_SERVER_EXPORT HRESULT DllCanUnloadNow() {                                                  \
        return ComServer().CanUnloadNow();                                                         \
    }                                                                                              \
    COM_SERVER_EXPORT HRESULT DllRegisterServer() {                                                \
        return ComServer().RegisterServer(true);                                                   \
    }                                                                                              \
    COM_SERVER_EXPORT HRESULT DllUnregisterServer() {                                              \
        return ComServer().RegisterServer(false);                                                  \
    }
