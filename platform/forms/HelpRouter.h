#pragma once

// THelpRouter: routes the application's help requests to compiled HTML
// help. While it exists it is the application's OnHelp handler: a context
// (F1, a help button) opens the topic of the context number in HelpFile, a
// context popup (the window's "What's this?" help) shows the popup topic of
// that number from the popup topics file CHMPopupTopics inside HelpFile.
// With ValidateID set, a number the help does not map is not passed on.
// Of several routers the newest takes the requests; when the last one goes,
// the handler from before the first comes back. Main thread only.

#include "forms/Forms.h"

#include <string>

enum THelpType { htWinHelp, htHTMLhelp, htMixedMode };

class THelpRouter : public TComponent {
    VCL_CLASS(THelpRouter, TComponent)
public:
    explicit THelpRouter(TComponent* AOwner);
    ~THelpRouter() override;

    THelpType HelpType() const { return m_helpType; }
    void SetHelpType(THelpType value) { m_helpType = value; }
    const std::string& CHMPopupTopics() const { return m_popupTopics; }
    void SetCHMPopupTopics(const std::string& value) { m_popupTopics = value; }
    bool ValidateID() const { return m_validateId; }
    void SetValidateID(bool value) { m_validateId = value; }
    const std::string& HelpFile() const { return m_helpFile; }
    void SetHelpFile(const std::string& value) { m_helpFile = value; }

    // Answers one request of the application's help.
    bool Help(WORD Command, std::intptr_t Data, bool& CallHelp);

private:
    THelpType m_helpType = htHTMLhelp;
    std::string m_popupTopics;
    bool m_validateId = false;
    std::string m_helpFile;
};
