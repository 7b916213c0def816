#pragma once

// The class library's COM support: automation errors, the safecall
// boundary, COM objects and their class factories.
//
// Errors. A failed HRESULT becomes an exception through OleCheck: an
// EOleException carrying the callee's own message when the callee left one
// (error info, see com/ErrorInfo.h), else an EOleSysError whose message
// names the code in hex with its system text. The other way round, SafeCall
// runs a COM method body and turns any exception into the returned HRESULT
// (the EOleSysError's code, E_FAIL for any other exception), leaving the
// message as the thread's error info for the caller. Exceptions never cross
// a COM call.
//
// Objects. A COM class of a module derives from TComObject<Interfaces...>
// and is made by a TComObjectFactory registered with the module's
// TComServer (vcl/ComServer.h):
//
//     class TThing : public TComObject<IThing> { ... };
//     new TComObjectFactory(ComServer(), ComClassOf<TThing>(), CLSID_Thing,
//                           "Thing", "Thing Object", ciMultiInstance, tmBoth);
//
// The server owns its factories. A factory answers IClassFactory for its
// class, counts the objects it made in its server (DllCanUnloadNow), and
// writes or removes the class's registry keys in UpdateRegistry.

#include "com/Com.h"
#include "vcl/SysUtils.h"

#include <functional>
#include <string>
#include <type_traits>

class TComServer;
class TComObjectFactory;

// Base of the automation errors.
VCL_DECLARE_EXCEPTION(EOleError, Exception)

// A failed HRESULT.
class EOleSysError : public EOleError {
public:
    EOleSysError(const std::string& message, HRESULT errorCode, int helpContext = 0);
    HRESULT ErrorCode;
    int HelpContext;
};

// A failure the callee described itself (error info or EXCEPINFO).
class EOleException : public EOleSysError {
public:
    EOleException(const std::string& message, HRESULT errorCode, const std::string& source = {},
                  const std::string& helpFile = {}, int helpContext = 0);
    std::string Source;
    std::string HelpFile;
};

// Writing or removing a registry key for a COM class failed.
VCL_DECLARE_EXCEPTION(EOleRegistrationError, EOleError)

// Variant conversions that cannot be done.
VCL_DECLARE_EXCEPTION(EVariantError, Exception)
VCL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
VCL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)

// "Unspecified error (0x80004005)", or "Automation error 0x8004xxxx" for a
// code without a known text.
std::string OleErrorMessage(HRESULT hr);

// Raises for a failed code: EOleException with the callee's message when
// this thread holds error info, else EOleSysError(OleErrorMessage(hr)).
// Takes (clears) the error info either way.
void OleError(HRESULT hr);
inline HRESULT OleCheck(HRESULT hr) {
    if (FAILED(hr)) {
        OleError(hr);
    }
    return hr;
}

// The HRESULT for an exception caught at a COM boundary: an EOleSysError's
// code, else E_FAIL (E_UNEXPECTED for something that is no std::exception).
// Stores the exception's message as this thread's error info.
HRESULT HandleSafeCallException(std::exception_ptr error);

// Runs body (returning void or HRESULT) and gives its HRESULT: S_OK for a
// void body that returned, the body's own code, or the exception's code
// (HandleSafeCallException). After a success the thread holds no error
// info. Use it as the whole body of a COM method:
//     HRESULT OnStartupComplete(SAFEARRAY**) override {
//         return SafeCall([&] { ... });
//     }
template <class F> HRESULT SafeCall(F&& body) noexcept {
    try {
        HRESULT hr = S_OK;
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            body();
        } else {
            hr = static_cast<HRESULT>(body());
        }
        // A success leaves no error text behind (say, of a failure the
        // body handled itself).
        if (SUCCEEDED(hr)) {
            SetErrorInfo(0, nullptr);
        }
        return hr;
    } catch (...) {
        return HandleSafeCallException(std::current_exception());
    }
}

// Creates an object of a registered class by ProgID ("Outlook.Application")
// and gives its dispatch interface; raises EOleSysError on failure.
ComPtr<IDispatch> CreateOleObject(const std::string& className);
// The running object of a class by ProgID (raises when none is running).
ComPtr<IDispatch> GetActiveOleObject(const std::string& className);
// CLSID of a ProgID, or of a "{...}" text; raises EOleSysError.
CLSID ProgIDToClassID(const std::string& progId);
std::string ClassIDToProgID(const CLSID& classId);
std::string GUIDToString(const GUID& guid);
// Raises EOleSysError (CO_E_CLASSSTRING) for text that is no braced GUID.
GUID StringToGUID(const std::string& text);

enum TClassInstancing { ciInternal, ciSingleInstance, ciMultiInstance };
enum TThreadingModel { tmSingle, tmApartment, tmFree, tmBoth, tmNeutral };

// Common part of every TComObject: the link to the factory that made it.
class TComObjectBase {
public:
    TComObjectBase() = default;
    virtual ~TComObjectBase();
    TComObjectBase(const TComObjectBase&) = delete;
    TComObjectBase& operator=(const TComObjectBase&) = delete;

    // Null for an object not made by a factory.
    TComObjectFactory* Factory() const { return FFactory; }
    // Called by the factory right after construction, before the object is
    // handed out; may raise (the creation then fails with its code).
    virtual void Initialize() {}

private:
    friend class TComObjectFactory;
    void AttachFactory(TComObjectFactory* factory);
    TComObjectFactory* FFactory = nullptr;
};

// A COM object of a module: IUnknown as ComObject<...> gives it, plus the
// factory link and server object count.
template <class First, class... Rest>
class TComObject : public ComObject<First, Rest...>, public TComObjectBase {
public:
    TComObject() = default;
};

// How a factory makes its class: a new object (reference count 0) as its
// IUnknown identity and its TComObjectBase part (null if it has none).
struct TComClass {
    struct Created {
        IUnknown* Unknown = nullptr;
        TComObjectBase* Object = nullptr;
    };
    std::string ClassName;
    std::function<Created()> Create;
};

template <class T> TComClass ComClassOf(const std::string& className = {}) {
    TComClass cls;
    cls.ClassName = className;
    cls.Create = []() {
        T* object = new T();
        TComClass::Created created;
        created.Unknown = object->GetUnknown();
        if constexpr (std::is_base_of_v<TComObjectBase, T>) {
            created.Object = object;
        }
        return created;
    };
    return cls;
}

// The class factory of one COM class. Created with new and handed to the
// server, which owns it for the life of the module; its own reference count
// does not free it. Thread-safe (the server's counts are atomic).
class TComObjectFactory : public IClassFactory {
public:
    TComObjectFactory(TComServer& comServer, TComClass comClass, const CLSID& classId,
                      const std::string& className, const std::string& description,
                      TClassInstancing instancing, TThreadingModel threadingModel = tmSingle);
    virtual ~TComObjectFactory();
    TComObjectFactory(const TComObjectFactory&) = delete;
    TComObjectFactory& operator=(const TComObjectFactory&) = delete;

    // IClassFactory
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

    // A new object of the class, with one reference for the caller; raises
    // on failure.
    ComPtr<IUnknown> CreateComObject();

    // Writes (true) or removes (false) the class's keys under
    // HKEY_CLASSES_ROOT: CLSID\{id} (default: description) with
    // InprocServer32 (default: the module file; ThreadingModel) and ProgID,
    // and the ProgID key (default: description) with Clsid. Writing raises
    // EOleRegistrationError "Error creating system registry entry";
    // removing ignores keys that are gone.
    virtual void UpdateRegistry(bool Register);

    TComServer& ComServer() const { return FComServer; }
    const CLSID& ClassID() const { return FClassID; }
    const std::string& ClassName() const { return FClassName; }
    const std::string& Description() const { return FDescription; }
    TClassInstancing Instancing() const { return FInstancing; }
    TThreadingModel ThreadingModel() const { return FThreadingModel; }
    // The server's name, "." and the class name; empty without class name.
    std::string ProgID() const;

protected:
    // Registry helpers of UpdateRegistry, relative to HKEY_CLASSES_ROOT.
    static void CreateRegKey(const std::string& key, const std::string& valueName,
                             const std::string& value);
    static void DeleteRegKey(const std::string& key);

private:
    TComServer& FComServer;
    const TComClass FComClass;
    const CLSID FClassID;
    const std::string FClassName;
    const std::string FDescription;
    const TClassInstancing FInstancing;
    const TThreadingModel FThreadingModel;
};
