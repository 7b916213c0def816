/*
 * Keeps one error object per thread and builds the objects stored there. ErrorInfoObject is a
 * fixed record of description, source and GUID behind IErrorInfo, and CreateErrorInfoObject hands
 * one out with a caller-owned reference. SetErrorInfo replaces the thread_local slot; GetErrorInfo
 * detaches its reference to the caller and leaves the slot empty, so a stored object is taken at
 * most once. SetErrorInfoText and TakeErrorInfoText wrap that pair for UTF-8 text, converting with
 * the TextConv helpers.
 */
#include "com/ErrorInfo.h"

#include "com/ComObject.h"
#include "win/TextConv.h"

namespace {

// Immutable after construction: the getters copy out const fields, and the help file and help
// context are always empty and 0.
class ErrorInfoObject final : public ComObject<IErrorInfo> {
public:
    ErrorInfoObject(std::u16string description, std::u16string source, const GUID& guid)
        : m_description(std::move(description)), m_source(std::move(source)), m_guid(guid) {}

    // Every getter rejects a null out pointer with E_POINTER before it writes anything.
    HRESULT GetGUID(GUID* guid) override {
        if (guid == nullptr) {
            return E_POINTER;
        }
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override {
        if (source == nullptr) {
            return E_POINTER;
        }
        *source = m_source;
        return S_OK;
    }
    HRESULT GetDescription(BSTR* description) override {
        if (description == nullptr) {
            return E_POINTER;
        }
        *description = m_description;
        return S_OK;
    }
    HRESULT GetHelpFile(BSTR* helpFile) override {
        if (helpFile == nullptr) {
            return E_POINTER;
        }
        helpFile->clear();
        return S_OK;
    }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (helpContext == nullptr) {
            return E_POINTER;
        }
        *helpContext = 0;
        return S_OK;
    }

private:
    const std::u16string m_description;
    const std::u16string m_source;
    const GUID m_guid;
};

// The slot is released when the thread ends.
thread_local ComPtr<IErrorInfo> t_errorInfo;

} // namespace

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) {
        return E_INVALIDARG;
    }
    t_errorInfo = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (reserved != 0 || info == nullptr) {
        return E_INVALIDARG;
    }
    *info = t_errorInfo.Detach();
    // Detach empties the slot, so a second call returns S_FALSE with *info null until SetErrorInfo
    // runs again.
    return *info != nullptr ? S_OK : S_FALSE;
}

IErrorInfo* CreateErrorInfoObject(const std::u16string& description, const std::u16string& source,
                                  REFGUID guid) {
    IErrorInfo* info = new ErrorInfoObject(description, source, guid);
    // This AddRef is the single reference the caller receives.
    info->AddRef();
    return info;
}

void SetErrorInfoText(const std::string& description, const std::string& source) {
    ComPtr<IErrorInfo> info;
    // Attach adopts the creation reference, which is released when info goes out of scope after
    // SetErrorInfo has stored the object.
    info.Attach(CreateErrorInfoObject(Utf8ToUtf16(description), Utf8ToUtf16(source)));
    SetErrorInfo(0, info.Get());
}

std::string TakeErrorInfoText() {
    ComPtr<IErrorInfo> info;
    // S_FALSE means the slot was empty; in both failure cases an empty string comes back, and the
    // slot is empty afterward.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) {
        return {};
    }
    BSTR description;
    if (FAILED(info->GetDescription(&description))) {
        return {};
    }
    // Only the description is returned; the source and GUID are dropped with the object.
    return Utf16ToUtf8(description);
}
