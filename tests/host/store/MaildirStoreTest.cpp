/*
 * Exercises MaildirStore against a real directory tree. Each fixture test gets a fresh temporary
 * root, and reopen() builds a new store over it, so tests can check what survives a restart.
 * Messages enter through deliver() and are then addressed only by the hex entry id it returns.
 * Tests change flags, folders, headers and user properties through the store, and they also write,
 * rename and link files directly, as another mail program would. They then check both the store's
 * answers and the files on disk. The last test works without the fixture and writes records into
 * the store's index file before a second open.
 */
#include "host/store/MaildirStore.h"

#include "StoreTestSupport.h"
#include "host/store/EntryId.h"
#include "host/store/MaildirName.h"
#include "host/store/PosixFileSystem.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mailhost;
using namespace storetest;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary root; reopen() replaces the store with a new object over the
// same root, so state checked after it must come from disk.
class MaildirStoreTest : public ::testing::Test {
protected:
    void SetUp() override { reopen(); }

    // The second Options field decides whether a Junk folder exists, and the third is the file
    // system object, left null here.
    void reopen(bool junk = true) {
        m_store = std::make_unique<MaildirStore>(MaildirStore::Options{m_dir.str(), junk, nullptr});
        std::string error;
        // ASSERT_TRUE inside this helper ends only the helper, so a failed open is recorded but
        // the calling test carries on.
        ASSERT_TRUE(m_store->open(&error)) << error;
    }

    // Delivers into a default folder and returns the new entry id; on failure the EXPECT records
    // it and an empty id comes back, so later calls on that id fail too.
    std::string deliver(const std::string& raw,
                        MaildirStore::Delivery how = MaildirStore::Delivery::Unread,
                        DefaultFolder where = DefaultFolder::Inbox) {
        std::string id, error;
        EXPECT_TRUE(m_store->deliver(folderId(*m_store, where), raw, how, &id, &error)) << error;
        return id;
    }

    // Returns the message bytes as stored, or empty text after a recorded failure.
    std::string raw(const std::string& id) {
        std::string text, error;
        EXPECT_TRUE(m_store->readMessage(id, &text, &error)) << error;
        return text;
    }

    // m_dir is declared before m_store, so it is built first and destroyed after the store that
    // uses its path.
    testsupport::TempDir m_dir{"store-test"};
    std::unique_ptr<MaildirStore> m_store;
};

} // namespace

TEST_F(MaildirStoreTest, OpenMakesTheTreeAndTheDefaultFolders) {
    // open() builds cur, new and tmp at the root, a dot folder for each default mail folder and a
    // plain contacts directory.
    for (const char* dir :
         {"cur", "new", "tmp", ".Trash/cur", ".Junk/new", ".Sent/tmp", ".Drafts/cur", "contacts"})
        EXPECT_TRUE(fs::is_directory(m_dir / dir)) << dir;
    // Only subfolders carry the maildirfolder marker; the root has none.
    EXPECT_TRUE(fs::exists(m_dir / ".Junk/maildirfolder"));
    EXPECT_FALSE(fs::exists(m_dir / "maildirfolder"));

    static const struct {
        DefaultFolder which;
        const char* name;
        const char* maildirName;
    } cases[] = {
        {DefaultFolder::Inbox, "Inbox", ""},
        {DefaultFolder::DeletedItems, "Deleted Items", ".Trash"},
        {DefaultFolder::Junk, "Junk E-mail", ".Junk"},
        {DefaultFolder::SentItems, "Sent Items", ".Sent"},
        {DefaultFolder::Drafts, "Drafts", ".Drafts"},
        {DefaultFolder::Contacts, "Contacts", "contacts"},
    };
    // Display names differ from directory names, for example Deleted Items lives in .Trash, and
    // the folder looked up again by its entry id must map to the same directory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = m_store->defaultFolder(c.which);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->name, c.name);
        EXPECT_EQ(folder->maildirName, c.maildirName);
        EXPECT_EQ(folder->isContacts, c.which == DefaultFolder::Contacts);
        const auto again = m_store->folder(folder->entryId);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->maildirName, c.maildirName);
    }
}

TEST_F(MaildirStoreTest, WithoutJunkFolderThereIsNoneAndNoneIsMade) {
    testsupport::TempDir other("store-nojunk");
    // Options are built in place, with false for the Junk flag and no file system object.
    MaildirStore store({other.str(), false, nullptr});
    std::string error;
    ASSERT_TRUE(store.open(&error)) << error;
    // With the flag off there is no Junk default folder and open makes no .Junk directory, while
    // the other defaults remain.
    EXPECT_FALSE(store.defaultFolder(DefaultFolder::Junk));
    EXPECT_FALSE(fs::exists(other / ".Junk"));
    EXPECT_TRUE(store.defaultFolder(DefaultFolder::DeletedItems));
}

TEST_F(MaildirStoreTest, FoldersOfOtherProgramsAndNewOnesAreSeen) {
    fs::create_directories(m_dir / ".Lists.Debian/cur");
    fs::create_directories(m_dir / ".Lists.Debian/new");
    fs::create_directories(m_dir / ".NotAFolder"); // no cur/: not a Maildir
    // Folders made by hand on disk are picked up at the next open.
    reopen();
    FolderInfo created;
    std::string error;
    // An empty parent id puts the new folder at the top level.
    ASSERT_TRUE(m_store->createFolder("", "Lists", &created, &error)) << error;
    FolderInfo nested;
    ASSERT_TRUE(m_store->createFolder(created.entryId, "Rust", &nested, &error)) << error;
    // A child's directory name is the parent's directory name, a dot and its own name, and the
    // directory sits at the root.
    EXPECT_EQ(nested.maildirName, ".Lists.Rust");
    EXPECT_EQ(nested.parentEntryId, created.entryId);
    EXPECT_TRUE(fs::exists(m_dir / ".Lists.Rust/maildirfolder"));

    std::vector<std::string> names;
    for (const auto& folder : m_store->folders())
        names.push_back(folder.maildirName);
    EXPECT_NE(std::find(names.begin(), names.end(), ".Lists.Debian"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ".NotAFolder"), names.end());

    FolderInfo drafts;
    // A non-ASCII name is stored in modified UTF-7 on disk, while name keeps the UTF-8 text.
    ASSERT_TRUE(m_store->createFolder("", "Entwürfe", &drafts, &error)) << error;
    EXPECT_EQ(drafts.maildirName, ".Entw&APw-rfe"); // as IMAP servers name it
    EXPECT_EQ(drafts.name, "Entwürfe");
    EXPECT_TRUE(fs::is_directory(m_dir / ".Entw&APw-rfe/cur"));

    // The refused names are the empty name, the dot that separates levels, a slash and the
    // parent-directory name; the out pointer may be null since no folder is expected.
    for (const char* bad : {"", "a.b", "a/b", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(m_store->createFolder("", bad, nullptr, &error));
    }
}

TEST_F(MaildirStoreTest, ListingGivesDecodedHeadersAndReadState) {
    // New and Unread deliveries both list as unread, and only Read clears it.
    const std::string a = deliver(fixture("plain-latin1.eml"), MaildirStore::Delivery::New);
    const std::string b = deliver(fixture("alternative.eml"), MaildirStore::Delivery::Read);
    const std::string c = deliver(fixture("crlf-exchange.eml"), MaildirStore::Delivery::Unread);
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Inbox), &list, &error));
    ASSERT_EQ(list.size(), 3u);
    std::map<std::string, MessageSummary> byId;
    for (const auto& summary : list)
        byId[summary.entryId] = summary;
    // The encoded latin-1 headers of this fixture are decoded to UTF-8 for the summary.
    EXPECT_EQ(byId[a].subject, "Grüße aus Würzburg");
    EXPECT_EQ(byId[a].from, "André Müller");
    EXPECT_TRUE(byId[a].unread);
    EXPECT_EQ(byId[b].subject, "Cheap watches");
    EXPECT_FALSE(byId[b].unread);
    // contentType keeps the header value as written, with its parameters and quotes.
    EXPECT_EQ(byId[b].contentType, "multipart/alternative; boundary=\"b1\"");
    EXPECT_EQ(byId[c].subject, "CRLF message");
    EXPECT_TRUE(byId[c].unread);

    // The contacts folder holds vCards, not messages, so listing it as mail fails.
    EXPECT_FALSE(m_store->listMessages(folderId(*m_store, DefaultFolder::Contacts), &list, &error));
}

TEST_F(MaildirStoreTest, EntriesListAFolderAsTheListingDoesAndSummariesMatchIt) {
    // The folded X-Spam-Status header checks unfolding: the newline goes, and the tab that starts
    // the continuation stays.
    const std::string spam = "From: Mallory <m@spam.example>\nSubject: Win\n"
                             "X-Spam-Status: Yes, score=7.3 required=5.0 tests=GTUBE,\n"
                             "\tNO_RELAYS autolearn=no\n\nbody\n";
    const std::string a = deliver(fixture("plain-latin1.eml"), MaildirStore::Delivery::New);
    const std::string b = deliver(spam, MaildirStore::Delivery::Read);
    // Written by another program: no size in its name.
    testsupport::writeFile(m_dir / "cur/1700000009.other.host:2,", "Subject: foreign\n\nxyz\n");
    // The foreign file has no S= infix, so its summary size must come from the file itself; the
    // loop checks every size against fs::file_size.
    const std::string inbox = folderId(*m_store, DefaultFolder::Inbox);
    std::vector<MessageEntry> entries;
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->messageEntries(inbox, &entries, &error)) << error;
    ASSERT_TRUE(m_store->listMessages(inbox, &list, &error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(list.size(), entries.size());
    // Entries and the full listing must come in the same order, so the same index names the same
    // message in both.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(list[i].subject);
        EXPECT_EQ(entries[i].entryId, list[i].entryId);
        EXPECT_EQ(entries[i].fileName, list[i].fileName);
        EXPECT_EQ(entries[i].unread, list[i].unread);
        MessageSummary one;
        // A summary fetched for one id must match the listing field by field.
        ASSERT_TRUE(m_store->messageSummary(entries[i].entryId, &one, &error)) << error;
        EXPECT_EQ(one.subject, list[i].subject);
        EXPECT_EQ(one.from, list[i].from);
        EXPECT_EQ(one.spamStatus, list[i].spamStatus);
        EXPECT_EQ(one.size, list[i].size);
        const auto info = m_store->item(entries[i].entryId);
        ASSERT_TRUE(info);
        EXPECT_EQ(one.size, static_cast<long long>(fs::file_size(info->path)));
    }
    MessageSummary summary;
    ASSERT_TRUE(m_store->messageSummary(b, &summary, &error)) << error;
    EXPECT_EQ(summary.spamStatus,
              "Yes, score=7.3 required=5.0 tests=GTUBE,\tNO_RELAYS autolearn=no");
    EXPECT_FALSE(summary.unread);

    // Renamed by another program (marked read) after the listing: still found.
    const auto before = m_store->item(a);
    ASSERT_TRUE(before);
    // The new name keeps the old base and only appends a letter to the info, and no store call
    // happens in between.
    fs::rename(before->path, (m_dir / "cur" / (before->fileName + "X")).string());
    ASSERT_TRUE(m_store->messageSummary(a, &summary, &error)) << error;
    EXPECT_EQ(summary.subject, "Grüße aus Würzburg");

    // Gone: an error that names the item.
    ASSERT_TRUE(m_store->remove(b, &error)) << error;
    // A removed item gives an error whose text contains its id.
    EXPECT_FALSE(m_store->messageSummary(b, &summary, &error));
    EXPECT_NE(error.find(b), std::string::npos) << error;
    ASSERT_TRUE(m_store->messageEntries(inbox, &entries, &error)) << error;
    EXPECT_EQ(entries.size(), 2u);
    // messageEntries, like listMessages, refuses the contacts folder.
    EXPECT_FALSE(
        m_store->messageEntries(folderId(*m_store, DefaultFolder::Contacts), &entries, &error));
}

TEST_F(MaildirStoreTest, ListingIsInArrivalOrderAndTheVisitorMayMoveWhatItSees) {
    // Even numbers are delivered Unread and odd ones New, so the arrival order spans both new/ and
    // cur/.
    for (int i = 0; i < 12; ++i)
        deliver("Subject: " + std::to_string(i) + "\n\nx\n",
                i % 2 ? MaildirStore::Delivery::New : MaildirStore::Delivery::Unread);
    const std::string inbox = folderId(*m_store, DefaultFolder::Inbox);
    const std::string junk = folderId(*m_store, DefaultFolder::Junk);
    std::vector<std::string> subjects;
    std::string error;
    // The visitor moves each message to Junk while the walk is still going, yet every message must
    // be seen exactly once, in delivery order.
    ASSERT_TRUE(m_store->forEachMessage(
        inbox,
        [&](const MessageSummary& m) {
            subjects.push_back(m.subject);
            std::string moveError;
            EXPECT_TRUE(m_store->move(m.entryId, junk, &moveError)) << moveError;
        },
        &error));
    ASSERT_EQ(subjects.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(subjects[i], std::to_string(i));
    std::vector<MessageSummary> list;
    ASSERT_TRUE(m_store->listMessages(inbox, &list, &error));
    // Every message has left the inbox, and all twelve are in Junk.
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(m_store->listMessages(junk, &list, &error));
    EXPECT_EQ(list.size(), 12u);
}

TEST_F(MaildirStoreTest, MessageContentsThroughTheStore) {
    const std::string id = deliver(fixture("plain-latin1.eml"));
    std::string text, error;
    ASSERT_TRUE(m_store->plainBody(id, &text, &error)) << error;
    // The quoted-printable latin-1 body comes back decoded to UTF-8.
    EXPECT_EQ(text, "Hallo Bob,\n\nschöne Grüße!\nAndré\n");
    ASSERT_TRUE(m_store->subject(id, &text, &error));
    EXPECT_EQ(text, "Grüße aus Würzburg");
    ASSERT_TRUE(m_store->transportHeaders(id, &text, &error));
    // transportHeaders returns the header block alone: it starts at the first header, and its last
    // 17 bytes are the end of the last header line, with no blank line after it.
    EXPECT_EQ(text.rfind("Return-Path: <alice@example.org>\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 17), "quoted-printable\n");
    MailAddress from;
    ASSERT_TRUE(m_store->sender(id, &from, &error));
    EXPECT_EQ(from.address, "andre@example.org");
    std::vector<Recipient> to;
    ASSERT_TRUE(m_store->recipients(id, &to, &error));
    // Recipients come in header order across To and Cc, and the third one is a Cc.
    ASSERT_EQ(to.size(), 4u);
    EXPECT_EQ(to[1].mailbox.address, "carol@example.net");
    EXPECT_EQ(to[2].type, RecipientType::Cc);
    EXPECT_EQ(to[3].mailbox.address, "eve@example.net");

    static const struct {
        const char* file;
        ItemKind kind;
    } kinds[] = {{"plain-latin1.eml", ItemKind::Mail},
                 {"meeting-request.eml", ItemKind::MeetingRequest},
                 {"report.eml", ItemKind::Report}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.file);
        // kind starts at Contact, so a call that left it unchanged would fail the check.
        ItemKind kind = ItemKind::Contact;
        ASSERT_TRUE(m_store->itemKind(deliver(fixture(k.file)), &kind, &error)) << error;
        EXPECT_EQ(kind, k.kind);
    }
}

// What the store read of a message serves the next calls about it only
// while its file is unchanged: a program that writes the file in place (a
// text editor, which a Maildir should never see, but may), or puts another
// file under its name, is seen at the next call.
TEST_F(MaildirStoreTest, AMessageWrittenOverByAnotherProgramIsReadAfresh) {
    // Two of the replacement subjects are as long as 'Same length.', so in those cases the file
    // size does not change.
    const auto messageWith = [](const std::string& subject) {
        return "From: a@example.org\nSubject: " + subject + "\n\nBody\n";
    };
    static const struct {
        const char* change;
        const char* subject;
    } cases[] = {
        {"in place, longer", "Written over in place"},
        {"in place, as long, later", "Same length!"},
        {"another file, as long", "Same length?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const std::string id = deliver(messageWith("Same length."));
        std::string text, error;
        ItemKind kind = ItemKind::Contact;
        // These reads come first, so anything the store keeps from them is already in place before
        // the file changes.
        ASSERT_TRUE(m_store->itemKind(id, &kind, &error)) << error;
        ASSERT_TRUE(m_store->subject(id, &text, &error)) << error;
        ASSERT_EQ(text, "Same length.");
        ASSERT_EQ(raw(id), messageWith("Same length."));
        const auto info = m_store->item(id);
        ASSERT_TRUE(info);
        const std::string change = c.change;
        if (change.rfind("in place", 0) == 0) {
            const auto before = fs::last_write_time(info->path);
            // Truncating and rewriting keeps the same file, and its time is then moved two seconds
            // on.
            std::ofstream(info->path, std::ios::binary | std::ios::trunc) << messageWith(c.subject);
            // Within the file system's clock tick a write may keep the time.
            fs::last_write_time(info->path, before + std::chrono::seconds(2));
        } else {
            const std::string other = info->path + ".new";
            // Writing beside the file and renaming it over the old one puts a different file under
            // the same name.
            std::ofstream(other, std::ios::binary) << messageWith(c.subject);
            fs::rename(other, info->path);
        }
        // Every kind of read must show the new subject, including the raw bytes.
        ASSERT_TRUE(m_store->subject(id, &text, &error)) << error;
        EXPECT_EQ(text, c.subject);
        ASSERT_TRUE(m_store->transportHeaders(id, &text, &error)) << error;
        EXPECT_NE(text.find(c.subject), std::string::npos) << text;
        EXPECT_EQ(raw(id), messageWith(c.subject));
    }
}

TEST_F(MaildirStoreTest, MalformedAndEmptyMessagesReadAsBestTheyCan) {
    // Covers a malformed fixture, an empty file, text with no blank line and a message whose
    // header section is empty.
    for (const std::string& content :
         {fixture("malformed.eml"), std::string(), std::string("no header section at all"),
          std::string("\n\nbody after an empty header section")}) {
        SCOPED_TRACE(content.substr(0, 20));
        const std::string id = deliver(content);
        std::string text, error;
        std::vector<Recipient> recipients;
        MailAddress from;
        ItemKind kind;
        EXPECT_TRUE(m_store->subject(id, &text, &error)) << error;
        EXPECT_TRUE(m_store->plainBody(id, &text, &error)) << error;
        EXPECT_TRUE(m_store->recipients(id, &recipients, &error)) << error;
        EXPECT_TRUE(m_store->sender(id, &from, &error)) << error;
        EXPECT_TRUE(m_store->itemKind(id, &kind, &error)) << error;
        // setSubject must work even when there is no Subject header, or no header at all, to start
        // from.
        ASSERT_TRUE(m_store->setSubject(id, "[SPAM] still works", &error)) << error;
        ASSERT_TRUE(m_store->subject(id, &text, &error));
        EXPECT_EQ(text, "[SPAM] still works");
    }
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Inbox), &list, &error));
    // All four messages stay listed.
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(MaildirStoreTest, EntryIdSurvivesFlagsMovesRewritesAndRestarts) {
    const std::string original = fixture("plain-latin1.eml");
    const std::string id = deliver(original, MaildirStore::Delivery::New);
    std::string error;
    // The steps change flags, the folder, the header block, the subject and the flags again, and
    // then the store restarts; the id must hold through all of them.
    ASSERT_TRUE(m_store->setUnread(id, false, &error)) << error;
    ASSERT_TRUE(m_store->move(id, folderId(*m_store, DefaultFolder::Junk), &error)) << error;
    // The new header block replaces the old one whole, and the later setSubject edits the Subject
    // line inside it.
    ASSERT_TRUE(
        m_store->setTransportHeaders(id, "X-Spam-Status: Yes, score=9.1\nSubject: spam\n", &error))
        << error;
    ASSERT_TRUE(m_store->setSubject(id, "[SPAM] Grüße", &error)) << error;
    ASSERT_TRUE(m_store->setUnread(id, true, &error)) << error;
    reopen();

    const auto item = m_store->item(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->folderEntryId, folderId(*m_store, DefaultFolder::Junk));
    // Exactly one message file remains, so no step left an old copy behind.
    EXPECT_EQ(messageFiles(m_dir.path()).size(), 1u);
    std::string text;
    ASSERT_TRUE(m_store->subject(id, &text, &error));
    EXPECT_EQ(text, "[SPAM] Grüße");
    bool unread = false;
    ASSERT_TRUE(m_store->isUnread(id, &unread, &error));
    EXPECT_TRUE(unread);
    const std::string now = raw(id);
    // The header order of the block is kept, and the non-ASCII subject is written as an encoded
    // word.
    EXPECT_EQ(now.rfind("X-Spam-Status: Yes, score=9.1\nSubject: [SPAM] =?", 0), 0u) << now;
    // The body is the delivered one, byte for byte.
    std::size_t oldBody = original.find("\n\n") + 2, newBody = now.find("\n\n") + 2;
    // Both offsets skip past the first blank line, so the comparison starts at the first body
    // byte.
    EXPECT_EQ(now.substr(newBody), original.substr(oldBody));

    // Ids are hex text, found whatever the case, and only for what exists.
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // A lowercase copy of the id must still find the item.
    EXPECT_TRUE(m_store->item(lower));
    // A well-formed id that no item has, and text that is not hex, both find nothing.
    EXPECT_FALSE(m_store->item("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_FALSE(m_store->item("not an id"));
    ASSERT_TRUE(m_store->remove(id, &error)) << error;
    // After remove, neither the id nor any message file is left.
    EXPECT_FALSE(m_store->item(id));
    EXPECT_TRUE(messageFiles(m_dir.path()).empty());
}

TEST_F(MaildirStoreTest, NamesOfOtherProgramsKeepWhatTheHostDoesNotKnow) {
    const std::string message = "Subject: hi\n\nbody\n";
    // The name has a U infix, an unknown X infix, and the keyword letter a beside F and S.
    testsupport::writeFile(m_dir / "cur/1700000000.x1.host,U=5,X=1:2,FSa", message);
    reopen();
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Inbox), &list, &error));
    ASSERT_EQ(list.size(), 1u);
    const std::string id = list[0].entryId;

    ASSERT_TRUE(m_store->setUnread(id, true, &error)) << error;
    // Marking the message unread clears S only; the infixes and the letter a stay.
    EXPECT_EQ(filesIn(m_dir / "cur"), std::vector<std::string>{"1700000000.x1.host,U=5,X=1:2,Fa"});
    // Moving to Deleted Items drops the U infix but keeps X and the flags.
    ASSERT_TRUE(m_store->move(id, folderId(*m_store, DefaultFolder::DeletedItems), &error));
    EXPECT_EQ(filesIn(m_dir / ".Trash/cur"),
              std::vector<std::string>{"1700000000.x1.host,X=1:2,Fa"});

    // Rewriting the content gives the file a new base, drops U, keeps X and the flags, and writes
    // an S infix holding the new size.
    ASSERT_TRUE(m_store->setSubject(id, "changed", &error)) << error;
    const auto files = filesIn(m_dir / ".Trash/cur");
    ASSERT_EQ(files.size(), 1u);
    const MaildirName name = MaildirName::parse(files[0]);
    EXPECT_NE(name.base(), "1700000000.x1.host"); // a new file for other programs
    EXPECT_EQ(name.flags(), "Fa");
    EXPECT_EQ(name.infix("X").value_or(""), "1");
    EXPECT_FALSE(name.infix("U"));
    EXPECT_EQ(name.infix("S").value_or(""),
              std::to_string(fs::file_size(m_dir / ".Trash/cur" / files[0])));
    EXPECT_TRUE(m_store->item(id));
}

TEST_F(MaildirStoreTest, SizeFieldsAreRecomputed) {
    // The name claims S=19 and W=21 though the content is 17 bytes, so the new values cannot come
    // from adjusting the old ones.
    testsupport::writeFile(m_dir / "cur/1700000001.y.host,S=19,W=21:2,S", "Subject: a\n\nbody\n");
    reopen();
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Inbox), &list, &error));
    ASSERT_TRUE(m_store->setSubject(list[0].entryId, "longer subject", &error)) << error;
    const auto files = filesIn(m_dir / "cur");
    ASSERT_EQ(files.size(), 1u);
    const std::string content = testsupport::readFile(m_dir / "cur" / files[0]);
    EXPECT_EQ(content, "Subject: longer subject\n\nbody\n");
    const MaildirName name = MaildirName::parse(files[0]);
    // The rewritten content is 30 bytes, so S=30; it has three line endings, and W is three more,
    // 33.
    EXPECT_EQ(name.infix("S").value_or(""), std::to_string(content.size()));
    EXPECT_EQ(name.infix("W").value_or(""), std::to_string(content.size() + 3));
}

TEST_F(MaildirStoreTest, ForeignFilesAreLeftAlone) {
    // These stand for files of other programs: index files, a half-written tmp file, a hidden file
    // in cur/, a subscription list and a keyword list in .Junk.
    const std::map<std::string, std::string> foreign = {
        {"dovecot-uidlist", "3 V1 N2\n"},     {"dovecot.index.log", "\x01\x02"},
        {"tmp/1700.delivering.host", "half"}, {"cur/.nfs000123", "hidden"},
        {"subscriptions", "Lists\n"},         {".Junk/dovecot-keywords", "0 $Junk\n"},
    };
    for (const auto& [path, content] : foreign)
        testsupport::writeFile(m_dir / path, content);
    // A directory inside cur/ must be neither listed nor removed.
    fs::create_directories(m_dir / "cur/a-directory");
    // A delivery that died two days ago left this one; it goes.
    testsupport::writeFile(m_dir / "tmp/1600000000.dead.host", "half");
    // Its time is set 48 hours back so the next open finds it stale, while the fresh tmp file
    // above must stay.
    fs::last_write_time(m_dir / "tmp/1600000000.dead.host",
                        fs::file_time_type::clock::now() - std::chrono::hours(48));
    reopen();
    EXPECT_FALSE(fs::exists(m_dir / "tmp/1600000000.dead.host"));
    const std::string id = deliver(fixture("alternative.eml"));
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Inbox), &list, &error));
    // Only the delivered message is listed; the hidden file and the directory in cur/ are not
    // messages.
    EXPECT_EQ(list.size(), 1u);
    // A header rewrite, a move and another reopen all run before the foreign files are compared
    // byte for byte.
    ASSERT_TRUE(m_store->setTransportHeaders(id, "Subject: x\n", &error)) << error;
    ASSERT_TRUE(m_store->move(id, folderId(*m_store, DefaultFolder::Junk), &error)) << error;
    reopen();
    for (const auto& [path, content] : foreign) {
        SCOPED_TRACE(path);
        EXPECT_EQ(testsupport::readFile(m_dir / path), content);
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "cur/a-directory"));
}

TEST_F(MaildirStoreTest, UserPropertiesStayWithTheItemAndOutOfItsHeaders) {
    const std::string id = deliver(fixture("plain-latin1.eml"));
    std::string error;
    // The property name is kept as given, including the spaces at both ends, and at first it is
    // absent.
    EXPECT_FALSE(m_store->userProperty(id, " Moravelix "));
    ASSERT_TRUE(m_store->setUserProperty(id, {" Moravelix ", 1, "signed by Moravelix"}, &error));
    // The value's tab, newline and literal %41 must come back as written, so whatever form stores
    // them must not change them.
    ASSERT_TRUE(m_store->setUserProperty(id, {"Note", 1, "tab\there\nnewline %41"}, &error));
    // The properties must survive a header rewrite, a move to Junk and a restart.
    ASSERT_TRUE(m_store->setTransportHeaders(id, "Subject: rewritten\n", &error)) << error;
    ASSERT_TRUE(m_store->move(id, folderId(*m_store, DefaultFolder::Junk), &error)) << error;
    reopen();
    const auto own = m_store->userProperty(id, " Moravelix ");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->value, "signed by Moravelix");
    EXPECT_EQ(own->type, 1);
    // Property names match regardless of case, so 'note' finds 'Note'.
    EXPECT_EQ(m_store->userProperty(id, "note").value_or(UserProperty{}).value,
              "tab\there\nnewline %41");
    // Property values are kept outside the message file.
    EXPECT_EQ(raw(id).find("Moravelix"), std::string::npos);

    // The removal holds across a restart, leaving one property.
    ASSERT_TRUE(m_store->removeUserProperty(id, "Note", &error));
    reopen();
    EXPECT_EQ(m_store->userProperties(id).size(), 1u);
    // Setting a property on an id with no item fails.
    EXPECT_FALSE(
        m_store->setUserProperty("0123456789ABCDEF0123456789ABCDEF", {"x", 1, "y"}, &error));
}

TEST_F(MaildirStoreTest, ASecondProcessRenamingFilesMeanwhileLosesNothing) {
    std::vector<std::string> ids;
    // Five messages are delivered; the child process below renames their files while the parent
    // changes flags and subjects.
    for (int i = 0; i < 5; ++i)
        ids.push_back(deliver("Subject: message " + std::to_string(i) + "\n\nbody\n"));

    // The other program toggles the flagged mark of every file it sees, as a
    // mail reader does, for as long as the test runs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child loops until the parent creates the stop file; renames that fail, for example
    // because the file is already gone, are simply not counted.
    if (child == 0) {
        const fs::path cur = m_dir / "cur";
        long renames = 0;
        while (!fs::exists(m_dir / "stop")) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(cur, ec)) {
                MaildirName name = MaildirName::parse(entry.path().filename().string());
                name.setFlag('F', !name.hasFlag('F'));
                if (::rename(entry.path().c_str(), (cur / name.format()).c_str()) == 0)
                    ++renames;
            }
        }
        // _exit leaves the child without running exit handlers or flushing stdio buffers copied
        // from the parent; exit code 0 means more than 100 renames succeeded.
        _exit(renames > 100 ? 0 : 1);
    }
    int failures = 0;
    // Twenty rounds over five messages with two calls each make 200 store calls that can race with
    // the child; the check below lets fewer than 20 of them fail.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::string error;
            if (!m_store->setUnread(ids[i], round % 2 == 0, &error))
                ++failures;
            if (!m_store->setSubject(ids[i], "round " + std::to_string(round), &error))
                ++failures;
        }
    }
    // The stop file ends the child's loop, and waitpid then collects its status.
    testsupport::writeFile(m_dir / "stop", "");
    int status = 0;
    waitpid(child, &status, 0);
    // A raw status of 0 means the child exited normally with code 0.
    EXPECT_EQ(status, 0) << "the other program hardly ran";
    reopen();

    // Exactly one file per message, each found by its id, none lost.
    EXPECT_EQ(messageFiles(m_dir.path()).size(), ids.size());
    // No temporary file may be left in tmp/ after the rewrites.
    EXPECT_TRUE(filesIn(m_dir / "tmp").empty());
    for (const auto& id : ids) {
        std::string subject, error;
        ASSERT_TRUE(m_store->subject(id, &subject, &error)) << error;
        // Every subject was set by some round, so none keeps the delivered text.
        EXPECT_EQ(subject.rfind("round ", 0), 0u);
    }
    // A lost race is reported, never silent; it must stay rare.
    EXPECT_LT(failures, 20) << failures;
}

TEST_F(MaildirStoreTest, ContactsAndX500Resolution) {
    // The contact files are written straight into contacts/ with no store call, and they are found
    // without a reopen.
    for (const char* file : {"alice.vcf", "frank-exchange.vcf", "team-list.vcf"})
        testsupport::writeFile(m_dir / "contacts" / file, fixture(file));
    const auto contacts = m_store->contacts();
    // The indexes below rely on contacts() listing the three files in this order.
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].card.fullName(), "Alice Example");
    std::string error;
    ItemKind kind = ItemKind::Mail;
    // The group card is a distribution list, and a plain card is a contact.
    ASSERT_TRUE(m_store->itemKind(contacts[2].entryId, &kind, &error)) << error;
    EXPECT_EQ(kind, ItemKind::DistributionList);
    ASSERT_TRUE(m_store->itemKind(contacts[0].entryId, &kind, &error));
    EXPECT_EQ(kind, ItemKind::Contact);
    const auto item = m_store->item(contacts[1].entryId);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isContact);
    EXPECT_EQ(item->folderEntryId, folderId(*m_store, DefaultFolder::Contacts));

    // The X.500 lookup matches the stored address although the query writes O, OU and CN in upper
    // case.
    EXPECT_EQ(m_store->smtpAddressForX500(
                  "/O=ExchangeLabs/OU=Exchange Administrative Group/CN=Recipients/CN=frank"),
              "frank@corp.example");
    // An address that no card holds gives an empty optional.
    EXPECT_FALSE(m_store->smtpAddressForX500("/o=Other/cn=nobody"));

    std::string id;
    // addContact stores a new card, and both the next listing and the item lookup see it.
    ASSERT_TRUE(m_store->addContact("BEGIN:VCARD\nFN:New\nEMAIL:new@example.org\nEND:VCARD\n", &id,
                                    &error));
    EXPECT_EQ(m_store->contacts().size(), 4u);
    EXPECT_TRUE(m_store->item(id));
}

// One contact is read from its own file alone: the object model asks for
// each contact of the address book on its own, which must not read the
// whole folder every time.
TEST_F(MaildirStoreTest, OneContactIsReadFromItsOwnFile) {
    // Counts readFile calls and otherwise behaves as the POSIX file system.
    class CountingFileSystem : public PosixFileSystem {
    public:
        bool readFile(const std::string& path, std::string* out, std::size_t maxBytes) override {
            ++reads;
            return PosixFileSystem::readFile(path, out, maxBytes);
        }
        int reads = 0;
    } fs;
    for (int i = 0; i < 40; ++i) {
        testsupport::writeFile(m_dir / "contacts" / ("c" + std::to_string(i) + ".vcf"),
                               "BEGIN:VCARD\nFN:Contact " + std::to_string(i) + "\nEMAIL:c" +
                                   std::to_string(i) + "@example.org\nEND:VCARD\n");
    }
    // This store reads through the counting file system; the fixture's store plays no part here.
    MaildirStore store(MaildirStore::Options{m_dir.str(), true, &fs});
    std::string error;
    ASSERT_TRUE(store.open(&error)) << error;
    const std::vector<ContactItem> all = store.contacts();
    ASSERT_EQ(all.size(), 40u);
    // Reads made while listing are not counted.
    fs.reads = 0;
    for (const ContactItem& listed : all) {
        const std::optional<ContactItem> one = store.contact(listed.entryId);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->card.firstEmail(), listed.card.firstEmail());
    }
    // Forty lookups must cost exactly one file read each.
    EXPECT_EQ(fs.reads, 40);
    // A contact removed by another program is gone at once.
    std::filesystem::remove(m_dir / "contacts" / all[3].fileName);
    EXPECT_FALSE(store.contact(all[3].entryId));
    // An id that matches no contact gives an empty optional.
    EXPECT_FALSE(store.contact("0123456789ABCDEF0123456789ABCDEF"));
}

TEST_F(MaildirStoreTest, FoldersThatExistOrNamesThatAreNoTextAreRefused) {
    FolderInfo lists;
    std::string error;
    ASSERT_TRUE(m_store->createFolder("", "Lists", &lists, &error)) << error;
    // The folder count is taken before the refused attempts, to show that none of them adds a
    // folder.
    const std::size_t before = m_store->folders().size();
    struct Case {
        const char* name;
        const char* error;
    };
    // Trash, Junk, Sent and Drafts collide with the directories of default folders, whose display
    // names differ, and Lists collides with the folder just made; the last two names are not
    // UTF-8.
    const Case cases[] = {
        {"Trash", "already exists"},    {"Junk", "already exists"},
        {"Sent", "already exists"},     {"Drafts", "already exists"},
        {"Lists", "already exists"},    {"bad\xff\xfeutf", "not valid UTF-8"},
        {"caf\xe9", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderInfo created;
        error.clear();
        EXPECT_FALSE(m_store->createFolder("", c.name, &created, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The invalid name is not turned into a folder by dropping its bad bytes.
    EXPECT_FALSE(fs::exists(m_dir / ".badutf"));
    EXPECT_EQ(m_store->folders().size(), before);
    // The same name inside another folder is another folder.
    FolderInfo nested;
    // Under Lists the name maps to .Lists.Trash, which does not exist yet.
    EXPECT_TRUE(m_store->createFolder(lists.entryId, "Trash", &nested, &error)) << error;
    EXPECT_EQ(nested.maildirName, ".Lists.Trash");
}

// A reader that takes a lone CR as the end of a line would see a header the
// new block does not have; such a block is refused and the message stays.
TEST_F(MaildirStoreTest, AHeaderBlockWithACarriageReturnInsideALineIsRefused) {
    // The message uses CRLF line endings, which the block accepted at the end keeps.
    const std::string original = "Subject: hello\r\nFrom: a@example.org\r\n\r\nbody\r\n";
    const std::string id = deliver(original);
    // Each block holds a CR not followed by LF: inside a line, at the very end, and before another
    // CR.
    const char* refused[] = {
        "Subject: x\rX-Injected: yes\n",
        "X-Spam-Status: No\nSubject: x\r",
        "A: 1\r\r\nB: 2\r\n",
    };
    for (const char* block : refused) {
        SCOPED_TRACE(block);
        std::string error;
        EXPECT_FALSE(m_store->setTransportHeaders(id, block, &error));
        EXPECT_NE(error.find("carriage return"), std::string::npos) << error;
        // A refused block leaves the message bytes unchanged.
        EXPECT_EQ(raw(id), original);
    }
    // The refusals leave no extra file behind.
    EXPECT_EQ(messageFiles(m_dir.path()).size(), 1u);
    std::string error;
    ASSERT_TRUE(m_store->setTransportHeaders(id, "Subject: fine\r\nX-A: 1\r\n", &error)) << error;
    // The CRLF block is taken, and the blank line and body after the old header block stay as they
    // were.
    EXPECT_EQ(raw(id), "Subject: fine\r\nX-A: 1\r\n\r\nbody\r\n");
}

TEST_F(MaildirStoreTest, ASubjectWithANulByteIsReadWholeAndKeptWhole) {
    // The length 30 keeps the NUL after 'cheap' and the rest of the message in the string; without
    // it the literal would end at the NUL.
    const std::string id = deliver(std::string("Subject: cheap\0 watches\n\nbody\n", 30));
    std::string subject, error;
    ASSERT_TRUE(m_store->subject(id, &subject, &error)) << error;
    // The NUL comes back as a three-byte UTF-8 sequence in its place, and ' watches' after it is
    // kept.
    EXPECT_EQ(subject, "cheap\xEF\xBF\xBD watches");
    // The subject read back, sequence included, is written and read again unchanged.
    ASSERT_TRUE(m_store->setSubject(id, "[SPAM] " + subject, &error)) << error;
    ASSERT_TRUE(m_store->subject(id, &subject, &error)) << error;
    EXPECT_EQ(subject, "[SPAM] cheap\xEF\xBF\xBD watches");
}

// Links another program puts into a folder are no messages, and a message
// file replaced by a link after the store saw it is not read through it.
TEST_F(MaildirStoreTest, SymbolicLinksAreNeverTakenForMessages) {
    testsupport::TempDir outside("store-outside");
    testsupport::writeFile(outside / "secret", "Subject: secret\n\nsecret\n");
    // The links sit in cur/ of the inbox, new/ of Junk and contacts/, and all point outside the
    // store.
    fs::create_symlink(outside / "secret", m_dir / "cur/1700000100.link.host:2,");
    fs::create_symlink(outside / "secret", m_dir / ".Junk/new/1700000100.junklink.host");
    testsupport::writeFile(outside / "card.vcf", "BEGIN:VCARD\r\nFN:Eve\r\nEND:VCARD\r\n");
    fs::create_symlink(outside / "card.vcf", m_dir / "contacts/eve.vcf");
    const std::string id = deliver("Subject: mine\n\nbody\n");
    // After the reopen, only the delivered message is listed, and no contact comes from the link.
    reopen();
    EXPECT_TRUE(m_store->contacts().empty());
    std::vector<MessageSummary> list;
    std::string error;
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Inbox), &list, &error));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].entryId, id);
    ASSERT_TRUE(m_store->listMessages(folderId(*m_store, DefaultFolder::Junk), &list, &error));
    EXPECT_TRUE(list.empty());
    // No item exists for the linked base either.
    EXPECT_FALSE(m_store->item(itemEntryIdForBase("1700000100.link.host")));

    // Takes the last name filesIn gives for cur/, checks that it is not the link's, and then
    // replaces that file with a link to the outside file.
    const fs::path file = m_dir / "cur" / filesIn(m_dir / "cur").back();
    ASSERT_EQ(file.filename().string().rfind("1700000100", 0), std::string::npos);
    fs::remove(file);
    fs::create_symlink(outside / "secret", file);
    std::string text;
    // With the message file now a link, reading fails and a header rewrite fails too, and the
    // target keeps its text.
    EXPECT_FALSE(m_store->readMessage(id, &text, &error));
    EXPECT_FALSE(m_store->setTransportHeaders(id, "Subject: copied\n", &error));
    EXPECT_EQ(testsupport::readFile(outside / "secret"), "Subject: secret\n\nsecret\n");
    // No regular copy of what the links point to anywhere in the store.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
        if (entry.is_symlink() || !entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(testsupport::readFile(entry.path()).find("secret"), std::string::npos);
    }
}

// The index is a file in the store that anyone who can write the store can
// write. A record naming a file outside its folder's cur/ or new/ is ignored
// and reported; nothing outside the store is touched.
TEST(MaildirStoreIndexTest, IndexRecordsCannotReachOutsideTheStore) {
    // The store root is a subdirectory, so paths that climb out of it land in the temporary
    // directory that the test checks.
    testsupport::TempDir outer("store-index-paths");
    const fs::path root = outer / "Maildir";
    std::string error, id;
    {
        MaildirStore store({root.string(), true, nullptr});
        ASSERT_TRUE(store.open(&error)) << error;
        ASSERT_TRUE(store.deliver(folderId(store, DefaultFolder::Inbox), "Subject: s\n\nb\n",
                                  MaildirStore::Delivery::Unread, &id, &error));
    }
    const std::string message = filesIn(root / "cur").at(0);
    fs::create_directories(outer / "Other/cur");
    // Each case names a file outside the store, or in a folder directory beside it, and gives
    // index fields that point there: through .., through the folder ../Other, or by an absolute
    // path.
    const struct Case {
        const char* victim; // relative to outer
        std::string folder, oldFile, newFile;
    } cases[] = {
        {"victim1.txt", "", "cur/../../victim1.txt", "cur/" + message},
        {"victim2.txt", "", "cur/gone", "x/../tmp/../../victim2.txt"},
        {"Other/cur/victim3", "../Other", "cur/victim3", "cur/victim4"},
        {"victim5.txt", "", "/" + (outer / "victim5.txt").string(), "cur/" + message},
    };
    std::string records;
    int n = 0;
    for (const Case& c : cases) {
        testsupport::writeFile(outer / c.victim, "keep me\n");
        // Each record is one tab-separated line: B, a running name, the delivered id, the folder,
        // the old file, the new file and a dot.
        records += "B\tR" + std::to_string(++n) + "\t" + id + "\t" + c.folder + "\t" + c.oldFile +
                   "\t" + c.newFile + "\t.\n";
    }
    // victim4 is the new-file target of the third case; it is created here because no case lists
    // it as its own file.
    testsupport::writeFile(outer / "Other/cur/victim4", "keep me\n");
    // The records are appended after whatever the first store wrote to the index.
    std::ofstream(root / "mailhost/index", std::ios::app) << records;

    MaildirStore store({root.string(), true, nullptr});
    ASSERT_TRUE(store.open(&error)) << error;
    // Every target file still exists after the open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victim);
        EXPECT_TRUE(fs::exists(outer / c.victim));
    }
    EXPECT_TRUE(fs::exists(outer / "Other/cur/victim4"));
    // The inbox's cur/ still holds only the delivered message.
    EXPECT_EQ(filesIn(root / "cur"), std::vector<std::string>{message});
    std::string problems;
    for (const auto& problem : store.problems())
        problems += problem + "\n";
    // Each rejected record appears in problems(), named by its old file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victim);
        EXPECT_NE(problems.find(c.oldFile), std::string::npos) << problems;
    }
}
