#pragma once

// The helpers that build the add-in's toolbar in the mail program's
// explorer window: find or create the command bar, add a drop-down to it,
// add buttons with click handlers to the drop-down or the bar, and give a
// button its picture from the module's bitmap resources.
//
// App is the mail program's Application object in a variant; the explorer
// and its command bars are reached from it by late binding. The controls
// added are temporary (they go when the mail program closes); a bar that
// has to be created is permanent and is found again by name at the next
// start. Host thread only.
//
// Errors: a failing call of the command bars raises their error (an
// EOleException or EOleSysError), a missing explorer or member the late
// binding's EOleSysError; SetButtonFace raises EResNotFound "Resource
// <name> not found" for a missing picture (the button then keeps its old
// picture and style). SetButtonFace puts the clipboard's text, rich text,
// bitmap and metafile back afterwards in every case; other formats that
// were on it are gone.

#include "office/OfficeCommandBarButton.h"

#include "vcl/OleVariant.h"

#include <memory>
#include <string>

// Bar := the last of the explorer's command bars called Name (exact
// comparison); when there is none, a new permanent bar at the top, made
// visible and given Name as its local name. A bar that was found is
// returned as it is.
void FindOrCreateCommandBar(const OleVariant& App, const std::u16string& Name,
                            ComPtr<CommandBar>& Bar);

// Popup := a new temporary drop-down on the bar called BarName, visible,
// with Caption as its caption and tag.
void AddPopupControl(const OleVariant& App, const std::u16string& BarName,
                     const std::u16string& Caption, ComPtr<CommandBarPopup>& Popup);

// A new temporary, visible button at the end of Parent (a command bar or a
// drop-down, in a variant), with Caption, BeginGroup and the tag Caption +
// "_" + Random(2147483647); its sink, attached, with OnClick and Button
// set. The caller owns the sink.
std::unique_ptr<TOfficeCommandBarButton> AddCommandBarButton(const OleVariant& Parent,
                                                             const std::u16string& Caption,
                                                             bool BeginGroup,
                                                             TCommandBarButtonClick OnClick);

// Gives the button the bitmap resource ResourceName of the add-in's own
// module as its picture (the bitmap's transparent pixels show the button
// face colour) and the style icon-and-caption, by way of the clipboard.
void SetButtonFace(const std::string& ResourceName, TOfficeCommandBarButton* Button);
