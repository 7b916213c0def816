#pragma once

// TOutlookApplication: the add-in's one object for talking to the mail
// program. It keeps the Application object the mail program handed to the
// add-in, the "MAPI" namespace, a server component attached to the
// application (for its ItemSend event) and a MAPIUtils server component
// (for new-mail events and address resolution), and turns two of their
// events into its own:
//   OnNewMail   one call per newly arrived message, with the message;
//   OnItemSend  an item is being sent; a handler may set Cancel.
// It also carries the operations on the mail program's items and folders
// below.
//
// Ownership: the add-in object creates one at connection and frees it at
// disconnection; the options controller uses it meanwhile. String lists
// and internet messages it returns are new objects owned by the caller.
// Threads: the mail program's user-interface thread only (events arrive
// there; the objects belong to it). Errors: each operation says whether it
// passes the mail program's error on (as an exception, EOleException or
// EOleSysError) or swallows it; the constructor raises when the mail
// program or the safe-item library cannot be reached.

#include "office/OfficeAppServer.h"

#include "engine/InternetMessage.h"
#include "lib/Outlook.h"
#include "lib/Redemption.h"
#include "vcl/OleVariant.h"
#include "vcl/StringList.h"

#include <functional>
#include <memory>
#include <string>

class TMAPIUtils;
class TOutlookApplicationServer;

using TNewMailEvent = std::function<void(TObject* Sender, IDispatch* Item)>;
using TItemSendEvent = std::function<void(TObject* Sender, IDispatch* Item, VARIANT_BOOL& Cancel)>;

class TOutlookApplication : public TOfficeAppServer {
    VCL_CLASS(TOutlookApplication, TOfficeAppServer)
public:
    // Connects to the running mail program and its namespace, creates the
    // MAPIUtils object and routes both events to OnNewMail and OnItemSend
    // (Sender is the server component that raised the event).
    explicit TOutlookApplication(IDispatch* Application);
    // Cleans the MAPIUtils object up, then frees both server components
    // (their events end).
    ~TOutlookApplication() override;

    // The Application object handed over at construction.
    IDispatch* Application() const { return FApplication.Get(); }

    TNewMailEvent OnNewMail;
    TItemSendEvent OnItemSend;

    // --- folders
    // The active explorer's current folder; raises without an explorer.
    ComPtr<MAPIFolder> GetCurrentFolder();
    // The mail program's folder picker; null when the user cancels.
    ComPtr<MAPIFolder> PickFolder();
    // By entry id, without a store id; raises when there is no such folder.
    ComPtr<MAPIFolder> GetFolderFromID(const std::u16string& EntryID);
    ComPtr<MAPIFolder> GetInbox();
    ComPtr<MAPIFolder> GetDeletedItemsFolder();
    // Junk E-mail, or Deleted Items where the mail program has none.
    ComPtr<MAPIFolder> GetJunkFolder();
    ComPtr<MAPIFolder> GetContactsFolder();

    // --- items
    // The mail item of that entry id; null (never an error) when there is
    // none or the item is no mail item.
    ComPtr<_MailItem> GetItemFromID(const std::u16string& EntryID);
    // The value of the item's user property Name; "" when it has none or
    // the property cannot be read.
    std::string GetUserProperty(const OleVariant& Item, const std::string& Name);
    // Adds the text property Name with Value to the item (not saved);
    // swallows every error.
    void SetUserProperty(_MailItem* Item, const std::string& Name, const std::string& Value);
    // The message's internet header block; raises.
    std::u16string GetTransportHeaders(const OleVariant& Item);
    // True when the header block has fewer than 2 characters; raises.
    bool HasNoTransportHeaders(const OleVariant& Item);
    // Replaces the message's header block by Headers (raises when that
    // fails), gives Item the item as the safe item holds it, then saves it
    // (errors of the save are swallowed).
    void WriteTransportHeaders(ComPtr<_MailItem>& Item, const std::u16string& Headers);
    // A copy of the message for the spam test: its header lines (ending with
    // the empty line that separates them from the body) and its body lines,
    // undecoded, exactly as stored; the caller owns it. Raises.
    std::unique_ptr<TInternetMessage> BuildInternetMessage(const OleVariant& Item);

    // --- addresses
    // Contains "@" and "." and is longer than 6 characters.
    static bool IsEmailAddress(const std::u16string& S);
    // The SMTP address of a name or Exchange address; raises.
    std::u16string ResolveAddress(const std::u16string& Name);
    // Saves the message, then lists the address of every recipient, an
    // Exchange address resolved to its SMTP address; raises.
    std::unique_ptr<TStringList> GetRecipientAddresses(_MailItem* Item);
    // The sender's address; raises.
    std::u16string GetSenderAddress(_MailItem* Item);
    // The active explorer's selection; null when the folder of its first
    // item holds no mail or the selection cannot be read (an empty
    // selection is returned as it is).
    ComPtr<Selection> GetSelection();
    // The first e-mail address of every contact in the contacts folder that
    // has one. Items that are no contacts (distribution lists) and contacts
    // whose address cannot be read are skipped; raises when the folder
    // cannot be read.
    std::unique_ptr<TStringList> GetAddressBookAddresses();

protected:
    void InitServerData(TServerData& data) override;

private:
    ComPtr<MAPIFolder> GetDefaultFolder(OlDefaultFolders Folder);

    ComPtr<IDispatch> FApplication;
    std::unique_ptr<TOutlookApplicationServer> FOutlookServer;
    ComPtr<_NameSpace> FNameSpace;
    std::unique_ptr<TMAPIUtils> FMAPIUtils;
};
