/*
 * Implements VARIANT lifetime, copying, type conversion and a one-dimensional SAFEARRAY of VARIANT
 * elements. Copies and moves build the new contents first and release the old ones only once the
 * target is consistent, so a release never sees a half-written variant. VariantChangeType first
 * dereferences by-reference input with VariantCopyInd, then ConvertValue routes numbers through
 * the Number struct (ReadNumber, ParseNumber, StoreNumber), whose range checks yield
 * DISP_E_OVERFLOW. VariantStoreByRef runs the reverse path: it converts a value to a by-reference
 * variant's base type and writes it through the pointer.
 */
#include "com/Variant.h"

#include "com/IDispatch.h"
#include "win/TextConv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Copies the raw bits of whichever union member is active, sizeof(ULONGLONG) bytes from ullVal; it
// adds no references and leaves bstrVal alone, so callers AddRef or move those themselves.
void CopyUnion(VARIANT& dest, const VARIANT& src) {
    std::memcpy(static_cast<void*>(&dest.ullVal), static_cast<const void*>(&src.ullVal),
                sizeof(ULONGLONG));
}

bool IsKnownBaseType(VARTYPE t) {
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// A type tag this runtime can hold.
bool IsValidType(VARTYPE vt) {
    // Arrays pass only with VARIANT elements, with or without VT_BYREF; by-reference passes for
    // any known base except EMPTY and NULL, VT_VARIANT included; a plain value may carry no flag
    // bits and cannot be VT_VARIANT. E.g. VT_ARRAY|VT_I4 fails, VT_BYREF|VT_VARIANT passes.
    const VARTYPE base = vt & VT_TYPEMASK;
    if (!IsKnownBaseType(base)) {
        return false;
    }
    if (vt & VT_ARRAY) {
        return base == VT_VARIANT;
    }
    if (vt & VT_BYREF) {
        return base != VT_EMPTY && base != VT_NULL;
    }
    return base != VT_VARIANT && (vt & ~VT_TYPEMASK) == 0;
}

} // namespace

// Zeroing the union first means the contents that VariantCopy replaces hold no stray pointer.
VARIANT::VARIANT(const VARIANT& other) : llVal(0) {
    VariantCopy(this, &other);
}

// Takes the raw union bits and the string, then resets other to VT_EMPTY so its destructor
// releases nothing this object now owns.
VARIANT::VARIANT(VARIANT&& other) noexcept : llVal(0) {
    vt = other.vt;
    CopyUnion(*this, other);
    bstrVal = std::move(other.bstrVal);
    other.vt = VT_EMPTY;
    other.llVal = 0;
    other.bstrVal.clear();
}

VARIANT& VARIANT::operator=(const VARIANT& other) {
    if (this != &other) {
        VariantCopy(this, &other);
    }
    return *this;
}

VARIANT& VARIANT::operator=(VARIANT&& other) noexcept {
    if (this != &other) {
        VARIANT old;
        old.vt = vt;
        CopyUnion(old, *this);
        old.bstrVal = std::move(bstrVal);
        vt = other.vt;
        CopyUnion(*this, other);
        bstrVal = std::move(other.bstrVal);
        other.vt = VT_EMPTY;
        other.llVal = 0;
        other.bstrVal.clear();
        // old is cleared here, after this object is consistent again.
    }
    return *this;
}

VARIANT::~VARIANT() {
    VariantClear(this);
}

void VariantInit(VARIANT* v) {
    if (v != nullptr) {
        v->vt = VT_EMPTY;
        v->llVal = 0;
        v->bstrVal.clear();
    }
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) {
        return E_INVALIDARG;
    }
    // Pointers are captured only for owned values; by-reference variants own nothing, so VT_BYREF
    // skips every release.
    const VARTYPE vt = v->vt;
    IUnknown* unknown = nullptr;
    SAFEARRAY* array = nullptr;
    if ((vt & VT_BYREF) == 0) {
        if (vt & VT_ARRAY) {
            array = v->parray;
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            unknown = v->punkVal;
            // For VT_DISPATCH the release goes through pdispVal, the IDispatch pointer converted
            // to IUnknown.
            if (vt == VT_DISPATCH) {
                unknown = v->pdispVal;
            }
        }
    }
    v->vt = VT_EMPTY;
    v->llVal = 0;
    v->bstrVal.clear();
    // Released last: the release may run code that looks at this variant.
    if (unknown != nullptr) {
        unknown->Release();
    }
    if (array != nullptr) {
        SafeArrayDestroy(array);
    }
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    if (dest == src) {
        return S_OK;
    }
    // An invalid source tag fails before dest is touched; a failed SafeArrayCopy also leaves dest
    // unchanged, since everything is built in copy first.
    if (!IsValidType(src->vt)) {
        return DISP_E_BADVARTYPE;
    }
    VARIANT copy;
    if ((src->vt & VT_BYREF) == 0 && (src->vt & VT_ARRAY) != 0) {
        SAFEARRAY* array = nullptr;
        // A null array stays null in the copy instead of failing.
        if (src->parray != nullptr) {
            const HRESULT hr = SafeArrayCopy(src->parray, &array);
            if (FAILED(hr)) {
                return hr;
            }
        }
        copy.vt = src->vt;
        copy.parray = array;
    } else {
        // By-reference sources land here too: only the pointer bits are copied, so the copy refers
        // to the same storage and owns nothing.
        copy.vt = src->vt;
        CopyUnion(copy, *src);
        if (src->vt == VT_BSTR) {
            copy.bstrVal = src->bstrVal;
        } else if (src->vt == VT_DISPATCH && copy.pdispVal != nullptr) {
            copy.pdispVal->AddRef();
        } else if (src->vt == VT_UNKNOWN && copy.punkVal != nullptr) {
            copy.punkVal->AddRef();
        }
    }
    *dest = std::move(copy);
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    // Plain values copy as VariantCopy does; only by-reference input is dereferenced below, giving
    // a value that owns its own copy or reference.
    if ((src->vt & VT_BYREF) == 0) {
        return VariantCopy(dest, src);
    }
    if (!IsValidType(src->vt) || src->byref == nullptr) {
        // A null target pointer reports E_INVALIDARG, an unsupported tag DISP_E_BADVARTYPE.
        return src->byref == nullptr ? E_INVALIDARG : DISP_E_BADVARTYPE;
    }
    const VARTYPE base = src->vt & ~VT_BYREF;
    VARIANT value;
    if (base & VT_ARRAY) {
        value.vt = base;
        if (*src->pparray != nullptr) {
            const HRESULT hr = SafeArrayCopy(*src->pparray, &value.parray);
            if (FAILED(hr)) {
                // Resetting the tag keeps value's destructor from treating parray as an owned
                // array.
                value.vt = VT_EMPTY;
                return hr;
            }
        } else {
            value.parray = nullptr;
        }
        *dest = std::move(value);
        return S_OK;
    }
    switch (base) {
    case VT_VARIANT:
        // The recursion copies the pointed-to variant and dereferences it again if it is itself
        // by-reference.
        return VariantCopyInd(dest, src->pvarVal);
    case VT_BSTR:
        value.vt = VT_BSTR;
        value.bstrVal = *src->pbstrVal;
        break;
    case VT_DISPATCH:
        value.vt = VT_DISPATCH;
        value.pdispVal = *src->ppdispVal;
        if (value.pdispVal != nullptr) {
            value.pdispVal->AddRef();
        }
        break;
    case VT_UNKNOWN:
        value.vt = VT_UNKNOWN;
        value.punkVal = *src->ppunkVal;
        if (value.punkVal != nullptr) {
            value.punkVal->AddRef();
        }
        break;
    // Each case reads through the pointer of the stored width; signed and unsigned types of one
    // width share a member, and VT_BOOL uses the 16-bit one.
    case VT_I1:
    case VT_UI1:
        value.vt = base;
        value.bVal = *src->pbVal;
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        value.vt = base;
        value.iVal = *src->piVal;
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        value.vt = base;
        value.lVal = *src->plVal;
        break;
    case VT_R4:
        value.vt = base;
        value.fltVal = *src->pfltVal;
        break;
    case VT_R8:
    case VT_DATE:
        value.vt = base;
        value.dblVal = *src->pdblVal;
        break;
    case VT_I8:
    case VT_UI8:
        value.vt = base;
        value.llVal = *src->pllVal;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    *dest = std::move(value);
    return S_OK;
}

namespace {

bool IsIntegerType(VARTYPE t) {
    switch (t) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

bool IsNumericType(VARTYPE t) {
    return IsIntegerType(t) || t == VT_R4 || t == VT_R8 || t == VT_DATE || t == VT_BOOL;
}

// A numeric value either exact (integers) or floating.
struct Number {
    // isFloat selects d; otherwise i holds the value, unless unsignedBig marks a VT_UI8 above the
    // LONGLONG maximum, kept in u.
    bool isFloat = false;
    LONGLONG i = 0;
    ULONGLONG u = 0; // used when unsignedBig
    bool unsignedBig = false;
    double d = 0;
};

Number ReadNumber(const VARIANT& v) {
    Number n;
    switch (v.vt) {
    case VT_I1:
        n.i = static_cast<signed char>(v.cVal);
        break;
    case VT_UI1:
        n.i = v.bVal;
        break;
    case VT_I2:
        n.i = v.iVal;
        break;
    case VT_UI2:
        n.i = v.uiVal;
        break;
    case VT_BOOL:
        // True reads as -1, following VARIANT_TRUE, so a boolean converts to -1 and not to 1.
        n.i = v.boolVal != 0 ? -1 : 0;
        break;
    case VT_I4:
    case VT_INT:
        n.i = v.lVal;
        break;
    case VT_UI4:
    case VT_UINT:
        n.i = v.ulVal;
        break;
    case VT_I8:
        n.i = v.llVal;
        break;
    case VT_UI8:
        if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) {
            n.unsignedBig = true;
            n.u = v.ullVal;
        } else {
            n.i = static_cast<LONGLONG>(v.ullVal);
        }
        break;
    case VT_R4:
        n.isFloat = true;
        n.d = v.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        n.isFloat = true;
        n.d = v.dblVal;
        break;
    default:
        break;
    }
    return n;
}

double AsDouble(const Number& n) {
    if (n.isFloat) {
        return n.d;
    }
    return n.unsignedBig ? static_cast<double>(n.u) : static_cast<double>(n.i);
}

std::string FormatDouble(double value) {
    char buffer[40];
    // Fifteen significant digits print 0.1 as "0.1"; exponents become upper case, so 1e20 gives
    // "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Only a is folded to lower case, so b must already be lower-case ASCII.
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

// Parses text as a number (integer first, then floating, invariant ".").
HRESULT ParseNumber(const std::u16string& wide, Number& out) {
    std::string text = Trimmed(Utf16ToUtf8(wide));
    if (text.empty()) {
        return DISP_E_TYPEMISMATCH;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars rejects a leading '+', so it is skipped here; a leading '-' is parsed by
    // from_chars itself.
    if (*begin == '+') {
        ++begin;
    }
    LONGLONG i = 0;
    // The integer parse must consume the whole text: "42" is an integer, while "4.5" stops at '.'
    // and "1e3" at 'e' and fall through to the floating parse. An integer too large for LONGLONG
    // also falls through and comes back as a double.
    auto r = std::from_chars(begin, end, i);
    if (r.ec == std::errc() && r.ptr == end) {
        out = Number{};
        out.i = i;
        return S_OK;
    }
    double d = 0;
    auto rd = std::from_chars(begin, end, d);
    if (rd.ec == std::errc() && rd.ptr == end) {
        out = Number{};
        out.isFloat = true;
        out.d = d;
        return S_OK;
    }
    // A value outside double's range reports overflow; other malformed text, such as "12abc", is a
    // type mismatch.
    if (rd.ec == std::errc::result_out_of_range) {
        return DISP_E_OVERFLOW;
    }
    return DISP_E_TYPEMISMATCH;
}

template <class T> HRESULT ToInteger(const Number& n, T& out) {
    if (n.isFloat) {
        if (!std::isfinite(n.d)) {
            return DISP_E_OVERFLOW;
        }
        // E.g. 2.5 rounds to 2 and 3.5 to 4.
        const double r = std::nearbyint(n.d); // ties to even, as COM rounds
        // max() + 1 is exact for every integer width (a power of two).
        const double low = static_cast<double>(std::numeric_limits<T>::min());
        const double highExclusive = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        // For signed char, low is -128 and highExclusive 128: 127.4 rounds to 127 and fits, 127.6
        // rounds to 128 and overflows.
        if (r < low || r >= highExclusive) {
            return DISP_E_OVERFLOW;
        }
        out = static_cast<T>(r);
        return S_OK;
    }
    // Only ULONGLONG can hold a value above the LONGLONG maximum.
    if (n.unsignedBig) {
        if constexpr (std::is_same_v<T, ULONGLONG>) {
            out = n.u;
            return S_OK;
        } else {
            return DISP_E_OVERFLOW;
        }
    }
    if constexpr (std::is_unsigned_v<T>) {
        // Negative integers never fit an unsigned type, e.g. -1 to VT_UI1 overflows instead of
        // wrapping to 255.
        if (n.i < 0 || static_cast<ULONGLONG>(n.i) > std::numeric_limits<T>::max()) {
            return DISP_E_OVERFLOW;
        }
    } else {
        if (n.i < static_cast<LONGLONG>(std::numeric_limits<T>::min()) ||
            n.i > static_cast<LONGLONG>(std::numeric_limits<T>::max())) {
            return DISP_E_OVERFLOW;
        }
    }
    out = static_cast<T>(n.i);
    return S_OK;
}

HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT& out) {
    HRESULT hr = S_OK;
    // The tag is set before the value; on any failure VariantInit below resets out to VT_EMPTY, so
    // no half-converted value escapes.
    out.vt = vt;
    switch (vt) {
    case VT_I1: {
        // The range is checked as signed char through this local before the bits go into cVal.
        signed char c = 0;
        hr = ToInteger(n, c);
        out.cVal = static_cast<CHAR>(c);
        break;
    }
    case VT_UI1:
        hr = ToInteger(n, out.bVal);
        break;
    case VT_I2:
        hr = ToInteger(n, out.iVal);
        break;
    case VT_UI2:
        hr = ToInteger(n, out.uiVal);
        break;
    case VT_I4:
    case VT_INT:
        hr = ToInteger(n, out.lVal);
        break;
    case VT_UI4:
    case VT_UINT:
        hr = ToInteger(n, out.ulVal);
        break;
    case VT_I8:
        hr = ToInteger(n, out.llVal);
        break;
    case VT_UI8:
        hr = ToInteger(n, out.ullVal);
        break;
    case VT_R4: {
        const double d = AsDouble(n);
        // Only finite values beyond float's maximum overflow; infinities and NaN pass through
        // unchanged.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
            hr = DISP_E_OVERFLOW;
        }
        out.fltVal = static_cast<float>(d);
        break;
    }
    case VT_R8:
    case VT_DATE:
        out.dblVal = AsDouble(n);
        break;
    case VT_BOOL:
        // Any nonzero value, 0.5 or -1 included, becomes VARIANT_TRUE.
        out.boolVal = AsDouble(n) != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_BSTR:
        // Floating values use FormatDouble and integers their decimal text, e.g. VT_I4 42 gives
        // "42" and VT_R8 2.5 gives "2.5".
        if (n.isFloat) {
            out.bstrVal = Utf8ToUtf16(FormatDouble(n.d));
        } else if (n.unsignedBig) {
            out.bstrVal = Utf8ToUtf16(std::to_string(n.u));
        } else {
            out.bstrVal = Utf8ToUtf16(std::to_string(n.i));
        }
        break;
    default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
    if (FAILED(hr)) {
        VariantInit(&out);
    }
    return hr;
}

HRESULT ConvertValue(const VARIANT& value, USHORT flags, VARTYPE vt, VARIANT& out) {
    // Matching tags copy as they are, arrays included; past this point no conversion produces or
    // consumes an array or a by-reference value. out is expected to be a fresh empty variant,
    // since fields are written without clearing.
    if (value.vt == vt) {
        return VariantCopy(&out, &value);
    }
    if ((vt & (VT_BYREF | VT_ARRAY)) != 0 || (value.vt & VT_ARRAY) != 0) {
        return DISP_E_TYPEMISMATCH;
    }
    switch (value.vt) {
    // Empty converts to zero of the target type, false for VT_BOOL and an empty string for
    // VT_BSTR, but never to null, error or object types.
    case VT_EMPTY:
        if (vt == VT_NULL || vt == VT_ERROR || vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            return DISP_E_TYPEMISMATCH;
        }
        if (vt == VT_BSTR) {
            out.vt = VT_BSTR;
            return S_OK;
        }
        return StoreNumber(Number{}, vt, out);
    // Null and error values convert only to their own tag, which the copy above handles.
    case VT_NULL:
        return DISP_E_TYPEMISMATCH;
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    case VT_BSTR: {
        // The words are matched after trimming and case folding, so " TRUE " gives VARIANT_TRUE;
        // other text, such as "1" or "0", falls through to numeric parsing.
        if (vt == VT_BOOL) {
            const std::string text = Trimmed(Utf16ToUtf8(value.bstrVal));
            if (EqualsNoCase(text, "true")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_TRUE;
                return S_OK;
            }
            if (EqualsNoCase(text, "false")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_FALSE;
                return S_OK;
            }
        }
        // Text converts only to numeric targets, VT_BOOL and VT_DATE included; a VT_DATE target
        // takes the parsed number as it is.
        if (!IsNumericType(vt)) {
            return DISP_E_TYPEMISMATCH;
        }
        Number n;
        const HRESULT hr = ParseNumber(value.bstrVal, n);
        if (FAILED(hr)) {
            return hr;
        }
        return StoreNumber(n, vt, out);
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* unknown = value.vt == VT_DISPATCH ? value.pdispVal : value.punkVal;
        if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            // A null object keeps its null pointer under the new tag.
            if (unknown == nullptr) {
                out.vt = vt;
                out.punkVal = nullptr;
                return S_OK;
            }
            void* p = nullptr;
            // QueryInterface returns an added reference that out then owns; an object lacking the
            // interface gives a type mismatch.
            const HRESULT hr =
                unknown->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
            if (FAILED(hr)) {
                return DISP_E_TYPEMISMATCH;
            }
            out.vt = vt;
            if (vt == VT_UNKNOWN) {
                out.punkVal = static_cast<IUnknown*>(p);
            } else {
                out.pdispVal = static_cast<IDispatch*>(p);
            }
            return S_OK;
        }
        // Other types: the object's default property, as automation does.
        if (value.vt != VT_DISPATCH || value.pdispVal == nullptr ||
            (flags & VARIANT_NOVALUEPROP) != 0) {
            return DISP_E_TYPEMISMATCH;
        }
        // A zero-argument property get of DISPID_VALUE; result owns what it returns and releases
        // it on leaving scope.
        DISPPARAMS none;
        VARIANT result;
        const HRESULT hr =
            value.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                   DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        if (FAILED(hr) || result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) {
            return DISP_E_TYPEMISMATCH;
        }
        // Passing VARIANT_NOVALUEPROP limits this to one default-property step; object results
        // were already rejected above.
        return ConvertValue(result, flags | VARIANT_NOVALUEPROP, vt, out);
    }
    default:
        break;
    }
    if (IsNumericType(value.vt)) {
        // Booleans become "True" or "False" instead of "-1" or "0".
        if (value.vt == VT_BOOL && vt == VT_BSTR) {
            out.vt = VT_BSTR;
            out.bstrVal = value.boolVal != 0 ? u"True" : u"False";
            return S_OK;
        }
        if (vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR || vt == VT_DISPATCH ||
            vt == VT_UNKNOWN) {
            return DISP_E_TYPEMISMATCH;
        }
        return StoreNumber(ReadNumber(value), vt, out);
    }
    return DISP_E_BADVARTYPE;
}

} // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidType(vt) && vt != VT_EMPTY) {
        return DISP_E_BADVARTYPE;
    }
    VARIANT value;
    // Dereferencing first means a by-reference source converts from what it points to, e.g.
    // VT_BYREF|VT_I4 pointing at 7 converts as VT_I4 7.
    HRESULT hr = VariantCopyInd(&value, src);
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT out;
    // Converting into a local and moving it in last leaves dest unchanged on failure and lets dest
    // and src be the same variant.
    hr = ConvertValue(value, flags, vt, out);
    if (FAILED(hr)) {
        return hr;
    }
    *dest = std::move(out);
    return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    // Only one-dimensional VARIANT vectors are made: count elements indexed from lowerBound; any
    // other element type returns null.
    if (vt != VT_VARIANT) {
        return nullptr;
    }
    auto* array = new SAFEARRAY;
    array->vt = vt;
    array->lLbound = lowerBound;
    array->data.resize(count);
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    delete array;
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out) {
    if (array == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    *out = new SAFEARRAY(*array);
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dimension != 1) {
        return DISP_E_BADINDEX;
    }
    *bound = array->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dimension != 1) {
        return DISP_E_BADINDEX;
    }
    *bound = array->lLbound + static_cast<LONG>(array->data.size()) - 1;
    return S_OK;
}

namespace {
bool ElementIndex(const SAFEARRAY* array, const LONG* index, std::size_t& pos) {
    if (array == nullptr || index == nullptr) {
        return false;
    }
    // The offset is taken in 64 bits so index minus lower bound cannot overflow LONG; e.g. lower
    // bound 1 and index 3 give position 2, while index 0 is rejected.
    const LONGLONG offset = static_cast<LONGLONG>(*index) - array->lLbound;
    if (offset < 0 || offset >= static_cast<LONGLONG>(array->data.size())) {
        return false;
    }
    pos = static_cast<std::size_t>(offset);
    return true;
}
} // namespace

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const LONG* index, VARIANT* out) {
    std::size_t pos = 0;
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    if (!ElementIndex(array, index, pos)) {
        return DISP_E_BADINDEX;
    }
    // The element is copied, so the caller owns the result and the array keeps its own.
    return VariantCopy(out, &array->data[pos]);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const VARIANT* value) {
    std::size_t pos = 0;
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    if (!ElementIndex(array, index, pos)) {
        return DISP_E_BADINDEX;
    }
    // VariantCopy replaces the element's previous contents, releasing them after the new value is
    // in place.
    return VariantCopy(&array->data[pos], value);
}

VARIANT VariantFromInt(LONG value) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT VariantFromInt64(LONGLONG value) {
    VARIANT v;
    v.vt = VT_I8;
    v.llVal = value;
    return v;
}

VARIANT VariantFromDouble(double value) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

VARIANT VariantFromBool(bool value) {
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT VariantFromString(std::u16string value) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = std::move(value);
    return v;
}

VARIANT VariantFromDispatch(IDispatch* value) {
    VARIANT v;
    v.vt = VT_DISPATCH;
    // AddRef gives the variant its own reference, so the caller keeps the one it passed in.
    v.pdispVal = value;
    if (value != nullptr) {
        value->AddRef();
    }
    return v;
}

VARIANT VariantFromUnknown(IUnknown* value) {
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = value;
    if (value != nullptr) {
        value->AddRef();
    }
    return v;
}

VARIANT VariantMissing() {
    VARIANT v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

VARIANT VariantByRef(LONG* value) {
    VARIANT v;
    v.vt = VT_I4 | VT_BYREF;
    // A by-reference variant does not own its target: the pointer must outlive it, and
    // VariantClear releases nothing for it.
    v.plVal = value;
    return v;
}

VARIANT VariantByRef(VARIANT_BOOL* value) {
    VARIANT v;
    v.vt = VT_BOOL | VT_BYREF;
    v.pboolVal = value;
    return v;
}

VARIANT VariantByRef(double* value) {
    VARIANT v;
    v.vt = VT_R8 | VT_BYREF;
    v.pdblVal = value;
    return v;
}

VARIANT VariantByRef(BSTR* value) {
    VARIANT v;
    v.vt = VT_BSTR | VT_BYREF;
    v.pbstrVal = value;
    return v;
}

VARIANT VariantByRef(IDispatch** value) {
    VARIANT v;
    v.vt = VT_DISPATCH | VT_BYREF;
    v.ppdispVal = value;
    return v;
}

VARIANT VariantByRef(VARIANT* value) {
    VARIANT v;
    v.vt = VT_VARIANT | VT_BYREF;
    v.pvarVal = value;
    return v;
}

HRESULT VariantStoreByRef(const VARIANT* byRef, const VARIANT* value) {
    if (byRef == nullptr || value == nullptr || (byRef->vt & VT_BYREF) == 0 ||
        byRef->byref == nullptr) {
        return E_INVALIDARG;
    }
    const VARTYPE base = byRef->vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        // A VT_VARIANT target receives the dereferenced value with its own tag, without
        // conversion.
        return VariantCopyInd(byRef->pvarVal, value);
    }
    // Converting first to the target's base type makes a mismatch or overflow fail before the
    // pointee changes.
    VARIANT converted;
    HRESULT hr = VariantChangeType(&converted, value, 0, base);
    if (FAILED(hr)) {
        return hr;
    }
    if (base & VT_ARRAY) {
        SAFEARRAY* old = *byRef->pparray;
        *byRef->pparray = converted.parray;
        converted.vt = VT_EMPTY;
        converted.parray = nullptr;
        SafeArrayDestroy(old);
        return S_OK;
    }
    switch (base) {
    case VT_BSTR:
        *byRef->pbstrVal = std::move(converted.bstrVal);
        break;
    case VT_DISPATCH: {
        IDispatch* old = *byRef->ppdispVal;
        *byRef->ppdispVal = converted.pdispVal; // reference handed over
        // Emptying the tag hands the converted reference to the target instead of releasing it;
        // the previous object is released after the new pointer is stored.
        converted.vt = VT_EMPTY;
        if (old != nullptr) {
            old->Release();
        }
        break;
    }
    case VT_UNKNOWN: {
        IUnknown* old = *byRef->ppunkVal;
        *byRef->ppunkVal = converted.punkVal;
        converted.vt = VT_EMPTY;
        if (old != nullptr) {
            old->Release();
        }
        break;
    }
    case VT_I1:
    case VT_UI1:
        *byRef->pbVal = converted.bVal;
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        *byRef->piVal = converted.iVal;
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        *byRef->plVal = converted.lVal;
        break;
    case VT_R4:
        *byRef->pfltVal = converted.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        *byRef->pdblVal = converted.dblVal;
        break;
    case VT_I8:
    case VT_UI8:
        *byRef->pllVal = converted.llVal;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}
