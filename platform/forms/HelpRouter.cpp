#include "forms/HelpRouter.h"

#include "forms/ChmFile.h"
#include "forms/HtmlHelp.h"

VCL_PUBLISHED(THelpRouter, p) {
    p.Enumeration("HelpType", htMixedMode, &THelpRouter::HelpType, &THelpRouter::SetHelpType)
        .Names({"htWinHelp", "htHTMLhelp", "htMixedMode"});
    p.String("CHMPopupTopics", &THelpRouter::CHMPopupTopics, &THelpRouter::SetCHMPopupTopics);
    p.Boolean("ValidateID", &THelpRouter::ValidateID, &THelpRouter::SetValidateID);
    p.String("HelpFile", &THelpRouter::HelpFile, &THelpRouter::SetHelpFile);
}

THelpRouter::THelpRouter(TComponent* AOwner) : TComponent(AOwner) {
    m_previous = Application()->OnHelp;
    Application()->OnHelp = [this](WORD Command, std::intptr_t Data, bool& CallHelp) {
        return Help(Command, Data, CallHelp);
    };
}

THelpRouter::~THelpRouter() {
    Application()->OnHelp = m_previous;
    HtmlHelpA(nullptr, nullptr, HH_CLOSE_ALL, 0);
}

bool THelpRouter::Help(WORD Command, std::intptr_t Data, bool& CallHelp) {
    if (m_helpType == htWinHelp || m_helpFile.empty()) {
        CallHelp = true;
        return false;
    }
    CallHelp = false;
    const auto context = static_cast<unsigned>(Data);
    if (m_validateId && (Command == HELP_CONTEXT || Command == HELP_CONTEXTPOPUP)) {
        ChmFile help;
        std::string topic;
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
        const std::string file = m_helpFile + "::/" + m_popupTopics;
        return HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TEXT_POPUP,
                         reinterpret_cast<std::uintptr_t>(&popup)) != nullptr;
    }
    case HELP_CONTENTS:
    case HELP_FINDER:
        return HtmlHelpA(nullptr, m_helpFile.c_str(), HH_DISPLAY_TOPIC, 0) != nullptr;
    default:
        CallHelp = true;
        return false;
    }
}
