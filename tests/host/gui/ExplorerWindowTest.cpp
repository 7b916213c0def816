/*
 * Drives the explorer window end to end through ExplorerFixture, mostly with the test add-in
 * loaded. It checks that command bars are drawn as the object model holds them, that clicks and
 * selections reach add-in handlers, and that changes made by the add-in or by other programs
 * writing the Maildir store show up. It also covers folder picking, composing and sending,
 * keyboard shortcuts, shutdown order, the HTML reading pane, spam sorting, permanent deletion and
 * restoring the window's state. Each test delivers messages first, then calls start() to build
 * m_session and m_window. Add-in work and file watching finish asynchronously, so tests poll with
 * waitFor and waitForLog instead of asserting at once.
 */
#include "ExplorerFixture.h"

#include "host/gui/ComposeWindow.h"
#include "host/gui/FolderPickerDialog.h"
#include "host/gui/MessageView.h"
#include "host/gui/MessageWindow.h"
#include "host/gui/SafeTextBrowser.h"
#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"

#include "vcl/OleVariant.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QWidgetAction>

#include <vector>

using namespace mailhost;
using guitest::ExplorerFixture;

namespace {

// Registering at static-initialisation time installs the WidgetApplication environment before any
// test runs; googletest takes ownership of the object.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new guitest::WidgetApplication);

QString text(const std::u16string& value) {
    // Passes the explicit length, so the conversion does not rely on a terminating zero.
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

// What a bar's visible controls should look like drawn: "|" for a group
// line, the caption otherwise, in order.
QStringList expectedItems(const CommandBarObject& bar) {
    QStringList items;
    for (ControlNode* node : bar.controls()) {
        // Hidden controls are skipped before their beginGroup is looked at, so a hidden group
        // start adds no separator.
        if (!node->visible) {
            continue;
        }
        // A group line is drawn only between items, never first. For example, visible A, hidden B
        // with beginGroup, then C with beginGroup gives "A", "|", "C".
        if (node->beginGroup && !items.isEmpty()) {
            items << QStringLiteral("|");
        }
        items << text(node->caption);
    }
    return items;
}

// Reads the drawn toolbar or menu back into the same form as expectedItems so the two lists
// compare directly.
QStringList drawnItems(const QList<QAction*>& actions) {
    QStringList items;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            items << QStringLiteral("|");
        } else if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            auto* button = qobject_cast<QToolButton*>(widgetAction->defaultWidget());
            items << (button != nullptr
                          ? button->text().replace(QStringLiteral("&&"), QStringLiteral("&"))
                          : QString());
        } else {
            // Qt shows a literal ampersand written as "&&", so undoubling lets captions containing
            // "&" match.
            items << action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
    }
    return items;
}

class ExplorerWindowTest : public ExplorerFixture {
protected:
    // The test add-in, whose buttons the tests click by caption.
    void startWithTestAddin() {
        // The module must be registered before start() so the add-in loads with the session.
        registerModule(TEST_ADDIN_MODULE);
        start();
        // The add-in builds its bar asynchronously; seeing "Start Work" proves the bar has been
        // drawn.
        ASSERT_TRUE(waitFor([&] { return toolButton(QStringLiteral("Start Work")) != nullptr; }));
    }

    // Picks the folder in the next picker that opens, or cancels it.
    void answerNextPicker(const std::string& folderEntryId, bool* seen) {
        // The picker is modal and blocks in its own event loop, so a polling timer inside that
        // loop answers it. Parenting the timer to the window deletes it with the window if no
        // picker ever opens.
        auto* timer = new QTimer(m_window.get());
        timer->setInterval(20);
        // folderEntryId is captured by value because the caller's string may be gone by the time
        // the timer fires. seen must outlive the timer.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, folderEntryId, seen] {
            auto* picker = qobject_cast<FolderPickerDialog*>(QApplication::activeModalWidget());
            if (picker == nullptr) {
                return;
            }
            // Stopping first keeps a later tick from acting on the same dialog again.
            timer->stop();
            timer->deleteLater();
            *seen = true;
            // An empty id means cancel, which Escape does on the dialog.
            if (folderEntryId.empty()) {
                QTest::keyClick(picker, Qt::Key_Escape);
                return;
            }
            picker->select(folderEntryId);
            QTest::mouseClick(picker->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        timer->start();
    }
};

} // namespace

TEST_F(ExplorerWindowTest, TheAddinsBarsAreDrawnAsTheObjectModelHoldsThem) {
    registerGuiAddin();
    start();
    CommandBarsObject* bars = m_session->context().commandBars();
    // Bars are created asynchronously, so the drawn command bars are updated on each poll until at
    // least one toolbar exists.
    ASSERT_TRUE(waitFor([&] {
        m_window->commandBars()->update();
        return !m_window->commandBars()->toolBars().empty();
    }));
    int visibleBars = 0;
    for (const ComPtr<CommandBarObject>& bar : bars->bars()) {
        SCOPED_TRACE(bar->name().size());
        QToolBar* drawn = m_window->commandBars()->toolBar(bar->name());
        // A bar the model holds as hidden must have no toolbar at all, not just an invisible one.
        if (!bar->isVisible()) {
            EXPECT_EQ(nullptr, drawn);
            continue;
        }
        ++visibleBars;
        ASSERT_NE(nullptr, drawn);
        EXPECT_TRUE(drawn->isVisible());
        EXPECT_EQ(expectedItems(*bar), drawnItems(drawn->actions()));
        for (ControlNode* node : bar->controls()) {
            if (!node->visible) {
                continue;
            }
            QToolButton* button = nullptr;
            // If several buttons share the caption, the last one found is used.
            for (QToolButton* candidate : drawn->findChildren<QToolButton*>()) {
                if (candidate->text().replace(QStringLiteral("&&"), QStringLiteral("&")) ==
                    text(node->caption)) {
                    button = candidate;
                }
            }
            ASSERT_NE(nullptr, button) << text(node->caption).toStdString();
            // With no tooltip set, the button's tooltip falls back to the caption.
            EXPECT_EQ(node->tooltip.empty() ? text(node->caption) : text(node->tooltip),
                      button->toolTip());
            EXPECT_EQ(node->hasPicture(), !button->icon().isNull());
            // A control with a popup bar is drawn as an instant-popup button whose menu mirrors
            // the popup's visible controls.
            if (CommandBarObject* popup = node->popupBar()) {
                ASSERT_NE(nullptr, button->menu());
                EXPECT_EQ(QToolButton::InstantPopup, button->popupMode());
                EXPECT_EQ(expectedItems(*popup), drawnItems(button->menu()->actions()));
                for (QAction* action : button->menu()->actions()) {
                    for (ControlNode* inner : popup->controls()) {
                        // Menu actions are matched to popup controls by caption, so only visible
                        // controls are checked for a picture.
                        if (inner->visible && text(inner->caption) == action->text()) {
                            EXPECT_EQ(inner->hasPicture(), !action->icon().isNull())
                                << action->text().toStdString();
                        }
                    }
                }
            }
        }
    }
    // Without at least one visible bar, the loop above would prove nothing.
    EXPECT_GT(visibleBars, 0);
    // The add-in's bar sits above the lists.
    for (QToolBar* drawn : m_window->commandBars()->toolBars()) {
        // Positions are mapped into window coordinates so the toolbar's top can be compared with
        // the message list's top.
        EXPECT_EQ(Qt::TopToolBarArea, m_window->toolBarArea(drawn));
        EXPECT_LT(drawn->mapTo(m_window.get(), QPoint(0, 0)).y(),
                  m_window->messageList()->mapTo(m_window.get(), QPoint(0, 0)).y());
    }
}

TEST_F(ExplorerWindowTest, AClickReachesItsControlWithTheSelectionAndCancelDefault) {
    deliver(message("First"));
    deliver(message("Second"));
    deliver(message("Third"));
    startWithTestAddin();
    // Forces the list to load now instead of waiting for the asynchronous refresh.
    m_window->refreshNow();
    ASSERT_EQ(3, m_window->messageModel()->rowCount());
    clickRow(rowOfSubject("Third"));
    // A Ctrl-click adds to the selection instead of replacing it.
    clickRow(rowOfSubject("First"), Qt::ControlModifier);
    // Newest first: Third above First.
    const std::vector<std::string> selected = m_session->application().explorer()->selectedIds();
    ASSERT_EQ(2u, selected.size());
    // The window and the object model's explorer must agree on the selection and its order.
    EXPECT_EQ(m_window->selectedIds(), selected);

    QAction* logSelection = menuAction(QStringLiteral("Log Selection"));
    ASSERT_NE(nullptr, logSelection);
    logSelection->trigger();
    // The add-in logs the selection count followed by each subject, in selection order.
    EXPECT_TRUE(waitForLog("Selection 2 [Third] [First]")) << log();

    QAction* cancel = menuAction(QStringLiteral("Cancel Default"));
    ASSERT_NE(nullptr, cancel);
    cancel->trigger();
    // The log shows the control the handler received and the cancel value it reported.
    EXPECT_TRUE(waitForLog("Click Cancel Default ctrl=Cancel Default cancel=1")) << log();

    // Another folder: the explorer's current folder follows, nothing selected.
    clickFolder(folderId(DefaultFolder::SentItems));
    EXPECT_EQ(folderId(DefaultFolder::SentItems),
              m_session->application().explorer()->currentFolderId());
    EXPECT_TRUE(m_session->application().explorer()->selectedIds().empty());
    // The title is the current folder's name followed by the application name.
    EXPECT_EQ("Sent Items - mailhost", m_window->windowTitle().toStdString());
}

TEST_F(ExplorerWindowTest, ShownAndHiddenControlsShowAtOnce) {
    startWithTestAddin();
    EXPECT_EQ(nullptr, toolButton(QStringLiteral("Working")));
    // Clicking makes the add-in hide "Start Work" and show "Working". Both are checked in one poll
    // so a half-done state does not pass.
    QTest::mouseClick(toolButton(QStringLiteral("Start Work")), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] {
        return toolButton(QStringLiteral("Working")) != nullptr &&
               toolButton(QStringLiteral("Start Work")) == nullptr;
    }));
    // The worker ends and hands the toolbar back through the main thread.
    EXPECT_TRUE(waitForLog("WorkDone")) << log();
    // The swap back must also be complete: "Working" gone and "Start Work" shown again.
    EXPECT_TRUE(waitFor([&] {
        return toolButton(QStringLiteral("Working")) == nullptr &&
               toolButton(QStringLiteral("Start Work")) != nullptr;
    }));
}

TEST_F(ExplorerWindowTest, ChangesByTheAddinAndByOtherProgramsShowAtOnce) {
    const std::string keep = deliver(message("Keep me"));
    deliver(message("Junk me"));
    startWithTestAddin();
    m_window->refreshNow();
    ASSERT_EQ(2, m_window->messageModel()->rowCount());
    // Delivered messages start unread, so both count toward the Inbox's unread total.
    EXPECT_EQ(2, folderUnread(DefaultFolder::Inbox));

    // The add-in moves the selection to Junk E-mail (and marks it read).
    clickRow(rowOfSubject("Junk me"));
    // The add-in acts on the current selection, which is why the row is clicked first.
    menuAction(QStringLiteral("Move To Junk"))->trigger();
    EXPECT_TRUE(waitFor([&] { return m_window->messageModel()->rowCount() == 1; }));
    EXPECT_TRUE(waitFor([&] { return folderTotal(DefaultFolder::Junk) == 1; }));
    // The moved message no longer counts toward the Inbox; only "Keep me" is still unread there.
    EXPECT_EQ(1, folderUnread(DefaultFolder::Inbox));

    // Another program marks a message read, delivers to Junk and removes one.
    const auto info = store().item(keep);
    ASSERT_TRUE(info);
    // In Maildir, the flags follow the last comma of the info suffix. Replacing them with "S" sets
    // the Seen flag, marking the message read from outside the application.
    std::filesystem::rename(info->path, info->path.substr(0, info->path.rfind(',')) + ",S");
    // Writing straight into Junk's cur directory imitates another program. The ":2," suffix
    // carries no flags, so the message counts as unread.
    std::ofstream(std::filesystem::path(storeRoot()) / ".Junk/cur/1765440000.M1P1.other:2,")
        << message("From elsewhere");
    EXPECT_TRUE(waitFor([&] {
        // "Keep me" is the only row left, so row 0 shows whether its read state came through.
        return !m_window->messageModel()->index(0, 0).data(MessageListModel::UnreadRole).toBool();
    }));
    EXPECT_TRUE(waitFor([&] { return folderUnread(DefaultFolder::Inbox) == 0; }));
    EXPECT_TRUE(waitFor([&] { return folderTotal(DefaultFolder::Junk) == 2; }));
    // Deleting the file removes the message behind the application's back; the list must empty.
    std::filesystem::remove(store().item(keep)->path);
    EXPECT_TRUE(waitFor([&] { return m_window->messageModel()->rowCount() == 0; }));

    // An add-in sets CurrentFolder: the window follows.
    OleVariant app(ComPtr<IDispatch>(static_cast<_Application*>(&m_session->application())));
    OleVariant junk = app.Call("GetNamespace", {"MAPI"}).Call("GetDefaultFolder", {olFolderJunk});
    app.Call("ActiveExplorer").Set("CurrentFolder", junk);
    EXPECT_TRUE(
        waitFor([&] { return m_window->currentFolderId() == folderId(DefaultFolder::Junk); }));
    // The folder tree's current item follows along with the message list.
    EXPECT_EQ(m_window->folderModel()->indexOf(folderId(DefaultFolder::Junk)),
              m_window->folderTree()->currentIndex());
    // Junk now holds the message the add-in moved and the one delivered from outside.
    EXPECT_EQ(2, m_window->messageModel()->rowCount());
    // The counts of the folder shown before stay its own.
    EXPECT_EQ(0, folderTotal(DefaultFolder::Inbox));
    EXPECT_EQ(0, folderUnread(DefaultFolder::Inbox));
    // Of Junk's two messages, the moved one was marked read, so only the outside delivery is
    // unread.
    EXPECT_EQ(1, folderUnread(DefaultFolder::Junk));
}

TEST_F(ExplorerWindowTest, NewMailAppearsAndRaisesTheEvents) {
    startWithTestAddin();
    // A delivery agent: written in tmp/, renamed into new/.
    const std::filesystem::path root(storeRoot());
    // Writing in tmp and then renaming into new, as a delivery agent does, means the watcher never
    // sees a half-written file.
    std::ofstream(root / "tmp/1765440001.M2P2.mda") << message("Fresh off the wire");
    std::filesystem::rename(root / "tmp/1765440001.M2P2.mda", root / "new/1765440001.M2P2.mda");
    // The add-in's NewMail handler logs the subject and the Inbox's unread count.
    EXPECT_TRUE(waitForLog("NewMail Fresh off the wire unread=1")) << log();
    EXPECT_TRUE(waitFor([&] { return rowOfSubject(QStringLiteral("Fresh off the wire")) >= 0; }));
    EXPECT_TRUE(waitFor([&] { return folderUnread(DefaultFolder::Inbox) == 1; }));
    // The add-in's mark (a rewrite of the header block) reaches the pane.
    clickRow(rowOfSubject(QStringLiteral("Fresh off the wire")));
    // The header block holds the raw headers, including the one the add-in rewrote in.
    m_window->showHeadersAction()->setChecked(true);
    EXPECT_TRUE(waitFor([&] {
        return m_window->messageView()->headerBlock()->toPlainText().contains(
            QStringLiteral("X-Test-Addin: seen"));
    }));
}

TEST_F(ExplorerWindowTest, PickFolderAsksTheUserUnlessAScriptedAnswerWaits) {
    deliver(message("One"));
    deliver(message("Two"));
    deliver(message("Three"));
    startWithTestAddin();
    m_window->refreshNow();

    bool seen = false;
    clickRow(rowOfSubject("One"));
    // The watcher answers the dialog with Sent Items; seen confirms the dialog actually opened.
    answerNextPicker(folderId(DefaultFolder::SentItems), &seen);
    menuAction(QStringLiteral("Pick And Move"))->trigger();
    EXPECT_TRUE(waitForLog("Picked Sent Items")) << log();
    EXPECT_TRUE(seen);

    seen = false;
    clickRow(rowOfSubject("Two"));
    // An empty id makes the watcher cancel the dialog, which the add-in logs as a cancelled pick.
    answerNextPicker(std::string(), &seen);
    menuAction(QStringLiteral("Pick And Move"))->trigger();
    EXPECT_TRUE(waitForLog("PickCancelled")) << log();
    EXPECT_TRUE(seen);

    seen = false;
    // A queued answer is consumed in place of asking the user. The watcher is armed anyway so a
    // wrongly shown dialog would be caught.
    m_session->context().queuePickAnswer(folderId(DefaultFolder::Junk));
    answerNextPicker(std::string(), &seen);
    menuAction(QStringLiteral("Pick And Move"))->trigger();
    EXPECT_TRUE(waitForLog("Picked Junk E-mail")) << log();
    // Gives the watcher about ten 20 ms ticks in which to notice a picker, should one open.
    QTest::qWait(200);
    EXPECT_FALSE(seen);
    // The scripted pick still moves the message, so Junk's total rises.
    EXPECT_TRUE(waitFor([&] { return folderTotal(DefaultFolder::Junk) == 1; }));
}

TEST_F(ExplorerWindowTest, ComposeAndSendGoesThroughItemSendIntoSentItems) {
    startWithTestAddin();
    // Each case fills the To and Subject fields and sends. It either reaches ItemSend and lands in
    // a folder, or is stopped by validation with a message and no event.
    static const struct {
        const char* name;
        const char* to;
        const char* subject;
        const char* problem; // empty: it goes out
        const char* logged;
        DefaultFolder landsIn;
    } cases[] = {
        {"sent", "Bob <bob@example.org>, carol@example.net", "Minutes", "",
         "ItemSend Minutes bob@example.org carol@example.net", DefaultFolder::SentItems},
        {"stopped by the add-in", "bob@example.org", "CANCEL this", "",
         "ItemSend CANCEL this bob@example.org cancelled", DefaultFolder::Drafts},
        {"no recipient", "", "Nobody", "Give at least one recipient in To or Cc.", "",
         DefaultFolder::Drafts},
        {"not an address", "bob", "Bad", "\"bob\" in To is not an e-mail address.", "",
         DefaultFolder::Drafts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh compose window; QPointer turns null once the window is deleted
        // after sending.
        ComposeWindow* compose = m_window->compose();
        QPointer<ComposeWindow> alive(compose);
        QTest::keyClicks(compose->toEdit(), QString::fromUtf8(c.to));
        QTest::keyClicks(compose->subjectEdit(), QString::fromUtf8(c.subject));
        QTest::keyClicks(compose->bodyEdit(), QStringLiteral("Dear all,"));
        QTest::keyClick(compose->bodyEdit(), Qt::Key_Return);
        QTest::keyClicks(compose->bodyEdit(), QStringLiteral("see you."));
        const std::string before = log();
        QTest::mouseClick(compose->sendButton(), Qt::LeftButton);
        // A validation problem keeps the window open, shows the message, and raises no ItemSend,
        // so the log stays unchanged.
        if (*c.problem != 0) {
            ASSERT_TRUE(alive);
            EXPECT_EQ(QString::fromUtf8(c.problem), compose->problem());
            EXPECT_EQ(before, log());
            // Closes the window before the next case opens a new one.
            compose->close();
            continue;
        }
        EXPECT_TRUE(waitForLog(c.logged)) << log();
        // A send, or a cancel by the add-in, closes and deletes the compose window.
        EXPECT_TRUE(waitFor([&] { return alive.isNull(); }));
        std::vector<MessageSummary> list;
        std::string error;
        ASSERT_TRUE(store().listMessages(folderId(c.landsIn), &list, &error)) << error;
        ASSERT_FALSE(list.empty());
        // The newest message is last in the listing, and a sent or saved message is stored as
        // read.
        EXPECT_EQ(c.subject, list.back().subject);
        EXPECT_FALSE(list.back().unread);
    }
}

TEST_F(ExplorerWindowTest, TheKeyboardDrivesTheEverydayActions) {
    deliver(message("Oldest"));
    deliver(message("Middle"));
    deliver(message("Newest"));
    startWithTestAddin();
    m_window->refreshNow();
    QTreeView* list = m_window->messageList();
    m_window->activateWindow();
    // Key clicks reach the list only while its window is active and the list has focus.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    // Newest-first order puts "Middle" in row 1, so Home then Down selects it and the reading pane
    // shows it.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(1u, m_window->selectedIds().size());
    EXPECT_EQ(m_window->messageModel()->entryId(1), m_window->selectedIds()[0]);
    EXPECT_EQ("Middle", m_window->messageView()->subjectLabel()->text().toStdString());

    const std::string middle = m_window->selectedIds()[0];
    // Ctrl+R marks the selected message read and Ctrl+U marks it unread again, both written to the
    // store at once.
    QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
    bool unread = true;
    std::string error;
    ASSERT_TRUE(store().isUnread(middle, &unread, &error)) << error;
    EXPECT_FALSE(unread);
    QTest::keyClick(list, Qt::Key_U, Qt::ControlModifier);
    ASSERT_TRUE(store().isUnread(middle, &unread, &error)) << error;
    EXPECT_TRUE(unread);

    // Delete: to Deleted Items; the next message takes its place.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(folderId(DefaultFolder::DeletedItems), store().item(middle)->folderEntryId);
    // Two rows remain, and the selection moves on instead of going empty.
    EXPECT_EQ(2, m_window->messageModel()->rowCount());
    EXPECT_EQ(1, folderTotal(DefaultFolder::DeletedItems));
    ASSERT_EQ(1u, m_window->selectedIds().size());

    // Enter opens the message in a window and so reads it.
    const std::string opened = m_window->selectedIds()[0];
    QTest::keyClick(list, Qt::Key_Return);
    // The message window is a child of the explorer window, so findChild locates it.
    MessageWindow* window = m_window->findChild<MessageWindow*>();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(opened, window->view()->entryId());
    ASSERT_TRUE(store().isUnread(opened, &unread, &error)) << error;
    EXPECT_FALSE(unread);
    window->close();

    // Ctrl+N opens a visible compose window.
    QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
    ComposeWindow* compose = m_window->findChild<ComposeWindow*>();
    ASSERT_NE(nullptr, compose);
    EXPECT_TRUE(compose->isVisible());
    compose->close();

    // Back in the main window (the user clicks into it).
    m_window->activateWindow();
    // The shortcut only reaches the main window once it is active again.
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy closed(m_window.get(), &ExplorerWindow::closed);
    QTest::keyClick(list, Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q emits closed straight away, so the count is checked without waiting.
    EXPECT_EQ(1, closed.count());
}

TEST_F(ExplorerWindowTest, TheExplorersCloseClosesTheWindowAndShutdownFollowsInOrder) {
    startWithTestAddin();
    QSignalSpy closed(m_window.get(), &ExplorerWindow::closed);
    // The add-in's button closes the explorer through the object model, not through the window
    // itself.
    QTest::mouseClick(toolButton(QStringLiteral("Close Explorer")), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return closed.count() == 1; }));
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_session->application().isExplorerOpen());
    // The PickFolder of a closed window asks nobody.
    EXPECT_FALSE(m_session->context().pickFolder().has_value());
    // Closing the session runs shutdown, and the add-in logs each event it receives.
    m_session->close();
    const std::string text = log();
    const auto quit = text.find("Quit");
    const auto begin = text.find("OnBeginShutdown");
    const auto disconnect = text.find("OnDisconnection 0");
    ASSERT_NE(std::string::npos, quit) << text;
    ASSERT_NE(std::string::npos, begin) << text;
    ASSERT_NE(std::string::npos, disconnect) << text;
    // Quit must come before OnBeginShutdown, which must come before OnDisconnection; each find
    // takes the first occurrence.
    EXPECT_LT(quit, begin);
    EXPECT_LT(begin, disconnect);
}

TEST_F(ExplorerWindowTest, TheReadingPaneShowsHtmlWithoutLoadingAnythingAndTheHeaderBlock) {
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A real 20x20 image on disk shows whether a file reference in the HTML gets loaded.
    const std::string localImage = (m_env.root() / "red.png").string();
    ASSERT_TRUE(red.save(QString::fromStdString(localImage)));
    // The spam header is folded onto a second line by a tab, so reading it requires unfolding.
    std::string newsletter =
        message("Newsletter", "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n"
                              "X-Spam-Status: Yes, score=7.3 required=5.0 tests=GTUBE,\n"
                              "\tNO_RELAYS autolearn=no\n");
    // Replaces the body from "Hello Bob" to the end with HTML that links a remote stylesheet, a
    // remote image, a local image, a link and a script.
    newsletter.replace(newsletter.find("Hello Bob"), std::string::npos,
                       "<html><head><link rel=\"stylesheet\" href=\"http://tracker.example/"
                       "s.css\"></head><body><h1>Sale</h1><img src=\"http://tracker.example/"
                       "pixel.png\"><img src=\"file://" +
                           localImage +
                           "\"><a href=\"http://example.org/offer\">offer</a>"
                           "<script>document.write('ran')</script></body></html>\n");
    deliver(newsletter);
    deliver(message("Plain one"));
    // Started without the test add-in, so nothing else alters the messages.
    start();
    m_window->refreshNow();
    clickRow(rowOfSubject("Newsletter"));
    MessageView* view = m_window->messageView();
    ASSERT_TRUE(view->showsHtml());
    EXPECT_TRUE(view->body()->toPlainText().contains(QStringLiteral("Sale")));
    // The script's output must not appear, proving scripts are not run.
    EXPECT_FALSE(view->body()->toPlainText().contains(QStringLiteral("ran")));
    // At least the remote stylesheet and the remote image must have been refused.
    EXPECT_GE(view->body()->refusedCount(), 2);
    const QImage local =
        view->body()
            ->document()
            ->resource(QTextDocument::ImageResource,
                       QUrl(QStringLiteral("file://") + QString::fromStdString(localImage)))
            .value<QImage>();
    // The local image is served as a 1x1 image, not the 20x20 file, so the file was never read.
    EXPECT_EQ(QSize(1, 1), local.size());
    // The label joins the tests from both folded lines and shows the score and threshold.
    EXPECT_EQ("score 7.3 (required 5.0): GTUBE, NO_RELAYS",
              view->spamLabel()->text().toStdString());
    // The spam column shows the same.
    const int row = rowOfSubject("Newsletter");
    // The column shows the score, two spaces, then the tests, without the threshold.
    EXPECT_EQ("7.3  GTUBE, NO_RELAYS", m_window->messageModel()
                                           ->index(row, MessageListModel::SpamColumn)
                                           .data()
                                           .toString()
                                           .toStdString());

    m_window->showHeadersAction()->setChecked(true);
    EXPECT_TRUE(view->showsAllHeaders());
    EXPECT_TRUE(view->headerBlock()->isVisible());
    EXPECT_TRUE(view->headerBlock()->toPlainText().contains(QStringLiteral("X-Spam-Status: Yes")));
    // Headers are switched off again before the next message is shown.
    m_window->showHeadersAction()->setChecked(false);

    clickRow(rowOfSubject("Plain one"));
    EXPECT_FALSE(view->showsHtml());
    EXPECT_TRUE(view->body()->toPlainText().contains(QStringLiteral("this is Plain one.")));
    // A message without a spam header hides the spam label.
    EXPECT_FALSE(view->spamLabel()->isVisible());
}

TEST_F(ExplorerWindowTest, ClickingTheSpamHeaderSortsByScore) {
    deliver(message("Low", "X-Spam-Status: No, score=1.0 required=5.0 tests=A\n"));
    deliver(message("High", "X-Spam-Status: Yes, score=9.0 required=5.0 tests=B\n"));
    deliver(message("Untested"));
    start();
    m_window->refreshNow();
    QHeaderView* header = m_window->messageList()->header();
    // Clicks the middle of the spam section in viewport coordinates, as a user would.
    const int x = header->sectionViewportPosition(MessageListModel::SpamColumn) +
                  header->sectionSize(MessageListModel::SpamColumn) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, header->height() / 2));
    EXPECT_EQ(MessageListModel::SpamColumn, m_window->messageModel()->sortColumn());
    // Sorting may finish after the click, so the order is read only once nothing is pending.
    EXPECT_TRUE(waitFor([&] { return !m_window->messageModel()->isSortPending(); }));
    QStringList order;
    for (int r = 0; r < 3; ++r) {
        order << m_window->messageModel()
                     ->index(r, MessageListModel::SubjectColumn)
                     .data()
                     .toString();
    }
    const QStringList ascending{QStringLiteral("Untested"), QStringLiteral("Low"),
                                QStringLiteral("High")};
    const QStringList descending{QStringLiteral("High"), QStringLiteral("Low"),
                                 QStringLiteral("Untested")};
    // Either direction is accepted; in both, the untested message sorts beyond the lowest score.
    EXPECT_TRUE(order == ascending || order == descending) << order.join(',').toStdString();
}

TEST_F(ExplorerWindowTest, DeletingFromDeletedItemsAsksFirstAndOnlyThenRemovesForGood) {
    // The message is placed straight into Deleted Items, where delete means removal for good.
    const std::string doomed = deliver(message("Doomed"), DefaultFolder::DeletedItems);
    start();
    clickFolder(folderId(DefaultFolder::DeletedItems));
    ASSERT_EQ(folderId(DefaultFolder::DeletedItems), m_window->currentFolderId());
    // No comes first, so the message survives and can be deleted again on the Yes round.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        clickRow(rowOfSubject("Doomed"));
        bool asked = false;
        // deleteSelected blocks in a modal question, so the watcher is queued to start from inside
        // that loop. Capturing locals by reference is fine only because they stay alive while it
        // blocks.
        QTimer::singleShot(0, m_window.get(), [&] {
            // The question is modal: answer it once it is up.
            auto* timer = new QTimer(m_window.get());
            QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                timer->deleteLater();
                timer->stop();
                asked = true;
                // Clicks the box's button for this round's answer, which ends the modal loop.
                box->button(answer)->click();
            });
            timer->start(20);
        });
        m_window->deleteSelected();
        EXPECT_TRUE(asked);
        // The item must still exist after No and be gone after Yes.
        EXPECT_EQ(answer == QMessageBox::No, store().item(doomed).has_value());
    }
    // After the permanent delete, the list holds nothing.
    EXPECT_EQ(0, m_window->messageModel()->rowCount());
}

TEST_F(ExplorerWindowTest, TheNextWindowComesBackAsTheLastWasLeft) {
    start();
    clickFolder(folderId(DefaultFolder::SentItems));
    m_window->showHeadersAction()->setChecked(true);
    m_window->resize(1000, 700);
    m_window->messageList()->header()->resizeSection(MessageListModel::FromColumn, 123);
    // Closing saves the folder, header setting, size and column widths for the next window.
    m_window->close();
    m_window->detach();

    // A new window on the same application restores what the last one saved.
    ExplorerWindow again(m_session->application(), GuiTexts::english());
    EXPECT_EQ(folderId(DefaultFolder::SentItems), again.currentFolderId());
    EXPECT_TRUE(again.showHeadersAction()->isChecked());
    EXPECT_EQ(QSize(1000, 700), again.size());
    EXPECT_EQ(123, again.messageList()->header()->sectionSize(MessageListModel::FromColumn));
    again.detach();
}
