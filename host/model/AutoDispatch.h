#pragma once

#include "com/Com.h"

#include <array>
#include <exception>
#include <span>
#include <string>
#include <type_traits>

namespace mailhost {

// Leaves text as this thread's COM error text and returns hr, so that a
// failing method of the object model tells its caller why.
HRESULT comFailure(HRESULT hr, const std::string& text);

// The positional arguments of one late-bound call, in declared order (COM
// passes them last first). An argument left out (absent, or VT_ERROR
// DISP_E_PARAMNOTFOUND) reads as missing.
class DispArgs {
public:
    explicit DispArgs(const DISPPARAMS* params);

    UINT count() const { return m_positional; }
    // Null when the argument is missing.
    const VARIANT* at(UINT index) const;
    bool has(UINT index) const { return at(index) != nullptr; }
    // The argument as given, or VT_ERROR DISP_E_PARAMNOTFOUND.
    VARIANT orMissing(UINT index) const;
    // The value of a property put; null when there is none.
    const VARIANT* putValue() const;

private:
    const DISPPARAMS* m_params;
    UINT m_positional = 0;
};

// Conversions between variants and the typed arguments of the interfaces.
// Failures are DISP_E_TYPEMISMATCH (or the conversion's own code).
HRESULT fromVariant(const VARIANT& v, BSTR* out);
HRESULT fromVariant(const VARIANT& v, LONG* out);
HRESULT fromVariant(const VARIANT& v, VARIANT_BOOL* out);
HRESULT fromVariant(const VARIANT& v, VARIANT* out);
HRESULT interfaceFromVariant(const VARIANT& v, REFIID iid, void** out);
template <class I> HRESULT fromVariant(const VARIANT& v, ComPtr<I>* out) {
    return interfaceFromVariant(v, uuidof<I>(), out->ReleaseAndGetVoidAddressOf());
}

HRESULT toVariant(const BSTR& value, VARIANT* out);
HRESULT toVariant(LONG value, VARIANT* out);
HRESULT toVariant(VARIANT_BOOL value, VARIANT* out);
HRESULT toVariant(const VARIANT& value, VARIANT* out);
// An interface goes out as VT_DISPATCH (VT_EMPTY when null).
HRESULT interfaceToVariant(IUnknown* value, VARIANT* out);

// Hands a new object out through an out-parameter of interface type I.
template <class I, class T> HRESULT handOut(ComPtr<T> object, I** out) {
    *out = object.Detach();
    return S_OK;
}

// A required argument of a late-bound call.
template <class T> HRESULT requiredArg(const DispArgs& args, UINT index, T* out) {
    const VARIANT* v = args.at(index);
    if (v == nullptr) {
        return DISP_E_PARAMNOTFOUND;
    }
    return fromVariant(*v, out);
}

// One member of an object's late-binding table. get serves a method call or
// a property get (null for a put-only property); put serves a property put
// (null for a read-only member).
// params names the member's parameters in declared order, for callers that
// pass arguments by name (a named argument's DISPID is its position).
template <class Self> struct DispMember {
    const char16_t* name;
    HRESULT (*get)(Self& self, const DispArgs& args, VARIANT* result);
    HRESULT (*put)(Self& self, const DispArgs& args, const VARIANT& value);
    std::array<const char16_t*, 6> params{};
};

namespace detail {
template <class M> struct OutArgOf;
template <class C, class A> struct OutArgOf<HRESULT (C::*)(A*)> { using type = A; };
template <class M> struct InArgOf;
template <class C, class A> struct InArgOf<HRESULT (C::*)(A)> { using type = A; };
template <class M> struct ItemOf;
template <class C, class A> struct ItemOf<HRESULT (C::*)(VARIANT, A**)> { using type = A; };
} // namespace detail

// Table entries for a plain property getter (HRESULT get_X(T*)) and setter
// (HRESULT put_X(T)), and a method without arguments (HRESULT X()).
template <class Self, auto Getter> HRESULT dispGet(Self& self, const DispArgs&, VARIANT* result) {
    using Arg = typename detail::OutArgOf<decltype(Getter)>::type;
    if constexpr (std::is_pointer_v<Arg>) {
        using I = std::remove_pointer_t<Arg>;
        ComPtr<I> value;
        HRESULT hr = (self.*Getter)(value.ReleaseAndGetAddressOf());
        return FAILED(hr) ? hr : interfaceToVariant(value.Get(), result);
    } else {
        Arg value{};
        HRESULT hr = (self.*Getter)(&value);
        return FAILED(hr) ? hr : toVariant(value, result);
    }
}

template <class Self, auto Putter>
HRESULT dispPut(Self& self, const DispArgs&, const VARIANT& value) {
    using Arg = std::remove_cvref_t<typename detail::InArgOf<decltype(Putter)>::type>;
    if constexpr (std::is_pointer_v<Arg>) {
        ComPtr<std::remove_pointer_t<Arg>> in;
        HRESULT hr = fromVariant(value, &in);
        return FAILED(hr) ? hr : (self.*Putter)(in.Get());
    } else {
        Arg in{};
        HRESULT hr = fromVariant(value, &in);
        return FAILED(hr) ? hr : (self.*Putter)(in);
    }
}

// Table entry for a collection's Item (HRESULT X(VARIANT index, I** item)):
// the index is required.
template <class Self, auto Method>
HRESULT dispItem(Self& self, const DispArgs& args, VARIANT* result) {
    const VARIANT* index = args.at(0);
    if (index == nullptr) {
        return DISP_E_PARAMNOTFOUND;
    }
    ComPtr<typename detail::ItemOf<decltype(Method)>::type> item;
    HRESULT hr = (self.*Method)(*index, item.ReleaseAndGetAddressOf());
    return FAILED(hr) ? hr : interfaceToVariant(item.Get(), result);
}

template <class Self, auto Method> HRESULT dispCall(Self& self, const DispArgs&, VARIANT*) {
    return (self.*Method)();
}

// IDispatch for the object model's objects: late binding by member name
// (without regard to case) over the table Self::dispMembers() returns (a
// std::span of DispMember<Self>; DISPID = table index + 1). DISPID_VALUE
// calls the member "Item", or else "Value". A failing member fills
// EXCEPINFO (when given) with its error text and answers DISP_E_EXCEPTION.
template <class Self, class First, class... Rest>
class AutoDispatch : public ComObject<First, Rest...> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        const auto members = Self::dispMembers();
        HRESULT hr = S_OK;
        ids[0] = DISPID_UNKNOWN;
        const DispMember<Self>* found = nullptr;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (sameName(members[i].name, names[0])) {
                ids[0] = static_cast<DISPID>(i + 1);
                found = &members[i];
                break;
            }
        }
        if (ids[0] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (std::size_t p = 0; found != nullptr && p < found->params.size(); ++p) {
                if (sameName(found->params[p], names[i])) {
                    ids[i] = static_cast<DISPID>(p);
                    break;
                }
            }
            if (ids[i] == DISPID_UNKNOWN) {
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT*) override {
        const auto members = Self::dispMembers();
        if (member == DISPID_VALUE) {
            member = defaultMember(members);
        }
        if (member < 1 || static_cast<std::size_t>(member) > members.size()) {
            return DISP_E_MEMBERNOTFOUND;
        }
        const DispMember<Self>& entry = members[static_cast<std::size_t>(member - 1)];
        DISPPARAMS none;
        const DispArgs args(params != nullptr ? params : &none);
        Self& self = static_cast<Self&>(*this);
        HRESULT hr;
        // Nothing may leave a COM call as a C++ exception.
        try {
            if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
                const VARIANT* value = args.putValue();
                if (entry.put == nullptr) {
                    return DISP_E_MEMBERNOTFOUND;
                }
                if (value == nullptr) {
                    return DISP_E_PARAMNOTOPTIONAL;
                }
                hr = entry.put(self, args, *value);
            } else {
                if (entry.get == nullptr) {
                    return DISP_E_MEMBERNOTFOUND;
                }
                VARIANT local;
                hr = entry.get(self, args, result != nullptr ? result : &local);
            }
        } catch (const std::exception& e) {
            hr = comFailure(E_FAIL, e.what());
        } catch (...) {
            hr = comFailure(E_FAIL, "Unexpected error");
        }
        if (FAILED(hr) && excepInfo != nullptr && hr != DISP_E_PARAMNOTFOUND &&
            hr != DISP_E_TYPEMISMATCH && hr != DISP_E_BADPARAMCOUNT) {
            fillException(hr, excepInfo);
            return DISP_E_EXCEPTION;
        }
        return hr;
    }

private:
    static DISPID defaultMember(std::span<const DispMember<Self>> members) {
        for (const char16_t* name : {u"Item", u"Value"}) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (sameName(members[i].name, name)) {
                    return static_cast<DISPID>(i + 1);
                }
            }
        }
        return DISPID_UNKNOWN;
    }
    static bool sameName(const char16_t* a, const char16_t* b) {
        if (a == nullptr || b == nullptr) {
            return false;
        }
        for (; *a != 0 && *b != 0; ++a, ++b) {
            const char16_t la = (*a >= u'A' && *a <= u'Z') ? char16_t(*a + 32) : *a;
            const char16_t lb = (*b >= u'A' && *b <= u'Z') ? char16_t(*b + 32) : *b;
            if (la != lb) {
                return false;
            }
        }
        return *a == *b;
    }
    static void fillException(HRESULT hr, EXCEPINFO* info);
};

// Fills EXCEPINFO from this thread's error text (or the code's own text).
void fillExceptionInfo(HRESULT hr, EXCEPINFO* info);

template <class Self, class First, class... Rest>
void AutoDispatch<Self, First, Rest...>::fillException(HRESULT hr, EXCEPINFO* info) {
    fillExceptionInfo(hr, info);
}

} // namespace mailhost
