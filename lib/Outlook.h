#pragma once

// The mail program's object model as add-ins see it: the application, its
// "MAPI" namespace, the explorer window, folders, their items, mail and
// contact items, user properties, the selection, and the application's
// events.
//
// Every object also answers IDispatch late binding by the member names used
// here (ActiveExplorer, GetNamespace, GetDefaultFolder, GetItemFromID,
// CurrentFolder, Selection, Items, Count, Item, Subject, UnRead, EntryID,
// UserProperties, Save, Move, Parent, ...), with property get/put and
// optional arguments passed as VT_ERROR DISP_E_PARAMNOTFOUND. Names are
// matched without regard to case.
//
// Indexes are 1-based. Texts are wide (BSTR). Methods return HRESULTs and
// never throw; a failing call leaves its error text with SetErrorInfo.
// Objects belong to the host's user-interface thread.

#include "com/Com.h"
#include "lib/Office.h"

enum OlDefaultFolders : LONG {
    olFolderDeletedItems = 3,
    olFolderOutbox = 4,
    olFolderSentMail = 5,
    olFolderInbox = 6,
    olFolderCalendar = 9,
    olFolderContacts = 10,
    olFolderJournal = 11,
    olFolderNotes = 12,
    olFolderTasks = 13,
    olFolderDrafts = 16,
    olFolderJunk = 23,
};

enum OlItemType : LONG {
    olMailItem = 0,
    olAppointmentItem = 1,
    olContactItem = 2,
    olTaskItem = 3,
    olJournalItem = 4,
    olNoteItem = 5,
    olPostItem = 6,
    olDistributionListItem = 7,
};

enum OlUserPropertyType : LONG {
    olOutlookInternal = 0,
    olText = 1,
    olNumber = 3,
    olDateTime = 5,
    olYesNo = 6,
    olDuration = 7,
    olKeywords = 11,
    olPercent = 12,
    olCurrency = 14,
    olFormula = 18,
    olCombination = 19,
    olInteger = 20,
};

// What the Class property of an object answers.
enum OlObjectClass : LONG {
    olApplication = 0,
    olNamespace = 1,
    olFolder = 2,
    olFolders = 15,
    olItems = 16,
    olExplorer = 34,
    olUserProperty = 38,
    olUserProperties = 39,
    olContact = 40,
    olMail = 43,
    olReport = 46,
    olMeetingRequest = 53,
    olDistributionList = 69,
    olSelection = 74,
};

struct _NameSpace;
struct _Explorer;
struct MAPIFolder;
struct _Items;
struct Selection;
struct UserProperties;
struct UserProperty;

struct _Application : IDispatch {
    COM_INTERFACE(_Application, IDispatch, "{00063001-0000-0000-C000-000000000046}")
    // The explorer window; S_OK with null when the host has none.
    virtual HRESULT ActiveExplorer(_Explorer** explorer) = 0;
    // type must be "MAPI" (E_INVALIDARG otherwise).
    virtual HRESULT GetNamespace(BSTR type, _NameSpace** nameSpace) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Version(BSTR* version) = 0;
    virtual HRESULT get_Class(LONG* objectClass) = 0;
};

struct _NameSpace : IDispatch {
    COM_INTERFACE(_NameSpace, IDispatch, "{00063002-0000-0000-C000-000000000046}")
    virtual HRESULT get_Type(BSTR* type) = 0;
    // Fails (MAPI_E_NOT_FOUND) for a folder the store does not have, such as
    // olFolderJunk on a host without a junk folder.
    virtual HRESULT GetDefaultFolder(LONG folderType, MAPIFolder** folder) = 0;
    // The item of any kind (a mail item answers _MailItem); storeId is
    // optional and ignored. MAPI_E_NOT_FOUND when there is no such item.
    virtual HRESULT GetItemFromID(BSTR entryId, VARIANT storeId, IDispatch** item) = 0;
    virtual HRESULT GetFolderFromID(BSTR entryId, VARIANT storeId, MAPIFolder** folder) = 0;
    // The folder picker: S_OK with null when the user cancels.
    virtual HRESULT PickFolder(MAPIFolder** folder) = 0;
    virtual HRESULT get_Class(LONG* objectClass) = 0;
};

struct _Explorer : IDispatch {
    COM_INTERFACE(_Explorer, IDispatch, "{00063003-0000-0000-C000-000000000046}")
    virtual HRESULT get_CurrentFolder(MAPIFolder** folder) = 0;
    virtual HRESULT put_CurrentFolder(MAPIFolder* folder) = 0;
    virtual HRESULT get_Selection(Selection** selection) = 0;
    virtual HRESULT get_CommandBars(_CommandBars** bars) = 0;
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    // Closes the window; afterwards the application has no active explorer.
    virtual HRESULT Close() = 0;
    virtual HRESULT get_Class(LONG* objectClass) = 0;
};

struct MAPIFolder : IDispatch {
    COM_INTERFACE(MAPIFolder, IDispatch, "{00063006-0000-0000-C000-000000000046}")
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_EntryID(BSTR* entryId) = 0;
    virtual HRESULT get_DefaultItemType(LONG* itemType) = 0;
    // A new snapshot of the folder's items, oldest first.
    virtual HRESULT get_Items(_Items** items) = 0;
    virtual HRESULT get_UnReadItemCount(LONG* count) = 0;
    virtual HRESULT get_Class(LONG* objectClass) = 0;
};

struct _Items : IDispatch {
    COM_INTERFACE(_Items, IDispatch, "{00063041-0000-0000-C000-000000000046}")
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: 1-based number; DISP_E_BADINDEX outside 1..Count.
    virtual HRESULT Item(VARIANT index, IDispatch** item) = 0;
    virtual HRESULT get_Class(LONG* objectClass) = 0;
};

struct Selection : IDispatch {
    COM_INTERFACE(Selection, IDispatch, "{00063087-0000-0000-C000-000000000046}")
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(VARIANT index, IDispatch** item) = 0;
    virtual HRESULT get_Class(LONG* objectClass) = 0;
};

struct _MailItem : IDispatch {
    COM_INTERFACE(_MailItem, IDispatch, "{00063034-0000-0000-C000-000000000046}")
    virtual HRESULT get_Class(LONG* objectClass) = 0;
    virtual HRESULT get_EntryID(BSTR* entryId) = 0;
    virtual HRESULT get_Subject(BSTR* subject) = 0;
    virtual HRESULT put_Subject(BSTR subject) = 0;
    virtual HRESULT get_UnRead(VARIANT_BOOL* unread) = 0;
    virtual HRESULT put_UnRead(VARIANT_BOOL unread) = 0;
    virtual HRESULT get_Body(BSTR* body) = 0;
    virtual HRESULT get_SenderName(BSTR* name) = 0;
    virtual HRESULT get_To(BSTR* to) = 0;
    virtual HRESULT get_UserProperties(UserProperties** properties) = 0;
    // The folder that holds the item (MAPIFolder as IDispatch).
    virtual HRESULT get_Parent(IDispatch** folder) = 0;
    virtual HRESULT get_Saved(VARIANT_BOOL* saved) = 0;
    // Writes pending changes (subject, read state, user properties) to the
    // store.
    virtual HRESULT Save() = 0;
    // Moves the item (with its pending changes) into destination; *moved
    // (may be null) gets the item in its new place. This object then stands
    // for the moved item.
    virtual HRESULT Move(MAPIFolder* destination, IDispatch** moved) = 0;
    // Moves the item to Deleted Items (or removes it there).
    virtual HRESULT Delete() = 0;
};

struct _ContactItem : IDispatch {
    COM_INTERFACE(_ContactItem, IDispatch, "{00063021-0000-0000-C000-000000000046}")
    virtual HRESULT get_Class(LONG* objectClass) = 0;
    virtual HRESULT get_EntryID(BSTR* entryId) = 0;
    virtual HRESULT get_FullName(BSTR* name) = 0;
    virtual HRESULT get_Email1Address(BSTR* address) = 0;
    virtual HRESULT get_Email1AddressType(BSTR* type) = 0;
    virtual HRESULT get_Parent(IDispatch** folder) = 0;
};

struct UserProperties : IDispatch {
    COM_INTERFACE(UserProperties, IDispatch, "{0006303D-0000-0000-C000-000000000046}")
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: 1-based number or the property's name (without regard to
    // case); DISP_E_BADINDEX when there is none.
    virtual HRESULT Item(VARIANT index, UserProperty** property) = 0;
    // Adds the property (or gives the existing one of that name);
    // addToFolderFields and displayFormat are optional and only kept.
    virtual HRESULT Add(BSTR name, LONG type, VARIANT addToFolderFields, VARIANT displayFormat,
                        UserProperty** property) = 0;
    // S_OK with null when there is none.
    virtual HRESULT Find(BSTR name, VARIANT custom, UserProperty** property) = 0;
    virtual HRESULT Remove(LONG index) = 0;
};

struct UserProperty : IDispatch {
    COM_INTERFACE(UserProperty, IDispatch, "{00063042-0000-0000-C000-000000000046}")
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Type(LONG* type) = 0;
    virtual HRESULT get_Value(VARIANT* value) = 0;
    // The value is kept in the item until it is saved.
    virtual HRESULT put_Value(VARIANT value) = 0;
};

// Outlook.Application class.
inline constexpr CLSID CLSID_OutlookApplication =
    GuidFromString("{0006F03A-0000-0000-C000-000000000046}");

// The application's event interface, advised at the application's
// connection point. Dispatch ids and arguments (declared order):
//   ItemSend  0xF002 (Item: VT_DISPATCH; Cancel: VT_BOOL | VT_BYREF)
//   NewMail   0xF003 ()
//   Reminder  0xF004 (Item: VT_DISPATCH)
//   OptionsPagesAdd 0xF005 (Pages: VT_DISPATCH)
//   Startup   0xF006 ()
//   Quit      0xF007 ()
// A sink that sets Cancel to VARIANT_TRUE stops the send.
inline constexpr IID DIID_ApplicationEvents =
    GuidFromString("{0006304E-0000-0000-C000-000000000046}");
constexpr DISPID DISPID_ApplicationEvents_ItemSend = 0xF002;
constexpr DISPID DISPID_ApplicationEvents_NewMail = 0xF003;
constexpr DISPID DISPID_ApplicationEvents_Reminder = 0xF004;
constexpr DISPID DISPID_ApplicationEvents_OptionsPagesAdd = 0xF005;
constexpr DISPID DISPID_ApplicationEvents_Startup = 0xF006;
constexpr DISPID DISPID_ApplicationEvents_Quit = 0xF007;

// Failure codes of the store behind the object model.
constexpr HRESULT MAPI_E_NOT_FOUND = COM_HRESULT(0x8004010Fu);
constexpr HRESULT MAPI_E_NO_ACCESS = COM_HRESULT(0x80070005u);
constexpr HRESULT MAPI_E_CALL_FAILED = COM_HRESULT(0x80004005u);

inline constexpr IID IID__Application = _Application::InterfaceIid;
inline constexpr IID IID__NameSpace = _NameSpace::InterfaceIid;
inline constexpr IID IID__Explorer = _Explorer::InterfaceIid;
inline constexpr IID IID_MAPIFolder = MAPIFolder::InterfaceIid;
inline constexpr IID IID__Items = _Items::InterfaceIid;
inline constexpr IID IID_Selection = Selection::InterfaceIid;
inline constexpr IID IID__MailItem = _MailItem::InterfaceIid;
inline constexpr IID IID__ContactItem = _ContactItem::InterfaceIid;
inline constexpr IID IID_UserProperties = UserProperties::InterfaceIid;
inline constexpr IID IID_UserProperty = UserProperty::InterfaceIid;
