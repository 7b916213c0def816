#pragma once

// The interface and class ids of the test server module.

#include "com/Com.h"

inline constexpr GUID LIBID_ComTest = GuidFromString("{6B1F4C2A-3D5E-4F70-8A91-B2C3D4E5F600}");
inline constexpr CLSID CLSID_TestThing = GuidFromString("{6B1F4C2A-3D5E-4F70-8A91-B2C3D4E5F601}");
inline constexpr CLSID CLSID_FailingThing =
    GuidFromString("{6B1F4C2A-3D5E-4F70-8A91-B2C3D4E5F602}");

struct ITestThing : IDispatch {
    COM_INTERFACE(ITestThing, IDispatch, "{6B1F4C2A-3D5E-4F70-8A91-B2C3D4E5F610}")
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    // Raises an error with this message inside the module.
    virtual HRESULT Fail(const BSTR& message) = 0;
};
