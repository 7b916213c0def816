#pragma once

#include "host/gui/GuiTexts.h"

#include "com/Com.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QSplitter;
class QTreeView;

namespace mailhost {

class ApplicationObject;
class CommandBarToolBars;
class ComposeWindow;
class ExplorerObject;
class FolderTreeModel;
class FolderWatcher;
class HostContext;
class MaildirStore;
class MessageListModel;
class MessageView;

// The mail program's explorer window over the store and the object model:
// the folder tree (unread counts), the message list (sender, subject,
// SpamAssassin's score and rules, time of arrival, size; unread in bold;
// sortable; several rows may be selected), the reading pane, the add-ins'
// command bars as toolbars, a status bar with the folder's counts, and the
// everyday actions (new message, open, delete to Deleted Items, move, mark
// read or unread, new folder).
//
// The folder shown and the selected items are the explorer's CurrentFolder
// and Selection that add-ins read; an add-in that sets CurrentFolder has
// the window follow, and its Close closes the window. While the window is
// open, PickFolder asks the user (answers a script queued still come
// first). What changes on disk, by this program, its add-ins or any other,
// shows within a moment (FolderWatcher).
//
// Closing the window only emits closed(): the host then shuts its add-ins
// down (see HostSession::close). Host thread only; the application must
// outlive the window or detach() must be called first.
class ExplorerWindow : public QMainWindow {
    Q_OBJECT

public:
    ExplorerWindow(ApplicationObject& application, const GuiTexts& texts,
                   QWidget* parent = nullptr);
    ~ExplorerWindow() override;

    // Stops listening to the object model and hands back the folder picker
    // (done by closing, or by the host before it lets the model go).
    void detach();

    // Shows a folder as if the user had clicked it; false when it does not
    // exist (any more).
    bool showFolder(const std::string& entryId);
    const std::string& currentFolderId() const { return m_folderId; }
    // The selected items, in the list's order.
    std::vector<std::string> selectedIds() const;
    void selectIds(const std::vector<std::string>& entryIds);
    // Looks at the folder list and every folder now, without waiting for
    // the watcher.
    void refreshNow();

    // The everyday actions on the selection.
    void deleteSelected();
    void moveSelected();
    void markSelected(bool read);
    void openCurrent();
    ComposeWindow* compose();
    void newFolder();

    QTreeView* folderTree() const { return m_folderTree; }
    QTreeView* messageList() const { return m_messageList; }
    FolderTreeModel* folderModel() const { return m_folderModel; }
    MessageListModel* messageModel() const { return m_messageModel; }
    MessageView* messageView() const { return m_messageView; }
    CommandBarToolBars* commandBars() const { return m_commandBars; }
    QLabel* countLabel() const { return m_countLabel; }
    QAction* showHeadersAction() const { return m_showHeaders; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void buildViews();
    void hookModel();
    void restoreLayout();
    void saveLayout();
    void folderClicked(const QModelIndex& index);
    void selectionChanged();
    void currentChanged();
    void foldersChanged(const QStringList& entryIds);
    void folderListChanged();
    void refreshList();
    void updateCounts(int total, int unread);
    void updateActions();
    // Runs op on every selected message; failures are gathered and shown.
    void forEachSelected(const std::function<bool(const std::string&, std::string*)>& op,
                         const QString& failure);
    void selectFolderInTree(const std::string& entryId);
    bool currentFolderIs(DefaultFolder which) const;

    ComPtr<ApplicationObject> m_application;
    ComPtr<ExplorerObject> m_explorer;
    std::shared_ptr<HostContext> m_context;
    MaildirStore& m_store;
    const GuiTexts m_texts;
    std::string m_folderId;
    bool m_detached = false;
    bool m_closing = false;

    FolderTreeModel* m_folderModel = nullptr;
    MessageListModel* m_messageModel = nullptr;
    FolderWatcher* m_watcher = nullptr;
    CommandBarToolBars* m_commandBars = nullptr;
    QTreeView* m_folderTree = nullptr;
    QTreeView* m_messageList = nullptr;
    MessageView* m_messageView = nullptr;
    QSplitter* m_mainSplitter = nullptr;
    QSplitter* m_listSplitter = nullptr;
    QLabel* m_countLabel = nullptr;

    QAction* m_newMessage = nullptr;
    QAction* m_open = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_move = nullptr;
    QAction* m_markRead = nullptr;
    QAction* m_markUnread = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_showHeaders = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_newFolder = nullptr;
};

} // namespace mailhost
