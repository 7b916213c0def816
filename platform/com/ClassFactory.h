#pragma once

// The object that makes instances of one COM class. A module hands it out
// from DllGetClassObject; CoCreateInstance asks it for the instance.

#include "com/IUnknown.h"

struct IClassFactory : IUnknown {
    COM_INTERFACE(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}")
    // outer must be null (no aggregation: CLASS_E_NOAGGREGATION otherwise).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the module loaded while lock > 0 (counted).
    virtual HRESULT LockServer(BOOL lock) = 0;
};

inline constexpr IID IID_IClassFactory = IClassFactory::InterfaceIid;

// The shape of a module's exported entry points.
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
