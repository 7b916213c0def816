#pragma once

#include "host/model/AutoDispatch.h"

#include "lib/Outlook.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mailhost {

class HostContext;
class NewMailWatcher;
class ExplorerObject;
class NameSpaceObject;

// The mail program's application object: the root an add-in gets in
// OnConnection, and the source of the application events (ItemSend, NewMail,
// Startup, Quit). The host drives it through the C++ members below (which
// folder is shown, what is selected, new and sent mail). Host thread only.
class ApplicationObject final
    : public AutoDispatch<ApplicationObject, _Application, IConnectionPointContainer> {
public:
    explicit ApplicationObject(std::shared_ptr<HostContext> context);
    ~ApplicationObject() override;
    static std::span<const DispMember<ApplicationObject>> dispMembers();

    HRESULT ActiveExplorer(_Explorer** explorer) override;
    HRESULT GetNamespace(BSTR type, _NameSpace** nameSpace) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Version(BSTR* version) override;
    HRESULT get_Class(LONG* objectClass) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // --- the host's side
    std::shared_ptr<HostContext> context() const { return m_context; }
    // The explorer window (null after an add-in closed it).
    ExplorerObject* explorer() const { return m_explorer.Get(); }
    bool isExplorerOpen() const { return m_explorer != nullptr; }
    // Closes the explorer (an add-in's Close, or the host shutting down);
    // the listener then hears of it once. It may be called from inside an
    // add-in's call, so a window should close itself later, not in it.
    void closeExplorer();
    void setExplorerClosedListener(std::function<void()> listener) {
        m_explorerClosed = std::move(listener);
    }

    // Raises ItemSend for item; true when a sink cancelled the send.
    bool fireItemSend(IDispatch* item);
    // Sends a message as the mail program does: raw is put into Drafts
    // (read), ItemSend is raised with it as a mail item, and unless a sink
    // cancelled the send it is saved (so that what the sinks changed
    // reaches the file), moved to Sent Items and marked read. *entryId gets
    // its EntryID, *cancelled whether a sink stopped it (it then stays in
    // Drafts). False with *error when the store fails.
    [[nodiscard]] bool sendMessage(const std::string& raw, bool* cancelled, std::string* entryId,
                                   std::string* error);
    void fireStartup();
    void fireQuit();
    // New mail comes from the store's watcher of the Inbox's new/: each
    // message found there is moved to cur/ (still unread) and reported once,
    // with NewMail and MAPIUtils' new-mail event (which carries the message).
    // startNewMail() starts the watch and reports what is already waiting;
    // false with *error when new/ cannot be watched.
    [[nodiscard]] bool startNewMail(std::string* error);
    void stopNewMail();
    bool isWatchingNewMail() const;
    // Readable when new mail is to be served (for the host's event loop);
    // -1 while not watching.
    int newMailFd() const;
    // Serves what the watch has seen, without blocking (starting the watch
    // first if it is not running); returns how many messages arrived.
    // Errors go to *error.
    int serveNewMail(std::string* error);
    // Messages reported as new mail since this object was made.
    int arrivedCount() const { return m_arrived; }

private:
    void reportNewMail(const std::string& entryId);

    std::shared_ptr<HostContext> m_context;
    // After m_context: it uses the store and must go first.
    std::unique_ptr<NewMailWatcher> m_newMail;
    int m_arrived = 0;
    ComPtr<ExplorerObject> m_explorer;
    ComPtr<NameSpaceObject> m_nameSpace;
    ConnectionPointList m_points{this};
    ConnectionPoint* m_events = m_points.Add(DIID_ApplicationEvents);
    std::function<void()> m_explorerClosed;
};

class NameSpaceObject final : public AutoDispatch<NameSpaceObject, _NameSpace> {
public:
    explicit NameSpaceObject(std::shared_ptr<HostContext> context);
    static std::span<const DispMember<NameSpaceObject>> dispMembers();

    HRESULT get_Type(BSTR* type) override;
    HRESULT GetDefaultFolder(LONG folderType, MAPIFolder** folder) override;
    HRESULT GetItemFromID(BSTR entryId, VARIANT storeId, IDispatch** item) override;
    HRESULT GetFolderFromID(BSTR entryId, VARIANT storeId, MAPIFolder** folder) override;
    HRESULT PickFolder(MAPIFolder** folder) override;
    HRESULT get_Class(LONG* objectClass) override;

private:
    std::shared_ptr<HostContext> m_context;
};

// The explorer window: the folder shown, the selected items and the
// command bars. Headless, it is only this state.
class ExplorerObject final : public AutoDispatch<ExplorerObject, _Explorer> {
public:
    ExplorerObject(std::shared_ptr<HostContext> context, ApplicationObject* application);
    static std::span<const DispMember<ExplorerObject>> dispMembers();

    HRESULT get_CurrentFolder(MAPIFolder** folder) override;
    HRESULT put_CurrentFolder(MAPIFolder* folder) override;
    HRESULT get_Selection(::Selection** selection) override;
    HRESULT get_CommandBars(_CommandBars** bars) override;
    HRESULT get_Caption(BSTR* caption) override;
    HRESULT Close() override;
    HRESULT get_Class(LONG* objectClass) override;

    const std::string& currentFolderId() const { return m_folderId; }
    // Shows the folder; the selection becomes empty. When it is another
    // folder than before, the listener hears of it (a window then shows it).
    void setCurrentFolderId(std::string entryId);
    void setFolderChangedListener(std::function<void()> listener) {
        m_folderChanged = std::move(listener);
    }
    const std::vector<std::string>& selectedIds() const { return m_selected; }
    void setSelectedIds(std::vector<std::string> entryIds) { m_selected = std::move(entryIds); }
    // Forgets the application (it closes the window).
    void detach() { m_application = nullptr; }

private:
    std::shared_ptr<HostContext> m_context;
    ApplicationObject* m_application; // not counted: the application owns us
    std::string m_folderId;
    std::vector<std::string> m_selected;
    std::function<void()> m_folderChanged;
};

} // namespace mailhost
