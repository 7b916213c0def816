#pragma once

// The spam engine component: class, ProgID and its dispatch interface
// IVekSpamAssassin. The interface has no early-bound methods: every member
// is reached by its dispatch id through IDispatch::Invoke (the ids and the
// names GetIDsOfNames maps are below). Shared by the add-in (the caller)
// and spamengine/ (the component).
//
// Members (arguments and results are VARIANTs):
//   SetInstallFolder(text) -> Boolean      the add-in's module folder
//   SetRulesFolder(text) -> Boolean        rules used when present
//   SetUserPrefsFile(text) -> Boolean      SpamAssassin user preferences
//   SetLocalTestsOnly(Boolean) -> Boolean  no network tests
//   Initialize() -> Boolean                take up the settings and the
//                                          preferences file as they are now
//   MaxCheckSlots (property get) -> 16-bit integer, at most 10
//   Version (property get) -> text         SpamAssassin's version, "4.0.1"
//   Check0 .. Check9(text) -> text         "score#rules#header block"
// A member that fails answers DISP_E_EXCEPTION with the error text in
// EXCEPINFO. The object accepts calls from any thread, the checks of
// different slots at the same time.

#include "com/Com.h"

struct IVekSpamAssassin : IDispatch {
    COM_INTERFACE(IVekSpamAssassin, IDispatch, "{CE186620-7A5A-4341-8678-6FBACC303333}")
};

inline constexpr IID IID_IVekSpamAssassin = IVekSpamAssassin::InterfaceIid;
inline constexpr CLSID CLASS_VekSpamAssassinControl =
    GuidFromString("{F61FD8D7-D37D-40FF-B7F3-4850146869DF}");
inline constexpr const char* VekSpamAssassinProgID = "VekSpamAssassin.Control";

// Dispatch ids of IVekSpamAssassin's members.
enum : DISPID {
    DISPID_VekSpamAssassin_SetInstallFolder = 1,
    DISPID_VekSpamAssassin_SetRulesFolder = 2,
    DISPID_VekSpamAssassin_SetUserPrefsFile = 3,
    DISPID_VekSpamAssassin_SetLocalTestsOnly = 4,
    DISPID_VekSpamAssassin_Initialize = 5,
    DISPID_VekSpamAssassin_MaxCheckSlots = 6,
    DISPID_VekSpamAssassin_Version = 7,
    DISPID_VekSpamAssassin_Check0 = 100, // Check<k> is Check0 + k, k = 0 .. 9
};

inline constexpr int VekSpamAssassinSlotLimit = 10;

struct VekSpamAssassinMember {
    const char16_t* name;
    DISPID id;
};

inline constexpr VekSpamAssassinMember VekSpamAssassinMembers[] = {
    {u"SetInstallFolder", DISPID_VekSpamAssassin_SetInstallFolder},
    {u"SetRulesFolder", DISPID_VekSpamAssassin_SetRulesFolder},
    {u"SetUserPrefsFile", DISPID_VekSpamAssassin_SetUserPrefsFile},
    {u"SetLocalTestsOnly", DISPID_VekSpamAssassin_SetLocalTestsOnly},
    {u"Initialize", DISPID_VekSpamAssassin_Initialize},
    {u"MaxCheckSlots", DISPID_VekSpamAssassin_MaxCheckSlots},
    {u"Version", DISPID_VekSpamAssassin_Version},
    {u"Check0", DISPID_VekSpamAssassin_Check0 + 0},
    {u"Check1", DISPID_VekSpamAssassin_Check0 + 1},
    {u"Check2", DISPID_VekSpamAssassin_Check0 + 2},
    {u"Check3", DISPID_VekSpamAssassin_Check0 + 3},
    {u"Check4", DISPID_VekSpamAssassin_Check0 + 4},
    {u"Check5", DISPID_VekSpamAssassin_Check0 + 5},
    {u"Check6", DISPID_VekSpamAssassin_Check0 + 6},
    {u"Check7", DISPID_VekSpamAssassin_Check0 + 7},
    {u"Check8", DISPID_VekSpamAssassin_Check0 + 8},
    {u"Check9", DISPID_VekSpamAssassin_Check0 + 9},
};

// Creates the component by its class id, in-process or as a local server,
// and gives it as IVekSpamAssassin (a new reference in *engine).
struct CoVekSpamAssassinControl {
    static HRESULT Create(IVekSpamAssassin** engine) {
        return CoCreateInstance(CLASS_VekSpamAssassinControl, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IVekSpamAssassin,
                                reinterpret_cast<void**>(engine));
    }
};
