#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace mailhost {

class MaildirStore;

// Watches the Inbox's new/ (inotify) and reports each message that arrives
// there exactly once: the message is claimed and moved to cur/ (still
// unread), then onNewMail gets its EntryID, then the claim is released (see
// MaildirStore's new mail). start() reports what is already waiting in new/,
// and what a host that died had taken out of new/ but not reported; a queue
// overflow makes it look at the whole of new/ again. A message that another
// program (an IMAP server, a mail reader) takes out of new/ first is reported
// all the same if it is still unread in the Inbox; one that was read or moved
// elsewhere meanwhile is not. When several hosts watch one store, each
// message is reported by one of them only. Links, FIFOs and folders put into
// new/ are no messages and are left where they are.
//
// The host's event loop watches fd() for reading and calls processEvents()
// (or a loop without one calls waitAndProcess()). Same thread as the store;
// the store must outlive the watcher.
//
// Errors: a message that cannot be moved to cur/ stays in new/ and is tried
// again after a delay that grows from one second to a minute; fd() becomes
// readable when a retry is due. The failure is handed to the next call that
// takes an error out-parameter (once per failing message, not per retry).
class NewMailWatcher {
public:
    using Callback = std::function<void(const std::string& entryId)>;

    NewMailWatcher(MaildirStore& store, Callback onNewMail);
    ~NewMailWatcher();
    NewMailWatcher(const NewMailWatcher&) = delete;
    NewMailWatcher& operator=(const NewMailWatcher&) = delete;

    [[nodiscard]] bool start(std::string* error);
    void stop();
    bool isRunning() const { return m_fd >= 0; }

    // Readable when there is something to process; -1 when not started.
    int fd() const { return m_fd; }
    // Handles what has arrived and retries that are due, without blocking;
    // the number reported. Errors since the last call go to *error.
    int processEvents(std::string* error = nullptr);
    // Waits up to timeoutMs for something to arrive, then processEvents().
    int waitAndProcess(int timeoutMs, std::string* error = nullptr);
    // Takes and reports everything in new/ now; the number reported.
    int rescan(std::string* error = nullptr);

    // Messages that could not be moved and wait for a retry.
    std::size_t pendingRetries() const { return m_failed.size(); }
    // Names remembered against double reports (emptied whenever the event
    // queue has been read to its end).
    std::size_t rememberedNames() const { return m_reported.size(); }

private:
    int take(const std::vector<std::string>& fileNames);
    // Hands each claimed message to onNewMail and releases its claim.
    int report(const std::vector<std::string>& ids);
    int retryFailed();
    void armRetry();
    void handOverErrors(std::string* error);

    MaildirStore& m_store;
    Callback m_onNewMail;
    std::string m_inboxId;
    int m_fd = -1;      // epoll over the two below; what the host watches
    int m_inotify = -1; // events of new/
    int m_timer = -1;   // timerfd, armed while messages wait for a retry
    int m_watch = -1;
    int m_retryDelayMs = 0; // 0 while nothing waits for a retry
    bool m_retryArmed = false;
    // Base names of the messages reported since the event queue was last read
    // to its end: the only time an event (or a rescan) can still name a
    // message that was already taken, so that it is reported once.
    std::unordered_set<std::string> m_reported;
    // Names in new/ that could not be moved, and whether their failure has
    // been handed on.
    std::map<std::string, bool> m_failed;
    std::string m_errors;
};

} // namespace mailhost
