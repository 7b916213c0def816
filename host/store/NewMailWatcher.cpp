#include "host/store/NewMailWatcher.h"

#include "host/store/MaildirName.h"
#include "host/store/MaildirStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <unordered_set>

namespace mailhost {

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 60 * 1000;
// Errors not handed on yet are kept up to this size; more are dropped.
constexpr std::size_t kMaxPendingErrorText = 4096;

bool isMessageFileName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

void closeIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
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
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_fd = epoll_create1(EPOLL_CLOEXEC);
    if (m_inotify < 0 || m_timer < 0 || m_fd < 0) {
        *error = std::string("cannot watch for new mail: ") + std::strerror(errno);
        stop();
        return false;
    }
    for (const int source : {m_inotify, m_timer}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = source;
        if (epoll_ctl(m_fd, EPOLL_CTL_ADD, source, &event) != 0) {
            *error = std::string("cannot watch for new mail: ") + std::strerror(errno);
            stop();
            return false;
        }
    }
    // Watch first, then look: a message arriving in between is seen twice,
    // and the second time it is no longer in new/, so it is reported once.
    m_watch = inotify_add_watch(m_inotify, m_store.inboxNewPath().c_str(),
                                IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
    if (m_watch < 0) {
        *error = "cannot watch " + m_store.inboxNewPath() + ": " + std::strerror(errno);
        stop();
        return false;
    }
    // What cannot be moved now waits for its retry; its error for the next
    // processEvents().
    take(m_store.newMessageNames());
    // Then what a host that died took out of new/ but never reported.
    report(m_store.takeOverLeftNewMessages());
    return true;
}

void NewMailWatcher::stop() {
    closeIfOpen(m_fd);
    closeIfOpen(m_inotify);
    closeIfOpen(m_timer);
    m_watch = -1;
    m_retryArmed = false;
    m_retryDelayMs = 0;
}

void NewMailWatcher::armRetry() {
    if (m_retryArmed || m_timer < 0)
        return;
    if (m_retryDelayMs == 0)
        m_retryDelayMs = kFirstRetryMs;
    itimerspec when{};
    when.it_value.tv_sec = m_retryDelayMs / 1000;
    when.it_value.tv_nsec = static_cast<long>(m_retryDelayMs % 1000) * 1000000L;
    m_retryArmed = timerfd_settime(m_timer, 0, &when, nullptr) == 0;
}

int NewMailWatcher::take(const std::vector<std::string>& fileNames) {
    if (fileNames.empty())
        return 0;
    std::vector<std::string> ids;
    std::vector<std::string> gone;
    std::vector<std::string> failed;
    std::string error;
    if (!m_store.acceptNewMessages(fileNames, &ids, &error, &gone, &failed) && failed.empty() &&
        m_errors.size() < kMaxPendingErrorText) {
        // Moved, but cur/ could not be synced: reported all the same.
        m_errors += (m_errors.empty() ? "" : "; ") + error;
    }
    const std::unordered_set<std::string> failedNames(failed.begin(), failed.end());
    const std::unordered_set<std::string> goneNames(gone.begin(), gone.end());
    for (const auto& name : fileNames) {
        if (failedNames.count(name))
            continue;
        m_failed.erase(name);
        if (!goneNames.count(name))
            m_reported.insert(maildirBase(name));
    }
    int newlyFailed = 0;
    for (const auto& name : failed) {
        bool& handedOn = m_failed[name];
        if (!handedOn) {
            handedOn = true;
            ++newlyFailed;
        }
    }
    if (newlyFailed > 0 && m_errors.size() < kMaxPendingErrorText) {
        m_errors += (m_errors.empty() ? "" : "; ") + error;
        if (newlyFailed > 1)
            m_errors += " (and " + std::to_string(newlyFailed - 1) + " more)";
        m_errors += "; left in new/ to try again";
    }
    if (!m_failed.empty())
        armRetry();
    // Taken by another program before us: still new mail if it is unread in
    // the Inbox and was never reported, and then reported by whichever
    // process claims it first.
    std::vector<std::string> candidates;
    std::vector<std::string> notNew;
    for (const auto& name : gone) {
        const std::string id = m_store.entryIdForFileName(name);
        if (!isMessageFileName(name) || !m_reported.insert(maildirBase(name)).second) {
            notNew.push_back(id);
            continue;
        }
        const auto item = m_store.item(id);
        bool unread = false;
        if (item && item->folderEntryId == m_inboxId && m_store.isUnread(id, &unread, &error) &&
            unread)
            candidates.push_back(id);
        else
            notNew.push_back(id);
    }
    std::vector<std::string> won;
    if (!candidates.empty() && m_store.claimNewMessages(candidates, &won, &error))
        ids.insert(ids.end(), won.begin(), won.end());
    (void)m_store.releaseNewMessages(notNew, &error);
    return report(ids);
}

int NewMailWatcher::report(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        if (m_onNewMail)
            m_onNewMail(id);
        // Handed over: a crash from now on must not report it again.
        std::string error;
        (void)m_store.releaseNewMessages({id}, &error);
    }
    return static_cast<int>(ids.size());
}

int NewMailWatcher::retryFailed() {
    m_retryArmed = false;
    if (m_failed.empty()) {
        m_retryDelayMs = 0;
        return 0;
    }
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLongestRetryMs);
    std::vector<std::string> names;
    names.reserve(m_failed.size());
    for (const auto& entry : m_failed)
        names.push_back(entry.first);
    const int reported = take(names);
    if (m_failed.empty())
        m_retryDelayMs = 0;
    return reported;
}

void NewMailWatcher::handOverErrors(std::string* error) {
    if (error && !m_errors.empty()) {
        *error = std::move(m_errors);
        m_errors.clear();
    }
}

int NewMailWatcher::rescan(std::string* error) {
    const int reported = take(m_store.newMessageNames());
    handOverErrors(error);
    return reported;
}

int NewMailWatcher::processEvents(std::string* error) {
    if (m_fd < 0)
        return 0;
    int reported = 0;
    std::uint64_t expirations = 0;
    if (::read(m_timer, &expirations, sizeof expirations) == sizeof expirations)
        reported += retryFailed();
    alignas(inotify_event) char buffer[64 * 1024];
    bool drained = false;
    while (true) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            drained = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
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
            reported += take(m_store.newMessageNames());
    }
    // Every event queued so far has been read, and a message enters new/
    // (queuing its event) before anyone can take it: no event still to come
    // names a message taken until now.
    if (drained)
        m_reported.clear();
    handOverErrors(error);
    return reported;
}

int NewMailWatcher::waitAndProcess(int timeoutMs, std::string* error) {
    if (m_fd < 0)
        return 0;
    pollfd descriptor{m_fd, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMs) <= 0) {
        handOverErrors(error);
        return 0;
    }
    return processEvents(error);
}

} // namespace mailhost
