/*
 * Connects exceptions and COM results in both directions, and provides the class-factory side of a
 * server. A failing HRESULT becomes EOleSysError, or EOleException when the thread has error info;
 * HandleSafeCallException turns an exception back into an HRESULT plus error info. A
 * TComObjectFactory adds itself to its TComServer and creates objects through its TComClass. It
 * attaches itself to each object, so the server's object count follows the objects' lifetimes.
 * UpdateRegistry writes or removes the class's keys under HKEY_CLASSES_ROOT.
 */
#include "vcl/ComObj.h"

#include "vcl/ComServer.h"
#include "win/Registry.h"
#include "win/TextConv.h"

EOleSysError::EOleSysError(const std::string& message, HRESULT errorCode, int helpContext)
    : EOleError(message.empty() ? OleErrorMessage(errorCode) : message), ErrorCode(errorCode),
      HelpContext(helpContext) {}

EOleException::EOleException(const std::string& message, HRESULT errorCode,
                             const std::string& source, const std::string& helpFile,
                             int helpContext)
    : EOleSysError(message, errorCode, helpContext), Source(source), HelpFile(helpFile) {}

// A code with known text gives "<text> (<hex>)"; one without text gives "Automation error <hex>".
std::string OleErrorMessage(HRESULT hr) {
    const std::string text = HResultText(hr);
    if (text.empty()) {
        return "Automation error " + HResultHex(hr);
    }
    return text + " (" + HResultHex(hr) + ")";
}

// Never returns. A description from the thread's error info is preferred over the text for hr, and
// its source goes along; an empty description falls back to the text for hr.
void OleError(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        BSTR description;
        BSTR source;
        info->GetDescription(&description);
        info->GetSource(&source);
        if (!description.empty()) {
            throw EOleException(Utf16ToUtf8(description), hr, Utf16ToUtf8(source));
        }
    }
    throw EOleSysError(OleErrorMessage(hr), hr);
}

// EOleException is caught before its base EOleSysError, so its Source reaches the error info. A
// stored code that is not a failure, such as S_OK, becomes E_FAIL, so the caller always sees a
// failure when an exception was raised.
HRESULT HandleSafeCallException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EOleException& e) {
        SetErrorInfoText(e.Message(), e.Source);
        return FAILED(e.ErrorCode) ? e.ErrorCode : E_FAIL;
    } catch (const EOleSysError& e) {
        SetErrorInfoText(e.Message());
        return FAILED(e.ErrorCode) ? e.ErrorCode : E_FAIL;
    } catch (const std::bad_alloc&) {
        SetErrorInfoText(HResultText(E_OUTOFMEMORY));
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        SetErrorInfoText(e.what());
        return E_FAIL;
    } catch (...) {
        SetErrorInfoText(HResultText(E_UNEXPECTED));
        return E_UNEXPECTED;
    }
}

CLSID ProgIDToClassID(const std::string& progId) {
    CLSID clsid;
    // A string that starts with a brace is parsed as a GUID literal instead of being looked up as
    // a ProgID.
    if (!progId.empty() && progId.front() == '{') {
        return StringToGUID(progId);
    }
    const std::u16string wide = Utf8ToUtf16(progId);
    const HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) {
        throw EOleSysError(ComLastErrorText(), hr);
    }
    return clsid;
}

std::string ClassIDToProgID(const CLSID& classId) {
    std::u16string progId;
    // A class without a ProgID gives an empty string instead of an exception.
    if (FAILED(ProgIDFromCLSID(classId, &progId))) {
        return {};
    }
    return Utf16ToUtf8(progId);
}

std::string GUIDToString(const GUID& guid) {
    return GuidToString(guid);
}

GUID StringToGUID(const std::string& text) {
    GUID guid;
    if (!TryStringToGuid(text, &guid)) {
        throw EOleSysError("'" + text + "' is not a valid GUID value", CO_E_CLASSSTRING);
    }
    return guid;
}

ComPtr<IDispatch> CreateOleObject(const std::string& className) {
    const CLSID clsid = ProgIDToClassID(className);
    ComPtr<IDispatch> dispatch;
    // Both in-process and local servers are accepted. The text of the last COM error is preferred
    // when there is one.
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                        IID_IDispatch, dispatch.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) {
        const std::string why = ComLastErrorText();
        throw EOleSysError(why.empty() ? OleErrorMessage(hr) : why, hr);
    }
    return dispatch;
}

ComPtr<IDispatch> GetActiveOleObject(const std::string& className) {
    const CLSID clsid = ProgIDToClassID(className);
    ComPtr<IUnknown> unknown;
    // Only an object that is already running is found. The query for IDispatch that follows can
    // fail separately.
    OleCheck(GetActiveObject(clsid, nullptr, unknown.ReleaseAndGetAddressOf()));
    ComPtr<IDispatch> dispatch;
    OleCheck(unknown.As(&dispatch));
    return dispatch;
}

TComObjectBase::~TComObjectBase() {
    if (FFactory != nullptr) {
        FFactory->ComServer().CountObject(false);
    }
}

// Attaching only once keeps the count in step with the single decrement in the destructor; a
// second attach is ignored.
void TComObjectBase::AttachFactory(TComObjectFactory* factory) {
    if (FFactory == nullptr && factory != nullptr) {
        FFactory = factory;
        factory->ComServer().CountObject(true);
    }
}

TComObjectFactory::TComObjectFactory(TComServer& comServer, TComClass comClass,
                                     const CLSID& classId, const std::string& className,
                                     const std::string& description, TClassInstancing instancing,
                                     TThreadingModel threadingModel)
    : FComServer(comServer), FComClass(std::move(comClass)), FClassID(classId),
      FClassName(className), FDescription(description), FInstancing(instancing),
      FThreadingModel(threadingModel) {
    comServer.AddFactory(this);
}

TComObjectFactory::~TComObjectFactory() = default;

HRESULT TComObjectFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The server owns the factory; references do not keep it alive.
ULONG TComObjectFactory::AddRef() {
    return 2;
}
ULONG TComObjectFactory::Release() {
    return 1;
}

// Aggregation is refused. *object is cleared first, so a failure never leaves a stale pointer
// behind. An exception raised while creating the object is handled by SafeCall, so the method
// still returns an HRESULT.
HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return SafeCall([&]() -> HRESULT {
        ComPtr<IUnknown> instance = CreateComObject();
        return instance->QueryInterface(iid, object);
    });
}

HRESULT TComObjectFactory::LockServer(BOOL lock) {
    FComServer.CountLock(lock != FALSE);
    return S_OK;
}

ComPtr<IUnknown> TComObjectFactory::CreateComObject() {
    if (!FComClass.Create) {
        throw EOleSysError(OleErrorMessage(CLASS_E_CLASSNOTAVAILABLE), CLASS_E_CLASSNOTAVAILABLE);
    }
    // The factory is attached before Initialize, so the server already counts the object while
    // Initialize runs.
    const TComClass::Created created = FComClass.Create();
    ComPtr<IUnknown> instance(created.Unknown); // frees the object if Initialize raises
    if (created.Object != nullptr) {
        created.Object->AttachFactory(this);
        created.Object->Initialize();
    }
    return instance;
}

std::string TComObjectFactory::ProgID() const {
    if (FClassName.empty()) {
        return {};
    }
    // A server named "MailHost" with the class "Mailer" gives "MailHost.Mailer". Without a class
    // name no ProgID keys are written or deleted.
    return FComServer.ServerName() + "." + FClassName;
}

void TComObjectFactory::CreateRegKey(const std::string& key, const std::string& valueName,
                                     const std::string& value) {
    HKEY handle = nullptr;
    DWORD disposition = 0;
    LONG status =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &handle, &disposition);
    if (status == ERROR_SUCCESS) {
        // The size counts the terminating null, because REG_SZ data includes it. An empty value
        // name writes the key's default value.
        status = RegSetValueExA(handle, valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    }
    // Failing to create the key and failing to set its value raise the same error.
    if (status != ERROR_SUCCESS) {
        throw EOleRegistrationError("Error creating system registry entry");
    }
}

void TComObjectFactory::DeleteRegKey(const std::string& key) {
    // Failures are ignored, so removing keys that do not exist does nothing.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
}

void TComObjectFactory::UpdateRegistry(bool Register) {
    // Internal classes are neither registered nor unregistered.
    if (FInstancing == ciInternal) {
        return;
    }
    static const char* const kThreadingModels[] = {"", "Apartment", "Free", "Both", "Neutral"};
    const std::string classKey = "CLSID\\" + GuidToString(FClassID);
    const std::string progId = ProgID();
    if (Register) {
        CreateRegKey(classKey, "", FDescription);
        CreateRegKey(classKey + "\\InprocServer32", "", FComServer.ServerFileName());
        // The single-threaded model is expressed by writing no ThreadingModel value. Other models
        // take the name at their position in the table.
        if (FThreadingModel != tmSingle) {
            CreateRegKey(classKey + "\\InprocServer32", "ThreadingModel",
                         kThreadingModels[FThreadingModel]);
        }
        if (!progId.empty()) {
            CreateRegKey(classKey + "\\ProgID", "", progId);
            CreateRegKey(progId, "", FDescription);
            CreateRegKey(progId + "\\Clsid", "", GuidToString(FClassID));
        }
    } else {
        // Subkeys are deleted before their parents, because RegDeleteKeyA does not remove a key
        // that still has subkeys.
        if (!progId.empty()) {
            DeleteRegKey(classKey + "\\ProgID");
            DeleteRegKey(progId + "\\Clsid");
            DeleteRegKey(progId);
        }
        DeleteRegKey(classKey + "\\InprocServer32");
        DeleteRegKey(classKey);
    }
}
