#include "host/store/NewMailWatcher.h"

#include "host/store/MaildirName.h"
#include "host/store/MaildirStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace mailhost {

namespace {

bool isMessageFileName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

} // namespace

NewMailWatcher::NewMailWatcher(MaildirStore& store, Callback onNewMail)
    : m_store(store), m_onNewMail(std::move(onNewMail)) {}

NewMailWatcher::~NewMailWatcher() {
    stop();
}

bool NewMailWatcher::start(std::string* error) {
    stop();
    if (const auto inbox = m_store.defaultFolder(DefaultFolder::Inbox))
        m_inboxId = inbox->entryId;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        *error = std::string("cannot watch for new mail: ") + std::strerror(errno);
        return false;
    }
    // Watch first, then look: a message arriving in between is seen twice,
    // and the second time it is no longer in new/, so it is reported once.
    m_watch = inotify_add_watch(m_fd, m_store.inboxNewPath().c_str(),
                                IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
    if (m_watch < 0) {
        *error = "cannot watch " + m_store.inboxNewPath() + ": " + std::strerror(errno);
        stop();
        return false;
    }
    rescan();
    return true;
}

void NewMailWatcher::stop() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_watch = -1;
}

int NewMailWatcher::take(const std::vector<std::string>& fileNames) {
    if (fileNames.empty())
        return 0;
    std::vector<std::string> ids;
    std::vector<std::string> gone;
    std::string error;
    (void)m_store.acceptNewMessages(fileNames, &ids, &error, &gone);
    for (const auto& name : fileNames) {
        if (std::find(gone.begin(), gone.end(), name) == gone.end())
            m_reported.insert(maildirBase(name));
    }
    for (const auto& name : gone) {
        // Taken by another program before us: still new mail if it is
        // unread in the Inbox and was never reported.
        if (!isMessageFileName(name) || !m_reported.insert(maildirBase(name)).second)
            continue;
        const std::string id = m_store.entryIdForFileName(name);
        const auto item = m_store.item(id);
        bool unread = false;
        if (item && item->folderEntryId == m_inboxId && m_store.isUnread(id, &unread, &error) &&
            unread)
            ids.push_back(id);
    }
    for (const auto& id : ids) {
        if (m_onNewMail)
            m_onNewMail(id);
    }
    return static_cast<int>(ids.size());
}

int NewMailWatcher::rescan() {
    return take(m_store.newMessageNames());
}

int NewMailWatcher::processEvents() {
    if (m_fd < 0)
        return 0;
    int reported = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        // One batch a read: the moves to cur/ share one directory sync.
        std::vector<std::string> names;
        bool overflow = false;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                overflow = true;
            else if (event->len > 0 && !(event->mask & IN_ISDIR))
                names.emplace_back(event->name);
        }
        reported += take(names);
        if (overflow)
            reported += rescan();
    }
    return reported;
}

int NewMailWatcher::waitAndProcess(int timeoutMs) {
    if (m_fd < 0)
        return 0;
    pollfd descriptor{m_fd, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMs) <= 0)
        return 0;
    return processEvents();
}

} // namespace mailhost
