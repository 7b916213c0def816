#pragma once

// Late binding for objects of our own: a table of members by name and
// dispatch id, each with handlers, that answers GetIDsOfNames and Invoke.
//
//     TDispatchTable table;
//     table.Property("Subject", [this](TDispParams&) { return OleVariant(m_subject); },
//                    [this](TDispParams&, const OleVariant& v) { m_subject = v.AsWideString(); });
//     table.Method("Move", [this](TDispParams& p) { move(p.Value(0).AsDispatch()); return
//     OleVariant(); },
//                  {"DestFldr"});
//     table.Property("Item", [this](TDispParams& p) { return item(p.Value(0)); });  // Item(index)
//
// and in the object (a dual interface or plain IDispatch):
//
//     TDISPATCH_FORWARD(m_table)
//
// Names compare without regard to case (ASCII). Ids are given in the order
// the members are added, from 1, unless the caller names one (DISPID_VALUE
// for the default member). A member's parameter names, when given, make
// named arguments work (their ids are the positions, from 0) and bound the
// argument count (DISP_E_BADPARAMCOUNT above it).
//
// Handlers run on the calling thread and may raise: an EOleSysError with a
// DISP_E_ code is answered with that code (argument errors), a variant
// conversion error with DISP_E_TYPEMISMATCH, anything else with
// DISP_E_EXCEPTION and its message in EXCEPINFO (scode: the EOleSysError's
// code or E_FAIL). Build the table before the object is handed out; it is
// read-only afterwards and may then be used from any thread.

#include "vcl/OleVariant.h"

#include <functional>
#include <string>
#include <vector>

// The arguments of one call, in declared order (by-reference arguments
// read through their pointers).
class TDispParams {
public:
    TDispParams(DISPPARAMS* params, std::size_t declaredCount);

    // Positional and named arguments, counting a missing one in between.
    int Count() const { return static_cast<int>(m_args.size()); }
    // Beyond Count, or passed as "missing".
    bool IsMissing(int index) const;
    // The argument's value; raises EOleSysError DISP_E_PARAMNOTOPTIONAL when
    // it is missing.
    OleVariant Value(int index) const;
    OleVariant ValueOr(int index, const OleVariant& fallback) const;
    bool IsByRef(int index) const;
    // Stores into a by-reference argument (converted to its type); raises
    // EOleSysError DISP_E_TYPEMISMATCH when the argument is not by reference.
    void SetRef(int index, const OleVariant& value);

    // Position (declared order) of the argument whose conversion failed,
    // for the argErr of Invoke; -1 when none.
    int FailedIndex() const { return m_failed; }

private:
    std::vector<VARIANT*> m_args; // null: not passed
    mutable int m_failed = -1;
};

using TDispGetter = std::function<OleVariant(TDispParams& args)>;
using TDispSetter = std::function<void(TDispParams& args, const OleVariant& value)>;
using TDispMethod = std::function<OleVariant(TDispParams& args)>;

class TDispatchTable {
public:
    static constexpr DISPID kAutoId = DISPID_UNKNOWN;

    // A property: get (Property get, also callable as a method) and
    // optionally put. Returns its id.
    DISPID Property(const std::string& name, TDispGetter get, TDispSetter set = {},
                    DISPID id = kAutoId, std::vector<std::string> paramNames = {});
    // A method (also answers a property get, as automation allows).
    DISPID Method(const std::string& name, TDispMethod method,
                  std::vector<std::string> paramNames = {}, DISPID id = kAutoId);

    // DISPID_UNKNOWN when there is no such member.
    DISPID IdOfName(const std::u16string& name) const;
    bool HasMember(DISPID id) const;

    HRESULT GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid, DISPID* ids) const;
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) const;

private:
    struct Entry {
        std::u16string name;
        DISPID id;
        std::vector<std::u16string> paramNames;
        TDispGetter get;
        TDispSetter set;
        bool isMethod = false;
    };
    DISPID AddEntry(Entry entry);
    const Entry* Find(DISPID id) const;

    std::vector<Entry> m_entries;
    DISPID m_nextId = 1;
};

// The four IDispatch methods of a class, answered by a TDispatchTable
// member (no type information).
#define TDISPATCH_FORWARD(table)                                                                   \
    HRESULT GetTypeInfoCount(UINT* count) override {                                               \
        if (count == nullptr)                                                                      \
            return E_POINTER;                                                                      \
        *count = 0;                                                                                \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                                   \
        if (info != nullptr)                                                                       \
            *info = nullptr;                                                                       \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid, DISPID* ids)       \
        override {                                                                                 \
        return (table).GetIDsOfNames(riid, names, count, lcid, ids);                               \
    }                                                                                              \
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,          \
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override {                 \
        return (table).Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);       \
    }

// A COM object whose IDispatch part is a dispatch table: fill
// FDispatchTable in the constructor.
//     class TFolder : public TAutoObject<IFolder> {
//     public:
//         TFolder() { FDispatchTable.Property("Name", ...); }
//     };
template <class First, class... Rest> class TAutoObject : public TComObject<First, Rest...> {
public:
    TDISPATCH_FORWARD(FDispatchTable)

protected:
    TDispatchTable FDispatchTable;
};
