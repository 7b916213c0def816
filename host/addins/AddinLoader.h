#pragma once

#include "lib/AddinDesigner.h"

#include "com/Com.h"

#include <ostream>
#include <string>
#include <vector>

namespace mailhost {

// One add-in as the mail program's add-in keys list it
// (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
// Software\Microsoft\Office\Outlook\Addins\<ProgID>).
struct AddinEntry {
    std::string progId;
    std::string root; // "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"
    DWORD loadBehavior = 0;
    std::string friendlyName;
    std::string description;
};

// What the registry says about where an add-in's class lives.
struct AddinClassInfo {
    bool found = false; // ProgID, class id and InprocServer32 all present
    std::string clsid;  // "{...}" or empty
    std::string module; // InprocServer32's default value
    bool moduleExists = false;
    std::string problem; // why it cannot load, when it cannot
};

// Loads the add-ins the registry lists with LoadBehavior 3 and drives them
// through IDTExtensibility2: connect() calls OnConnection for each, then
// OnStartupComplete for each; shutdown() calls OnBeginShutdown for each,
// then OnDisconnection(ext_dm_HostShutdown) for each, and releases them;
// remove() disconnects one with ext_dm_UserClosed.
//
// An add-in whose class cannot be found or created, or whose call fails, is
// reported on the log (stderr) with its ProgID and the HRESULT; the host
// goes on without it (one whose OnConnection failed is dropped). The caller
// must be in a COM apartment. Host thread only.
class AddinLoader {
public:
    AddinLoader(IDispatch* application, std::ostream* log);
    ~AddinLoader();
    AddinLoader(const AddinLoader&) = delete;
    AddinLoader& operator=(const AddinLoader&) = delete;

    // Every add-in key under both roots (HKEY_CURRENT_USER first; a ProgID
    // listed under both is taken from HKEY_CURRENT_USER).
    static std::vector<AddinEntry> registeredAddins();
    static AddinClassInfo classInfo(const std::string& progId);
    static bool loadsAtStartup(const AddinEntry& entry) { return entry.loadBehavior == 3; }

    // Returns how many add-ins are connected afterwards.
    int connect();
    void shutdown();
    // False when no connected add-in has that ProgID.
    bool remove(const std::string& progId);
    // Disconnects (as remove does) every connected add-in whose key is gone
    // from the registry or no longer says LoadBehavior 3; returns how many.
    int dropUnregistered();

    std::vector<std::string> connectedProgIds() const;

private:
    struct Loaded {
        std::string progId;
        ComPtr<IDTExtensibility2> addin;
    };

    void report(const std::string& progId, const std::string& what, HRESULT hr);

    ComPtr<IDispatch> m_application;
    std::ostream* m_log;
    std::vector<Loaded> m_loaded;
};

// Calls the module's DllRegisterServer (or DllUnregisterServer) as regsvr32
// does. message gets the text to show either way.
[[nodiscard]] bool registerModule(const std::string& modulePath, bool unregister,
                                  std::string* message);

} // namespace mailhost
