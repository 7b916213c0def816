// The module's class factory and its exported entry points
// (DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
// DllUnregisterServer); everything else is hidden.

#include "spamengine/component/VekSpamAssassinControl.h"
#include "vcl/ComServer.h"

namespace {

// The one factory, made when the module is loaded; the server owns it.
const bool g_factoryMade = [] {
    ComServer().SetServerName("VekSpamAssassin");
    new TComObjectFactory(ComServer(), ComClassOf<spamengine::VekSpamAssassinControl>(),
                          CLASS_VekSpamAssassinControl, "Control",
                          "VekSpamAssassin Control (SpamAssassin engine)", ciMultiInstance, tmBoth);
    return true;
}();

} // namespace

COM_SERVER_EXPORTS()
