#pragma once

// Message dialogs: a modal form with an icon, the message and a row of
// buttons, built in code. The message label is named "Message", the icon
// "Image", the buttons after their kind ("OK", "Cancel", "Yes", "No"), so
// scripts drive them like any form. Captions are the platform's English
// ones ("Error", "OK"). Main thread only.

#include "forms/Forms.h"

#include <initializer_list>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
// A set of TMsgDlgBtn, bit n for value n.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgDlgButtonsOf(std::initializer_list<TMsgDlgBtn> buttons) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn button : buttons)
        set |= 1u << button;
    return set;
}

// A new dialog, owned by the caller; its caption names the type.
TForm* CreateMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
// Shows one modally: the modal result of the button pressed (mrCancel for
// Esc or the close box).
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               THelpContext HelpCtx);
void ShowMessage(const std::string& Msg);
