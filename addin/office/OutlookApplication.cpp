#include "office/OutlookApplication.h"

#include "servers/MAPIUtils.h"
#include "servers/OutlookApplicationServer.h"

#include "vcl/SysUtils.h"
#include "win/TextConv.h"

namespace {

template <class T> ComPtr<T> NewSafeItem(const CLSID& clsid) {
    ComPtr<T> item;
    const HRESULT hr = CoCreateInstanceAs(clsid, item.GetAddressOf());
    if (FAILED(hr)) {
        const std::string why = ComLastErrorText();
        throw EOleSysError(why.empty() ? OleErrorMessage(hr) : why, hr);
    }
    return item;
}

ComPtr<IDispatch> DispatchOf(const OleVariant& Item) {
    ComPtr<IDispatch> dispatch = Item.AsDispatch();
    if (!dispatch) {
        throw EOleSysError(OleErrorMessage(E_POINTER), E_POINTER);
    }
    return dispatch;
}

std::u16string TextOf(const VARIANT& value) {
    return value.vt == VT_EMPTY ? std::u16string() : OleVariant(value).AsWideString();
}

// The message as the safe item reads it, one code unit a byte, back into
// its bytes.
std::string BytesOf(const std::u16string& raw) {
    std::string bytes;
    bytes.reserve(raw.size());
    for (char16_t unit : raw) {
        if (unit > 0xFF) {
            throw EConvertError("The stored message holds a character that is no byte.");
        }
        bytes += static_cast<char>(unit);
    }
    return bytes;
}

// The lines of text: split at each LF, a CR right before it belonging to
// the line end. A lone CR stays inside its line, and text after the last
// line end is a line of its own.
void AddLines(TStrings* lines, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            lines->Add(std::string(text.substr(pos)));
            break;
        }
        std::size_t end = lf;
        if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        lines->Add(std::string(text.substr(pos, end - pos)));
        pos = lf + 1;
    }
}

// Where the body starts: just after the first empty line, or at the end
// when there is none.
std::size_t BodyStart(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            break;
        }
        if (lf == pos || (lf == pos + 1 && text[pos] == '\r')) {
            return lf + 1;
        }
        pos = lf + 1;
    }
    return text.size();
}

} // namespace

VCL_PUBLISHED(TOutlookApplication, p) {}

TOutlookApplication::TOutlookApplication(IDispatch* Application) : FApplication(Application) {
    FOutlookServer = std::make_unique<TOutlookApplicationServer>(nullptr);
    // The first use connects the component to the running mail program.
    FNameSpace = FOutlookServer->GetNamespace(u"MAPI");
    FMAPIUtils = std::make_unique<TMAPIUtils>(nullptr);
    FMAPIUtils->Connect();
    FMAPIUtils->OnNewMail = [this](TObject* Sender, IDispatch* Item) {
        if (OnNewMail) {
            OnNewMail(Sender, Item);
        }
    };
    FOutlookServer->OnItemSend = [this](TObject* Sender, IDispatch* Item, VARIANT_BOOL& Cancel) {
        if (OnItemSend) {
            OnItemSend(Sender, Item, Cancel);
        }
    };
}

TOutlookApplication::~TOutlookApplication() {
    if (FMAPIUtils) {
        try {
            FMAPIUtils->Cleanup();
        } catch (...) {
            // The component goes all the same; its events end with it.
        }
    }
    FMAPIUtils.reset();
    FOutlookServer.reset();
}

void TOutlookApplication::InitServerData(TServerData& data) {
    // Never attached itself: the events come through the two components.
    data = TServerData();
}

ComPtr<MAPIFolder> TOutlookApplication::GetDefaultFolder(OlDefaultFolders Folder) {
    ComPtr<MAPIFolder> folder;
    OleCheck(FNameSpace->GetDefaultFolder(Folder, folder.GetAddressOf()));
    return folder;
}

ComPtr<MAPIFolder> TOutlookApplication::GetCurrentFolder() {
    ComPtr<_Explorer> explorer = FOutlookServer->ActiveExplorer();
    if (!explorer) {
        throw EOleError("The mail program has no explorer window.");
    }
    ComPtr<MAPIFolder> folder;
    OleCheck(explorer->get_CurrentFolder(folder.GetAddressOf()));
    return folder;
}

ComPtr<MAPIFolder> TOutlookApplication::PickFolder() {
    ComPtr<MAPIFolder> folder;
    OleCheck(FNameSpace->PickFolder(folder.GetAddressOf()));
    return folder;
}

ComPtr<MAPIFolder> TOutlookApplication::GetFolderFromID(const std::u16string& EntryID) {
    ComPtr<MAPIFolder> folder;
    OleCheck(FNameSpace->GetFolderFromID(EntryID, VariantMissing(), folder.GetAddressOf()));
    return folder;
}

ComPtr<_MailItem> TOutlookApplication::GetItemFromID(const std::u16string& EntryID) {
    try {
        ComPtr<IDispatch> item;
        OleCheck(FNameSpace->GetItemFromID(EntryID, VariantMissing(), item.GetAddressOf()));
        ComPtr<_MailItem> mail;
        if (item && SUCCEEDED(item.As(&mail))) {
            return mail;
        }
    } catch (...) {
        // A message deleted meanwhile is simply no longer there.
    }
    return nullptr;
}

ComPtr<MAPIFolder> TOutlookApplication::GetInbox() {
    return GetDefaultFolder(olFolderInbox);
}

ComPtr<MAPIFolder> TOutlookApplication::GetDeletedItemsFolder() {
    return GetDefaultFolder(olFolderDeletedItems);
}

ComPtr<MAPIFolder> TOutlookApplication::GetJunkFolder() {
    ComPtr<MAPIFolder> folder = GetDeletedItemsFolder();
    try {
        folder = GetDefaultFolder(olFolderJunk);
    } catch (...) {
        // Not every mail program has a junk folder.
    }
    return folder;
}

ComPtr<MAPIFolder> TOutlookApplication::GetContactsFolder() {
    return GetDefaultFolder(olFolderContacts);
}

std::string TOutlookApplication::GetUserProperty(const OleVariant& Item, const std::string& Name) {
    try {
        // Find rather than Item: the same property (the name without regard
        // to case), and for the usual message without it an empty answer
        // instead of an error to swallow, which a folder scan would pay for
        // every message.
        const OleVariant Property = Item.Get("UserProperties").Call("Find", {Name});
        return Property.IsObject() ? Property.Get("Value").AsString() : std::string();
    } catch (...) {
        return {};
    }
}

void TOutlookApplication::SetUserProperty(_MailItem* Item, const std::string& Name,
                                          const std::string& Value) {
    try {
        ComPtr<UserProperties> properties;
        OleCheck(Item->get_UserProperties(properties.GetAddressOf()));
        ComPtr<UserProperty> property;
        OleCheck(properties->Add(AnsiToWide(Name), olText, VariantFromInt(0), VariantFromInt(0),
                                 property.GetAddressOf()));
        OleCheck(property->put_Value(VariantFromString(AnsiToWide(Value))));
    } catch (...) {
        // A property that cannot be written is no reason to stop.
    }
}

std::u16string TOutlookApplication::GetTransportHeaders(const OleVariant& Item) {
    ComPtr<ISafeMailItem> safe = NewSafeItem<ISafeMailItem>(CLSID_SafeMailItem);
    OleCheck(safe->put_Item(DispatchOf(Item).Get()));
    VARIANT headers;
    OleCheck(safe->get_Fields(PR_TRANSPORT_MESSAGE_HEADERS, &headers));
    return TextOf(headers);
}

bool TOutlookApplication::HasNoTransportHeaders(const OleVariant& Item) {
    (void)Item.Get("Subject");
    return GetTransportHeaders(Item).size() < 2;
}

void TOutlookApplication::WriteTransportHeaders(ComPtr<_MailItem>& Item,
                                                const std::u16string& Headers) {
    ComPtr<ISafeMailItem> safe = NewSafeItem<ISafeMailItem>(CLSID_SafeMailItem);
    OleCheck(safe->put_Item(Item.Get()));
    OleCheck(safe->put_Fields(PR_TRANSPORT_MESSAGE_HEADERS, VariantFromString(Headers)));
    ComPtr<IDispatch> item;
    OleCheck(safe->get_Item(item.GetAddressOf()));
    ComPtr<_MailItem> mail;
    OleCheck(item.As(&mail));
    Item = mail;
    try {
        BSTR subject;
        OleCheck(Item->get_Subject(&subject));
        OleCheck(Item->put_Subject(subject));
        OleCheck(Item->Save());
    } catch (...) {
        // The header block is written; a failed save leaves the rest as
        // it was.
    }
}

std::unique_ptr<TInternetMessage>
TOutlookApplication::BuildInternetMessage(const OleVariant& Item) {
    (void)Item.Get("Subject");
    auto message = std::make_unique<TInternetMessage>();
    ComPtr<ISafeMailItem> safe = NewSafeItem<ISafeMailItem>(CLSID_SafeMailItem);
    OleCheck(safe->put_Item(DispatchOf(Item).Get()));
    // The message as it is stored, not a decoded body: the header block
    // describes the MIME body that follows it, and the spam test must see
    // that body (an HTML or encoded part included) byte for byte.
    BSTR raw;
    OleCheck(safe->get_RawMessage(&raw));
    const std::string bytes = BytesOf(raw);
    const std::size_t bodyStart = BodyStart(bytes);
    const std::string_view text(bytes);
    AddLines(message->Headers(), text.substr(0, bodyStart));
    message->ProcessHeaders();
    AddLines(message->Body(), text.substr(bodyStart));
    return message;
}

bool TOutlookApplication::IsEmailAddress(const std::u16string& S) {
    return S.find(u'@') != std::u16string::npos && S.find(u'.') != std::u16string::npos &&
           S.size() > 6;
}

std::u16string TOutlookApplication::ResolveAddress(const std::u16string& Name) {
    ComPtr<ISafeRecipient> recipient =
        FMAPIUtils->CreateRecipient(Name, OleVariant(false), OleVariant(0));
    ComPtr<IAddressEntry> entry;
    OleCheck(recipient->get_AddressEntry(entry.GetAddressOf()));
    VARIANT address;
    OleCheck(entry->get_Fields(PR_SMTP_ADDRESS, &address));
    return TextOf(address);
}

std::unique_ptr<TStringList> TOutlookApplication::GetRecipientAddresses(_MailItem* Item) {
    auto list = std::make_unique<TStringList>();
    ComPtr<ISafeMailItem> safe = NewSafeItem<ISafeMailItem>(CLSID_SafeMailItem);
    // Saved first, so that the safe item sees the recipients as stored.
    OleCheck(Item->Save());
    OleCheck(safe->put_Item(Item));
    ComPtr<ISafeRecipients> recipients;
    OleCheck(safe->get_Recipients(recipients.GetAddressOf()));
    LONG count = 0;
    OleCheck(recipients->get_Count(&count));
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<ISafeRecipient> recipient;
        OleCheck(recipients->Item(VariantFromInt(i), recipient.GetAddressOf()));
        ComPtr<IAddressEntry> entry;
        OleCheck(recipient->get_AddressEntry(entry.GetAddressOf()));
        BSTR address;
        OleCheck(entry->get_Address(&address));
        if (!IsEmailAddress(address)) {
            address = ResolveAddress(address);
        }
        list->Add(WideToAnsi(address));
    }
    return list;
}

std::u16string TOutlookApplication::GetSenderAddress(_MailItem* Item) {
    ComPtr<ISafeMailItem> safe = NewSafeItem<ISafeMailItem>(CLSID_SafeMailItem);
    OleCheck(safe->put_Item(Item));
    BSTR address;
    OleCheck(safe->get_SenderEmailAddress(&address));
    return address;
}

ComPtr<Selection> TOutlookApplication::GetSelection() {
    ComPtr<Selection> selection;
    try {
        ComPtr<_Explorer> explorer = FOutlookServer->ActiveExplorer();
        if (!explorer) {
            return nullptr;
        }
        OleCheck(explorer->get_Selection(selection.GetAddressOf()));
    } catch (...) {
        return nullptr;
    }
    try {
        const OleVariant first = OleVariant(selection).Call("Item", {1});
        if (first.Get("Parent").Get("DefaultItemType").AsInteger() != olMailItem) {
            selection = nullptr;
        }
    } catch (...) {
        // An empty selection has no first item; it is returned as it is.
    }
    return selection;
}

std::unique_ptr<TStringList> TOutlookApplication::GetAddressBookAddresses() {
    auto list = std::make_unique<TStringList>();
    ComPtr<MAPIFolder> folder = GetContactsFolder();
    ComPtr<ISafeContactItem> safe = NewSafeItem<ISafeContactItem>(CLSID_SafeContactItem);
    ComPtr<_Items> items;
    OleCheck(folder->get_Items(items.GetAddressOf()));
    LONG count = 0;
    OleCheck(items->get_Count(&count));
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDispatch> item;
        OleCheck(items->Item(VariantFromInt(i), item.GetAddressOf()));
        ComPtr<_ContactItem> contact;
        // A distribution list (or anything else that is no contact) has no
        // address of its own: skipped, the contacts after it still count.
        if (!item || FAILED(item.As(&contact))) {
            continue;
        }
        std::u16string address;
        try {
            OleCheck(safe->put_Item(contact.Get()));
            BSTR text;
            OleCheck(safe->get_Email1Address(&text));
            address = text;
        } catch (...) {
            continue;
        }
        try {
            BSTR type;
            OleCheck(safe->get_Email1AddressType(&type));
        } catch (...) {
            // The type is read for its own sake; it decides nothing.
        }
        if (IsEmailAddress(address)) {
            list->Add(WideToAnsi(address));
        }
    }
    return list;
}
