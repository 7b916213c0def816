// A fault between any two file-system calls of a change must leave exactly one
// copy of the message once the store is opened again: the change either
// happened completely or not at all, and the item keeps its EntryID and user
// properties. Each operation is run once to count its calls; then, for every
// call k, it is run again on a fresh store with call k failing (an error the
// operation sees) and with everything from call k on failing (the process
// died just before call k).

#include "host/store/FaultInjectingFileSystem.h"
#include "host/store/MaildirStore.h"
#include "host/store/MessageHeaders.h"

#include "StoreTestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace mailhost;
using namespace storetest;
namespace fs = std::filesystem;

namespace {

// The replacement header block for the rewrite operation; the checker builds its expected result
// from the same text with replaceSection, so both sides agree on it.
const std::string kNewHeaders = "X-Spam-Status: Yes, score=12.0\nSubject: [SPAM] offer\n";

// One change under test: name labels the test and its printout, apply performs the change and
// returns whether it reported success, and changed classifies a reopened store.
struct Operation {
    const char* name;
    std::function<bool(MaildirStore&, const std::string& id, std::string* error)> apply;
    // Whether the store shows the change (true) or the old state (false);
    // anything else is a failure of the test.
    std::function<bool(MaildirStore&, const std::string& id, const std::string& original)> changed;
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes; it is found by
// argument-dependent lookup in this namespace.
void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}

// A failed read is recorded as a test failure, but the call still returns whatever raw holds, so
// the caller's comparison runs anyway.
std::string content(MaildirStore& store, const std::string& id) {
    std::string raw, error;
    EXPECT_TRUE(store.readMessage(id, &raw, &error)) << error;
    return raw;
}

// When isUnread fails, this records the failure and returns false.
bool unread(MaildirStore& store, const std::string& id) {
    bool value = false;
    std::string error;
    EXPECT_TRUE(store.isUnread(id, &value, &error)) << error;
    return value;
}

// Each checker accepts only the complete old state or the complete new one. A half-done change
// matches neither and fails inside the checker.
const Operation kOperations[] = {
    {"header block rewrite",
     [](MaildirStore& s, const std::string& id, std::string* e) {
         return s.setTransportHeaders(id, kNewHeaders, e);
     },
     [](MaildirStore& s, const std::string& id, const std::string& original) {
         const std::string now = content(s, id);
         if (now == original)
             return false;
         // A partly written rewrite differs from both the original and this expected text.
         EXPECT_EQ(now, MessageHeaders::replaceSection(original, kNewHeaders));
         return true;
     }},
    {"subject and read state in one rewrite",
     [](MaildirStore& s, const std::string& id, std::string* e) {
         MessageUpdate change;
         change.subject = "[SPAM] Grüße";
         change.unread = false;
         return s.update(id, change, e);
     },
     [](MaildirStore& s, const std::string& id, const std::string& original) {
         std::string subject, error;
         EXPECT_TRUE(s.subject(id, &subject, &error));
         // Completion is judged by the subject alone; the next line makes the read flag agree. For
         // example, a new subject on a message still unread fails.
         const bool done = subject == "[SPAM] Grüße";
         EXPECT_EQ(unread(s, id), !done); // both or neither
         if (!done) {
             EXPECT_EQ(content(s, id), original);
         }
         return done;
     }},
    {"move to another folder",
     [](MaildirStore& s, const std::string& id, std::string* e) {
         return s.move(id, folderId(s, DefaultFolder::Junk), e);
     },
     [](MaildirStore& s, const std::string& id, const std::string& original) {
         EXPECT_EQ(content(s, id), original);
         // Whether the move happened is decided by the folder of the item found by its EntryID, so
         // a move that changed the id would not count as done.
         return s.item(id)->folderEntryId == folderId(s, DefaultFolder::Junk);
     }},
    {"read state",
     [](MaildirStore& s, const std::string& id, std::string* e) {
         return s.setUnread(id, false, e);
     },
     [](MaildirStore& s, const std::string& id, const std::string& original) {
         EXPECT_EQ(content(s, id), original);
         return !unread(s, id);
     }},
};

// Parameterised by Operation, so every test below runs once for each entry of kOperations.
class StoreAtomicityTest : public ::testing::TestWithParam<Operation> {
protected:
    // A store with one unread message in the Inbox that carries a user
    // property; returns its id.
    std::string prepare(const testsupport::TempDir& dir, std::string* original) {
        // No fault injector here, so preparing the store is neither counted nor disturbed.
        MaildirStore store({dir.str(), true, nullptr});
        std::string error, id;
        EXPECT_TRUE(store.open(&error)) << error;
        *original = fixture("plain-latin1.eml");
        EXPECT_TRUE(store.deliver(folderId(store, DefaultFolder::Inbox), *original,
                                  MaildirStore::Delivery::Unread, &id, &error))
            << error;
        // This property is checked after every faulted run, so losing it counts as a failure even
        // when the message survives.
        EXPECT_TRUE(store.setUserProperty(id, {" Moravelix ", 1, "signed by Moravelix"}, &error));
        return id;
    }

    // Runs the operation through a faulty file system; the result it gave.
    bool runFaulty(const testsupport::TempDir& dir, const std::string& id, int k, bool crash,
                   int* calls) {
        FaultInjectingFileSystem faulty(realFileSystem());
        MaildirStore store({dir.str(), true, &faulty});
        std::string error;
        EXPECT_TRUE(store.open(&error)) << error;
        // Resetting after open keeps open's own calls out of the count, so call 1 is the
        // operation's first mutating call.
        faulty.reset();
        // k of 0 injects nothing and serves as the counting run.
        if (k > 0 && crash)
            faulty.crashAtCall(k);
        else if (k > 0)
            faulty.failCall(k);
        const bool ok = GetParam().apply(store, id, &error);
        // This count becomes the upper bound of k in the test loop.
        if (calls)
            *calls = faulty.mutatingCalls();
        // Only the fault-free run must succeed; a faulted run may report either result.
        if (k == 0) {
            EXPECT_TRUE(ok) << error;
        }
        return ok;
    }
};

} // namespace

TEST_P(StoreAtomicityTest, AFaultBetweenAnyTwoCallsLeavesExactlyOneCopy) {
    int calls = 0;
    {
        testsupport::TempDir dir("store-atomic");
        std::string original;
        const std::string id = prepare(dir, &original);
        (void)runFaulty(dir, id, 0, false, &calls);
        // A plain store reopens the tree, as a restart would, before the change is checked.
        MaildirStore store({dir.str(), true, nullptr});
        std::string error;
        ASSERT_TRUE(store.open(&error));
        EXPECT_TRUE(GetParam().changed(store, id, original));
    }
    // A count of zero would leave the loop below with nothing to test.
    ASSERT_GT(calls, 0);

    for (int k = 1; k <= calls; ++k) {
        for (const bool crash : {false, true}) {
            SCOPED_TRACE(std::string(crash ? "crash before call " : "failure of call ") +
                         std::to_string(k) + " of " + std::to_string(calls));
            // Each fault gets its own directory, so no run sees what an earlier one left.
            testsupport::TempDir dir("store-atomic");
            std::string original;
            const std::string id = prepare(dir, &original);
            const bool reported = runFaulty(dir, id, k, crash, nullptr);

            MaildirStore store({dir.str(), true, nullptr});
            std::string error;
            ASSERT_TRUE(store.open(&error)) << error;
            // Exactly one message file across all folders, and nothing left in the Inbox's or
            // Junk's tmp after reopening.
            EXPECT_EQ(messageFiles(dir.path()).size(), 1u);
            for (const char* tmp : {"tmp", ".Junk/tmp"})
                EXPECT_TRUE(filesIn(dir / tmp).empty()) << tmp;
            ASSERT_TRUE(store.item(id));
            const bool changed = GetParam().changed(store, id, original);
            // After a crash the reported result comes from a process that stands for a dead one,
            // so it is not held to. After a plain failure, a reported success must be visible.
            if (reported && !crash) {
                EXPECT_TRUE(changed) << "success was reported for a change that is not there";
            }
            EXPECT_TRUE(store.userProperty(id, " Moravelix "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, StoreAtomicityTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             // Non-alphanumeric characters become '_' because gtest names allow
                             // only those; for example "read state" becomes "read_state". The
                             // unsigned char cast keeps isalnum defined for bytes above 127.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Crashes delivery of a new message at each of calls 1 to 6. The tree is not reopened; it is
// checked as the dying delivery left it.
TEST(StoreDeliveryAtomicity, ADeliveryIsWholeOrAbsent) {
    const std::string message = fixture("alternative.eml");
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        testsupport::TempDir dir("store-deliver");
        {
            MaildirStore store({dir.str(), true, nullptr});
            std::string error;
            ASSERT_TRUE(store.open(&error));
        }
        FaultInjectingFileSystem faulty(realFileSystem());
        MaildirStore store({dir.str(), true, &faulty});
        std::string error, id;
        ASSERT_TRUE(store.open(&error));
        faulty.reset();
        faulty.crashAtCall(k);
        (void)store.deliver(folderId(store, DefaultFolder::Inbox), message,
                            MaildirStore::Delivery::New, &id, &error);
        const auto files = messageFiles(dir.path());
        // At most one file, and any file present must hold the whole message byte for byte.
        ASSERT_LE(files.size(), 1u);
        if (!files.empty()) {
            EXPECT_EQ(testsupport::readFile(dir / files[0]), message);
        }
    }
}
