#pragma once

// Automation: calling members of an object by name (late binding).
//
// GetIDsOfNames maps a member name (and optionally its parameter names) to
// dispatch ids; Invoke calls the member. Arguments in DISPPARAMS are in
// reverse order as in COM: rgvarg[cArgs - 1] is the first argument; the
// first cNamedArgs entries of rgvarg are the named ones, rgdispidNamedArgs
// giving their ids. A property put passes its value as the named argument
// DISPID_PROPERTYPUT. A missing optional argument is VT_ERROR with
// DISP_E_PARAMNOTFOUND. A member that fails with an error text answers
// DISP_E_EXCEPTION and fills EXCEPINFO.

#include "com/IUnknown.h"
#include "com/Variant.h"

using DISPID = LONG;
using MEMBERID = DISPID;

constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

// Type information is not offered by any object here; the interface
// exists so that GetTypeInfo has its COM shape.
struct ITypeInfo : IUnknown {
    COM_INTERFACE(ITypeInfo, IUnknown, "{00020401-0000-0000-C000-000000000046}")
};

struct IDispatch : IUnknown {
    COM_INTERFACE(IDispatch, IUnknown, "{00020400-0000-0000-C000-000000000046}")
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    // names[0] is the member, names[1..] its parameters; ids receives one id
    // per name (DISPID_UNKNOWN for each unknown one, then DISP_E_UNKNOWNNAME).
    virtual HRESULT GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;
};

inline constexpr IID IID_IDispatch = IDispatch::InterfaceIid;
