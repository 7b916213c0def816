#pragma once

// Automation values: BSTR (wide text), VARIANT and a small SAFEARRAY of
// VARIANTs.
//
// BSTR is a std::u16string here, so it owns its text and never leaks.
// VARIANT keeps the COM layout idea (a type tag `vt` and a union of values)
// but is a C++ value type: the destructor clears it (releasing an interface
// it holds), a copy is a VariantCopy (adding a reference), a move leaves
// VT_EMPTY behind. A VT_BYREF variant points at storage it does not own;
// copying it copies the pointer, clearing it touches nothing.
// VariantInit/VariantClear/VariantCopy/VariantChangeType keep their COM
// meaning for code written in that style. Not synchronised: one thread at a
// time per value.

#include "com/IUnknown.h"

#include <cstdint>
#include <string>
#include <vector>

struct IDispatch;
struct SAFEARRAY;

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = std::u16string;
using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
using DATE = double;
using LCID = DWORD;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        CHAR cVal;
        BYTE bVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        SCODE scode;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // VT_BYREF | type: a pointer to storage owned elsewhere.
        LONGLONG* pllVal;
        LONG* plVal;
        ULONG* pulVal;
        INT* pintVal;
        SHORT* piVal;
        BYTE* pbVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        DATE* pdate;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
    // The text of a VT_BSTR variant (empty otherwise).
    BSTR bstrVal;

    VARIANT() noexcept : llVal(0) {}
    VARIANT(const VARIANT& other);
    VARIANT(VARIANT&& other) noexcept;
    VARIANT& operator=(const VARIANT& other);
    VARIANT& operator=(VARIANT&& other) noexcept;
    ~VARIANT();
};
using VARIANTARG = VARIANT;

// A one-dimensional array of VARIANTs (the only element type supported),
// with a lower bound. Made by SafeArrayCreateVector, owned by the variant
// that holds it (VT_ARRAY | VT_VARIANT) or by whoever created it.
struct SAFEARRAY {
    VARTYPE vt = VT_VARIANT;
    LONG lLbound = 0;
    std::vector<VARIANT> data;
};

void VariantInit(VARIANT* v);
// Releases what v holds and leaves VT_EMPTY; a by-reference variant only
// forgets its pointer. E_INVALIDARG for a null pointer.
HRESULT VariantClear(VARIANT* v);
// dest := copy of src (dest cleared first; interfaces get a reference,
// arrays are copied, by-reference variants copy the pointer).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a by-reference src gives the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);

// Stores value into the storage a by-reference variant points at,
// converted to that storage's type (a VT_VARIANT reference takes the value
// as it is). E_INVALIDARG when byRef is not by reference,
// DISP_E_TYPEMISMATCH/DISP_E_OVERFLOW when the value does not convert.
HRESULT VariantStoreByRef(const VARIANT* byRef, const VARIANT* value);

constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// Converts src (dereferenced if by reference) to type vt into dest (dest and
// src may be the same). Supports empty, null, the integer and floating
// types, Boolean, text (numbers as invariant "." text, Booleans as
// "True"/"False" and back, numbers read from text), error codes, and
// IUnknown <-> IDispatch by QueryInterface. DISP_E_TYPEMISMATCH when no
// conversion exists, DISP_E_OVERFLOW when the value does not fit,
// DISP_E_BADVARTYPE for an unknown type. On failure dest is unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
// Element access by index (lower bound based); the element is copied.
HRESULT SafeArrayGetElement(const SAFEARRAY* array, const LONG* index, VARIANT* out);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const VARIANT* value);

// Makers of common variants. The interface makers add a reference.
VARIANT VariantFromInt(LONG value);
VARIANT VariantFromInt64(LONGLONG value);
VARIANT VariantFromDouble(double value);
VARIANT VariantFromBool(bool value);
VARIANT VariantFromString(std::u16string value);
VARIANT VariantFromDispatch(IDispatch* value);
VARIANT VariantFromUnknown(IUnknown* value);
// VT_ERROR DISP_E_PARAMNOTFOUND: an optional argument left out.
VARIANT VariantMissing();
// VT_BYREF variants pointing at the caller's storage.
VARIANT VariantByRef(LONG* value);
VARIANT VariantByRef(VARIANT_BOOL* value);
VARIANT VariantByRef(double* value);
VARIANT VariantByRef(BSTR* value);
VARIANT VariantByRef(IDispatch** value);
VARIANT VariantByRef(VARIANT* value);
