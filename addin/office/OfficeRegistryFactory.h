#pragma once

// TOfficeRegistryFactory: the class factory of an Office add-in. Besides
// the COM class keys of its base, registering writes the add-in's entry in
// the add-in list of one Office application, and unregistering removes it:
//
//   <AddinRootKey>\Software\Microsoft\Office\<application>\Addins\<ProgID>
//     FriendlyName (REG_SZ), Description (REG_SZ), LoadBehavior (REG_DWORD)
//
// The factory is made once when the module is loaded and belongs to the
// module's COM server (new, never deleted by its creator). Errors: writing
// the class keys raises (the server's registration then fails); an add-in
// key that cannot be opened or created is skipped silently, and removing
// an absent one is no error. Registration runs on one thread at a time.

#include "vcl/ComServer.h"
#include "win/Registry.h"

#include <cstdint>
#include <string>

// The Office application whose add-in list holds the entry.
enum TOfficeApp : std::uint8_t { oaAccess, oaExcel, oaFrontPage, oaOutlook, oaPowerPoint, oaWord };

// The application's key name ("Outlook"); "" for a value outside the list.
std::string OfficeAppName(TOfficeApp App);

class TOfficeRegistryFactory : public TComObjectFactory {
public:
    // Keeps the five add-in values and registers the factory with
    // ComServer as a multi-instance class with the threading model "Both",
    // described by FriendlyName.
    TOfficeRegistryFactory(TComServer& ComServer, TComClass ComClass, const CLSID& ClassID,
                           const std::string& FriendlyName, const std::string& ClassName,
                           const std::string& AddinDescription, std::int32_t LoadBehavior,
                           TOfficeApp OfficeApp, HKEY AddinRootKey);

    // The class keys of the base, then the add-in key.
    void UpdateRegistry(bool Register) override;

    // The add-in key's path below AddinRootKey.
    std::string AddinKeyPath() const;

    const std::string FriendlyName;
    const std::string AddinDescription;
    const std::int32_t LoadBehavior;
    const TOfficeApp OfficeApp;
    const HKEY AddinRootKey;
};
