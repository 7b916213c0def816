// The host killed (SIGKILL) at every file-system step while an add-in writes
// a scan result back into a message through the object model, as the spam
// filter does: the new header block through the safe mail item, its user
// property, then either the subject mark with the read state and a save, or
// the read state and a move to Junk. When the store is opened again the
// message is there exactly once, under the same EntryID, with the user
// properties it had, and it is in the state of one of the write-back's
// steps: never none, never two copies, never a mixture.

#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"

#include "host/store/FaultInjectingFileSystem.h"
#include "host/store/MaildirStore.h"

#include "lib/Outlook.h"
#include "lib/Redemption.h"

#include "support/CrashAtEveryStep.h"
#include "support/TestEnvironment.h"

#include "win/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

using namespace mailhost;
namespace fs = std::filesystem;

namespace {

const std::string kOriginal = "Return-Path: <spammer@example.org>\r\n"
                              "From: Spammer <spammer@example.org>\r\n"
                              "To: bob@example.org\r\n"
                              "Subject: Cheap watches\r\n"
                              "\r\n"
                              "Buy now.\r\n";
const std::u16string kNewHeaders = u"Return-Path: <spammer@example.org>\r\n"
                                   u"From: Spammer <spammer@example.org>\r\n"
                                   u"To: bob@example.org\r\n"
                                   u"Subject: Cheap watches\r\n"
                                   u"X-Spam-Flag: YES\r\n"
                                   u"X-Spam-Status: Yes, score=12.3 required=5.0\r\n";
const std::u16string kMark = u"{***SPAM***}";

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        throw std::runtime_error(what);
    }
}

std::string folderOf(MaildirStore& store, DefaultFolder which) {
    return store.defaultFolder(which)->entryId;
}

// What the add-in does with a spam verdict, on a host whose store goes
// through fileSystem.
void writeBack(const std::string& root, FileSystem* fileSystem, const std::string& entryId,
               bool moveToJunk) {
    check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx");
    {
        auto store = std::make_unique<MaildirStore>(MaildirStore::Options{root, true, fileSystem});
        std::string error;
        if (!store->open(&error)) {
            throw std::runtime_error(error);
        }
        auto context = std::make_shared<HostContext>(std::move(store));
        check(context->registerClasses(&error) ? S_OK : E_FAIL, "registerClasses");
        ComPtr<ApplicationObject> app = MakeComObject<ApplicationObject>(context);
        ComPtr<_NameSpace> ns;
        check(app->GetNamespace(u"MAPI", ns.GetAddressOf()), "GetNamespace");
        ComPtr<IDispatch> found;
        check(ns->GetItemFromID(Utf8ToUtf16(entryId), VariantMissing(), found.GetAddressOf()),
              "GetItemFromID");
        ComPtr<_MailItem> item = ComPtr<_MailItem>::QueryFrom(found.Get());

        ComPtr<ISafeMailItem> safe;
        check(CoCreateInstanceAs(CLSID_SafeMailItem, safe.GetAddressOf()), "SafeMailItem");
        check(safe->put_Item(item.Get()), "put_Item");
        check(safe->put_Fields(PR_TRANSPORT_MESSAGE_HEADERS, VariantFromString(kNewHeaders)),
              "header block");

        ComPtr<UserProperties> properties;
        check(item->get_UserProperties(properties.GetAddressOf()), "UserProperties");
        ComPtr<::UserProperty> property;
        check(properties->Add(u" Moravelix ", olText, VariantFromInt(0), VariantFromInt(0),
                              property.GetAddressOf()),
              "UserProperties.Add");
        check(property->put_Value(VariantFromString(u"signed by Moravelix")), "Value");

        if (moveToJunk) {
            check(item->put_UnRead(VARIANT_FALSE), "UnRead");
            ComPtr<MAPIFolder> junk;
            check(ns->GetDefaultFolder(olFolderJunk, junk.GetAddressOf()), "Junk");
            check(item->Move(junk.Get(), nullptr), "Move");
        } else {
            BSTR subject;
            check(item->get_Subject(&subject), "Subject");
            check(item->put_Subject(kMark + subject), "put_Subject");
            check(item->put_UnRead(VARIANT_FALSE), "UnRead");
            check(item->Save(), "Save");
        }
        context->revokeClasses();
    }
    CoUninitialize();
}

// The message as the store shows it after a restart, in a few words:
// "<content> <read state> <folder> <property>", content being "original",
// "headers" (the new header block) or "marked" (new block and marked
// subject).
std::string stateOf(MaildirStore& store, const std::string& entryId) {
    std::string raw, error;
    if (!store.readMessage(entryId, &raw, &error)) {
        return "unreadable: " + error;
    }
    const std::string headers = Utf16ToUtf8(kNewHeaders);
    const std::string content = raw == kOriginal                      ? "original"
                                : raw == headers + "\r\nBuy now.\r\n" ? "headers"
                                : raw == headers.substr(0, headers.find("Subject: ")) +
                                             "Subject: {***SPAM***}Cheap " + "watches\r\n" +
                                             headers.substr(headers.find("X-Spam-Flag")) +
                                             "\r\nBuy now.\r\n"
                                    ? "marked"
                                    : "other:\n" + raw;
    bool unread = true;
    (void)store.isUnread(entryId, &unread, &error);
    const auto item = store.item(entryId);
    const std::string folder =
        item && item->folderEntryId == folderOf(store, DefaultFolder::Junk) ? "junk" : "inbox";
    const bool signedByUs = store.userProperty(entryId, " Moravelix ").has_value();
    return content + (unread ? " unread " : " read ") + folder +
           (signedByUs ? " signed" : " unsigned");
}

struct WriteBack {
    const char* name;
    bool moveToJunk;
    // Every state the message may be found in, in the order the steps make
    // them; the last is where a write-back that was not killed ends.
    std::vector<std::string> states;
};

const WriteBack kWriteBacks[] = {
    {"mark the subject",
     false,
     {"original unread inbox unsigned", "headers unread inbox unsigned",
      "marked read inbox unsigned", "marked read inbox signed"}},
    {"move to Junk",
     true,
     {"original unread inbox unsigned", "headers unread inbox unsigned",
      "headers read inbox unsigned", "headers read inbox signed", "headers read junk signed"}},
};

} // namespace

TEST(WriteBackCrashTest, AHostKilledAtAnyStepLeavesTheMessageOnceInOneOfItsStates) {
    for (const WriteBack& w : kWriteBacks) {
        SCOPED_TRACE(w.name);
        std::set<std::string> seen;
        const int steps = testsupport::crashAtEveryStep([&](int step) {
            testsupport::IsolatedEnvironment env;
            const std::string root = (env.root() / "Maildir").string();
            std::string id, error;
            {
                MaildirStore store({root, true, nullptr});
                EXPECT_TRUE(store.open(&error)) << error;
                EXPECT_TRUE(store.deliver(folderOf(store, DefaultFolder::Inbox), kOriginal,
                                          MaildirStore::Delivery::Unread, &id, &error));
                EXPECT_TRUE(store.setUserProperty(id, mailhost::UserProperty{"Category", 1, "keep"},
                                                  &error));
            }
            const testsupport::ChildEnd end = testsupport::runInChild([&] {
                FaultInjectingFileSystem killing(realFileSystem());
                killing.killAtCall(step);
                writeBack(root, &killing, id, w.moveToJunk);
            });
            EXPECT_TRUE(end.killed || end.exitCode == 0) << end.exitCode;

            MaildirStore store({root, true, nullptr});
            EXPECT_TRUE(store.open(&error)) << error;
            std::size_t files = 0;
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                const std::string dir = entry.path().parent_path().filename().string();
                if (entry.is_regular_file() && (dir == "cur" || dir == "new")) {
                    ++files;
                }
                if (dir == "tmp") {
                    ADD_FAILURE() << "left in tmp/: " << entry.path();
                }
            }
            EXPECT_EQ(1u, files);
            EXPECT_TRUE(store.item(id).has_value());
            EXPECT_EQ("keep",
                      store.userProperty(id, "Category").value_or(mailhost::UserProperty{}).value);
            const std::string state = stateOf(store, id);
            EXPECT_NE(std::find(w.states.begin(), w.states.end(), state), w.states.end()) << state;
            if (!end.killed) {
                EXPECT_EQ(w.states.back(), state);
            }
            seen.insert(state);
            return end.killed;
        });
        EXPECT_GT(steps, 20);
        // The kills fell between the steps of the write-back, not only
        // before or after it.
        EXPECT_EQ(seen, std::set<std::string>(w.states.begin(), w.states.end()));
    }
}
