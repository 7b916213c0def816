#pragma once

// The error text that travels with a failure code across a COM call. The
// failing method stores an error object for its thread (SetErrorInfo)
// before it returns the code; the caller takes it (GetErrorInfo, which
// clears the slot) to show or raise the callee's message. One slot per
// thread.

#include "com/IUnknown.h"
#include "com/Variant.h"

struct IErrorInfo : IUnknown {
    COM_INTERFACE(IErrorInfo, IUnknown, "{1CF2B120-547D-101B-8E65-08002B2BD119}")
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

// Replaces this thread's error object (null clears it). reserved must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands this thread's error object to *info and clears the slot; S_FALSE and
// null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// A new error object (reference count 1, owned by the caller).
IErrorInfo* CreateErrorInfoObject(const std::u16string& description,
                                  const std::u16string& source = {}, REFGUID guid = GUID_NULL);

// Convenience: set this thread's error object from 8-bit texts.
void SetErrorInfoText(const std::string& description, const std::string& source = {});
// Convenience: take this thread's error text (UTF-8), empty when none;
// clears the slot.
std::string TakeErrorInfoText();
