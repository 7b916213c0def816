/*
 * Builds the explorer window: a folder tree, a message list and a reading pane in two splitters,
 * with menu and toolbar actions and the add-ins' command bars as more toolbars. A folder chosen
 * from the tree, from the remembered setting or through an add-in's CurrentFolder goes through
 * showFolder, which loads the list model, clears the reading pane and tells the explorer object. A
 * change of selection gives the explorer the selected ids and drives the reading pane through
 * currentChanged. Store changes reported by FolderWatcher reread the shown list or recount other
 * folders. Delete, move and mark run through forEachSelected. Calls that come from add-ins are
 * queued to the event loop, and detach unhooks every listener exactly once.
 */
#include "host/gui/ExplorerWindow.h"

#include "host/gui/CommandBarToolBars.h"
#include "host/gui/ComposeWindow.h"
#include "host/gui/FolderPickerDialog.h"
#include "host/gui/FolderTreeModel.h"
#include "host/gui/FolderWatcher.h"
#include "host/gui/GuiSettings.h"
#include "host/gui/MessageListModel.h"
#include "host/gui/MessageView.h"
#include "host/gui/MessageWindow.h"

#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"
#include "host/store/MaildirStore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace mailhost {

namespace {

// How long a passing message stays in the status bar.
constexpr int kStatusMs = 6000;

// Uses the string's size instead of stopping at a zero byte.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Order matters here: restoreLayout needs the actions from buildActions and the splitters and list
// from buildViews, and the command bars are added after the built-in toolbar.
ExplorerWindow::ExplorerWindow(ApplicationObject& application, const GuiTexts& texts,
                               QWidget* parent)
    : QMainWindow(parent), m_application(&application), m_explorer(application.explorer()),
      m_context(application.context()), m_store(m_context->store()), m_texts(texts) {
    setObjectName(QStringLiteral("explorer"));
    // Closing only hides the window, which is kept; closeEvent does the work of closing and can
    // see a second close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildActions();
    buildViews();
    m_commandBars = new CommandBarToolBars(m_context->commandBars(), this);
    connect(m_commandBars, &CommandBarToolBars::clickFailed, this,
            [this](const QString& caption, const QString& hresult) {
                statusBar()->showMessage(m_texts.addinAnswered.arg(caption, hresult), kStatusMs);
            });
    hookModel();

    // The explorer's current folder is used unless a remembered folder still exists in the store.
    // The Inbox is the fallback when neither gives a folder that showFolder accepts.
    std::string first = m_explorer ? m_explorer->currentFolderId() : std::string();
    const QString remembered = guiSettings()->value(QStringLiteral("explorer/folder")).toString();
    if (!remembered.isEmpty() && m_store.folder(remembered.toStdString())) {
        first = remembered.toStdString();
    }
    if (first.empty() || !showFolder(first)) {
        if (const auto inbox = m_store.defaultFolder(DefaultFolder::Inbox)) {
            showFolder(inbox->entryId);
        }
    }
    restoreLayout();
    // The other folders are counted once the window is up.
    QMetaObject::invokeMethod(
        this, [this] { m_folderModel->recountAll(m_folderId); }, Qt::QueuedConnection);
}

ExplorerWindow::~ExplorerWindow() {
    // detach returns at once when closeEvent has already run it.
    detach();
}

void ExplorerWindow::buildActions() {
    QStyle* style = QApplication::style();
    const auto make = [this](const QString& text, const QKeySequence& key, const QIcon& icon,
                             const char* name) {
        // Each action is also added to the window itself, so its shortcut works whether or not a
        // menu or toolbar shows it.
        auto* action = new QAction(icon, text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
        }
        addAction(action);
        return action;
    };
    m_newMessage = make(m_texts.newMessage, QKeySequence::New,
                        style->standardIcon(QStyle::SP_FileIcon), "newMessage");
    m_open = make(m_texts.openMessage, QKeySequence::Open, QIcon(), "open");
    m_quit = make(m_texts.quit, QKeySequence(Qt::CTRL | Qt::Key_Q), QIcon(), "quit");
    // Ctrl+Q on every desktop, whatever key the platform's own scheme has.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) {
        // Ctrl+Q goes first so that it is the key the menu shows, and the platform's own quit keys
        // still work.
        quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    m_quit->setShortcuts(quitKeys);
    m_delete = make(m_texts.deleteMessages, QKeySequence::Delete,
                    style->standardIcon(QStyle::SP_TrashIcon), "delete");
    m_move = make(m_texts.moveToFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
                  style->standardIcon(QStyle::SP_DirOpenIcon), "move");
    m_markRead = make(m_texts.markRead, QKeySequence(Qt::CTRL | Qt::Key_R),
                      style->standardIcon(QStyle::SP_DialogApplyButton), "markRead");
    m_markUnread = make(m_texts.markUnread, QKeySequence(Qt::CTRL | Qt::Key_U),
                        style->standardIcon(QStyle::SP_DialogResetButton), "markUnread");
    m_selectAll = make(m_texts.selectAll, QKeySequence::SelectAll, QIcon(), "selectAll");
    m_showHeaders = make(m_texts.showAllHeaders, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H),
                         QIcon(), "showHeaders");
    // Checkable, so restoreLayout's setChecked also emits toggled and applies the saved choice to
    // the reading pane.
    m_showHeaders->setCheckable(true);
    m_refresh = make(m_texts.refresh, QKeySequence::Refresh, QIcon(), "refresh");
    m_newFolder = make(m_texts.newFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                       style->standardIcon(QStyle::SP_FileDialogNewFolder), "newFolder");

    connect(m_newMessage, &QAction::triggered, this, [this] { compose(); });
    connect(m_open, &QAction::triggered, this, &ExplorerWindow::openCurrent);
    connect(m_quit, &QAction::triggered, this, &QWidget::close);
    connect(m_delete, &QAction::triggered, this, &ExplorerWindow::deleteSelected);
    connect(m_move, &QAction::triggered, this, &ExplorerWindow::moveSelected);
    connect(m_markRead, &QAction::triggered, this, [this] { markSelected(true); });
    connect(m_markUnread, &QAction::triggered, this, [this] { markSelected(false); });
    connect(m_selectAll, &QAction::triggered, this, [this] {
        // The list gets the focus first, so the keyboard goes on in the rows just selected.
        m_messageList->setFocus();
        m_messageList->selectAll();
    });
    connect(m_showHeaders, &QAction::toggled, this,
            [this](bool on) { m_messageView->setShowAllHeaders(on); });
    connect(m_refresh, &QAction::triggered, this, &ExplorerWindow::refreshNow);
    connect(m_newFolder, &QAction::triggered, this, &ExplorerWindow::newFolder);

    QMenu* file = menuBar()->addMenu(m_texts.fileMenu);
    file->addAction(m_newMessage);
    file->addAction(m_open);
    file->addSeparator();
    file->addAction(m_quit);
    QMenu* edit = menuBar()->addMenu(m_texts.editMenu);
    edit->addAction(m_delete);
    edit->addAction(m_move);
    edit->addSeparator();
    edit->addAction(m_markRead);
    edit->addAction(m_markUnread);
    edit->addSeparator();
    edit->addAction(m_selectAll);
    QMenu* view = menuBar()->addMenu(m_texts.viewMenu);
    view->addAction(m_showHeaders);
    view->addAction(m_refresh);
    QMenu* folder = menuBar()->addMenu(m_texts.folderMenu);
    folder->addAction(m_newFolder);

    QToolBar* standard = addToolBar(m_texts.standardToolBar);
    standard->setObjectName(QStringLiteral("standard"));
    standard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    standard->addAction(m_newMessage);
    standard->addSeparator();
    standard->addAction(m_delete);
    standard->addAction(m_move);
    standard->addSeparator();
    standard->addAction(m_markRead);
    standard->addAction(m_markUnread);
}

void ExplorerWindow::buildViews() {
    m_folderModel = new FolderTreeModel(m_store, m_texts, FolderTreeModel::Options(), this);
    m_folderTree = new QTreeView(this);
    m_folderTree->setObjectName(QStringLiteral("folders"));
    m_folderTree->setModel(m_folderModel);
    m_folderTree->header()->hide();
    m_folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_folderTree->expandAll();
    connect(m_folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { folderClicked(index); });

    m_messageModel = new MessageListModel(m_store, m_texts, this);
    m_messageList = new QTreeView(this);
    m_messageList->setObjectName(QStringLiteral("messages"));
    m_messageList->setRootIsDecorated(false);
    m_messageList->setUniformRowHeights(true);
    m_messageList->setItemsExpandable(false);
    m_messageList->setAllColumnsShowFocus(true);
    m_messageList->setAlternatingRowColors(true);
    m_messageList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_messageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messageList->setModel(m_messageModel);
    QHeaderView* header = m_messageList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Subject takes the spare width and the other widths are in pixels; a saved header state
    // replaces all of them later.
    header->setSectionResizeMode(MessageListModel::SubjectColumn, QHeaderView::Stretch);
    header->resizeSection(MessageListModel::FromColumn, 180);
    header->resizeSection(MessageListModel::SpamColumn, 250);
    header->resizeSection(MessageListModel::ReceivedColumn, 140);
    header->resizeSection(MessageListModel::SizeColumn, 70);
    // The indicator is set from the model before sorting is turned on, so the sort that turning it
    // on starts is the order the model already has.
    header->setSortIndicator(m_messageModel->sortColumn(), m_messageModel->sortOrder());
    m_messageList->setSortingEnabled(true);
    connect(m_messageList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ExplorerWindow::selectionChanged);
    connect(m_messageList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ExplorerWindow::currentChanged);
    // Activation, such as a double-click or Return on a row, opens the message in its own window.
    connect(m_messageList, &QTreeView::activated, this, [this] { openCurrent(); });
    connect(m_messageModel, &MessageListModel::countsChanged, this, &ExplorerWindow::updateCounts);
    connect(m_messageModel, &MessageListModel::needsRefresh, this, &ExplorerWindow::refreshList);
    connect(m_messageModel, &MessageListModel::sortProgress, this, [this](int done, int total) {
        // The status bar shows progress only while rows remain to be read, and is cleared once
        // done reaches total.
        if (done < total) {
            statusBar()->showMessage(m_texts.sortReading.arg(m_texts.locale.toString(done),
                                                             m_texts.locale.toString(total)));
        } else {
            statusBar()->clearMessage();
        }
    });
    // The list changes under the selection (new mail, another program):
    // what is selected may be other rows now.
    connect(m_messageModel, &QAbstractItemModel::rowsRemoved, this,
            &ExplorerWindow::selectionChanged);
    connect(m_messageModel, &QAbstractItemModel::layoutChanged, this,
            &ExplorerWindow::selectionChanged);

    m_messageView = new MessageView(m_store, m_texts, this);
    m_messageView->setObjectName(QStringLiteral("reading"));
    connect(m_messageView, &MessageView::linkHovered, this,
            [this](const QString& url) { statusBar()->showMessage(url, kStatusMs); });

    m_listSplitter = new QSplitter(Qt::Vertical, this);
    m_listSplitter->setObjectName(QStringLiteral("listSplitter"));
    m_listSplitter->addWidget(m_messageList);
    m_listSplitter->addWidget(m_messageView);
    // The reading pane gets three parts of spare height to the list's two, and the folder tree
    // keeps its width when the window grows.
    m_listSplitter->setStretchFactor(0, 2);
    m_listSplitter->setStretchFactor(1, 3);
    m_mainSplitter = new QSplitter(Qt::Horizontal, this);
    m_mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    m_mainSplitter->addWidget(m_folderTree);
    m_mainSplitter->addWidget(m_listSplitter);
    m_mainSplitter->setStretchFactor(0, 0);
    m_mainSplitter->setStretchFactor(1, 1);
    // Starting sizes only; restoreLayout replaces them with the saved state when there is one.
    m_mainSplitter->setSizes({220, 980});
    setCentralWidget(m_mainSplitter);
    setTabOrder(m_folderTree, m_messageList);
    setTabOrder(m_messageList, m_messageView);

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("counts"));
    statusBar()->addPermanentWidget(m_countLabel);

    m_watcher = new FolderWatcher(m_store, this);
    connect(m_watcher, &FolderWatcher::foldersChanged, this, &ExplorerWindow::foldersChanged);
    connect(m_watcher, &FolderWatcher::folderListChanged, this, &ExplorerWindow::folderListChanged);
}

void ExplorerWindow::hookModel() {
    if (m_explorer) {
        // The listener only queues the work, so showFolder never runs inside the add-in's call.
        m_explorer->setFolderChangedListener([this] {
            // An add-in set CurrentFolder: follow it once its call is over.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checked again when the queued call runs, since the window may have detached
                    // or already shown that folder by then.
                    if (m_explorer && m_explorer->currentFolderId() != m_folderId) {
                        showFolder(m_explorer->currentFolderId());
                    }
                },
                Qt::QueuedConnection);
        });
    }
    m_application->setExplorerClosedListener([this] {
        // An add-in's Close (or the host's shutdown): not inside its call.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    m_context->setFolderPicker([this]() -> std::optional<std::string> {
        // Over the dialog that asks for it (an add-in's options dialog), if
        // one is open.
        QWidget* over = QApplication::activeModalWidget();
        return FolderPickerDialog::pick(m_store, m_texts, m_texts.pickFolderTitle,
                                        over != nullptr ? over : this, m_folderId);
    });
}

// Runs once. Clearing the listeners stops the model objects from calling into a window that is
// closing, and the command bars stop listening and take their toolbars out.
void ExplorerWindow::detach() {
    if (m_detached) {
        return;
    }
    m_detached = true;
    if (m_explorer) {
        m_explorer->setFolderChangedListener({});
    }
    m_application->setExplorerClosedListener({});
    m_context->setFolderPicker({});
    if (m_commandBars != nullptr) {
        m_commandBars->detach();
    }
}

void ExplorerWindow::restoreLayout() {
    const std::unique_ptr<QSettings> settings = guiSettings();
    const QByteArray geometry = settings->value(QStringLiteral("explorer/geometry")).toByteArray();
    // Without a saved geometry, the window starts at 1200×800, shrunk to 90% of the primary
    // screen's free area. For example, 1366×728 free gives room 1229×655, so the size is 1200×655.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        QSize size(1200, 800);
        if (const QScreen* screen = QApplication::primaryScreen()) {
            const QSize room = screen->availableSize() * 9 / 10;
            size = size.boundedTo(room);
        }
        resize(size);
    }
    restoreState(settings->value(QStringLiteral("explorer/state")).toByteArray());
    m_mainSplitter->restoreState(
        settings->value(QStringLiteral("explorer/mainSplitter")).toByteArray());
    m_listSplitter->restoreState(
        settings->value(QStringLiteral("explorer/listSplitter")).toByteArray());
    const QByteArray columns = settings->value(QStringLiteral("explorer/columns")).toByteArray();
    if (!columns.isEmpty()) {
        m_messageList->header()->restoreState(columns);
    }
    // The setting reads false when it was never saved, so all headers start hidden.
    m_showHeaders->setChecked(settings->value(QStringLiteral("explorer/allHeaders")).toBool());
}

void ExplorerWindow::saveLayout() {
    const std::unique_ptr<QSettings> settings = guiSettings();
    settings->setValue(QStringLiteral("explorer/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("explorer/state"), saveState());
    settings->setValue(QStringLiteral("explorer/mainSplitter"), m_mainSplitter->saveState());
    settings->setValue(QStringLiteral("explorer/listSplitter"), m_listSplitter->saveState());
    settings->setValue(QStringLiteral("explorer/columns"), m_messageList->header()->saveState());
    settings->setValue(QStringLiteral("explorer/allHeaders"), m_showHeaders->isChecked());
    // The folder saved here is the one the constructor looks up next time.
    settings->setValue(QStringLiteral("explorer/folder"), QString::fromStdString(m_folderId));
}

void ExplorerWindow::closeEvent(QCloseEvent* event) {
    // The flag makes saving, detaching and the closed signal happen once, even when a queued close
    // from the explorer arrives after the user's. The event is accepted either way.
    if (!m_closing) {
        m_closing = true;
        saveLayout();
        detach();
        emit closed();
    }
    event->accept();
}

// Returns false only when the store does not know the id; a folder whose list fails to load is
// still shown, with the error in the status bar.
bool ExplorerWindow::showFolder(const std::string& entryId) {
    const std::optional<FolderInfo> folder = m_store.folder(entryId);
    if (!folder) {
        return false;
    }
    // The list reports the new folder's counts while it fills: they belong
    // to the new folder, not to the one shown before.
    m_folderId = folder->entryId;
    std::string error;
    if (!m_messageModel->setFolder(folder->entryId, &error)) {
        statusBar()->showMessage(fromUtf8(error), kStatusMs);
    }
    m_messageView->clear();
    // After detach the explorer object is no longer told which folder is shown.
    if (m_explorer && !m_detached) {
        m_explorer->setCurrentFolderId(m_folderId);
    }
    selectFolderInTree(m_folderId);
    setWindowTitle(m_texts.windowTitle.arg(m_folderModel->folderName(m_folderId)));
    if (m_messageModel->rowCount() > 0) {
        // The keyboard starts at the top; nothing is selected yet.
        m_messageList->selectionModel()->setCurrentIndex(m_messageModel->index(0, 0),
                                                         QItemSelectionModel::NoUpdate);
    }
    // Pushes the new, empty selection to the explorer and brings the actions and the pane into
    // line with it.
    selectionChanged();
    updateActions();
    return true;
}

void ExplorerWindow::selectFolderInTree(const std::string& entryId) {
    const QModelIndex index = m_folderModel->indexOf(entryId);
    // Nothing is done for a folder that is not in the tree or is already current. The blocker
    // keeps folderClicked from running for a selection made from code.
    if (index.isValid() && m_folderTree->currentIndex() != index) {
        const QSignalBlocker block(m_folderTree->selectionModel());
        m_folderTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_folderTree->scrollTo(index);
    }
}

void ExplorerWindow::folderClicked(const QModelIndex& index) {
    const std::string id = FolderTreeModel::entryId(index);
    // An empty id, or the folder already shown, changes nothing.
    if (!id.empty() && id != m_folderId) {
        showFolder(id);
    }
}

std::vector<std::string> ExplorerWindow::selectedIds() const {
    QModelIndexList rows = m_messageList->selectionModel()->selectedRows();
    // Sorted top to bottom, so the first id is the highest selected row, which forEachSelected
    // uses to place the cursor afterwards.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& index : rows) {
        ids.push_back(m_messageModel->entryId(index.row()));
    }
    return ids;
}

void ExplorerWindow::selectIds(const std::vector<std::string>& entryIds) {
    QItemSelection selection;
    QModelIndex current;
    for (const std::string& id : entryIds) {
        const int row = m_messageModel->rowOf(id);
        // Ids that are no longer in the list are skipped, and the first one found becomes the
        // current row.
        if (row < 0) {
            continue;
        }
        const QModelIndex index = m_messageModel->index(row, 0);
        selection.select(index, index);
        if (!current.isValid()) {
            current = index;
        }
    }
    QItemSelectionModel* model = m_messageList->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (current.isValid()) {
        model->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        m_messageList->scrollTo(current);
    }
    // Called directly so the reading pane follows the new selection.
    currentChanged();
}

void ExplorerWindow::selectionChanged() {
    if (m_explorer && !m_detached) {
        m_explorer->setSelectedIds(selectedIds());
    }
    updateActions();
    // A click moves the current row before it selects it.
    currentChanged();
}

void ExplorerWindow::currentChanged() {
    const QModelIndex current = m_messageList->currentIndex();
    // A message is shown only when the current row is also selected, and never for a contacts
    // folder.
    const bool selected =
        current.isValid() && m_messageList->selectionModel()->isRowSelected(current.row());
    if (!selected || m_messageModel->isContacts()) {
        m_messageView->clear();
        return;
    }
    const std::string id = m_messageModel->entryId(current.row());
    // The same message is not loaded again.
    if (id == m_messageView->entryId()) {
        return;
    }
    std::string error;
    m_messageView->showMessage(id, &error);
}

void ExplorerWindow::updateActions() {
    const bool mail = !m_messageModel->isContacts();
    const bool any = !m_messageList->selectionModel()->selectedRows().isEmpty();
    // These five actions need a mail folder and at least one selected row.
    for (QAction* action : {m_delete, m_move, m_markRead, m_markUnread, m_open}) {
        action->setEnabled(mail && any);
    }
}

void ExplorerWindow::updateCounts(int total, int unread) {
    // The shown folder's counts in the tree come from the list model rather than from a recount.
    m_folderModel->setCounts(m_folderId, total, unread);
    // A contacts folder shows only a total; a mail folder shows the total and the unread count.
    m_countLabel->setText(
        m_messageModel->isContacts()
            ? m_texts.contactCount.arg(m_texts.locale.toString(total))
            : m_texts.counts.arg(m_texts.locale.toString(total), m_texts.locale.toString(unread)));
}

void ExplorerWindow::refreshList() {
    std::string error;
    if (!m_messageModel->refresh(&error)) {
        statusBar()->showMessage(fromUtf8(error), kStatusMs);
        // Perhaps the folder itself went away: the tree then shows the Inbox.
        folderListChanged();
        return;
    }
    const std::string shown = m_messageView->entryId();
    // A message that has left the list is taken out of the reading pane.
    if (!shown.empty() && m_messageModel->rowOf(shown) < 0) {
        m_messageView->clear();
    }
    currentChanged();
    // Rewritten under the reading pane (a new header block): show what it
    // says now.
    m_messageView->reloadIfRewritten();
}

void ExplorerWindow::foldersChanged(const QStringList& entryIds) {
    for (const QString& id : entryIds) {
        const std::string folder = id.toStdString();
        // The shown folder is read again in full, and other folders are only recounted.
        if (folder == m_folderId) {
            refreshList();
        } else {
            m_folderModel->recount(folder);
        }
    }
}

void ExplorerWindow::folderListChanged() {
    // Nothing is done unless refreshFolders reports a change.
    if (m_folderModel->refreshFolders()) {
        m_folderTree->expandAll();
        m_watcher->watchFolders();
        m_folderModel->recountAll(m_folderId);
        // Set after recountAll, so the shown folder keeps the list model's figures.
        m_folderModel->setCounts(m_folderId, m_messageModel->rowCount(),
                                 m_messageModel->unreadCount());
        if (!m_folderModel->indexOf(m_folderId).isValid()) {
            if (const auto inbox = m_store.defaultFolder(DefaultFolder::Inbox)) {
                // showFolder selects the Inbox in the tree itself, so the code below is skipped.
                showFolder(inbox->entryId);
                return;
            }
        }
        selectFolderInTree(m_folderId);
    }
}

void ExplorerWindow::refreshNow() {
    // The folder list is read before the message list, so a folder that has gone is swapped for
    // the Inbox before its list is read again.
    m_watcher->flush();
    folderListChanged();
    refreshList();
    m_folderModel->recountAll(m_folderId);
}

bool ExplorerWindow::currentFolderIs(DefaultFolder which) const {
    const std::optional<FolderInfo> folder = m_store.folder(m_folderId);
    // False when the shown folder is no longer in the store.
    return folder && folder->defaultFolder == which;
}

// Runs op on each selected id and keeps going after a failure. Each failure adds a line from
// failure.arg(subject, error), with the row's subject, or the id when the row is gone. The list is
// refreshed once at the end, and every failure goes into one warning box.
void ExplorerWindow::forEachSelected(
    const std::function<bool(const std::string&, std::string*)>& op, const QString& failure) {
    const std::vector<std::string> ids = selectedIds();
    if (ids.empty() || m_messageModel->isContacts()) {
        return;
    }
    const int firstRow = m_messageModel->rowOf(ids.front());
    QStringList problems;
    for (const std::string& id : ids) {
        std::string error;
        if (!op(id, &error)) {
            const int row = m_messageModel->rowOf(id);
            const QString subject =
                row < 0
                    ? fromUtf8(id)
                    : m_messageModel->index(row, MessageListModel::SubjectColumn).data().toString();
            problems << failure.arg(subject, fromUtf8(error));
        }
    }
    refreshList();
    // The keyboard goes on where the first of them was.
    if (m_messageList->selectionModel()->selectedRows().isEmpty() &&
        m_messageModel->rowCount() > 0 && firstRow >= 0) {
        // Clamped to the last row. For example, deleting rows 3 to 5 of 6 leaves 3 rows, so
        // firstRow 3 becomes min(3, 2) = 2.
        const int row = std::min(firstRow, m_messageModel->rowCount() - 1);
        m_messageList->selectionModel()->setCurrentIndex(m_messageModel->index(row, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
    m_folderModel->recountAll(m_folderId);
    if (!problems.isEmpty()) {
        QMessageBox::warning(this, m_texts.programName,
                             m_texts.actionFailed.arg(problems.join(QLatin1Char('\n'))));
    }
}

void ExplorerWindow::deleteSelected() {
    const std::vector<std::string> ids = selectedIds();
    if (ids.empty() || m_messageModel->isContacts()) {
        return;
    }
    // In Deleted Items a delete removes the messages for good after a Yes. Anywhere else they move
    // to Deleted Items, and nothing happens when there is no such folder.
    if (currentFolderIs(DefaultFolder::DeletedItems)) {
        const auto answer = QMessageBox::question(
            this, m_texts.confirmDeleteTitle,
            m_texts.confirmDelete.arg(m_texts.locale.toString(static_cast<int>(ids.size()))));
        if (answer != QMessageBox::Yes) {
            return;
        }
        forEachSelected(
            [this](const std::string& id, std::string* error) { return m_store.remove(id, error); },
            m_texts.deleteFailed);
        return;
    }
    const std::optional<FolderInfo> trash = m_store.defaultFolder(DefaultFolder::DeletedItems);
    if (!trash) {
        return;
    }
    const std::string target = trash->entryId;
    forEachSelected([this, target](const std::string& id,
                                   std::string* error) { return m_store.move(id, target, error); },
                    m_texts.deleteFailed);
}

void ExplorerWindow::moveSelected() {
    if (selectedIds().empty() || m_messageModel->isContacts()) {
        return;
    }
    const std::optional<std::string> target =
        FolderPickerDialog::pick(m_store, m_texts, m_texts.moveFolderTitle, this, m_folderId);
    // A cancelled pick, or the folder already shown, moves nothing.
    if (!target || *target == m_folderId) {
        return;
    }
    const std::string folder = *target;
    forEachSelected([this, folder](const std::string& id,
                                   std::string* error) { return m_store.move(id, folder, error); },
                    m_texts.moveFailed);
}

void ExplorerWindow::markSelected(bool read) {
    forEachSelected(
        [this, read](const std::string& id, std::string* error) {
            // The store takes an unread flag, so read is inverted.
            return m_store.setUnread(id, !read, error);
        },
        m_texts.markFailed);
}

void ExplorerWindow::openCurrent() {
    const QModelIndex current = m_messageList->currentIndex();
    // Opens the current row even when it is not selected.
    if (!current.isValid() || m_messageModel->isContacts()) {
        return;
    }
    const std::string id = m_messageModel->entryId(current.row());
    auto* window = new MessageWindow(m_store, m_texts, id, this);
    window->show();
    // Opening a message reads it (the reading pane alone does not).
    if (current.data(MessageListModel::UnreadRole).toBool()) {
        std::string error;
        if (!m_store.setUnread(id, false, &error)) {
            statusBar()->showMessage(fromUtf8(error), kStatusMs);
        }
        refreshList();
    }
}

ComposeWindow* ExplorerWindow::compose() {
    auto* window = new ComposeWindow(*m_application, m_texts, this);
    connect(window, &ComposeWindow::sent, this, [this](const QString&, bool cancelled) {
        statusBar()->showMessage(cancelled ? m_texts.sendCancelled : m_texts.sent, kStatusMs);
        // refreshNow brings the list and the folder counts up to date after the send.
        refreshNow();
    });
    window->show();
    return window;
}

void ExplorerWindow::newFolder() {
    bool ok = false;
    const QString name = QInputDialog::getText(this, m_texts.programName, m_texts.newFolderPrompt,
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!ok || name.isEmpty()) {
        return;
    }
    const std::optional<FolderInfo> current = m_store.folder(m_folderId);
    // The new folder goes under the shown folder, or gets an empty parent id when the shown folder
    // is a contacts folder or no longer exists.
    const std::string parent = current && !current->isContacts ? m_folderId : std::string();
    FolderInfo created;
    std::string error;
    if (!m_store.createFolder(parent, name.toUtf8().toStdString(), &created, &error)) {
        QMessageBox::warning(this, m_texts.programName,
                             m_texts.newFolderFailed.arg(fromUtf8(error)));
        return;
    }
    // The folder list is reread first, so that showFolder can find the new folder in the tree.
    folderListChanged();
    showFolder(created.entryId);
}

} // namespace mailhost
