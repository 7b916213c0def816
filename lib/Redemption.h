#pragma once

// The safe-item library: objects that wrap a mail program item and read or
// write the MAPI properties the object model does not expose (transport
// header block, plain body, sender and recipient addresses, contact
// addresses), plus MAPIUtils with its new-mail event and address resolution.
//
// Each class is created with CoCreateInstance by its class id (the host
// offers them in its own process). A safe item is bound to an item by
// putting the item's IDispatch into Item. Every object also answers
// IDispatch late binding by the member names used here (Item, Fields,
// Recipients, AddressEntry, Address, SenderEmailAddress, Email1Address,
// CreateRecipient, Cleanup, ...).
//
// Property values travel as VARIANTs: an 8-bit string property (type 0x001E)
// and a wide one (0x001F) both come as VT_BSTR text, integers as VT_I4,
// Booleans (0x000B) as VT_BOOL. A property the item lacks reads as VT_EMPTY.

#include "com/Com.h"

// Property tags (id in the high word, type in the low word).
constexpr LONG PT_LONG = 0x0003;
constexpr LONG PT_BOOLEAN = 0x000B;
constexpr LONG PT_STRING8 = 0x001E;
constexpr LONG PT_UNICODE = 0x001F;

constexpr LONG PR_SUBJECT = 0x0037001E;
constexpr LONG PR_SUBJECT_W = 0x0037001F;
constexpr LONG PR_TRANSPORT_MESSAGE_HEADERS = 0x007D001E;
constexpr LONG PR_TRANSPORT_MESSAGE_HEADERS_W = 0x007D001F;
constexpr LONG PR_SENDER_NAME = 0x0C1A001E;
constexpr LONG PR_SENDER_EMAIL_ADDRESS = 0x0C1F001E;
constexpr LONG PR_SENDER_ADDRTYPE = 0x0C1E001E;
constexpr LONG PR_MESSAGE_FLAGS = 0x0E070003;
constexpr LONG PR_BODY = 0x1000001E;
constexpr LONG PR_BODY_W = 0x1000001F;
constexpr LONG PR_DISPLAY_NAME = 0x3001001E;
constexpr LONG PR_ADDRTYPE = 0x3002001E;
constexpr LONG PR_EMAIL_ADDRESS = 0x3003001E;
constexpr LONG PR_SMTP_ADDRESS = 0x39FE001E;
constexpr LONG PR_SMTP_ADDRESS_W = 0x39FE001F;

// Recipient types.
constexpr LONG olOriginator = 0;
constexpr LONG olTo = 1;
constexpr LONG olCC = 2;
constexpr LONG olBCC = 3;

struct IAddressEntry;
struct ISafeRecipient;
struct ISafeRecipients;

// One entry of the address book: for a recipient written as an SMTP address
// its Type is "SMTP"; for an X.500 address ("/o=.../cn=...") it is "EX", and
// Fields(PR_SMTP_ADDRESS) gives the SMTP address of the contact that carries
// that X.500 address (MAPI_E_NOT_FOUND when no contact does).
struct IAddressEntry : IDispatch {
    COM_INTERFACE(IAddressEntry, IDispatch, "{6A1D5E0C-3B1F-4C7E-9E55-0D2B8B7A1C01}")
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Address(BSTR* address) = 0;
    virtual HRESULT get_Type(BSTR* type) = 0;
    virtual HRESULT get_Fields(LONG propTag, VARIANT* value) = 0;
};

struct ISafeRecipient : IDispatch {
    COM_INTERFACE(ISafeRecipient, IDispatch, "{6A1D5E0C-3B1F-4C7E-9E55-0D2B8B7A1C02}")
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Address(BSTR* address) = 0;
    // olTo, olCC or olBCC.
    virtual HRESULT get_Type(LONG* type) = 0;
    virtual HRESULT get_Resolved(VARIANT_BOOL* resolved) = 0;
    virtual HRESULT get_AddressEntry(IAddressEntry** entry) = 0;
    virtual HRESULT get_Fields(LONG propTag, VARIANT* value) = 0;
};

struct ISafeRecipients : IDispatch {
    COM_INTERFACE(ISafeRecipients, IDispatch, "{6A1D5E0C-3B1F-4C7E-9E55-0D2B8B7A1C03}")
    virtual HRESULT get_Count(LONG* count) = 0;
    // 1-based index; DISP_E_BADINDEX outside 1..Count.
    virtual HRESULT Item(VARIANT index, ISafeRecipient** recipient) = 0;
};

// A mail item seen through MAPI. Reading a field before Item is set fails
// with E_UNEXPECTED. Writing PR_TRANSPORT_MESSAGE_HEADERS replaces the
// message's whole header block in the store at once (the body is kept
// byte for byte): a text that is no header block fails with E_INVALIDARG
// and a message saying why (nothing changes), though lines the message's
// own header section carries are taken as they stand; MIME-Version,
// Content-Type and Content-Transfer-Encoding the new block lacks are kept
// from the old one; an empty text leaves the message as it is, and the
// property reads as empty until a new block is written (the mail program
// records that in its store; no header of the message can make it read as
// empty). Text properties carry bytes that are no UTF-8 as the 8-bit
// conversion does (win/TextConv.h), so a block read and written back is
// the same bytes.
struct ISafeMailItem : IDispatch {
    COM_INTERFACE(ISafeMailItem, IDispatch, "{0A95BE2D-1543-46BE-AD6D-18653034BF87}")
    virtual HRESULT get_Item(IDispatch** item) = 0;
    // item must be a mail program item of this host (E_INVALIDARG otherwise).
    virtual HRESULT put_Item(IDispatch* item) = 0;
    virtual HRESULT get_Fields(LONG propTag, VARIANT* value) = 0;
    virtual HRESULT put_Fields(LONG propTag, VARIANT value) = 0;
    virtual HRESULT get_Recipients(ISafeRecipients** recipients) = 0;
    virtual HRESULT get_SenderName(BSTR* name) = 0;
    virtual HRESULT get_SenderEmailAddress(BSTR* address) = 0;
    virtual HRESULT get_SenderEmailType(BSTR* type) = 0;
    virtual HRESULT get_Body(BSTR* body) = 0;
    // The message as stored (header block and MIME body), byte for byte:
    // each code unit of the text holds one byte (0..255), so nothing is
    // lost whatever the message's character set.
    virtual HRESULT get_RawMessage(BSTR* raw) = 0;
};

// A contact item seen through MAPI.
struct ISafeContactItem : IDispatch {
    COM_INTERFACE(ISafeContactItem, IDispatch, "{3120A5E4-552D-4EDF-8C48-70C5D5FF22D2}")
    virtual HRESULT get_Item(IDispatch** item) = 0;
    virtual HRESULT put_Item(IDispatch* item) = 0;
    virtual HRESULT get_Fields(LONG propTag, VARIANT* value) = 0;
    // The contact's first e-mail address and its type ("SMTP" or "EX");
    // empty texts when it has none.
    virtual HRESULT get_Email1Address(BSTR* address) = 0;
    virtual HRESULT get_Email1AddressType(BSTR* type) = 0;
};

struct IMAPIUtils : IDispatch {
    COM_INTERFACE(IMAPIUtils, IDispatch, "{D45B0772-5801-4E61-9CBA-84120557A4D7}")
    // A recipient for name (an address or a display name), resolved against
    // the contacts; showDialog and parentWindow are optional (no dialog is
    // ever shown).
    virtual HRESULT CreateRecipient(BSTR name, VARIANT showDialog, VARIANT parentWindow,
                                    ISafeRecipient** recipient) = 0;
    // Releases what the object holds; no new-mail event fires afterwards.
    virtual HRESULT Cleanup() = 0;
};

// The items that MAPIUtils' new-mail event hands out answer this interface
// (and the object model's _MailItem, and late binding by the mail item's
// member names).
struct IMessageItem : IDispatch {
    COM_INTERFACE(IMessageItem, IDispatch, "{C18D120C-B7AB-4499-8BDC-0CD2BD0861FD}")
    virtual HRESULT get_EntryID(BSTR* entryId) = 0;
    virtual HRESULT get_Subject(BSTR* subject) = 0;
    virtual HRESULT get_UnRead(VARIANT_BOOL* unread) = 0;
};

inline constexpr CLSID CLSID_SafeMailItem =
    GuidFromString("{741BEEFD-AEC0-4AFF-84AF-4F61D15F5526}");
inline constexpr CLSID CLSID_SafeContactItem =
    GuidFromString("{4FD5C4D3-6C15-4EA0-9EB9-EEE8187CB61B}");
inline constexpr CLSID CLSID_MAPIUtils = GuidFromString("{4A5E947E-C407-4DCC-A0B5-5658E457153B}");

// MAPIUtils' event interface; NewMail (DISPID 1) passes the new message
// (VT_DISPATCH) as its one argument.
inline constexpr IID DIID_IMAPIUtilsEvents =
    GuidFromString("{359A062F-CDA8-4A9C-9B28-588446D35098}");
constexpr DISPID DISPID_MAPIUtilsEvents_NewMail = 1;

inline constexpr IID IID_ISafeMailItem = ISafeMailItem::InterfaceIid;
inline constexpr IID IID_ISafeContactItem = ISafeContactItem::InterfaceIid;
inline constexpr IID IID_IMAPIUtils = IMAPIUtils::InterfaceIid;
inline constexpr IID IID_IMessageItem = IMessageItem::InterfaceIid;
inline constexpr IID IID_ISafeRecipients = ISafeRecipients::InterfaceIid;
inline constexpr IID IID_ISafeRecipient = ISafeRecipient::InterfaceIid;
inline constexpr IID IID_IAddressEntry = IAddressEntry::InterfaceIid;
