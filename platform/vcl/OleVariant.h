#pragma once

// OleVariant: an automation value (a VARIANT) with conversions and late
// binding, as the class library's Variant.
//
//     OleVariant item = folder.Get("Items").Call("Item", {1});
//     std::string subject = item.Get("Subject").AsString();
//     item.Set("Subject", "[SPAM] " + subject);
//     item.Call("Move", {junkFolder});
//     VARIANT_BOOL cancel = VARIANT_FALSE;
//     sink.Call("Click", {button, OleVariant::ByRef(&cancel)});  // sink may set cancel
//     bars.Call("Add", {}, {{"Name", name}, {"Position", 1}, {"Temporary", false}});
//
// Text is UTF-8 on the 8-bit side and UTF-16 inside. Conversions raise
// EVariantTypeCastError "Could not convert variant of type (X) into type
// (Y)" or EVariantOverflowError. A late-bound call raises EOleSysError for a
// failed HRESULT: "Member not found: 'Name' (0x80020006)" when the object
// has no such member, the failure's text with the member's name otherwise,
// and EOleException with the object's own message when the member raised
// one (DISP_E_EXCEPTION). Not synchronised: one thread at a time per value.

#include "com/Com.h"
#include "vcl/ComObj.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class OleVariant {
public:
    OleVariant() = default;
    OleVariant(bool value);
    OleVariant(int value);
    OleVariant(long value);
    OleVariant(long long value);
    OleVariant(unsigned value);
    OleVariant(unsigned long value);
    OleVariant(unsigned long long value);
    OleVariant(double value);
    OleVariant(const char* value);
    OleVariant(const std::string& value);
    OleVariant(const char16_t* value);
    OleVariant(const std::u16string& value);
    OleVariant(IDispatch* value); // adds a reference
    OleVariant(IUnknown* value);  // adds a reference
    template <class T> OleVariant(const ComPtr<T>& value) {
        if constexpr (std::is_base_of_v<IDispatch, T>) {
            m_value = VariantFromDispatch(value.Get());
        } else {
            m_value = VariantFromUnknown(value.Get());
        }
    }
    OleVariant(const VARIANT& value);
    OleVariant(VARIANT&& value) noexcept : m_value(std::move(value)) {}

    OleVariant(const OleVariant&) = default;
    OleVariant(OleVariant&&) noexcept = default;
    OleVariant& operator=(const OleVariant&) = default;
    OleVariant& operator=(OleVariant&&) noexcept = default;

    static OleVariant Null();
    // An optional argument left out.
    static OleVariant Missing();
    // By-reference arguments: the callee's change lands in *target.
    static OleVariant ByRef(VARIANT_BOOL* target);
    static OleVariant ByRef(LONG* target);
    static OleVariant ByRef(double* target);
    static OleVariant ByRef(BSTR* target);
    static OleVariant ByRef(IDispatch** target);
    static OleVariant ByRef(VARIANT* target);
    static OleVariant ByRef(OleVariant* target) { return ByRef(&target->m_value); }

    VARTYPE VarType() const { return m_value.vt; }
    bool IsEmpty() const { return m_value.vt == VT_EMPTY; }
    bool IsNull() const { return m_value.vt == VT_NULL; }
    bool IsMissing() const;
    bool IsByRef() const { return (m_value.vt & VT_BYREF) != 0; }
    // An object (dispatch or unknown) that is not null.
    bool IsObject() const;
    void Clear() { VariantClear(&m_value); }

    // Conversions (a by-reference value is read through its pointer).
    // Empty gives 0, false, "" ; Null raises.
    int AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBool() const;
    std::string AsString() const;
    std::u16string AsWideString() const;
    // Null for an empty value or a null object; raises for other types.
    ComPtr<IDispatch> AsDispatch() const;
    ComPtr<IUnknown> AsUnknown() const;
    // The value converted to vt as a new variant; raises.
    OleVariant ChangeType(VARTYPE vt) const;

    // Late binding (the value must hold a dispatch object; raises otherwise).
    using NamedArgs = std::vector<std::pair<std::string, OleVariant>>;
    OleVariant Get(const std::string& name, const std::vector<OleVariant>& args = {}) const;
    void Set(const std::string& name, const OleVariant& value,
             const std::vector<OleVariant>& args = {}) const;
    OleVariant Call(const std::string& name, const std::vector<OleVariant>& args = {},
                    const NamedArgs& named = {}) const;
    // By dispatch id, without a name lookup.
    OleVariant Invoke(DISPID dispid, WORD flags, const std::vector<OleVariant>& args = {}) const;

    const VARIANT& Var() const { return m_value; }
    VARIANT& Var() { return m_value; }
    VARIANT Detach() { return std::move(m_value); }

    // Same type and value (objects: same identity); by-reference values
    // compare what they point at.
    friend bool operator==(const OleVariant& a, const OleVariant& b);

private:
    OleVariant InvokeNamed(const std::string& name, WORD flags, const std::vector<OleVariant>& args,
                           const NamedArgs& named, const OleVariant* putValue) const;

    VARIANT m_value;
};

// "Empty", "Integer", "String", "Dispatch", ... as the class library names
// variant types; "Unknown type N" otherwise. By-reference types carry
// " (by reference)".
std::string VarTypeName(VARTYPE vt);
