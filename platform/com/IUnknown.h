#pragma once

// The root of every COM interface, and the way interfaces name their ids.
//
// An interface is a struct of pure virtual methods deriving from IUnknown
// (or from another interface) that names itself with COM_INTERFACE:
//
//     struct IFoo : IDispatch {
//         COM_INTERFACE(IFoo, IDispatch, "{12345678-1234-1234-1234-123456789ABC}")
//         virtual HRESULT Bar(LONG value) = 0;
//     };
//
// uuidof<IFoo>() then gives its id, and ComPtr and ComObject find it there.
// Methods never let a C++ exception out: failures are HRESULTs.

#include "com/Guid.h"
#include "com/HResult.h"

#include <type_traits>

#define COM_INTERFACE(Self, Base, iidText)                                                         \
public:                                                                                            \
    static constexpr ::IID InterfaceIid = ::GuidFromString(iidText);                               \
    using InterfaceBase = Base;                                                                    \
    using InterfaceSelf = Self;

struct IUnknown {
    static constexpr ::IID InterfaceIid = GuidFromString("{00000000-0000-0000-C000-000000000046}");
    using InterfaceBase = void;
    using InterfaceSelf = IUnknown;

    // S_OK and an added reference in *object, or E_NOINTERFACE and null.
    // Asking any interface of one object for IUnknown gives the same pointer.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::InterfaceIid;

// The id of interface T (T must declare it with COM_INTERFACE).
template <class T> constexpr const IID& uuidof() {
    static_assert(std::is_same_v<typename T::InterfaceSelf, T>,
                  "interface lacks COM_INTERFACE(...) with its own id");
    return T::InterfaceIid;
}

// True when iid names T or one of the interfaces T derives from.
template <class T> constexpr bool InterfaceMatches(REFIID iid) {
    if (iid == T::InterfaceIid) {
        return true;
    }
    if constexpr (!std::is_void_v<typename T::InterfaceBase>) {
        return InterfaceMatches<typename T::InterfaceBase>(iid);
    } else {
        return false;
    }
}

// QueryInterface in typed form: IFoo* p; QueryInterfaceAs(unk, &p).
template <class T> HRESULT QueryInterfaceAs(IUnknown* unknown, T** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (unknown == nullptr) {
        return E_POINTER;
    }
    return unknown->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(out));
}
