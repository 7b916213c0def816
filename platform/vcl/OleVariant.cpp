/*
 * Implements the automation value wrapper. Constructors pick a VARIANT type for each C++ value,
 * and conversions go through VariantChangeType, turning failures into typed variant exceptions.
 * Get, Set and Call all funnel into InvokeNamed, which finds the target through TargetOf and
 * resolves member and argument names with GetIDsOfNames. It then hands a dispatch id and an
 * argument list to DoInvoke, which lays out DISPPARAMS and calls IDispatch::Invoke.
 * RaiseInvokeError maps a failed HRESULT to EOleException or EOleSysError naming the member.
 * Readers go through Indirect, so a by-reference value behaves like the value it points at.
 */
#include "vcl/OleVariant.h"

#include "win/TextConv.h"

#include <limits>

namespace {

// Values that fit a LONG stay 32-bit and others become 64-bit: -5 gives a LONG, while 3000000000
// exceeds 2147483647 and gives an Int64 variant.
VARIANT IntegerVariant(long long value) {
    if (value >= std::numeric_limits<LONG>::min() && value <= std::numeric_limits<LONG>::max()) {
        return VariantFromInt(static_cast<LONG>(value));
    }
    return VariantFromInt64(value);
}

// Only DISP_E_OVERFLOW becomes an overflow error; every other failure is reported as a type cast
// error that names both types.
[[noreturn]] void RaiseConversion(HRESULT hr, VARTYPE from, VARTYPE to) {
    if (hr == DISP_E_OVERFLOW) {
        throw EVariantOverflowError("Overflow while converting variant of type (" +
                                    VarTypeName(from) + ") into type (" + VarTypeName(to) + ")");
    }
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeName(from) +
                                ") into type (" + VarTypeName(to) + ")");
}

VARIANT Convert(const VARIANT& value, VARTYPE vt) {
    VARIANT out;
    // Flags 0 selects VariantChangeType's default coercion rules.
    const HRESULT hr = VariantChangeType(&out, &value, 0, vt);
    if (FAILED(hr)) {
        RaiseConversion(hr, value.vt, vt);
    }
    return out;
}

// The value a by-reference variant points at (a copy), or the value itself.
VARIANT Indirect(const VARIANT& value) {
    VARIANT out;
    if (FAILED(VariantCopyInd(&out, &value))) {
        // A failed copy is reported as a conversion from the by-reference type to its base type,
        // for example from Integer (by reference) to Integer.
        RaiseConversion(DISP_E_BADVARTYPE, value.vt, value.vt & ~VT_BYREF);
    }
    return out;
}

} // namespace

OleVariant::OleVariant(bool value) : m_value(VariantFromBool(value)) {}
OleVariant::OleVariant(int value) : m_value(VariantFromInt(value)) {}
OleVariant::OleVariant(long value) : m_value(IntegerVariant(value)) {}
OleVariant::OleVariant(long long value) : m_value(IntegerVariant(value)) {}
// An unsigned value above the LONG range, such as 4000000000, becomes an Int64 variant rather than
// a negative LONG.
OleVariant::OleVariant(unsigned value) : m_value(IntegerVariant(value)) {}
OleVariant::OleVariant(unsigned long value) {
    // Only values above the long long maximum need VT_UI8; anything smaller goes through
    // IntegerVariant and gets LONG or Int64.
    if (value > static_cast<unsigned long>(std::numeric_limits<long long>::max())) {
        m_value.vt = VT_UI8;
        m_value.ullVal = value;
    } else {
        m_value = IntegerVariant(static_cast<long long>(value));
    }
}
OleVariant::OleVariant(unsigned long long value) {
    if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        m_value.vt = VT_UI8;
        m_value.ullVal = value;
    } else {
        m_value = IntegerVariant(static_cast<long long>(value));
    }
}
OleVariant::OleVariant(double value) : m_value(VariantFromDouble(value)) {}
// A null pointer becomes an empty string instead of being read.
OleVariant::OleVariant(const char* value)
    : m_value(VariantFromString(Utf8ToUtf16(value != nullptr ? value : ""))) {}
OleVariant::OleVariant(const std::string& value) : m_value(VariantFromString(Utf8ToUtf16(value))) {}
OleVariant::OleVariant(const char16_t* value)
    : m_value(VariantFromString(value != nullptr ? value : u"")) {}
OleVariant::OleVariant(const std::u16string& value) : m_value(VariantFromString(value)) {}
OleVariant::OleVariant(IDispatch* value) : m_value(VariantFromDispatch(value)) {}
OleVariant::OleVariant(IUnknown* value) : m_value(VariantFromUnknown(value)) {}
OleVariant::OleVariant(const VARIANT& value) : m_value(value) {}

OleVariant OleVariant::Null() {
    OleVariant v;
    v.m_value.vt = VT_NULL;
    return v;
}

OleVariant OleVariant::Missing() {
    return OleVariant(VariantMissing());
}
OleVariant OleVariant::ByRef(VARIANT_BOOL* target) {
    return OleVariant(VariantByRef(target));
}
OleVariant OleVariant::ByRef(LONG* target) {
    return OleVariant(VariantByRef(target));
}
OleVariant OleVariant::ByRef(double* target) {
    return OleVariant(VariantByRef(target));
}
OleVariant OleVariant::ByRef(BSTR* target) {
    return OleVariant(VariantByRef(target));
}
OleVariant OleVariant::ByRef(IDispatch** target) {
    return OleVariant(VariantByRef(target));
}
OleVariant OleVariant::ByRef(VARIANT* target) {
    return OleVariant(VariantByRef(target));
}

// An omitted optional argument is encoded the automation way, as VT_ERROR carrying
// DISP_E_PARAMNOTFOUND.
bool OleVariant::IsMissing() const {
    return m_value.vt == VT_ERROR && m_value.scode == DISP_E_PARAMNOTFOUND;
}

bool OleVariant::IsObject() const {
    // Read through Indirect, so a by-reference object counts as an object and a null object
    // pointer does not.
    const VARIANT value = Indirect(m_value);
    return (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal != nullptr;
}

int OleVariant::AsInteger() const {
    return Convert(m_value, VT_I4).lVal;
}
std::int64_t OleVariant::AsInt64() const {
    return Convert(m_value, VT_I8).llVal;
}
double OleVariant::AsDouble() const {
    return Convert(m_value, VT_R8).dblVal;
}
bool OleVariant::AsBool() const {
    // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
    return Convert(m_value, VT_BOOL).boolVal != VARIANT_FALSE;
}
std::string OleVariant::AsString() const {
    // Converted to UTF-16 text first, then to UTF-8.
    return Utf16ToUtf8(AsWideString());
}
std::u16string OleVariant::AsWideString() const {
    return Convert(m_value, VT_BSTR).bstrVal;
}

ComPtr<IDispatch> OleVariant::AsDispatch() const {
    const VARIANT value = Indirect(m_value);
    // The type is checked before converting, so a number or string raises instead of being
    // coerced. The error names the variant's own type, by-reference flag included.
    if (value.vt == VT_EMPTY) {
        return {};
    }
    if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) {
        RaiseConversion(DISP_E_TYPEMISMATCH, m_value.vt, VT_DISPATCH);
    }
    // An IUnknown is turned into IDispatch by VariantChangeType, which asks the object for that
    // interface.
    VARIANT converted = Convert(value, VT_DISPATCH);
    ComPtr<IDispatch> result;
    result.Attach(converted.pdispVal);
    converted.vt = VT_EMPTY; // reference handed over to result
    return result;
}

ComPtr<IUnknown> OleVariant::AsUnknown() const {
    const VARIANT value = Indirect(m_value);
    if (value.vt == VT_EMPTY) {
        return {};
    }
    if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) {
        RaiseConversion(DISP_E_TYPEMISMATCH, m_value.vt, VT_UNKNOWN);
    }
    // A dispatch value converts to IUnknown the same way, and the converted reference passes to
    // result as in AsDispatch.
    VARIANT converted = Convert(value, VT_UNKNOWN);
    ComPtr<IUnknown> result;
    result.Attach(converted.punkVal);
    converted.vt = VT_EMPTY;
    return result;
}

OleVariant OleVariant::ChangeType(VARTYPE vt) const {
    return OleVariant(Convert(m_value, vt));
}

OleVariant OleVariant::Get(const std::string& name, const std::vector<OleVariant>& args) const {
    // Asking for a property get or a method call lets Get read a property and also call a
    // parameterless method.
    return InvokeNamed(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, {}, nullptr);
}

void OleVariant::Set(const std::string& name, const OleVariant& value,
                     const std::vector<OleVariant>& args) const {
    // The value travels as the named argument DISPID_PROPERTYPUT, which IDispatch requires for a
    // property put; args carry the property's indices.
    InvokeNamed(name, DISPATCH_PROPERTYPUT, args, {}, &value);
}

OleVariant OleVariant::Call(const std::string& name, const std::vector<OleVariant>& args,
                            const NamedArgs& named) const {
    return InvokeNamed(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, named, nullptr);
}

namespace {

ComPtr<IDispatch> TargetOf(const OleVariant& self, const std::string& name) {
    ComPtr<IDispatch> target;
    try {
        // Any variant error from AsDispatch is swallowed, so every non-object value, including an
        // empty one or a null object, gets the one message below. A string value, for example,
        // gives "No automation object to call 'Subject' on (String)".
        target = self.AsDispatch();
    } catch (const EVariantError&) {
    }
    if (!target) {
        throw EOleSysError("No automation object to call '" + name + "' on (" +
                               VarTypeName(self.VarType()) + ")",
                           DISP_E_TYPEMISMATCH);
    }
    return target;
}

[[noreturn]] void RaiseInvokeError(HRESULT hr, const std::string& name, const EXCEPINFO& info,
                                   UINT argErr, std::size_t argCount) {
    if (hr == DISP_E_EXCEPTION) {
        // The deferred fill-in completes the EXCEPINFO before its fields are read.
        if (info.pfnDeferredFillIn != nullptr) {
            info.pfnDeferredFillIn(const_cast<EXCEPINFO*>(&info));
        }
        // The object's own scode is preferred; DISP_E_EXCEPTION is kept only when scode is 0.
        const HRESULT code = info.scode != 0 ? info.scode : hr;
        std::string message = Utf16ToUtf8(info.bstrDescription);
        if (message.empty()) {
            message = OleErrorMessage(code) + " in '" + name + "'";
        }
        throw EOleException(message, code, Utf16ToUtf8(info.bstrSource),
                            Utf16ToUtf8(info.bstrHelpFile), static_cast<int>(info.dwHelpContext));
    }
    if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND) {
        throw EOleSysError("Member not found: '" + name + "' (" + HResultHex(hr) + ")", hr);
    }
    std::string text = HResultText(hr);
    if (text.empty()) {
        text = "Automation error";
    }
    // With three positional arguments and none named, argErr 0 means rgvarg[0], the last argument,
    // and is reported as argument 3.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW) &&
        argErr < argCount) {
        // argErr counts from the last argument, as rgvarg does.
        text += " in argument " + std::to_string(argCount - argErr);
    }
    throw EOleSysError(text + " calling '" + name + "' (" + HResultHex(hr) + ")", hr);
}

OleVariant DoInvoke(IDispatch* target, DISPID dispid, const std::string& name, WORD flags,
                    const std::vector<OleVariant>& args,
                    const std::vector<std::pair<DISPID, const OleVariant*>>& named) {
    // rgvarg: named arguments first, then the positional ones last to first.
    std::vector<VARIANT> rgvarg;
    std::vector<DISPID> namedIds;
    rgvarg.reserve(args.size() + named.size());
    // DISPPARAMS needs the named arguments first, because rgdispidNamedArgs[i] names rgvarg[i].
    // For example, args {a, b} and one named argument x with id 7 give rgvarg [x, b, a] and
    // rgdispidNamedArgs [7].
    for (const auto& [id, value] : named) {
        rgvarg.push_back(value->Var());
        namedIds.push_back(id);
    }
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        rgvarg.push_back(it->Var());
    }
    DISPPARAMS params;
    // An empty array is passed as a null pointer with a zero count.
    params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
    params.cArgs = static_cast<UINT>(rgvarg.size());
    params.rgdispidNamedArgs = namedIds.empty() ? nullptr : namedIds.data();
    params.cNamedArgs = static_cast<UINT>(namedIds.size());
    VARIANT result;
    EXCEPINFO info;
    // Starts out of range, so an argErr the object leaves untouched adds no argument number to the
    // error.
    UINT argErr = static_cast<UINT>(-1);
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const HRESULT hr = target->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                      put ? nullptr : &result, &info, &argErr);
    if (FAILED(hr)) {
        RaiseInvokeError(hr, name, info, argErr, rgvarg.size());
    }
    return OleVariant(std::move(result));
}

} // namespace

OleVariant OleVariant::InvokeNamed(const std::string& name, WORD flags,
                                   const std::vector<OleVariant>& args, const NamedArgs& named,
                                   const OleVariant* putValue) const {
    ComPtr<IDispatch> target = TargetOf(*this, name);
    // names[0] is the member and names[1..] are the argument names in NamedArgs order, so ids[i +
    // 1] belongs to named[i].
    std::vector<std::u16string> names;
    names.push_back(Utf8ToUtf16(name));
    for (const auto& [argName, value] : named) {
        names.push_back(Utf8ToUtf16(argName));
    }
    std::vector<LPCOLESTR> namePtrs;
    // Pointers are taken only after names is complete, because growing that vector could move the
    // strings and invalidate earlier c_str pointers.
    for (const std::u16string& n : names) {
        namePtrs.push_back(n.c_str());
    }
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    const HRESULT hr =
        target->GetIDsOfNames(IID_NULL, namePtrs.data(), static_cast<UINT>(namePtrs.size()),
                              LOCALE_USER_DEFAULT, ids.data());
    if (FAILED(hr)) {
        // When the member resolved but an argument name did not, the error names the first
        // unresolved argument instead of the member.
        if (ids[0] != DISPID_UNKNOWN && names.size() > 1) {
            for (std::size_t i = 1; i < ids.size(); ++i) {
                if (ids[i] == DISPID_UNKNOWN) {
                    throw EOleSysError("Unknown argument name '" + named[i - 1].first +
                                           "' calling '" + name + "' (" + HResultHex(hr) + ")",
                                       hr);
                }
            }
        }
        // An empty EXCEPINFO and zero counts send RaiseInvokeError to its member-not-found or
        // generic branch, with no argument number.
        RaiseInvokeError(hr == DISP_E_UNKNOWNNAME ? DISP_E_UNKNOWNNAME : hr, name, EXCEPINFO{}, 0,
                         0);
    }
    std::vector<std::pair<DISPID, const OleVariant*>> namedArgs;
    // For Set, the put value goes first, ahead of the caller's named arguments.
    if (putValue != nullptr) {
        namedArgs.emplace_back(DISPID_PROPERTYPUT, putValue);
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        namedArgs.emplace_back(ids[i + 1], &named[i].second);
    }
    return DoInvoke(target.Get(), ids[0], name, flags, args, namedArgs);
}

OleVariant OleVariant::Invoke(DISPID dispid, WORD flags,
                              const std::vector<OleVariant>& args) const {
    // The name appears only in error messages; dispid 7, for example, shows as '#7'.
    const std::string name = "#" + std::to_string(dispid);
    ComPtr<IDispatch> target = TargetOf(*this, name);
    return DoInvoke(target.Get(), dispid, name, flags, args, {});
}

bool operator==(const OleVariant& a, const OleVariant& b) {
    const VARIANT x = Indirect(a.m_value);
    const VARIANT y = Indirect(b.m_value);
    // Types must match exactly, so an Integer 5 and an Int64 5 are unequal.
    if (x.vt != y.vt) {
        return false;
    }
    switch (x.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_BSTR:
        return x.bstrVal == y.bstrVal;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return IsSameComObject(x.punkVal, y.punkVal);
    case VT_R4:
        return x.fltVal == y.fltVal;
    case VT_R8:
    case VT_DATE:
        return x.dblVal == y.dblVal;
    case VT_BOOL:
        // Any two non-zero booleans are equal.
        return (x.boolVal != 0) == (y.boolVal != 0);
    case VT_I1:
    case VT_UI1:
        return x.bVal == y.bVal;
    case VT_I2:
    case VT_UI2:
        return x.iVal == y.iVal;
    // Signed and unsigned types of one width share a union member and compare bit for bit.
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return x.lVal == y.lVal;
    case VT_I8:
    case VT_UI8:
        return x.llVal == y.llVal;
    // Arrays and any type not listed above never compare equal, even to an identical value.
    default:
        return false;
    }
}

std::string VarTypeName(VARTYPE vt) {
    std::string name;
    // The flag bits are masked off for the base name and added back as text: VT_BYREF | VT_I4
    // gives "Integer (by reference)", and VT_ARRAY | VT_VARIANT gives "Array of Variant".
    switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
        name = "Empty";
        break;
    case VT_NULL:
        name = "Null";
        break;
    case VT_I2:
        name = "Smallint";
        break;
    case VT_I4:
        name = "Integer";
        break;
    case VT_R4:
        name = "Single";
        break;
    case VT_R8:
        name = "Double";
        break;
    case VT_DATE:
        name = "Date";
        break;
    case VT_BSTR:
        name = "String";
        break;
    case VT_DISPATCH:
        name = "Dispatch";
        break;
    case VT_ERROR:
        name = "Error";
        break;
    case VT_BOOL:
        name = "Boolean";
        break;
    case VT_VARIANT:
        name = "Variant";
        break;
    case VT_UNKNOWN:
        name = "Unknown";
        break;
    case VT_I1:
        name = "ShortInt";
        break;
    case VT_UI1:
        name = "Byte";
        break;
    case VT_UI2:
        name = "Word";
        break;
    case VT_UI4:
        name = "LongWord";
        break;
    case VT_I8:
        name = "Int64";
        break;
    case VT_UI8:
        name = "UInt64";
        break;
    // VT_INT shares the name Integer with VT_I4, so the text alone does not tell them apart.
    case VT_INT:
        name = "Integer";
        break;
    case VT_UINT:
        name = "Cardinal";
        break;
    default:
        name = "Unknown type " + std::to_string(vt & VT_TYPEMASK);
        break;
    }
    if (vt & VT_ARRAY) {
        name = "Array of " + name;
    }
    if (vt & VT_BYREF) {
        name += " (by reference)";
    }
    return name;
}
