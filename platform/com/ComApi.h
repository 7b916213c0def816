#pragma once

// The COM runtime's entry points: apartments, class lookup through the
// registry and in-process class and active-object tables.
//
// Apartments are bookkeeping only (no marshalling): a thread must call
// CoInitializeEx before it creates objects, and each successful call is
// matched by one CoUninitialize on the same thread.
//
// CoCreateInstance / CoGetClassObject look for a class first among the
// class objects registered in this process (CoRegisterClassObject), then in
// the registry: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (default
// value: the module file) -> the module is loaded once and stays loaded ->
// its exported DllGetClassObject gives the class factory. On failure a text
// saying what went wrong (module path, missing export, ...) is kept for the
// calling thread: ComLastErrorText(). All functions are thread-safe.

#include "com/ClassFactory.h"
#include "com/IUnknown.h"

#include <string>

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// S_OK for the first call on a thread, S_FALSE for a further call with the
// same model (count it and call CoUninitialize for it too),
// RPC_E_CHANGED_MODE when the thread is in the other model (not counted).
// reserved must be null.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// True when the calling thread is in an apartment; *model receives it.
bool CoIsInitialized(DWORD* model = nullptr);

// E_INVALIDARG for a null out-parameter, CLASS_E_NOAGGREGATION for an
// outer object, CO_E_NOTINITIALIZED outside an apartment,
// REGDB_E_CLASSNOTREG for an unknown class, CO_E_DLLNOTFOUND when the module
// cannot be loaded, CO_E_ERRORINDLL when it lacks DllGetClassObject,
// otherwise what the module's factory answers.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid,
                         void** object);

// HKEY_CLASSES_ROOT\<progId>\Clsid. CO_E_CLASSSTRING when the ProgID is
// not registered or its Clsid value is no GUID.
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID, REGDB_E_CLASSNOTREG when absent.
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::u16string* progId);

// Class objects of this process, found before the registry. The table
// keeps a reference to factory until CoRevokeClassObject(cookie).
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// The running-object table of active objects by class id (what
// GetActiveObject finds: "the running instance of this application").
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
// MK_E_UNAVAILABLE when no such object is registered.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

// Text of the last failure of CoCreateInstance/CoGetClassObject/
// CLSIDFromProgID on this thread, empty after a success.
std::string ComLastErrorText();

template <class T>
HRESULT CoCreateInstanceAs(REFCLSID clsid, T** object, DWORD context = CLSCTX_INPROC_SERVER) {
    return CoCreateInstance(clsid, nullptr, context, uuidof<T>(), reinterpret_cast<void**>(object));
}
