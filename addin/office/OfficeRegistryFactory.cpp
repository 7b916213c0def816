/*
 * Registers an Office add-in. UpdateRegistry handles the base factory's COM class keys, then
 * writes or deletes the add-in's key under the given root. AddinKeyPath builds that key's path
 * from the application's name and the ProgID.
 */
#include "office/OfficeRegistryFactory.h"

#include "vcl/Registry.h"

std::string OfficeAppName(TOfficeApp App) {
    static const char* const kNames[] = {"Access",  "Excel",      "FrontPage",
                                         "Outlook", "PowerPoint", "Word"};
    // The array follows the enum's order, so oaOutlook (3) gives "Outlook"; any value of 6 or more
    // gives "".
    const auto index = static_cast<std::size_t>(App);
    return index < std::size(kNames) ? kNames[index] : "";
}

TOfficeRegistryFactory::TOfficeRegistryFactory(TComServer& ComServer, TComClass ComClass,
                                               const CLSID& ClassID,
                                               const std::string& FriendlyName,
                                               const std::string& ClassName,
                                               const std::string& AddinDescription,
                                               std::int32_t LoadBehavior, TOfficeApp OfficeApp,
                                               HKEY AddinRootKey)
    : TComObjectFactory(ComServer, std::move(ComClass), ClassID, ClassName, FriendlyName,
                        ciMultiInstance, tmBoth),
      FriendlyName(FriendlyName), AddinDescription(AddinDescription), LoadBehavior(LoadBehavior),
      OfficeApp(OfficeApp), AddinRootKey(AddinRootKey) {}

std::string TOfficeRegistryFactory::AddinKeyPath() const {
    // Example: oaOutlook and the ProgID "X.Y" give Software\Microsoft\Office\Outlook\Addins\X.Y.
    return "Software\\Microsoft\\Office\\" + OfficeAppName(OfficeApp) + "\\Addins\\" + ProgID();
}

void TOfficeRegistryFactory::UpdateRegistry(bool Register) {
    // The base keys come first in both directions; if they raise, the add-in key is left
    // untouched.
    TComObjectFactory::UpdateRegistry(Register);
    const std::string key = AddinKeyPath();
    TRegistry registry;
    registry.SetRootKey(AddinRootKey);
    if (Register) {
        // The true argument creates the key when it is missing.
        if (registry.OpenKey(key, true)) {
            registry.WriteString("FriendlyName", FriendlyName);
            registry.WriteString("Description", AddinDescription);
            registry.WriteInteger("LoadBehavior", LoadBehavior);
        }
    } else if (registry.KeyExists(key)) {
        registry.DeleteKey(key);
    }
}
