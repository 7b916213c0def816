#pragma once

#include "host/addins/AddinLoader.h"
#include "host/model/ApplicationObject.h"
#include "host/model/HostContext.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QSocketNotifier;

class QObject;

namespace mailhost {

class WindowDriver;

// One start of the mail host: the store opened, the object model made and
// its safe-item classes offered, and (on connectAddins) the add-ins loaded.
// The scripted steps of `mailhost run` are its members. close() shuts the
// add-ins down and drops temporary controls; the destructor does it if the
// caller did not. Host thread only; the caller must be in a COM apartment.
class HostSession {
public:
    struct Options {
        std::string storeRoot; // empty: the default Maildir
        bool junkFolder = true;
        std::chrono::seconds waitTimeout{600};
        // Set (from a signal handler) to cut waits short; may be null.
        const std::atomic<bool>* stopRequested = nullptr;
        // Not owned; null: the real file system.
        FileSystem* storeFileSystem = nullptr;
        // Modal windows are driven by window steps (run) or, unattended,
        // closed when nobody can answer them (watch); a window of the
        // host's own (gui) leaves them to the user.
        bool driveWindows = false;
    };

    HostSession(Options options, std::ostream* out, std::ostream* err);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Opens the store and builds the object model.
    [[nodiscard]] bool open(std::string* error);
    // Loads the add-ins the registry lists (needs open()). With
    // driveWindows and a QApplication, modal windows are driven from then
    // on (WindowDriver).
    void connectAddins();
    // Starts serving new mail from the Inbox's new/ (reports what waits
    // there at once); from then on the Qt event loop serves it as it
    // arrives. Needs a QCoreApplication.
    [[nodiscard]] bool startNewMail(std::string* error);
    void close();

    MaildirStore& store() { return m_context->store(); }
    HostContext& context() { return *m_context; }
    ApplicationObject& application() { return *m_application; }
    AddinLoader* loader() { return m_loader.get(); }

    // A folder by its name (without regard to case), its Maildir++ name or
    // its EntryID; nullopt when there is none.
    std::optional<FolderInfo> findFolder(const std::string& name);

    // Runs one step of `mailhost run` (see the usage text); false with
    // *error when it failed. *malformed (when given) tells a step that is
    // not well formed (unknown verb, missing or bad argument, unclosed
    // quote) from one that failed.
    [[nodiscard]] bool runStep(const std::string& step, std::string* error,
                               bool* malformed = nullptr);

    // Serves the host's events (Qt's event loop, the main thread's call
    // queue, new mail) for about ms milliseconds.
    void serveEvents(int ms);
    // Serves the new mail that has arrived (also run by the event loop).
    void serveNewMail();
    bool isStopRequested() const {
        return m_options.stopRequested != nullptr && m_options.stopRequested->load();
    }

    // The errors of window steps and of windows nobody could answer since
    // the last call (empty: none); clears them.
    std::vector<std::string> takeWindowErrors();
    // The window steps still queued, as the script wrote them.
    std::vector<std::string> pendingWindowSteps() const;
    // Window errors go to the error stream as they happen (for watch)
    // instead of being kept for takeWindowErrors.
    void reportWindowErrorsAtOnce() { m_reportWindowErrors = true; }

private:
    bool stepFolder(const std::vector<std::string>& args, std::string* error);
    bool stepSelect(const std::vector<std::string>& args, std::string* error);
    bool stepClick(const std::string& caption, std::string* error);
    bool stepWaitWhile(const std::string& caption, std::string* error);
    bool stepWaitNew(const std::vector<std::string>& words, std::string* error, bool* malformed);
    bool stepWaitItems(const std::vector<std::string>& words, std::string* error, bool* malformed);
    // Serves events until done() holds; false when the wait time-out passes
    // (*error "timed out") or a stop is requested first (*error
    // "interrupted").
    bool waitUntil(const std::function<bool()>& done, std::string* error);
    bool stepDeliver(const std::string& file, std::string* error);
    bool stepSend(const std::string& file, std::string* error);
    bool stepPick(const std::string& answer, std::string* error);
    bool stepWindow(const std::vector<std::string>& words, std::string* error, bool* malformed);

    Options m_options;
    std::ostream* m_out;
    std::ostream* m_err;
    std::shared_ptr<HostContext> m_context;
    ComPtr<ApplicationObject> m_application;
    std::unique_ptr<AddinLoader> m_loader;
    std::unique_ptr<QSocketNotifier> m_newMailNotifier;
    std::unique_ptr<WindowDriver> m_windows;
    std::vector<std::string> m_windowErrors;
    bool m_reportWindowErrors = false;
    bool m_closed = false;
};

// Runs the calls worker threads queued for the main thread. A call that
// raises is reported on *err (when not null) and the calls behind it still
// run. Main thread only; elsewhere it does nothing.
void serveMainThreadCalls(std::ostream* err);

// Has the main thread's call queue served from target's event loop as soon
// as a call arrives (serveMainThreadCalls). One serving is posted at a
// time, however many calls arrive before it runs: each serves all that
// wait, and a stream of calls (a scan's results) never fills the loop's
// queue ahead of the host's other events. Call it on the main thread;
// SetWakeMainThread({}) removes it.
void wakeMainThreadThrough(QObject* target, std::ostream* err);

// The whole of a file (or of what a pipe gives); false with *error ("PATH:
// reason") when it cannot be read to its end, or is a folder.
[[nodiscard]] bool readWholeFile(const std::string& path, std::string* content, std::string* error);

// The words of one step line: blanks separate words; "..." quotes a word
// with blanks (\" and \\ inside quotes). False with *error on an unclosed
// quote.
[[nodiscard]] bool splitStepWords(const std::string& line, std::vector<std::string>* words,
                                  std::string* error);

} // namespace mailhost
