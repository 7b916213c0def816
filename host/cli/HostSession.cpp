/*
 * Runs one scripted session of the mail host. open builds the Maildir store, the shared
 * HostContext and the application object and registers them. connectAddins then adds the optional
 * window driver and the add-in loader and fires startup. runStep splits each step line into words
 * and dispatches to a step* handler. Steps that wait pump a nested Qt loop through serveEvents,
 * which also runs calls queued by other threads and picks up new mail. close tears down in a fixed
 * order and runs once, from the destructor if not called before, so open must precede
 * connectAddins and both must precede any step.
 */
#include "host/cli/HostSession.h"

#include "host/cli/WindowDriver.h"
#include "host/model/CommandBars.h"
#include "host/model/FolderObject.h"
#include "host/model/MailItemObject.h"

#include "host/store/EntryId.h"

#include "vcl/Thread.h"
#include "win/TextConv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mailhost {

namespace {

// Joins words[from..] with single spaces, so {"folder","Sent","Items"} from 1 gives "Sent Items";
// runs of spaces or tabs in the step line come back as one space, and from past the end gives "".
std::string joinWords(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) {
            text += ' ';
        }
        text += words[i];
    }
    return text;
}

} // namespace

bool readWholeFile(const std::string& path, std::string* content, std::string* error) {
    // Cleared first, so a failed read never leaves an earlier file's text behind.
    content->clear();
    // A folder opens like a file but reads nothing; every error of the read
    // is the step's, so that no empty or cut message is ever delivered.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Zeroed so that S_ISDIR is false when open or fstat fails and errno is the reason reported.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The reason is open's errno when opening failed, EISDIR for a folder, otherwise fstat's
        // errno.
        const int reason = fd < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : errno;
        if (fd >= 0) {
            ::close(fd);
        }
        *error = path + ": " + std::strerror(reason);
        return false;
    }
    // Read in 64 KiB pieces until read returns 0 at end of file.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A read interrupted by a signal is retried rather than failing the step.
            if (errno == EINTR) {
                continue;
            }
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        content->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// A whole number of items, 0 or more.
bool parseCount(const std::string& text, std::size_t* count) {
    // Only plain digits, at most 9 of them, so stoul never throws and the value fits: "007" gives
    // 7, while "", "-1", "+3" and "1000000000" are refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9) {
        return false;
    }
    *count = static_cast<std::size_t>(std::stoul(text));
    return true;
}

} // namespace

// Does nothing off the main thread; there it keeps calling CheckSynchronize until one pass returns
// without an exception.
void serveMainThreadCalls(std::ostream* err) {
    if (!IsMainThread()) {
        return;
    }
    // A queued call that raises leaves CheckSynchronize with the calls
    // behind it still queued: report it and go on with them.
    for (;;) {
        try {
            CheckSynchronize(0);
            return;
        } catch (const std::exception& e) {
            if (err != nullptr) {
                *err << "mailhost: a queued call failed: " << e.what() << std::endl;
            }
        } catch (...) {
            if (err != nullptr) {
                *err << "mailhost: a queued call failed with an unknown exception" << std::endl;
            }
        }
    }
}

// Installs the wake callback with a shared flag that coalesces wakes: the first posts one serving
// to target's thread, and later wakes before that serving starts are dropped. The flag is shared
// so it outlives this call and both lambdas see it.
void wakeMainThreadThrough(QObject* target, std::ostream* err) {
    auto posted = std::make_shared<std::atomic<bool>>(false);
    SetWakeMainThread([target, err, posted] {
        if (posted->exchange(true)) {
            return; // the serving on its way takes this call too
        }
        // Queued, so the serving always runs later from target's event loop and never inside the
        // wake call, which may come from another thread.
        QMetaObject::invokeMethod(
            target,
            [err, posted] {
                // Cleared before the queue is looked at: a call queued from
                // here on posts a serving of its own.
                posted->store(false);
                serveMainThreadCalls(err);
            },
            Qt::QueuedConnection);
    });
}

// Splits on spaces and tabs; a word that starts with a double quote runs to the closing quote,
// spaces included, and a backslash inside it takes the next character as is. Example: folder "Sent
// \"Items\"" gives folder and Sent "Items"; "" gives an empty word; "a"b gives a and b.
bool splitStepWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash as the last character of the line is kept as an ordinary character
                // and then leaves the quote unclosed.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    word += line[i++];
                }
            }
            if (!closed) {
                *error = "unclosed quote in \"" + line + "\"";
                return false;
            }
        } else {
            // A quote inside an unquoted word is kept literally.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                word += line[i++];
            }
        }
        words->push_back(word);
    }
    return true;
}

HostSession::HostSession(Options options, std::ostream* out, std::ostream* err)
    : m_options(std::move(options)), m_out(out), m_err(err) {}

HostSession::~HostSession() {
    // Teardown runs even when the caller never closed the session.
    close();
}

// If the store fails to open, m_context stays empty and close later does nothing.
bool HostSession::open(std::string* error) {
    MaildirStore::Options storeOptions;
    storeOptions.root = m_options.storeRoot;
    storeOptions.junkFolder = m_options.junkFolder;
    storeOptions.fileSystem = m_options.storeFileSystem;
    auto store = std::make_unique<MaildirStore>(storeOptions);
    if (!store->open(error)) {
        return false;
    }
    m_context = std::make_shared<HostContext>(std::move(store));
    if (!m_context->registerClasses(error)) {
        return false;
    }
    m_application = MakeComObject<ApplicationObject>(m_context);
    // The context receives the object through its _Application interface, the same pointer given
    // to the add-ins.
    return m_context->registerApplication(static_cast<_Application*>(m_application.Get()), error);
}

void HostSession::connectAddins() {
    // Windows are driven only under a GUI QApplication; a plain QCoreApplication gets no driver
    // and window steps fail.
    if (m_options.driveWindows &&
        qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        m_windows = std::make_unique<WindowDriver>(
            m_out,
            [this](const std::string& error) {
                // Errors are printed at once when m_reportWindowErrors is set, otherwise collected
                // for takeWindowErrors.
                if (m_reportWindowErrors) {
                    if (m_err != nullptr) {
                        *m_err << "mailhost: " << error << std::endl;
                    }
                } else {
                    m_windowErrors.push_back(error);
                }
            },
            m_options.waitTimeout);
    }
    m_loader =
        std::make_unique<AddinLoader>(static_cast<_Application*>(m_application.Get()), m_err);
    // Connected count is not used; OnStartupComplete has already reached every add-in before the
    // application's own startup event.
    m_loader->connect();
    m_application->fireStartup();
}

void HostSession::close() {
    // m_closed makes a second call, such as the destructor's after an explicit close, a no-op.
    if (m_closed || !m_context) {
        return;
    }
    m_closed = true;
    // No new mail is reported once shutting down begins; what arrives
    // meanwhile waits in new/ for the next start.
    m_newMailNotifier.reset();
    m_application->stopNewMail();
    // The window goes first, then the program quits and lets its add-ins go,
    // so they see no active explorer at shutdown.
    m_application->closeExplorer();
    if (m_loader) {
        // Quit is fired while the add-ins are still connected, then they get OnBeginShutdown and
        // OnDisconnection and are released.
        m_application->fireQuit();
        m_loader->shutdown();
        m_loader.reset();
    }
    // Queued calls of the add-ins' threads that finished meanwhile.
    serveMainThreadCalls(m_err);
    // Temporary controls go before saving, so the save that follows does not see them.
    m_context->commandBars()->removeTemporary();
    m_windows.reset();
    std::string error;
    if (!m_context->commandBars()->save(&error) && m_err != nullptr) {
        *m_err << "mailhost: cannot save the command bars: " << error << std::endl;
    }
    // Classes are revoked last, after everything that could still call into them.
    m_context->revokeClasses();
}

std::optional<FolderInfo> HostSession::findFolder(const std::string& name) {
    // Folders are reread first so that ones created since the last step are found.
    MaildirStore& s = store();
    s.refreshFolders();
    const std::vector<FolderInfo> folders = s.folders();
    for (const FolderInfo& f : folders) {
        // First pass: display name, ignoring case (same length checked first), so "inbox" finds
        // "Inbox"; then the Maildir name, then the text as an EntryID.
        if (f.name.size() == name.size() && strcasecmp(f.name.c_str(), name.c_str()) == 0) {
            return f;
        }
    }
    for (const FolderInfo& f : folders) {
        // ".Junk", or "Junk" as other mail programs show it.
        if (!f.maildirName.empty() && (f.maildirName == name || f.maildirName == "." + name)) {
            return f;
        }
    }
    const std::string id = normalizedEntryId(name);
    if (!id.empty()) {
        return s.folder(id);
    }
    return std::nullopt;
}

void HostSession::serveEvents(int ms) {
    QEventLoop loop;
    // A negative wait counts as 0; with 0 the timer quits the loop on its first pass, so only
    // events already pending are handled.
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec();
    serveMainThreadCalls(m_err);
    // The notifier may not have had its turn in so short a loop.
    serveNewMail();
}

bool HostSession::startNewMail(std::string* error) {
    if (!m_application->startNewMail(error)) {
        return false;
    }
    m_newMailNotifier =
        std::make_unique<QSocketNotifier>(m_application->newMailFd(), QSocketNotifier::Read);
    // The notifier is also the connection's context, so resetting it in close cuts the connection
    // too.
    QObject::connect(m_newMailNotifier.get(), &QSocketNotifier::activated, m_newMailNotifier.get(),
                     [this] { serveNewMail(); });
    return true;
}

void HostSession::serveNewMail() {
    // Nothing is served once closing has begun or while the application is not watching; errors
    // are printed, never returned.
    if (m_closed || !m_application || !m_application->isWatchingNewMail()) {
        return;
    }
    std::string error;
    m_application->serveNewMail(&error);
    if (!error.empty() && m_err != nullptr) {
        *m_err << "mailhost: new mail: " << error << std::endl;
    }
}

bool HostSession::runStep(const std::string& step, std::string* error, bool* malformed) {
    bool ignored = false;
    // Callers that don't care about malformed get a local to write into; malformed separates a bad
    // step line from a step that failed.
    bool& bad = malformed != nullptr ? *malformed : ignored;
    bad = false;
    std::vector<std::string> words;
    if (!splitStepWords(step, &words, error)) {
        bad = true;
        return false;
    }
    if (words.empty()) {
        // A blank line is a step that succeeds doing nothing.
        return true;
    }
    const std::string& verb = words[0];
    // Every word after the verb as one text, so "click Send Later" looks for the caption "Send
    // Later".
    const std::string rest = joinWords(words, 1);
    auto needArgument = [&]() {
        if (words.size() < 2) {
            *error = "the step \"" + verb + "\" needs an argument";
            bad = true;
            return false;
        }
        return true;
    };
    if (verb == "folder") {
        return needArgument() && stepFolder(words, error);
    }
    if (verb == "select") {
        return needArgument() && stepSelect(words, error);
    }
    if (verb == "click") {
        return needArgument() && stepClick(rest, error);
    }
    if (verb == "wait-while") {
        return needArgument() && stepWaitWhile(rest, error);
    }
    if (verb == "wait-new") {
        return needArgument() && stepWaitNew(words, error, &bad);
    }
    if (verb == "wait-items") {
        return needArgument() && stepWaitItems(words, error, &bad);
    }
    if (verb == "deliver") {
        return needArgument() && stepDeliver(rest, error);
    }
    if (verb == "send") {
        return needArgument() && stepSend(rest, error);
    }
    if (verb == "pick") {
        return needArgument() && stepPick(rest, error);
    }
    if (verb == "window") {
        // window and toolbar are the only steps that accept no argument.
        return stepWindow(words, error, &bad);
    }
    if (verb == "toolbar") {
        m_context->commandBars()->describe(*m_out);
        m_out->flush();
        return true;
    }
    if (verb == "sleep") {
        if (!needArgument()) {
            return false;
        }
        char* end = nullptr;
        const long ms = std::strtol(words[1].c_str(), &end, 10);
        // The whole word must be a non-negative number: "10x", "" and "-5" are refused as
        // malformed.
        if (end == words[1].c_str() || *end != 0 || ms < 0) {
            *error = "sleep needs a number of milliseconds, not \"" + words[1] + "\"";
            bad = true;
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (isStopRequested()) {
                *error = "interrupted";
                return false;
            }
            // Served in slices of at most 50 ms so a stop request is seen quickly; sleep 120 runs
            // three slices, and sleep 0 runs one serveEvents(0).
            serveEvents(static_cast<int>(std::min<long>(ms, 50)));
        } while (std::chrono::steady_clock::now() < until);
        return true;
    }
    if (verb == "remove-addin") {
        if (!needArgument()) {
            return false;
        }
        // The ProgID is the joined rest of the line.
        if (!m_loader || !m_loader->remove(rest)) {
            *error = "no connected add-in " + rest;
            return false;
        }
        return true;
    }
    *error = "unknown step \"" + verb + "\"";
    bad = true;
    return false;
}

bool HostSession::stepWindow(const std::vector<std::string>& words, std::string* error,
                             bool* malformed) {
    const std::vector<std::string> step(words.begin() + 1, words.end());
    // Validated before the driver is checked, so a bad window step counts as malformed even where
    // windows are not driven.
    if (!WindowDriver::validate(step, error)) {
        *malformed = true;
        return false;
    }
    if (!m_windows) {
        *error = "windows are driven only by mailhost run";
        return false;
    }
    // Only queued here; the driver runs it later and reports failures through the error callback,
    // not this step's result.
    m_windows->queue(step, joinWords(step, 0));
    return true;
}

std::vector<std::string> HostSession::takeWindowErrors() {
    std::vector<std::string> errors;
    // Swapping hands over the collected errors and leaves the member empty for the next batch.
    errors.swap(m_windowErrors);
    return errors;
}

std::vector<std::string> HostSession::pendingWindowSteps() const {
    return m_windows ? m_windows->pendingSteps() : std::vector<std::string>();
}

bool HostSession::stepFolder(const std::vector<std::string>& words, std::string* error) {
    const std::string name = joinWords(words, 1);
    std::optional<FolderInfo> folder = findFolder(name);
    if (!folder) {
        *error = "unknown folder \"" + name + "\"";
        return false;
    }
    if (!m_application->explorer()) {
        *error = "the explorer window was closed";
        return false;
    }
    m_application->explorer()->setCurrentFolderId(folder->entryId);
    return true;
}

bool HostSession::stepSelect(const std::vector<std::string>& words, std::string* error) {
    ExplorerObject* explorer = m_application->explorer();
    if (explorer == nullptr) {
        *error = "the explorer window was closed";
        return false;
    }
    std::vector<std::string> ids;
    // none and all are keywords only as the sole argument; with more words the first word is read
    // as an EntryID.
    if (words.size() == 2 && words[1] == "none") {
        explorer->setSelectedIds({});
        return true;
    }
    if (words.size() == 2 && words[1] == "all") {
        std::optional<FolderInfo> folder = store().folder(explorer->currentFolderId());
        // In a contacts folder all selects every contact of the store instead of messages.
        if (folder && folder->isContacts) {
            for (const ContactItem& contact : store().contacts()) {
                ids.push_back(contact.entryId);
            }
        } else if (!store().forEachMessage(
                       explorer->currentFolderId(),
                       [&](const MessageSummary& m) { ids.push_back(m.entryId); }, error)) {
            return false;
        }
        explorer->setSelectedIds(std::move(ids));
        return true;
    }
    if (words[1] == "subject" || words[1] == "last") {
        std::vector<MessageSummary> messages;
        if (!store().listMessages(explorer->currentFolderId(), &messages, error)) {
            return false;
        }
        if (words[1] == "subject") {
            // The words after "subject" are one text, as in a folder name.
            const std::string text = joinWords(words, 2);
            for (const MessageSummary& m : messages) {
                if (!text.empty() && m.subject.find(text) != std::string::npos) {
                    ids.push_back(m.entryId);
                }
            }
            if (ids.empty()) {
                *error = "no message of the current folder has \"" + text + "\" in its subject";
                return false;
            }
        } else {
            std::size_t count = 0;
            if (words.size() != 3 || !parseCount(words[2], &count)) {
                *error = "select last needs a number of messages";
                return false;
            }
            if (count > messages.size()) {
                *error = "the current folder holds only " + std::to_string(messages.size()) +
                         " messages, not " + std::to_string(count);
                return false;
            }
            // The last count messages in listMessages order: 5 messages and last 2 select indices
            // 3 and 4; last 0 selects nothing and succeeds.
            for (std::size_t i = messages.size() - count; i < messages.size(); ++i) {
                ids.push_back(messages[i].entryId);
            }
        }
        explorer->setSelectedIds(std::move(ids));
        return true;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string id = normalizedEntryId(words[i]);
        // Every EntryID must normalize and resolve to a stored item; one unknown id fails the step
        // and leaves the selection as it was.
        if (id.empty() || !store().item(id)) {
            *error = "unknown EntryID " + words[i];
            return false;
        }
        ids.push_back(id);
    }
    explorer->setSelectedIds(std::move(ids));
    return true;
}

bool HostSession::stepClick(const std::string& caption, std::string* error) {
    if (!m_application->isExplorerOpen()) {
        *error = "the explorer window (and with it its toolbars) was closed";
        return false;
    }
    ControlNode* control = m_context->commandBars()->findVisibleControl(Utf8ToUtf16(caption));
    if (control == nullptr) {
        *error = "no visible control captioned \"" + caption + "\"";
        return false;
    }
    // The click handlers may delete the control; keep it alive meanwhile.
    ComPtr<CommandBarControl> keep(control->control());
    // A failing handler does not fail the step; only a missing control or closed explorer does.
    const HRESULT hr = control->click();
    if (FAILED(hr) && m_err != nullptr) {
        // A failing click handler is the add-in's business; the host shows
        // it and goes on, as the mail program would.
        *m_err << "mailhost: click \"" << caption << "\": the add-in answered " << HResultHex(hr)
               << std::endl;
    }
    // Lets work the click started, queued calls and mail among it, run before the next step.
    serveEvents(0);
    return true;
}

bool HostSession::stepWaitWhile(const std::string& caption, std::string* error) {
    const std::u16string wide = Utf8ToUtf16(caption);
    const auto deadline = std::chrono::steady_clock::now() + m_options.waitTimeout;
    // Succeeds once the control is hidden or gone, or the explorer closes, polling every 20 ms
    // until waitTimeout.
    while (m_application->isExplorerOpen() &&
           m_context->commandBars()->findVisibleControl(wide) != nullptr) {
        if (isStopRequested()) {
            *error = "interrupted";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *error = "\"" + caption + "\" was still visible after " +
                     std::to_string(m_options.waitTimeout.count()) + " s";
            return false;
        }
        serveEvents(20);
    }
    return true;
}

bool HostSession::waitUntil(const std::function<bool()>& done, std::string* error) {
    const auto deadline = std::chrono::steady_clock::now() + m_options.waitTimeout;
    // done is tested first, so a condition already true returns at once without serving events;
    // the error is exactly "interrupted" or "timed out", and callers test for the former.
    while (!done()) {
        if (isStopRequested()) {
            *error = "interrupted";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *error = "timed out";
            return false;
        }
        serveEvents(20);
    }
    return true;
}

bool HostSession::stepWaitNew(const std::vector<std::string>& words, std::string* error,
                              bool* malformed) {
    std::size_t count = 0;
    if (words.size() != 2 || !parseCount(words[1], &count)) {
        *error = "wait-new needs a number of messages";
        *malformed = true;
        return false;
    }
    auto arrived = [this] { return static_cast<std::size_t>(m_application->arrivedCount()); };
    // Waits for at least count arrivals, so wait-new 0 succeeds at once.
    if (waitUntil([&] { return arrived() >= count; }, error)) {
        return true;
    }
    // A timeout gets a message with the counts; an interruption keeps "interrupted".
    if (*error != "interrupted") {
        *error = "only " + std::to_string(arrived()) + " of " + std::to_string(count) +
                 " new messages had arrived after " +
                 std::to_string(m_options.waitTimeout.count()) + " s";
    }
    return false;
}

bool HostSession::stepWaitItems(const std::vector<std::string>& words, std::string* error,
                                bool* malformed) {
    std::size_t count = 0;
    // The last word is the count and the words before it the folder: "wait-items Sent Items 3"
    // waits for "Sent Items" to hold 3.
    if (words.size() < 3 || !parseCount(words.back(), &count)) {
        *error = "wait-items needs a FOLDER and a number of items";
        *malformed = true;
        return false;
    }
    const std::string name = joinWords({words.begin(), words.end() - 1}, 1);
    std::optional<FolderInfo> folder = findFolder(name);
    if (!folder) {
        *error = "unknown folder \"" + name + "\"";
        return false;
    }
    std::size_t items = 0;
    std::string readError;
    // Needs exactly count items, not at least; a read failure counts as not yet done, so the wait
    // polls on until timeout and the read error joins the message.
    auto holds = [&] {
        items = 0;
        if (folder->isContacts) {
            items = store().contacts().size();
        } else if (!store().forEachMessage(
                       folder->entryId, [&](const MessageSummary&) { ++items; }, &readError)) {
            return false;
        }
        return items == count;
    };
    if (waitUntil(holds, error)) {
        return true;
    }
    if (*error != "interrupted") {
        *error = folder->name + " held " + std::to_string(items) + " items, not " +
                 std::to_string(count) + ", after " +
                 std::to_string(m_options.waitTimeout.count()) + " s" +
                 (readError.empty() ? "" : " (" + readError + ")");
    }
    return false;
}

bool HostSession::stepDeliver(const std::string& file, std::string* error) {
    std::string raw;
    // The path is the joined rest of the line; the read error gets "cannot read " in front.
    if (!readWholeFile(file, &raw, error)) {
        *error = "cannot read " + *error;
        return false;
    }
    std::optional<FolderInfo> inbox = store().defaultFolder(DefaultFolder::Inbox);
    std::string entryId;
    if (!inbox ||
        !store().deliver(inbox->entryId, raw, MaildirStore::Delivery::New, &entryId, error)) {
        return false;
    }
    *m_out << "delivered " << entryId << std::endl;
    serveEvents(0);
    return true;
}

bool HostSession::stepSend(const std::string& file, std::string* error) {
    std::string raw;
    if (!readWholeFile(file, &raw, error)) {
        *error = "cannot read " + *error;
        return false;
    }
    bool cancelled = false;
    std::string entryId;
    const bool ok = m_application->sendMessage(raw, &cancelled, &entryId, error);
    // Events are served even when sending failed, so work the attempt queued still runs.
    serveEvents(0);
    if (!ok) {
        return false;
    }
    *m_out << (cancelled ? "send cancelled " : "sent ") << entryId << std::endl;
    return true;
}

bool HostSession::stepPick(const std::string& answer, std::string* error) {
    // "cancel" always means the cancel answer, never a folder of that name.
    if (answer == "cancel") {
        m_context->queuePickAnswer(std::nullopt);
        return true;
    }
    std::optional<FolderInfo> folder = findFolder(answer);
    if (!folder) {
        *error = "unknown folder \"" + answer + "\"";
        return false;
    }
    // The answer is only queued; it is used when a folder pick is asked for later.
    m_context->queuePickAnswer(folder->entryId);
    return true;
}

} // namespace mailhost
