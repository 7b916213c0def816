#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace mailhost {

class MaildirStore;

// Watches the Inbox's new/ (inotify) and reports each message that arrives
// there exactly once: the message is first moved to cur/ (still unread), then
// onNewMail gets its EntryID. start() reports what is already waiting in new/;
// a queue overflow makes it look at the whole of new/ again. A message that
// another program (an IMAP server, a mail reader) takes out of new/ first is
// reported all the same if it is still unread in the Inbox; one that was read
// or moved elsewhere meanwhile is not.
//
// The host's event loop watches fd() for reading and calls processEvents()
// (or a loop without one calls waitAndProcess()). Same thread as the store;
// the store must outlive the watcher. Errors of single messages (one that
// cannot be moved) leave that message in new/ for the next rescan.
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
    // Handles what has arrived, without blocking; the number reported.
    int processEvents();
    // Waits up to timeoutMs for something to arrive, then processEvents().
    int waitAndProcess(int timeoutMs);
    // Takes and reports everything in new/ now; the number reported.
    int rescan();

private:
    int take(const std::vector<std::string>& fileNames);

    MaildirStore& m_store;
    Callback m_onNewMail;
    std::string m_inboxId;
    int m_fd = -1;
    int m_watch = -1;
    // Base names of the messages reported, so that a name seen twice (an
    // event and a rescan) is reported once.
    std::unordered_set<std::string> m_reported;
};

} // namespace mailhost
