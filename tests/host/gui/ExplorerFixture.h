#pragma once

// A mail host with its explorer window for one test: a private registry,
// home and Maildir, an add-in module registered and loaded, the window shown
// before the add-ins connect (as `mailhost gui` does), new mail served, and
// the main thread's call queue served by the event loop. The test drives the
// window as a user would and waits for what it expects with generous
// time-outs (it measures nothing).

#include "WidgetApplication.h"

#include "host/addins/AddinLoader.h"
#include "host/cli/HostSession.h"
#include "host/gui/CommandBarToolBars.h"
#include "host/gui/ExplorerWindow.h"
#include "host/gui/FolderTreeModel.h"
#include "host/gui/MessageListModel.h"
#include "host/model/CommandBars.h"

#include "FakeSpamd.h"
#include "support/TestEnvironment.h"

#include "vcl/Thread.h"
#include "win/Registry.h"
#include "win/TextConv.h"

#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace guitest {

class ExplorerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_logFile = (m_env.root() / "addin.log").string();
        m_logEnv = std::make_unique<testsupport::ScopedEnv>("MAILHOST_TESTADDIN_LOG", m_logFile);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // What `mailhost gui` does: worker threads' calls wake the event loop.
        QObject* app = QCoreApplication::instance();
        SetWakeMainThread([app] {
            QMetaObject::invokeMethod(
                app, [] { mailhost::serveMainThreadCalls(nullptr); }, Qt::QueuedConnection);
        });
    }

    void TearDown() override {
        if (m_window) {
            m_window->detach();
            m_window->hide();
        }
        if (m_session) {
            m_session->close();
        }
        m_window.reset();
        m_session.reset();
        QCoreApplication::processEvents();
        SetWakeMainThread({});
        CoUninitialize();
    }

    static void registerModule(const std::string& module) {
        std::string message;
        ASSERT_TRUE(mailhost::registerModule(module, false, &message)) << message;
    }

    // The add-in the window tests show (GUI_ADDIN_MODULE), with the spam
    // engine component it needs; the engine asks a scripted spamd of the
    // test that finds nothing to complain about.
    void registerGuiAddin() {
        const char* bin = std::getenv("MORAVELIX_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        registerModule(std::string(bin) + "/VekSpamAssassin.so");
        m_spamd = std::make_unique<testsupport::FakeSpamd>(
            [](const testsupport::FakeSpamd::Request& request) {
                if (request.head.rfind("PING", 0) == 0) {
                    return testsupport::FakeSpamd::Response{"SPAMD/1.5 0 PONG\r\n"};
                }
                const std::size_t end = request.body.find("\r\n\r\n");
                return testsupport::FakeSpamd::Response{testsupport::FakeSpamd::headersAnswer(
                    "Spam: False ; 0.1 / 5.0",
                    "X-Spam-Status: No, score=0.1 required=5.0 tests=NONE\r\n" +
                        request.body.substr(0, end + 2) + "\r\n")};
            });
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VEK Software\\VekSpamAssassin", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        const std::string servers = m_spamd->address().toString();
        RegSetValueExA(key, "Servers", 0, REG_SZ, reinterpret_cast<const BYTE*>(servers.c_str()),
                       static_cast<DWORD>(servers.size() + 1));
        RegCloseKey(key);
        registerModule(GUI_ADDIN_MODULE);
    }

    std::string storeRoot() const { return (m_env.root() / "Maildir").string(); }

    // Opens the store (without the add-ins yet).
    void openStore() {
        mailhost::HostSession::Options options;
        options.storeRoot = storeRoot();
        m_session = std::make_unique<mailhost::HostSession>(options, &m_out, &m_err);
        std::string error;
        ASSERT_TRUE(m_session->open(&error)) << error;
    }

    // The window, then the add-ins, then new mail.
    void start(const mailhost::GuiTexts& texts = mailhost::GuiTexts::english()) {
        if (!m_session) {
            openStore();
        }
        m_window = std::make_unique<mailhost::ExplorerWindow>(m_session->application(), texts);
        // The offscreen screen is small; a desktop's window is not.
        m_window->resize(1200, 800);
        m_window->show();
        m_session->connectAddins();
        std::string error;
        ASSERT_TRUE(m_session->startNewMail(&error)) << error;
        QCoreApplication::processEvents();
    }

    // The store (opened on first use, so that mail can wait before the start).
    mailhost::MaildirStore& store() {
        if (!m_session) {
            openStore();
        }
        return m_session->store();
    }
    std::string folderId(mailhost::DefaultFolder which) {
        return store().defaultFolder(which)->entryId;
    }

    static std::string message(const std::string& subject, const std::string& extra = "",
                               const std::string& from = "Alice <alice@example.org>") {
        return "From: " + from + "\nTo: Bob <bob@example.org>\nSubject: " + subject +
               "\nDate: Fri, 11 Dec 2026 09:15:00 +0100\nMessage-ID: <" +
               std::to_string(std::hash<std::string>()(subject)) + "@example.org>\n" + extra +
               "\nHello Bob,\n\nthis is " + subject + ".\n";
    }

    std::string
    deliver(const std::string& raw, mailhost::DefaultFolder folder = mailhost::DefaultFolder::Inbox,
            mailhost::MaildirStore::Delivery how = mailhost::MaildirStore::Delivery::Unread) {
        std::string id, error;
        EXPECT_TRUE(store().deliver(folderId(folder), raw, how, &id, &error)) << error;
        return id;
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
        return QTest::qWaitFor(condition, ms);
    }

    std::string log() const {
        return std::filesystem::exists(m_logFile) ? testsupport::readFile(m_logFile)
                                                  : std::string();
    }
    bool waitForLog(const std::string& text) {
        return waitFor([&] { return log().find(text) != std::string::npos; });
    }

    // A button the add-ins' toolbars show now with that text.
    QToolButton* toolButton(const QString& text) const {
        for (QToolBar* bar : m_window->commandBars()->toolBars()) {
            for (QToolButton* button : bar->findChildren<QToolButton*>()) {
                if (button->isVisible() && button->text() == text) {
                    return button;
                }
            }
        }
        return nullptr;
    }

    // An entry of a drop-down on the add-ins' toolbars.
    QAction* menuAction(const QString& text) const {
        for (QToolBar* bar : m_window->commandBars()->toolBars()) {
            for (QToolButton* button : bar->findChildren<QToolButton*>()) {
                if (button->menu() == nullptr) {
                    continue;
                }
                for (QAction* action : button->menu()->actions()) {
                    if (action->text() == text) {
                        return action;
                    }
                }
            }
        }
        return nullptr;
    }

    int rowOfSubject(const QString& subject) const {
        mailhost::MessageListModel* model = m_window->messageModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, mailhost::MessageListModel::SubjectColumn).data().toString() ==
                subject) {
                return r;
            }
        }
        return -1;
    }

    // Clicks a row of the message list (with modifiers, as for a second
    // selected row).
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTreeView* list = m_window->messageList();
        const QRect rect = list->visualRect(
            m_window->messageModel()->index(row, mailhost::MessageListModel::SubjectColumn));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    void clickFolder(const std::string& entryId) {
        QTreeView* tree = m_window->folderTree();
        const QModelIndex index = m_window->folderModel()->indexOf(entryId);
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualRect(index).center());
    }

    int folderTotal(mailhost::DefaultFolder which) {
        return m_window->folderModel()
            ->indexOf(folderId(which))
            .data(mailhost::FolderTreeModel::TotalRole)
            .toInt();
    }
    int folderUnread(mailhost::DefaultFolder which) {
        return m_window->folderModel()
            ->indexOf(folderId(which))
            .data(mailhost::FolderTreeModel::UnreadRole)
            .toInt();
    }

    testsupport::IsolatedEnvironment m_env;
    // Outlives the session, whose add-in asks it until it shuts down.
    std::unique_ptr<testsupport::FakeSpamd> m_spamd;
    std::string m_logFile;
    std::unique_ptr<testsupport::ScopedEnv> m_logEnv;
    std::ostringstream m_out, m_err;
    std::unique_ptr<mailhost::HostSession> m_session;
    std::unique_ptr<mailhost::ExplorerWindow> m_window;
};

} // namespace guitest
