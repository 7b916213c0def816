/*
 * SetUp enters a single-threaded apartment and builds the host. TearDown takes the host down
 * before leaving the apartment, because the application object and class registrations belong to
 * it. Tests may call closeHost and openHost themselves to restart with other store options. The
 * other helpers deliver raw messages into default folders, compose a minimal message, and fetch
 * items back through GetItemFromID, so a test can compare the store with the object model.
 */
#pragma once

// A fresh store, registry and home for one object-model test, with the
// model's application object and its safe-item classes offered, inside a
// COM apartment.

#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        openHost(true);
    }
    void TearDown() override {
        closeHost();
        CoUninitialize();
    }

    // The store opens before the context owns it, and the classes register before the application
    // exists. A failed assertion returns from this helper only.
    void openHost(bool junkFolder) {
        mailhost::MaildirStore::Options options;
        options.root = root();
        options.junkFolder = junkFolder;
        auto store = std::make_unique<mailhost::MaildirStore>(options);
        std::string error;
        ASSERT_TRUE(store->open(&error)) << error;
        m_context = std::make_shared<mailhost::HostContext>(std::move(store));
        ASSERT_TRUE(m_context->registerClasses(&error)) << error;
        m_app = MakeComObject<mailhost::ApplicationObject>(m_context);
        ASSERT_TRUE(m_context->registerApplication(static_cast<_Application*>(m_app.Get()), &error))
            << error;
    }
    // The null check lets TearDown call this again after a test has already closed the host.
    void closeHost() {
        m_app.Reset();
        if (m_context) {
            m_context->revokeClasses();
        }
        m_context.reset();
    }

    std::string root() const { return (m_env.root() / "Maildir").string(); }
    mailhost::MaildirStore& store() { return m_context->store(); }

    std::string folderId(mailhost::DefaultFolder which) {
        return store().defaultFolder(which)->entryId;
    }

    // Uses EXPECT rather than ASSERT so it can return a value; a failed delivery yields an empty
    // id.
    std::string
    deliver(const std::string& raw, mailhost::DefaultFolder folder = mailhost::DefaultFolder::Inbox,
            mailhost::MaildirStore::Delivery how = mailhost::MaildirStore::Delivery::Unread) {
        std::string id, error;
        EXPECT_TRUE(store().deliver(folderId(folder), raw, how, &id, &error)) << error;
        return id;
    }

    // The Message-ID takes the subject's first four characters: "Hello" gives "Hell", and "Waiting
    // 0" and "Waiting 1" share "Wait".
    static std::string message(const std::string& subject, const std::string& extra = "") {
        return "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " +
               subject + "\r\nMessage-ID: <" + subject.substr(0, 4) + "@example.org>\r\n" + extra +
               "\r\nThe body.\r\n";
    }

    ComPtr<_NameSpace> nameSpace() {
        ComPtr<_NameSpace> ns;
        EXPECT_EQ(S_OK, m_app->GetNamespace(u"MAPI", ns.GetAddressOf()));
        return ns;
    }

    // Null when the found object is not a mail item.
    ComPtr<_MailItem> mailItem(const std::string& entryId) {
        ComPtr<IDispatch> item;
        EXPECT_EQ(S_OK, nameSpace()->GetItemFromID(Utf8ToUtf16Text(entryId), VariantMissing(),
                                                   item.GetAddressOf()));
        return ComPtr<_MailItem>::QueryFrom(item.Get());
    }

    static std::u16string Utf8ToUtf16Text(const std::string& text) {
        return std::u16string(text.begin(), text.end());
    }

    testsupport::IsolatedEnvironment m_env;
    std::shared_ptr<mailhost::HostContext> m_context;
    ComPtr<mailhost::ApplicationObject> m_app;
};
