#pragma once

#include "host/store/MaildirStore.h"

#include "com/Com.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mailhost {

class ApplicationObject;
class CommandBarsObject;
class MapiUtilsObject;

// What every object of one host's object model shares: the store, the
// folder picker's scripted answers, the command bars and the live event
// sources. Objects keep a shared_ptr to it, so an object an add-in still
// holds after the host let go stays usable. Host thread only.
class HostContext : public std::enable_shared_from_this<HostContext> {
public:
    explicit HostContext(std::unique_ptr<MaildirStore> store);
    ~HostContext();
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    MaildirStore& store() { return *m_store; }

    // The next answers of the folder picker: a folder's EntryID, or nullopt
    // for "cancelled". Queued answers come first; with none queued the
    // interactive picker (when a window set one) asks the user, else the
    // picker answers "cancelled".
    void queuePickAnswer(std::optional<std::string> folderEntryId);
    std::optional<std::string> takePickAnswer();
    bool hasPickAnswer() const { return !m_pickAnswers.empty(); }
    // The picker a window offers: it asks the user (modally) and gives the
    // chosen folder's EntryID or nullopt. An empty function removes it.
    using FolderPicker = std::function<std::optional<std::string>()>;
    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }
    // The answer PickFolder gives: a queued one, else the user's.
    std::optional<std::string> pickFolder();

    // The explorer's command bars (made on first use; permanent bars are
    // read from and saved to the store's mailhost/commandbars file).
    CommandBarsObject* commandBars();
    std::string commandBarFile() const;

    // MAPIUtils objects register themselves while they may raise events.
    void addMapiUtils(MapiUtilsObject* utils);
    void removeMapiUtils(MapiUtilsObject* utils);
    std::vector<ComPtr<MapiUtilsObject>> mapiUtils() const;

    // Offers the safe-item classes (SafeMailItem, SafeContactItem,
    // MAPIUtils) to CoCreateInstance in this process until revoked.
    [[nodiscard]] bool registerClasses(std::string* error);
    // Makes application the running mail program: GetActiveObject and
    // CoCreateInstance of its class (CLSID_OutlookApplication) give it, as a
    // single-instance program does. Kept until revokeClasses.
    [[nodiscard]] bool registerApplication(IUnknown* application, std::string* error);
    void revokeClasses();

private:
    std::unique_ptr<MaildirStore> m_store;
    std::deque<std::optional<std::string>> m_pickAnswers;
    FolderPicker m_folderPicker;
    ComPtr<CommandBarsObject> m_commandBars;
    std::vector<MapiUtilsObject*> m_mapiUtils;
    std::vector<DWORD> m_classCookies;
    DWORD m_activeCookie = 0;
};

} // namespace mailhost
