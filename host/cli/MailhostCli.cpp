/*
 * Parses the mailhost command line and runs one command against a HostSession. runMailhost reads
 * the global options through parseGlobal, then looks the command word up in a fixed table and
 * calls its handler. The read-only commands (folders, list, show) open the store, print
 * tab-separated lines with message text passed through printable, and return. regsvr and addins
 * work in a COM apartment without a session. run, watch and gui build an Apartment, a Qt event
 * loop, a SignalGuard and a HostSession, in that order, so these are destroyed the other way
 * round; each command then connects the add-ins, starts new mail and closes the session before
 * returning.
 */
#include "host/cli/MailhostCli.h"

#include "host/cli/HostSession.h"
#include "host/gui/ExplorerWindow.h"
#include "host/gui/GuiTexts.h"
#include "host/store/EntryId.h"
#include "host/store/MimeText.h"

#include "vcl/Thread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace mailhost {

namespace {

const char* kindName(ItemKind kind) {
    switch (kind) {
    case ItemKind::Mail:
        return "mail";
    case ItemKind::MeetingRequest:
        return "meeting-request";
    case ItemKind::Report:
        return "report";
    case ItemKind::Contact:
        return "contact";
    case ItemKind::DistributionList:
        return "distribution-list";
    }
    // Reached only for a value outside the enumerators; such an item is printed as plain mail.
    return "mail";
}

// Text from messages and other programs' folder names, made safe to print
// on a terminal: control characters (C0, DEL and the C1 range, which
// terminals take as escape sequences) become '?' and tabs blanks, so that a
// subject can neither move the cursor nor break the one-line-per-item
// output. With
// keepLines, line ends (LF, CRLF) and tabs stay, for header blocks.
std::string printable(const std::string& text, bool keepLines = false) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Taken as unsigned so that bytes 0x80 and above compare as the UTF-8 lead and
        // continuation bytes they are.
        const auto c = static_cast<unsigned char>(text[i]);
        if (keepLines &&
            (c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += ' '; // what is left of a folded header line
        } else if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += '?'; // U+0080..U+009F in UTF-8
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether a window can be shown: a display (X11 or Wayland) is set, or the
// caller chose Qt's platform itself.
bool hasDisplay() {
    // Only whether the variables are set is checked. A DISPLAY whose server cannot be reached
    // still counts here, which commandGui checks later.
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

struct Arguments {
    HostSession::Options options;
    std::vector<std::string> rest; // the command and its arguments
};

bool parseGlobal(const std::vector<std::string>& args, Arguments* parsed, std::string* error) {
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--store" takes the next argument only when one is left. A trailing "--store" falls to
        // the error branch below.
        if (a == "--store" && i + 1 < args.size()) {
            parsed->options.storeRoot = args[++i];
        } else if (a.rfind("--store=", 0) == 0) {
            // 8 is the length of "--store=".
            parsed->options.storeRoot = a.substr(8);
        } else if (a == "--no-junk-folder") {
            parsed->options.junkFolder = false;
        } else if ((a == "--wait-timeout" && i + 1 < args.size()) ||
                   a.rfind("--wait-timeout=", 0) == 0) {
            // 15 is the length of "--wait-timeout=". In the two-word form, i is advanced past the
            // value here.
            const std::string value = a == "--wait-timeout" ? args[++i] : a.substr(15);
            char* end = nullptr;
            const long seconds = std::strtol(value.c_str(), &end, 10);
            // The whole value must be digits (strtol's end must reach the terminator), and it must
            // not be negative. "10s" and "" are both rejected, while "0" is accepted.
            if (end == value.c_str() || *end != 0 || seconds < 0) {
                *error = "--wait-timeout needs a number of seconds";
                return false;
            }
            parsed->options.waitTimeout = std::chrono::seconds(seconds);
        } else if (a == "--store" || a == "--wait-timeout") {
            *error = a + (a == "--store" ? " needs a DIR" : " needs a number of seconds");
            return false;
        } else if (a == "--help" || a == "-h") {
            // --help ends option parsing at once, so anything after it is ignored.
            parsed->rest = {"help"};
            return true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
            return false;
        } else {
            break;
        }
    }
    // Everything from the first non-option word on is the command and its arguments. For "--store
    // /m list Inbox", i stops at 2, so rest is {"list", "Inbox"}.
    parsed->rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (parsed->rest.empty()) {
        // Started from a desktop: the window.
        if (hasDisplay()) {
            // On success, rest is never empty: it holds "help", "gui" or the given words.
            // runMailhost relies on this when it reads rest[0].
            parsed->rest = {"gui"};
            return true;
        }
        *error = "no command given";
        return false;
    }
    return true;
}

// A COM apartment for the length of one command.
class Apartment {
public:
    // SUCCEEDED also holds for S_FALSE (already initialized on this thread), and that case still
    // needs its own CoUninitialize.
    Apartment() { m_ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    ~Apartment() {
        if (m_ok) {
            CoUninitialize();
        }
    }

private:
    // CoUninitialize is called only when the initialization counted, so a failed CoInitializeEx is
    // not unbalanced.
    bool m_ok = false;
};

// Qt says on every start, in its general category, that XDG_RUNTIME_DIR is
// not set (as for root in CI) and which folder it takes instead. The host
// needs no runtime folder, so that one line is dropped; everything else goes
// on to the handler that was there before.
QtMessageHandler g_previousMessageHandler = nullptr;

void dropRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    // The offscreen platform (a window without a display, as in tests) says
    // so for every window it sizes.
    if (type == QtWarningMsg &&
        message == QLatin1String("This plugin does not support propagateSizeHints()")) {
        return;
    }
    // The previous handler is null when Qt's default was in place; the formatted message is then
    // written to stderr directly.
    if (g_previousMessageHandler != nullptr) {
        g_previousMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

void installMessageFilter() {
    // The static local makes the install happen once per process, however many commands run. A
    // second install would make the filter its own previous handler.
    static const bool installed = [] {
        g_previousMessageHandler = qInstallMessageHandler(dropRuntimeDirNotice);
        return true;
    }();
    (void)installed;
}

// Chooses Qt's platform when the user did not: offscreen without a display.
// Qt ends the program when an X display cannot be reached (one left over
// from a session that ended); asked for X and then offscreen, it goes on
// offscreen instead. True when that X-then-offscreen choice was made.
bool chooseQtPlatform() {
    // A platform the caller chose, or a Wayland session, is left to Qt.
    if (std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        return false;
    }
    const bool x = std::getenv("DISPLAY") != nullptr;
    // Qt tries the platforms of a ';'-separated list in order: xcb first, then offscreen when the
    // X server does not answer. The variable is overwritten, so it also reaches child processes.
    setenv("QT_QPA_PLATFORM", x ? "xcb;offscreen" : "offscreen", 1);
    return x;
}

std::unique_ptr<QApplication> newApplication() {
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals.
    static int argc = 1;
    static char name[] = "mailhost";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// The event loop of run and watch: a QApplication, so that add-ins can show
// windows (offscreen when there is no display), with the main-thread call
// queue's wake hook installed. A queued call that raises is reported on
// err; it never travels through Qt's event loop.
class EventLoop {
public:
    explicit EventLoop(std::ostream& err) {
        // When the program already has a Qt application (run inside another Qt program), that one
        // is used and none is created or owned here.
        if (QCoreApplication::instance() == nullptr) {
            // Run and watch go on without a display, also without one that
            // cannot be reached.
            chooseQtPlatform();
            installMessageFilter();
            m_app = newApplication();
        }
        // The wake hook is installed on whichever application exists, including one not owned
        // here.
        wakeMainThreadThrough(QCoreApplication::instance(), &err);
    }
    // The hook is removed in the destructor body, before m_app is destroyed, so no wake can be
    // posted to a deleted application.
    ~EventLoop() { SetWakeMainThread({}); }

private:
    std::unique_ptr<QApplication> m_app;
};

// Callers go on only when the result tests false and return it otherwise. Store problems are
// printed but do not fail the command.
int openSession(HostSession& session, std::ostream& err) {
    std::string error;
    if (!session.open(&error)) {
        err << "mailhost: cannot open the store: " << error << std::endl;
        return kExitStore;
    }
    for (const std::string& problem : session.store().problems()) {
        err << "mailhost: store: " << printable(problem) << std::endl;
    }
    return kExitOk;
}

int commandFolders(const Arguments& a, std::ostream& out, std::ostream& err) {
    HostSession session(a.options, &out, &err);
    if (int rc = openSession(session, err)) {
        return rc;
    }
    for (const FolderInfo& folder : session.store().folders()) {
        std::size_t items = 0, unread = 0;
        // The contacts folder counts the store's contacts, and its unread count stays 0.
        if (folder.isContacts) {
            items = session.store().contacts().size();
        } else {
            std::string error;
            if (!session.store().forEachMessage(
                    folder.entryId,
                    [&](const MessageSummary& m) {
                        ++items;
                        unread += m.unread ? 1 : 0;
                    },
                    &error)) {
                // A folder that cannot be read ends the whole listing with kExitStore, after the
                // lines already printed for earlier folders.
                err << "mailhost: cannot read the folder " << folder.name << ": " << error
                    << std::endl;
                return kExitStore;
            }
        }
        out << printable(folder.name) << "\t" << items << " items\t" << unread << " unread\t"
            << folder.entryId << "\n";
    }
    return kExitOk;
}

int commandList(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.rest.size() < 2) {
        err << "mailhost: list needs a FOLDER" << std::endl;
        return kExitUsage;
    }
    // A folder name may come as several words ("Junk E-mail").
    std::string name = a.rest[1];
    for (std::size_t i = 2; i < a.rest.size(); ++i) {
        // The words are joined with one blank each, so "list Junk  E-mail" and "list Junk E-mail"
        // both look up "Junk E-mail".
        name += " " + a.rest[i];
    }
    HostSession session(a.options, &out, &err);
    if (int rc = openSession(session, err)) {
        return rc;
    }
    std::optional<FolderInfo> folder = session.findFolder(name);
    if (!folder) {
        err << "mailhost: unknown folder \"" << name << "\"" << std::endl;
        return kExitFailed;
    }
    MaildirStore& store = session.store();
    if (folder->isContacts) {
        for (const ContactItem& contact : store.contacts()) {
            out << contact.entryId << "\t"
                << (contact.card.isDistributionList() ? "distribution-list" : "contact") << "\t-\t"
                << printable(contact.card.fullName()) << "\n";
        }
        return kExitOk;
    }
    std::vector<MessageSummary> messages;
    std::string error;
    if (!store.listMessages(folder->entryId, &messages, &error)) {
        err << "mailhost: cannot read the folder " << folder->name << ": " << error << std::endl;
        return kExitStore;
    }
    for (const MessageSummary& m : messages) {
        ItemKind kind = ItemKind::Mail;
        // The item's kind is read from the store only when the content type says it may not be
        // mail. If that read fails, the item is still listed, as mail.
        if (MimeText::mayNotBeMail(m.contentType)) {
            std::string ignored;
            if (!store.itemKind(m.entryId, &kind, &ignored)) {
                kind = ItemKind::Mail;
            }
        }
        out << m.entryId << "\t" << kindName(kind) << "\t" << (m.unread ? "U" : "-") << "\t"
            << printable(m.subject) << "\n";
    }
    return kExitOk;
}

int commandShow(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.rest.size() != 2) {
        err << "mailhost: show needs one ENTRYID" << std::endl;
        return kExitUsage;
    }
    HostSession session(a.options, &out, &err);
    if (int rc = openSession(session, err)) {
        return rc;
    }
    MaildirStore& store = session.store();
    const std::string id = normalizedEntryId(a.rest[1]);
    // An EntryID that does not normalize (empty result) is reported as unknown without a lookup.
    std::optional<ItemInfo> info = id.empty() ? std::nullopt : store.item(id);
    if (!info) {
        err << "mailhost: unknown EntryID " << a.rest[1] << std::endl;
        return kExitFailed;
    }
    std::optional<FolderInfo> folder = store.folder(info->folderEntryId);
    out << "EntryID: " << info->entryId << "\n";
    // A folder that is no longer found is shown by its raw EntryID.
    out << "Folder: " << printable(folder ? folder->name : info->folderEntryId) << "\n";
    out << "File: " << printable(info->path) << "\n";
    if (info->isContact) {
        // Every contact with this EntryID is printed; the loop does not stop at the first match.
        for (const ContactItem& contact : store.contacts()) {
            if (contact.entryId == info->entryId) {
                out << "Kind: "
                    << (contact.card.isDistributionList() ? "distribution-list" : "contact")
                    << "\nName: " << printable(contact.card.fullName())
                    << "\nE-mail: " << printable(contact.card.firstEmail()) << "\n";
            }
        }
        return kExitOk;
    }
    std::string error, subject, headers;
    ItemKind kind = ItemKind::Mail;
    bool unread = true;
    // The reads stop at the first failure, and error holds that read's message.
    if (!store.itemKind(id, &kind, &error) || !store.isUnread(id, &unread, &error) ||
        !store.subject(id, &subject, &error) || !store.transportHeaders(id, &headers, &error)) {
        err << "mailhost: cannot read " << id << ": " << error << std::endl;
        return kExitStore;
    }
    out << "Kind: " << kindName(kind) << "\n";
    out << "Flags: " << (unread ? "unread" : "read") << "\n";
    out << "Subject: " << printable(subject) << "\n";
    out << "User properties:\n";
    for (const UserProperty& p : store.userProperties(id)) {
        out << "  \"" << printable(p.name) << "\" = \"" << printable(p.value) << "\" (type "
            << p.type << ")\n";
    }
    // keepLines keeps the header block's line breaks and folding tabs. The final newline is added
    // only when the headers lack one.
    out << "Transport headers:\n" << printable(headers, true);
    if (!headers.empty() && headers.back() != '\n') {
        out << "\n";
    }
    return kExitOk;
}

int commandRegsvr(const Arguments& a, std::ostream& out, std::ostream& err) {
    bool unregister = false;
    std::string module;
    for (std::size_t i = 1; i < a.rest.size(); ++i) {
        // The flag may come before or after the module, in either the "-u" or the "/u" spelling.
        if (a.rest[i] == "-u" || a.rest[i] == "/u") {
            unregister = true;
        } else if (module.empty()) {
            module = a.rest[i];
        } else {
            // A second module name is a usage error, not a second registration.
            err << "mailhost: regsvr takes one MODULE" << std::endl;
            return kExitUsage;
        }
    }
    if (module.empty()) {
        err << "mailhost: regsvr needs a MODULE" << std::endl;
        return kExitUsage;
    }
    Apartment apartment;
    std::string message;
    const bool ok = registerModule(module, unregister, &message);
    (ok ? out : err) << (ok ? "" : "mailhost: ") << message << std::endl;
    return ok ? kExitOk : kExitFailed;
}

HRESULT CLSIDFromGuidText(const std::string& text, CLSID* clsid) {
    // The bool result is turned into an HRESULT, so commandAddins can carry one hr through both
    // the parse and CoGetClassObject.
    return TryStringToGuid(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

int commandAddins(const Arguments&, std::ostream& out, std::ostream&) {
    Apartment apartment;
    for (const AddinEntry& entry : AddinLoader::registeredAddins()) {
        const AddinClassInfo info = AddinLoader::classInfo(entry.progId);
        std::string state;
        // The three states are checked in order. Missing class or module data is reported first,
        // then a LoadBehavior that skips start-up, and only otherwise is the module actually
        // loaded.
        if (!info.found || !info.moduleExists) {
            state = "cannot load: " + info.problem;
        } else if (!AddinLoader::loadsAtStartup(entry)) {
            state = "not loaded at start (LoadBehavior " + std::to_string(entry.loadBehavior) + ")";
        } else {
            // Load the module and ask it for the class, as the start would.
            CLSID clsid;
            ComPtr<IClassFactory> factory;
            HRESULT hr = CLSIDFromGuidText(info.clsid, &clsid);
            if (SUCCEEDED(hr)) {
                // The factory is only asked for and then released when factory goes out of scope;
                // no add-in object is created.
                hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      factory.ReleaseAndGetVoidAddressOf());
            }
            state = SUCCEEDED(hr) ? "loads"
                                  : "cannot load: " + HResultHex(hr) + " " + ComLastErrorText();
        }
        out << entry.progId << "\t" << entry.root << "\tLoadBehavior=" << entry.loadBehavior
            << "\t\"" << entry.friendlyName << "\"\t" << (info.module.empty() ? "-" : info.module)
            << "\t" << state << "\n";
    }
    return kExitOk;
}

int g_signalPipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};

void onSignal(int) {
    // Only an atomic store and write(2) happen here, both safe in a signal handler.
    g_stopRequested.store(true);
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe loses the byte instead of blocking in the handler.
    // The flag is still set, and the pipe is already readable.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM ask the host to stop (never cut it off mid-write):
// they set g_stopRequested and make the pipe's read end readable.
class SignalGuard {
public:
    SignalGuard() {
        // The flag is cleared so that a stop from an earlier command in the same process does not
        // end this one at once.
        g_stopRequested.store(false);
        m_ok = ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0;
        // Without the pipe, no handler is installed and the signals keep their previous handling.
        if (!m_ok) {
            return;
        }
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~SignalGuard() {
        if (!m_ok) {
            return;
        }
        // The old handlers are restored before the pipe is closed, so a late signal never writes
        // to a closed or reused descriptor.
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        // g_signalPipe is global, so only one SignalGuard may be alive at a time.
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    bool ok() const { return m_ok; }
    int readEnd() const { return g_signalPipe[0]; }

private:
    bool m_ok = false;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// Starts the watch of the Inbox's new/ once the add-ins are there to hear
// of what waits; on failure the add-ins are shut down again.
int startNewMail(HostSession& session, std::ostream& err) {
    std::string error;
    if (!session.startNewMail(&error)) {
        err << "mailhost: " << error << std::endl;
        // close() is called here because the add-ins were already connected when new mail fails to
        // start.
        session.close();
        return kExitStore;
    }
    return kExitOk;
}

int commandRun(const Arguments& a, std::ostream& out, std::ostream& err) {
    std::vector<std::string> steps;
    if (a.rest.size() >= 2 && a.rest[1] == "--script") {
        if (a.rest.size() != 3) {
            err << "mailhost: run --script needs one FILE" << std::endl;
            return kExitUsage;
        }
        std::string text, error;
        if (!readWholeFile(a.rest[2], &text, &error)) {
            err << "mailhost: cannot read the script " << error << std::endl;
            return kExitUsage;
        }
        std::istringstream script(text);
        for (std::string line; std::getline(script, line);) {
            // CRLF scripts are accepted: the CR left by getline is dropped.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const std::size_t first = line.find_first_not_of(" \t");
            // Blank lines and lines whose first non-blank is '#' are skipped. Kept lines are
            // stored with their leading blanks.
            if (first == std::string::npos || line[first] == '#') {
                continue;
            }
            steps.push_back(line);
        }
    } else {
        // Without --script, each remaining argument is one step, already split by the shell.
        steps.assign(a.rest.begin() + 1, a.rest.end());
    }
    Apartment apartment;
    EventLoop loop(err);
    // Unlike watch, run goes on when the guard could not be set up.
    SignalGuard signalGuard;
    HostSession::Options options = a.options;
    options.stopRequested = &g_stopRequested;
    // driveWindows lets queued window steps drive the modal windows that add-ins open.
    options.driveWindows = true;
    HostSession session(options, &out, &err);
    if (int rc = openSession(session, err)) {
        return rc;
    }
    session.connectAddins();
    if (int rc = startNewMail(session, err)) {
        return rc;
    }
    // Work queued while the add-ins started and while new mail waited is served before the first
    // step.
    session.serveEvents(0);
    int rc = kExitOk;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::string error;
        // A stop is looked at only between steps. A step that waits is cut short by waitUntil
        // itself.
        if (session.isStopRequested()) {
            err << "mailhost: interrupted before step " << (i + 1) << std::endl;
            rc = kExitFailed;
            break;
        }
        bool malformed = false;
        if (!session.runStep(steps[i], &error, &malformed)) {
            err << "mailhost: step " << (i + 1) << " (" << steps[i] << "): " << error << std::endl;
            // A badly formed step exits with kExitUsage, and a step that ran but failed with
            // kExitFailed. Step numbers count from 1.
            rc = malformed ? kExitUsage : kExitFailed;
            break;
        }
        // What the step set going (timers, queued calls, new mail) gets its turn.
        session.serveEvents(0);
        out.flush();
        // A window the step opened that its steps could not drive.
        const std::vector<std::string> windowErrors = session.takeWindowErrors();
        for (const std::string& windowError : windowErrors) {
            err << "mailhost: step " << (i + 1) << " (" << steps[i] << "): " << windowError
                << std::endl;
        }
        // A window a step opened but could not drive fails the run, even though the step itself
        // succeeded.
        if (!windowErrors.empty()) {
            rc = kExitFailed;
            break;
        }
    }
    if (rc == kExitOk) {
        const std::vector<std::string> left = session.pendingWindowSteps();
        // Window steps that no window took fail a run that was otherwise fine. With two left, the
        // message reads "no window opened for 2 window steps:", followed by both steps quoted.
        if (!left.empty()) {
            err << "mailhost: no window opened for " << left.size() << " window step"
                << (left.size() == 1 ? "" : "s") << ":";
            for (const std::string& step : left) {
                err << " \"" << step << "\"";
            }
            err << std::endl;
            rc = kExitFailed;
        }
    }
    session.close();
    return rc;
}

int commandWatch(const Arguments& a, std::ostream& out, std::ostream& err) {
    Apartment apartment;
    EventLoop loop(err);
    SignalGuard signalGuard;
    // watch has no other end than a signal, so it refuses to start without the guard.
    if (!signalGuard.ok()) {
        err << "mailhost: cannot watch for signals" << std::endl;
        return kExitFailed;
    }
    HostSession::Options options = a.options;
    options.stopRequested = &g_stopRequested;
    options.driveWindows = true;
    HostSession session(options, &out, &err);
    if (int rc = openSession(session, err)) {
        return rc;
    }

    // This is set before connectAddins, so windows opened while the add-ins load are reported at
    // once too.
    session.reportWindowErrorsAtOnce();
    session.connectAddins();
    if (int rc = startNewMail(session, err)) {
        return rc;
    }
    out << "mailhost: watching " << session.store().root() << std::endl;

    QEventLoop events;
    // A byte written by onSignal makes the pipe readable, which ends events.exec().
    QSocketNotifier notifier(signalGuard.readEnd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &events, &QEventLoop::quit);
    // An add-in taken out of the registry meanwhile is let go, as when the
    // user removes it in the mail program. (New mail needs no polling: the
    // session's notifier on the Inbox's watch serves it as it arrives.)
    QTimer registryPoll;
    QObject::connect(&registryPoll, &QTimer::timeout, &events, [&session] {
        if (session.loader() != nullptr) {
            session.loader()->dropUnregistered();
        }
    });
    // The registry is checked once a second.
    registryPoll.start(1000);
    events.exec();

    out << "mailhost: shutting down" << std::endl;
    session.close();
    return kExitOk;
}

// The explorer window over the store; the add-ins are loaded and new mail
// served as with watch. Closing the window (or SIGINT/SIGTERM, or an
// add-in's Close) shuts the add-ins down in the usual order.
int commandGui(const Arguments& a, std::ostream& out, std::ostream& err) {
    // Only "gui --help" or "gui -h" prints the usage; any other argument is a usage error.
    if (a.rest.size() == 2 && (a.rest[1] == "--help" || a.rest[1] == "-h")) {
        out << mailhostUsage();
        return kExitOk;
    }
    if (a.rest.size() > 1) {
        err << "mailhost: gui takes no arguments\n" << mailhostUsage();
        return kExitUsage;
    }
    if (!hasDisplay()) {
        err << "mailhost: gui needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
               "(run and watch work without one)"
            << std::endl;
        return kExitFailed;
    }
    Apartment apartment;
    installMessageFilter();
    std::unique_ptr<QApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        // A display that cannot be reached is named instead.
        const char* display = std::getenv("DISPLAY");
        // xOnly is true only when DISPLAY was set and the platform list "xcb;offscreen" was
        // chosen.
        const bool xOnly = chooseQtPlatform();
        application = newApplication();
        if (xOnly) {
            // The variable is removed once the application exists, so it does not reach other
            // programs. If Qt settled on anything but xcb, the X server did not answer and
            // offscreen was taken.
            unsetenv("QT_QPA_PLATFORM");
            if (QGuiApplication::platformName() != QLatin1String("xcb")) {
                err << "mailhost: gui cannot open the display \"" << printable(display)
                    << "\": no X server answers there (run and watch work without one)"
                    << std::endl;
                return kExitFailed;
            }
        }
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        err << "mailhost: gui cannot open a window in a program without widgets" << std::endl;
        return kExitFailed;
    }
    EventLoop loop(err);
    const GuiTexts texts = GuiTexts::forUser();
    QTranslator qtTexts;
    if (!texts.qtTranslation.isEmpty() &&
        qtTexts.load(texts.qtTranslation, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }
    SignalGuard signalGuard;
    HostSession::Options options = a.options;
    options.stopRequested = &g_stopRequested;
    HostSession session(options, &out, &err);
    if (int rc = openSession(session, err)) {
        return rc;
    }

    ExplorerWindow window(session.application(), texts);
    bool closed = false;
    QEventLoop events;
    // closed records a close that happens before exec(), for example an add-in's Close while
    // connectAddins runs, which quit() cannot catch.
    QObject::connect(&window, &ExplorerWindow::closed, &events, [&] {
        closed = true;
        events.quit();
    });
    window.show();
    session.connectAddins();
    if (int rc = startNewMail(session, err)) {
        window.detach();
        return rc;
    }
    std::unique_ptr<QSocketNotifier> stop;
    if (signalGuard.ok()) {
        stop = std::make_unique<QSocketNotifier>(signalGuard.readEnd(), QSocketNotifier::Read);
        // A signal closes the window, which emits closed and quits the loop. Shutdown then follows
        // the same path as a user's close.
        QObject::connect(stop.get(), &QSocketNotifier::activated, &window, &QWidget::close);
    }
    QTimer registryPoll;
    QObject::connect(&registryPoll, &QTimer::timeout, &events, [&session] {
        if (session.loader() != nullptr) {
            session.loader()->dropUnregistered();
        }
    });
    registryPoll.start(1000);
    // exec() is skipped when the window was closed during start-up, since the loop would otherwise
    // wait for a close that already happened.
    if (!closed) {
        events.exec();
    }
    // The window is detached and hidden before the session closes and the add-ins shut down.
    window.detach();
    window.hide();
    session.close();
    // The translator must be removed because qtTexts is destroyed when the function returns.
    QCoreApplication::removeTranslator(&qtTexts);
    return kExitOk;
}

} // namespace

std::string mailhostUsage() {
    return "usage: mailhost [--store DIR] [--no-junk-folder] [--wait-timeout S] [COMMAND]\n"
           "commands:\n"
           "  folders                 each folder with its item and unread counts\n"
           "  list FOLDER             a line per item: EntryID, kind, U when unread, subject\n"
           "  show ENTRYID            folder, flags, user properties, transport headers\n"
           "  regsvr [-u] MODULE      register (or unregister) a module\n"
           "  addins                  the registered add-ins and whether they load\n"
           "  run STEP...             load the add-ins, run the steps, shut down\n"
           "  run --script FILE       the same with the steps in FILE, one a line\n"
           "  watch                   load the add-ins and serve new mail until SIGINT/SIGTERM\n"
           "  gui                     the explorer window (the default when a display is set)\n"
           "steps:\n"
           "  folder NAME | select all | select none | select ENTRYID...\n"
           "  select subject TEXT | select last N\n"
           "  click CAPTION | wait-while CAPTION | deliver FILE | send FILE\n"
           "  wait-new N (N messages arrived as new mail) | wait-items FOLDER N\n"
           "  pick FOLDER | pick cancel | toolbar | sleep MS | remove-addin PROGID\n"
           "  window STEP: drives the next modal window; queue it before the click\n"
           "    that opens the window. NAME is a control's name (TBThreshold, BOK):\n"
           "    slide NAME NUMBER | check NAME on|off | choose NAME (radio or page)\n"
           "    type NAME TEXT | key NAME enter|escape|tab|space|backspace|f1\n"
           "    press NAME | link NAME | read NAME | screenshot FILE | close\n"
           "    Without a display, a window no step is left for is closed and fails the run.\n";
}

int runMailhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A null FileSystem means the store uses the real file system.
    return runMailhost(args, out, err, nullptr);
}

int runMailhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                FileSystem* storeFileSystem) {
    Arguments parsed;
    std::string error;
    if (!parseGlobal(args, &parsed, &error)) {
        err << "mailhost: " << error << "\n" << mailhostUsage();
        return kExitUsage;
    }
    // This is set after parsing because no option can choose it; only the caller can.
    parsed.options.storeFileSystem = storeFileSystem;
    // Safe because a successful parseGlobal never leaves rest empty.
    const std::string& command = parsed.rest[0];
    if (command == "help") {
        out << mailhostUsage();
        return kExitOk;
    }
    using Command = int (*)(const Arguments&, std::ostream&, std::ostream&);
    static const std::pair<const char*, Command> commands[] = {
        {"folders", commandFolders}, {"list", commandList},     {"show", commandShow},
        {"regsvr", commandRegsvr},   {"addins", commandAddins}, {"run", commandRun},
        {"watch", commandWatch},     {"gui", commandGui},
    };
    // The lookup is a linear, case-sensitive comparison of the command word with each entry.
    for (const auto& [name, run] : commands) {
        if (command == name) {
            return run(parsed, out, err);
        }
    }
    err << "mailhost: unknown command \"" << command << "\"\n" << mailhostUsage();
    return kExitUsage;
}

} // namespace mailhost
