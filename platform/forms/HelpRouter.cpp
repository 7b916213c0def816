/*
 * Wires the application's help requests to compiled HTML help through one process-wide OnHelp
 * handler shared by every live router. The first router built saves the application's handler and
 * installs a capture-less lambda that passes each request to the newest live router's Help. Each
 * destructor takes its router out of the list, and the last one out puts the saved handler back.
 * Help then decides per request whether the HTML help calls answer it or the application's own
 * help runs, which it reports through CallHelp.
 */
#include "forms/HelpRouter.h"

#include "forms/ChmFile.h"
#include "forms/HtmlHelp.h"

#include <algorithm>
#include <vector>

// The names are listed in enum order, so each name's position is the THelpType value it stands
// for.
VCL_PUBLISHED(THelpRouter, p) {
    p.Enumeration("HelpType", htMixedMode, &THelpRouter::HelpType, &THelpRouter::SetHelpType)
        .Names({"htWinHelp", "htHTMLhelp", "htMixedMode"});
    p.String("CHMPopupTopics", &THelpRouter::CHMPopupTopics, &THelpRouter::SetCHMPopupTopics);
    p.Boolean("ValidateID", &THelpRouter::ValidateID, &THelpRouter::SetValidateID);
    p.String("HelpFile", &THelpRouter::HelpFile, &THelpRouter::SetHelpFile);
}

namespace {

// The routers alive, oldest first, and the application's help handler from
// before the first of them. The newest router takes the requests; routers
// may go in any order (two add-ins, each with its dialog), and none leaves
// a handler of a router that is gone.
struct Routers {
    std::vector<THelpRouter*> alive;
    THelpEvent previous;
};

// A function-local static, so the list exists on first use from any constructor, whatever the
// order of static initialisation.
Routers& LiveRouters() {
    static Routers routers;
    return routers;
}

} // namespace

THelpRouter::THelpRouter(TComponent* AOwner) : TComponent(AOwner) {
    Routers& routers = LiveRouters();
    // Only the first live router saves and replaces the handler; later ones just join the list, so
    // previous always holds the handler from before any router.
    if (routers.alive.empty()) {
        routers.previous = Application()->OnHelp;
        Application()->OnHelp = [](WORD Command, std::intptr_t Data, bool& CallHelp) {
            const std::vector<THelpRouter*>& alive = LiveRouters().alive;
            // Reached only if the handler is still installed after every router is gone; the
            // request then goes to the application's own help.
            if (alive.empty()) {
                CallHelp = true;
                return false;
            }
            return alive.back()->Help(Command, Data, CallHelp);
        };
    }
    routers.alive.push_back(this);
}

THelpRouter::~THelpRouter() {
    Routers& routers = LiveRouters();
    // Removes this router wherever it sits, so routers need not be destroyed in the order they
    // were built.
    routers.alive.erase(std::remove(routers.alive.begin(), routers.alive.end(), this),
                        routers.alive.end());
    if (routers.alive.empty()) {
        Application()->OnHelp = routers.previous;
        // Cleared so that a later first router captures whatever handler is current at that time.
        routers.previous = nullptr;
    }
    HtmlHelpA(nullptr, nullptr, HH_CLOSE_ALL, 0);
}

bool THelpRouter::Help(WORD Command, std::intptr_t Data, bool& CallHelp) {
    // In WinHelp mode, or with no help file, the application is told to run its own help.
    if (m_helpType == htWinHelp || m_helpFile.empty()) {
        CallHelp = true;
        return false;
    }
    // From here on the request is this router's, so the application's help must not run as well,
    // even when nothing ends up shown.
    CallHelp = false;
    const auto context = static_cast<unsigned>(Data);
    if (m_validateId && (Command == HELP_CONTEXT || Command == HELP_CONTEXTPOPUP)) {
        ChmFile help;
        std::string topic;
        // With ValidateID, an unopenable file or a context number the file does not map ends the
        // request with nothing shown.
        if (!help.open(m_helpFile, nullptr) || !help.topicForContext(context, &topic))
            return false;
    }
    switch (Command) {
    case HELP_CONTEXT:
        return HtmlHelpA(nullptr, m_helpFile.c_str(), HH_HELP_CONTEXT, context) != nullptr;
    case HELP_CONTEXTPOPUP: {
        HH_POPUP popup;
        popup.idString = context;
        GetCursorPos(&popup.pt);
        // Example: HelpFile "app.chm" and CHMPopupTopics "CSHelp.txt" give "app.chm::/CSHelp.txt",
        // which HtmlHelpA splits at "::".
        const std::string file = m_helpFile + "::/" + m_popupTopics;
        return HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TEXT_POPUP,
                         reinterpret_cast<std::uintptr_t>(&popup)) != nullptr;
    }
    case HELP_CONTENTS:
    case HELP_FINDER:
        return HtmlHelpA(nullptr, m_helpFile.c_str(), HH_DISPLAY_TOPIC, 0) != nullptr;
    // Any other command goes back to the application's help.
    default:
        CallHelp = true;
        return false;
    }
}
