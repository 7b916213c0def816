/*
 * Implements an IDispatch table of named properties and methods. GetIDsOfNames maps a member name
 * and its parameter names, ignoring ASCII case, to DISPIDs. Invoke checks the DISPPARAMS, splits
 * off a property-put value, wraps the remaining arguments in TDispParams and calls the entry's
 * getter or setter. TDispParams orders arguments by parameter position and records the last
 * argument it touched, so Invoke can fill argErr when a handler throws. Handler exceptions become
 * dispatch codes, or DISP_E_EXCEPTION with EXCEPINFO filled in.
 */
#include "vcl/DispatchTable.h"

#include "win/TextConv.h"

namespace {

// Only A–Z are folded; every other character compares exactly.
char16_t FoldCase(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Matches codes whose upper 16 bits are 0x8002, where the DISP_E_ codes lie.
bool IsDispatchCode(HRESULT hr) {
    return (static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80020000u;
}

} // namespace

// rgvarg holds the arguments in reverse order, named ones first. Positional i is
// rgvarg[cArgs-1-i], and a named argument with id d lands at index d. The size is the larger of
// the positional count and the highest named id plus one, and gaps stay null. Example: cArgs 3,
// one named with id 4 gives indices 0 and 1 from rgvarg[2] and rgvarg[1], index 4 from rgvarg[0],
// and size 5.
TDispParams::TDispParams(DISPPARAMS* params, std::size_t declaredCount) {
    if (params == nullptr) {
        return;
    }
    const UINT named = params->cNamedArgs;
    const UINT positional = params->cArgs - named;
    std::size_t count = positional;
    for (UINT i = 0; i < named; ++i) {
        const DISPID id = params->rgdispidNamedArgs[i];
        if (id >= 0) {
            count = std::max<std::size_t>(count, static_cast<std::size_t>(id) + 1);
        }
    }
    (void)declaredCount;
    m_args.assign(count, nullptr);
    for (UINT i = 0; i < positional; ++i) {
        m_args[i] = &params->rgvarg[params->cArgs - 1 - i];
    }
    for (UINT i = 0; i < named; ++i) {
        const DISPID id = params->rgdispidNamedArgs[i];
        if (id >= 0) {
            m_args[static_cast<std::size_t>(id)] = &params->rgvarg[i];
        }
    }
}

// An argument is missing when it is out of range, not supplied, or the VT_ERROR
// DISP_E_PARAMNOTFOUND marker used for an omitted optional.
bool TDispParams::IsMissing(int index) const {
    if (index < 0 || index >= Count() || m_args[index] == nullptr) {
        return true;
    }
    const VARIANT& v = *m_args[index];
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// Returns a dereferenced copy, since VariantCopyInd follows VT_BYREF. Every path, success
// included, sets m_failed to index.
OleVariant TDispParams::Value(int index) const {
    if (IsMissing(index)) {
        m_failed = index;
        throw EOleSysError(OleErrorMessage(DISP_E_PARAMNOTOPTIONAL), DISP_E_PARAMNOTOPTIONAL);
    }
    VARIANT value;
    if (FAILED(VariantCopyInd(&value, m_args[index]))) {
        m_failed = index;
        throw EOleSysError(OleErrorMessage(DISP_E_BADVARTYPE), DISP_E_BADVARTYPE);
    }
    // Conversions the handler makes next may fail; point at this argument.
    m_failed = index;
    return OleVariant(std::move(value));
}

// Value is reached only for a present argument, so the fallback path does not throw.
OleVariant TDispParams::ValueOr(int index, const OleVariant& fallback) const {
    return IsMissing(index) ? fallback : Value(index);
}

bool TDispParams::IsByRef(int index) const {
    return !IsMissing(index) && (m_args[index]->vt & VT_BYREF) != 0;
}

// A by-value or missing argument gives a type mismatch.
void TDispParams::SetRef(int index, const OleVariant& value) {
    if (!IsByRef(index)) {
        m_failed = index;
        throw EOleSysError(OleErrorMessage(DISP_E_TYPEMISMATCH), DISP_E_TYPEMISMATCH);
    }
    const HRESULT hr = VariantStoreByRef(m_args[index], &value.Var());
    if (FAILED(hr)) {
        m_failed = index;
        throw EOleSysError(OleErrorMessage(hr), hr);
    }
}

// For kAutoId, takes the next id not yet in use, skipping ids given explicitly: if 1 and 2 are
// taken and m_nextId is 1, the entry gets 3 and m_nextId becomes 4. An explicit id is stored as
// given, and with duplicates Find returns the earlier entry.
DISPID TDispatchTable::AddEntry(Entry entry) {
    if (entry.id == kAutoId) {
        while (HasMember(m_nextId)) {
            ++m_nextId;
        }
        entry.id = m_nextId++;
    }
    const DISPID id = entry.id;
    m_entries.push_back(std::move(entry));
    return id;
}

// paramNames name the property's index parameters; each one's position becomes its DISPID in
// GetIDsOfNames.
DISPID TDispatchTable::Property(const std::string& name, TDispGetter get, TDispSetter set,
                                DISPID id, std::vector<std::string> paramNames) {
    Entry entry;
    entry.name = Utf8ToUtf16(name);
    entry.id = id;
    for (const std::string& p : paramNames) {
        entry.paramNames.push_back(Utf8ToUtf16(p));
    }
    entry.get = std::move(get);
    entry.set = std::move(set);
    return AddEntry(std::move(entry));
}

// A method is stored as a getter with no setter. Invoke therefore runs it for DISPATCH_METHOD or
// DISPATCH_PROPERTYGET, and a put on it gives DISP_E_MEMBERNOTFOUND.
DISPID TDispatchTable::Method(const std::string& name, TDispMethod method,
                              std::vector<std::string> paramNames, DISPID id) {
    Entry entry;
    entry.name = Utf8ToUtf16(name);
    entry.id = id;
    for (const std::string& p : paramNames) {
        entry.paramNames.push_back(Utf8ToUtf16(p));
    }
    entry.get = std::move(method);
    entry.isMethod = true;
    return AddEntry(std::move(entry));
}

// The first entry that matches, ignoring ASCII case, wins.
DISPID TDispatchTable::IdOfName(const std::u16string& name) const {
    for (const Entry& e : m_entries) {
        if (SameName(e.name, name)) {
            return e.id;
        }
    }
    return DISPID_UNKNOWN;
}

bool TDispatchTable::HasMember(DISPID id) const {
    return Find(id) != nullptr;
}

const TDispatchTable::Entry* TDispatchTable::Find(DISPID id) const {
    for (const Entry& e : m_entries) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

// names[0] is the member and each later name is a parameter, whose DISPID is its zero-based
// position in paramNames. Unknown names stay DISPID_UNKNOWN while known ones are still filled in,
// and the result is then DISP_E_UNKNOWNNAME.
HRESULT TDispatchTable::GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid,
                                      DISPID* ids) const {
    if (names == nullptr || ids == nullptr || count == 0) {
        return E_INVALIDARG;
    }
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
    }
    const Entry* entry = nullptr;
    if (names[0] != nullptr) {
        const DISPID id = IdOfName(names[0]);
        entry = Find(id);
    }
    if (entry == nullptr) {
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = entry->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        for (std::size_t p = 0; p < entry->paramNames.size(); ++p) {
            if (names[i] != nullptr && SameName(entry->paramNames[p], names[i])) {
                ids[i] = static_cast<DISPID>(p);
            }
        }
        if (ids[i] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT TDispatchTable::Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                               UINT* argErr) const {
    const Entry* entry = Find(member);
    if (entry == nullptr) {
        return DISP_E_MEMBERNOTFOUND;
    }
    DISPPARAMS none;
    if (params == nullptr) {
        params = &none;
    }
    // Inconsistent counts and null arrays are rejected before any element is read.
    if (params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) ||
        (params->cArgs > 0 && params->rgvarg == nullptr)) {
        return E_INVALIDARG;
    }
    // When put and get flags are both set, put wins. A put needs a setter; anything else needs a
    // getter and a get or method flag.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const bool get = (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
    if (put && !entry->set) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (!put && (!get || !entry->get)) {
        return DISP_E_MEMBERNOTFOUND;
    }

    // Split off the value of a property put; check the named arguments.
    DISPPARAMS args = *params;
    VARIANT* putValue = nullptr;
    std::vector<VARIANT> namedRest;
    if (put) {
        // The put value is the named argument with DISPID_PROPERTYPUT. It must be the only named
        // argument and sit first in rgvarg, so the rest follows it and is passed on as positional
        // arguments.
        UINT index = params->cNamedArgs;
        for (UINT i = 0; i < params->cNamedArgs; ++i) {
            if (params->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT) {
                index = i;
            }
        }
        if (index == params->cNamedArgs) {
            return DISP_E_PARAMNOTOPTIONAL;
        }
        putValue = &params->rgvarg[index];
        if (params->cNamedArgs != 1 || index != 0) {
            return DISP_E_NONAMEDARGS; // only the value may be named in a put
        }
        args.rgvarg = params->rgvarg + 1;
        args.cArgs = params->cArgs - 1;
        args.rgdispidNamedArgs = nullptr;
        args.cNamedArgs = 0;
    }
    // Each named id must be a declared parameter position; argErr receives the index of the first
    // one that is not.
    for (UINT i = 0; i < args.cNamedArgs; ++i) {
        const DISPID id = args.rgdispidNamedArgs[i];
        if (id < 0 || static_cast<std::size_t>(id) >= entry->paramNames.size()) {
            if (argErr != nullptr) {
                *argErr = i;
            }
            return entry->paramNames.empty() ? DISP_E_NONAMEDARGS : DISP_E_PARAMNOTFOUND;
        }
    }
    // Entries without paramNames accept any argument count.
    if (!entry->paramNames.empty() && args.cArgs > entry->paramNames.size()) {
        return DISP_E_BADPARAMCOUNT;
    }

    TDispParams dispParams(&args, entry->paramNames.size());
    // Turns a TDispParams index back into an rgvarg position; for example, with 3 arguments index
    // 0 is rgvarg[2].
    auto toArgErr = [&](int index) {
        if (argErr != nullptr && index >= 0 && index < static_cast<int>(args.cArgs)) {
            *argErr = args.cArgs - 1 - static_cast<UINT>(index);
        }
    };
    try {
        if (put) {
            VARIANT value;
            HRESULT hr = VariantCopyInd(&value, putValue);
            if (FAILED(hr)) {
                return hr;
            }
            entry->set(dispParams, OleVariant(std::move(value)));
        } else {
            OleVariant value = entry->get(dispParams);
            if (result != nullptr) {
                *result = value.Detach();
            }
        }
        return S_OK;
    } catch (const EOleSysError& e) {
        // DISP_E_ codes other than DISP_E_EXCEPTION are returned as they are, with argErr at the
        // argument read last. Other errors fill EXCEPINFO with their message and code (E_FAIL for
        // a success code), plus the source of an EOleException.
        if (IsDispatchCode(e.ErrorCode) && e.ErrorCode != DISP_E_EXCEPTION) {
            toArgErr(dispParams.FailedIndex());
            return e.ErrorCode;
        }
        if (excepInfo != nullptr) {
            *excepInfo = EXCEPINFO{};
            excepInfo->bstrDescription = Utf8ToUtf16(e.Message());
            excepInfo->scode = FAILED(e.ErrorCode) ? e.ErrorCode : E_FAIL;
            if (const auto* oe = dynamic_cast<const EOleException*>(&e)) {
                excepInfo->bstrSource = Utf8ToUtf16(oe->Source);
            }
        }
        return DISP_E_EXCEPTION;
    } catch (const EVariantOverflowError&) {
        toArgErr(dispParams.FailedIndex());
        return DISP_E_OVERFLOW;
    } catch (const EVariantError&) {
        toArgErr(dispParams.FailedIndex());
        return DISP_E_TYPEMISMATCH;
    } catch (const std::exception& e) {
        if (excepInfo != nullptr) {
            *excepInfo = EXCEPINFO{};
            excepInfo->bstrDescription = Utf8ToUtf16(e.what());
            excepInfo->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
