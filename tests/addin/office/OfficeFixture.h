/*
 * Sets up a COM apartment and a mail host for each test, and tears them down in reverse order: the
 * add-in wrapper first, then the application object, then the registered classes, then COM. The
 * mail host is built over a maildir store under the isolated environment's root. A test can also
 * call openHost and closeHost itself to restart the host, for example without a junk folder. The
 * helpers deliver raw messages or fixture files into the store's default folders and return their
 * entry ids. Tests then reach those ids through the object model's namespace or through the
 * wrapper, or read them back as stored bytes.
 */
#pragma once

// A mail host for one test of the integration layer: a fresh store,
// registry and home, the host's object model with its application offered
// as the running mail program and its safe-item classes offered to
// CoCreateInstance, inside a COM apartment; TOutlookApplication is made on
// first use, as the add-in makes it at connection.

#include "office/OutlookApplication.h"

#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"
#include "host/model/SafeItems.h"

#include "support/SourceTree.h"
#include "support/TestEnvironment.h"
#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class OfficeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Apartment-threaded COM must be up before any host object is made; TearDown pairs this
        // with CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        openHost(true);
    }
    void TearDown() override {
        // The wrapper is dropped first, so nothing it took from application() outlives the host it
        // was made from.
        m_outlook.reset();
        closeHost();
        CoUninitialize();
    }

    // junkFolder decides whether the store gets a junk folder. A failed ASSERT returns from this
    // method only, which can leave m_context or m_app unset; closeHost checks m_context before
    // using it.
    void openHost(bool junkFolder) {
        mailhost::MaildirStore::Options options;
        options.root = (m_env.root() / "Maildir").string();
        options.junkFolder = junkFolder;
        auto store = std::make_unique<mailhost::MaildirStore>(options);
        std::string error;
        ASSERT_TRUE(store->open(&error)) << error;
        // The context takes the store over; store() reaches it again through m_context.
        m_context = std::make_shared<mailhost::HostContext>(std::move(store));
        // Without these classes, constructing TOutlookApplication throws, as a test of the wrapper
        // shows.
        ASSERT_TRUE(m_context->registerClasses(&error)) << error;
        m_app = MakeComObject<mailhost::ApplicationObject>(m_context);
        // Must follow MakeComObject, because it registers the object just made.
        ASSERT_TRUE(m_context->registerApplication(application(), &error)) << error;
    }
    void closeHost() {
        m_outlook.reset();
        m_app.Reset();
        if (m_context) {
            // Guarded because an openHost that stopped early may have left no context.
            m_context->revokeClasses();
        }
        m_context.reset();
    }

    // A plain cast with no AddRef, so the pointer is usable only while m_app holds the object.
    _Application* application() const { return static_cast<_Application*>(m_app.Get()); }

    // Built lazily, so a test can revoke classes or restart the host before the wrapper exists.
    // After closeHost, the next call builds a wrapper on the new application.
    TOutlookApplication& outlook() {
        if (!m_outlook) {
            m_outlook = std::make_unique<TOutlookApplication>(application());
        }
        return *m_outlook;
    }

    mailhost::MaildirStore& store() { return m_context->store(); }
    // Dereferences the default folder unchecked, so that folder must exist in the store.
    std::string folderId(mailhost::DefaultFolder which) {
        return store().defaultFolder(which)->entryId;
    }

    // Failures are recorded with EXPECT, so a failed delivery returns an empty id and the test
    // carries on.
    std::string
    deliver(const std::string& raw, mailhost::DefaultFolder folder = mailhost::DefaultFolder::Inbox,
            mailhost::MaildirStore::Delivery how = mailhost::MaildirStore::Delivery::Unread) {
        std::string id, error;
        EXPECT_TRUE(store().deliver(folderId(folder), raw, how, &id, &error)) << error;
        return id;
    }
    std::string deliverFixture(const std::string& name,
                               mailhost::DefaultFolder folder = mailhost::DefaultFolder::Inbox) {
        return deliver(testsupport::readFixture("mail/" + name), folder);
    }
    std::string addContact(const std::string& fixture) {
        std::string id, error;
        EXPECT_TRUE(
            store().addContact(testsupport::readFixture("mail/store/" + fixture), &id, &error))
            << error;
        return id;
    }

    static std::string message(const std::string& subject, const std::string& extra = "") {
        return "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " +
               subject + "\r\nMessage-ID: <" + subject + "@example.org>\r\n" + extra +
               "\r\nThe body.\r\n";
    }

    // The object model's item of an entry id (any kind), as a variant.
    OleVariant item(const std::string& entryId) {
        // Goes through the MAPI namespace, whereas mailItem uses the wrapper's GetItemFromID.
        ComPtr<_NameSpace> ns;
        EXPECT_EQ(S_OK, application()->GetNamespace(u"MAPI", ns.GetAddressOf()));
        ComPtr<IDispatch> result;
        EXPECT_EQ(S_OK,
                  ns->GetItemFromID(AnsiToWide(entryId), VariantMissing(), result.GetAddressOf()));
        return OleVariant(result);
    }
    ComPtr<_MailItem> mailItem(const std::string& entryId) {
        return outlook().GetItemFromID(AnsiToWide(entryId));
    }

    std::string stored(const std::string& entryId) {
        std::string raw, error;
        EXPECT_TRUE(store().readMessage(entryId, &raw, &error)) << error;
        return raw;
    }

    // Gives the folder's entry id in the same narrow form that folderId returns, so the two can be
    // compared directly.
    static std::string entryIdOf(const ComPtr<MAPIFolder>& folder) {
        BSTR id;
        EXPECT_EQ(S_OK, folder->get_EntryID(&id));
        return WideToAnsi(id);
    }

    // Gives each test its own root, under which the Maildir is created.
    testsupport::IsolatedEnvironment m_env;
    std::shared_ptr<mailhost::HostContext> m_context;
    ComPtr<mailhost::ApplicationObject> m_app;
    // Empty until outlook() is first called, and reset again by TearDown or closeHost.
    std::unique_ptr<TOutlookApplication> m_outlook;
};
