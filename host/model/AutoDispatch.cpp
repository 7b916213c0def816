/*
 * Gives the late-binding layer its error text, its reading of DISPPARAMS arguments, its variant
 * conversions and its EXCEPINFO. comFailure leaves the text that fillExceptionInfo later takes for
 * Invoke's DISP_E_EXCEPTION answer.
 */
#include "host/model/AutoDispatch.h"

#include "win/TextConv.h"

namespace mailhost {

HRESULT comFailure(HRESULT hr, const std::string& text) {
    SetErrorInfoText(text, "mailhost");
    return hr;
}

DispArgs::DispArgs(const DISPPARAMS* params) : m_params(params) {
    // Counts only positional arguments, clamped to 0 when a caller gives more named than total:
    // cArgs 3 with cNamedArgs 1 gives 2.
    m_positional = params->cArgs >= params->cNamedArgs ? params->cArgs - params->cNamedArgs : 0;
}

// Named arguments sit at the front of rgvarg and are searched first. Positional ones follow in
// reverse: with cArgs 3 and cNamedArgs 1, index 0 is rgvarg[2] and index 1 is rgvarg[1]. A
// by-reference variant is unwrapped one level, and the missing marker reads as null.
const VARIANT* DispArgs::at(UINT index) const {
    if (m_params->rgvarg == nullptr) {
        return nullptr;
    }
    const VARIANT* v = nullptr;
    // A named argument's id is its position.
    for (UINT i = 0; i < m_params->cNamedArgs && m_params->rgdispidNamedArgs != nullptr; ++i) {
        if (m_params->rgdispidNamedArgs[i] == static_cast<DISPID>(index)) {
            v = &m_params->rgvarg[i];
            break;
        }
    }
    // Positional arguments follow the named ones, last argument first.
    if (v == nullptr) {
        if (index >= m_positional) {
            return nullptr;
        }
        v = &m_params->rgvarg[m_params->cArgs - 1 - index];
    }
    if ((v->vt & VT_BYREF) != 0 && (v->vt & VT_TYPEMASK) == VT_VARIANT && v->pvarVal != nullptr) {
        v = v->pvarVal;
    }
    if (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND) {
        return nullptr;
    }
    return v;
}

VARIANT DispArgs::orMissing(UINT index) const {
    const VARIANT* v = at(index);
    if (v == nullptr) {
        return VariantMissing();
    }
    VARIANT copy;
    // VariantCopyInd also dereferences a by-reference value, so the copy holds the value itself.
    VariantCopyInd(&copy, v);
    return copy;
}

// The value is looked for under DISPID_PROPERTYPUT first; rgvarg[0] is taken only when nothing is
// named.
const VARIANT* DispArgs::putValue() const {
    for (UINT i = 0; i < m_params->cNamedArgs && m_params->rgdispidNamedArgs != nullptr; ++i) {
        if (m_params->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT) {
            return &m_params->rgvarg[i];
        }
    }
    // Some callers pass the new value as the only argument.
    if (m_params->cNamedArgs == 0 && m_params->cArgs >= 1) {
        return &m_params->rgvarg[0];
    }
    return nullptr;
}

HRESULT fromVariant(const VARIANT& v, BSTR* out) {
    VARIANT converted;
    // VariantChangeType does the conversion, so for example a VT_I4 5 comes out as the string "5".
    HRESULT hr = VariantChangeType(&converted, &v, 0, VT_BSTR);
    if (SUCCEEDED(hr)) {
        *out = converted.bstrVal;
    }
    return hr;
}

HRESULT fromVariant(const VARIANT& v, LONG* out) {
    VARIANT converted;
    HRESULT hr = VariantChangeType(&converted, &v, 0, VT_I4);
    if (SUCCEEDED(hr)) {
        *out = converted.lVal;
    }
    return hr;
}

HRESULT fromVariant(const VARIANT& v, VARIANT_BOOL* out) {
    VARIANT converted;
    HRESULT hr = VariantChangeType(&converted, &v, 0, VT_BOOL);
    if (SUCCEEDED(hr)) {
        *out = converted.boolVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return hr;
}

HRESULT fromVariant(const VARIANT& v, VARIANT* out) {
    return VariantCopyInd(out, &v);
}

HRESULT interfaceFromVariant(const VARIANT& v, REFIID iid, void** out) {
    *out = nullptr;
    VARIANT plain;
    HRESULT hr = VariantCopyInd(&plain, &v);
    if (FAILED(hr)) {
        return hr;
    }
    // Empty, null, or a null interface pointer give S_OK with *out null; any other non-interface
    // type is a type mismatch.
    if (plain.vt == VT_EMPTY || plain.vt == VT_NULL) {
        return S_OK;
    }
    if ((plain.vt != VT_DISPATCH && plain.vt != VT_UNKNOWN) || plain.punkVal == nullptr) {
        return plain.vt == VT_DISPATCH || plain.vt == VT_UNKNOWN ? S_OK : DISP_E_TYPEMISMATCH;
    }
    IUnknown* unknown =
        plain.vt == VT_DISPATCH ? static_cast<IUnknown*>(plain.pdispVal) : plain.punkVal;
    hr = unknown->QueryInterface(iid, out);
    // A failing QueryInterface is reported as DISP_E_TYPEMISMATCH, not as its own code.
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT toVariant(const BSTR& value, VARIANT* out) {
    *out = VariantFromString(value);
    return S_OK;
}

HRESULT toVariant(LONG value, VARIANT* out) {
    *out = VariantFromInt(value);
    return S_OK;
}

HRESULT toVariant(VARIANT_BOOL value, VARIANT* out) {
    *out = VariantFromBool(value != 0);
    return S_OK;
}

HRESULT toVariant(const VARIANT& value, VARIANT* out) {
    return VariantCopy(out, &value);
}

HRESULT interfaceToVariant(IUnknown* value, VARIANT* out) {
    // out is cleared first, so a null value leaves it VT_EMPTY; IDispatch is preferred when the
    // object has it.
    VariantClear(out);
    if (value == nullptr) {
        return S_OK;
    }
    ComPtr<IDispatch> dispatch = ComPtr<IDispatch>::QueryFrom(value);
    if (dispatch) {
        *out = VariantFromDispatch(dispatch.Get());
    } else {
        *out = VariantFromUnknown(value);
    }
    return S_OK;
}

void fillExceptionInfo(HRESULT hr, EXCEPINFO* info) {
    // The thread's error text comes first, then the HRESULT's own text, and last "Error " with the
    // code in hex.
    std::string text = TakeErrorInfoText();
    if (text.empty()) {
        text = HResultText(hr);
    }
    if (text.empty()) {
        text = "Error " + HResultHex(hr);
    }
    info->wCode = 0;
    info->bstrSource = u"mailhost";
    info->bstrDescription = Utf8ToUtf16(text);
    info->scode = hr;
}

} // namespace mailhost
