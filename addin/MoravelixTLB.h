#pragma once

// The add-in's type library "Moravelix" ("Moravelix Library", version 1.0):
// the dispatch interface IPlugin, the event interface IPluginEvents and the
// creatable class Plugin, whose objects are TPlugin. Neither interface has
// a member. The ids are fixed for good: the registry and the mail
// program's add-in list refer to them.

#include "com/Com.h"
#include "vcl/ComServer.h"

inline constexpr GUID LIBID_Moravelix = GuidFromString("{7A67B103-DE7F-4712-AC2A-047FDF1E888B}");

// Dispatch interface for Plugin Object.
struct IPlugin : IDispatch {
    COM_INTERFACE(IPlugin, IDispatch, "{3FF5743A-C7AE-4615-8118-2BAB1E422DAA}")
};

// Events interface for Plugin Object (a dispatch interface without
// members).
inline constexpr IID DIID_IPluginEvents = GuidFromString("{48A080E2-AEB9-4B53-A90C-235321CA54B5}");

// Plugin Object.
inline constexpr CLSID CLASS_Plugin = GuidFromString("{BC339195-CE11-452E-9CC8-A2CF454A916F}");

inline constexpr IID IID_IPlugin = IPlugin::InterfaceIid;

// The library as registration writes it.
inline TTypeLibInfo MoravelixTypeLibrary() {
    TTypeLibInfo info;
    info.LibID = LIBID_Moravelix;
    info.Name = "Moravelix";
    info.HelpString = "Moravelix Library";
    info.MajorVersion = 1;
    info.MinorVersion = 0;
    info.Interfaces = {{IID_IPlugin, "IPlugin"}, {DIID_IPluginEvents, "IPluginEvents"}};
    return info;
}
