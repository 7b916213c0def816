#include "util/VekThread.h"

#include <algorithm>
#include <chrono>

namespace {

TVekThread* AsVekThread(void* item) {
    auto* thread = dynamic_cast<TVekThread*>(static_cast<TObject*>(item));
    if (!thread)
        throw EInvalidCast("Invalid class typecast");
    return thread;
}

} // namespace

VCL_IMPLEMENT_CLASS(TVekThread)
VCL_IMPLEMENT_CLASS(TThreadPool)

TVekThread::TVekThread() : TThread(true) {
    FreeOnTerminate = true;
}

void TVekThread::DoTerminate() {
    m_done = true;
    TThread::DoTerminate();
}

TThreadPool::TThreadPool() : TObjectList(false) {}

TThreadPool::~TThreadPool() {
    // An event handler's error cannot leave a destructor; each round still
    // makes progress, as a thread leaves the list before the events fire.
    for (;;) {
        try {
            TerminateAll(true);
            break;
        } catch (...) {
        }
    }
}

int TThreadPool::Add(TVekThread* thread) {
    if (!thread)
        throw EInvalidOperation("A thread pool cannot hold an empty thread reference");
    TCriticalSectionGuard guard(m_lock);
    return TObjectList::Add(thread);
}

TVekThread* TThreadPool::ThreadAt(int index) const {
    // The add notification lets nothing else in.
    return static_cast<TVekThread*>(TObjectList::Items(index));
}

TVekThread* TThreadPool::Threads(int index) const {
    return AsVekThread(TObjectList::Items(index));
}

int TThreadPool::RunningCount() const {
    int running = 0;
    for (int i = 0; i < Count(); ++i)
        if (!ThreadAt(i)->Suspended())
            ++running;
    return running;
}

void TThreadPool::Notify(void* item, TListNotification action) {
    if (action == lnAdded) {
        auto* thread = dynamic_cast<TVekThread*>(static_cast<TObject*>(item));
        if (!thread) {
            TList::Extract(item);
            throw EInvalidCast("Invalid class typecast");
        }
        thread->OnTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
        if (Count() > m_maxRunning) {
            if (!thread->Suspended())
                thread->Suspend(); // holds it back only if it has not begun
        } else if (thread->Suspended()) {
            thread->Resume();
        }
    } else if (action == lnDeleted) {
        if (item != m_abandoning)
            StopThread(AsVekThread(item));
        if (Count() == 0) {
            if (OnEmpty)
                OnEmpty(this);
        } else if (TVekThread* next = FirstSuspended()) {
            // Threads that have begun cannot be held back, so after a lower
            // limit the waiting ones start only once fewer than it run. A
            // thread asked to stop does no work, so it starts regardless:
            // that is how TerminateAll(false) drains the pool, also under a
            // limit of 0.
            if (RunningCount() < m_maxRunning || next->Terminated())
                next->Resume();
        }
    }
    TObjectList::Notify(item, action);
}

void TThreadPool::ThreadTerminated(TObject* Sender) {
    TVekThread* thread = dynamic_cast<TVekThread*>(Sender);
    if (!thread)
        throw EInvalidCast("Invalid class typecast");
    // The thread frees itself once this returns, so it leaves the list even
    // when the handler fails.
    for (StopWatch* watch : m_watches)
        if (watch->thread == thread)
            watch->delivered = true;
    // Listed as notifying until it has left, so that StopThread does not
    // wait for the notification that is running.
    m_notifying.push_back(thread);
    struct Unlist {
        std::vector<TVekThread*>& notifying;
        ~Unlist() { notifying.pop_back(); }
    } unlist{m_notifying};
    try {
        if (OnThreadTerminate)
            OnThreadTerminate(thread);
    } catch (...) {
        RemoveThread(thread);
        throw;
    }
    RemoveThread(thread);
}

void TThreadPool::RemoveThread(TVekThread* thread) {
    StopThread(thread);
    Remove(thread);
}

void TThreadPool::StopThread(TVekThread* thread) {
    if (!thread || thread->Abandoned())
        return;
    // A thread whose own notification is running is being removed by it.
    if (std::find(m_notifying.begin(), m_notifying.end(), thread) != m_notifying.end())
        return;
    // On the main thread a thread that is Done is waited for until its
    // notification has been delivered, so that it is never reported after
    // it has left (after OnEmpty, or to a pool that is gone). Elsewhere the
    // queue cannot be served, and Done is as far as it goes.
    const bool main = IsMainThread();
    if (thread->Done() && !main)
        return;
    if (!thread->Done()) {
        thread->Terminate();
        if (thread->Suspended())
            thread->Resume();
    }
    // Serving the queue may deliver this very thread's notification, after
    // which it frees itself; ThreadTerminated marks the watch then, so the
    // thread is not touched again. Whether it is still in the list says
    // nothing: a thread removed by the owner is out of it before it ends.
    StopWatch watch{thread};
    m_watches.push_back(&watch);
    struct Unwatch {
        std::vector<StopWatch*>& watches;
        ~Unwatch() { watches.pop_back(); }
    } unwatch{m_watches};
    const auto start = std::chrono::steady_clock::now();
    const auto bound = std::chrono::milliseconds(m_stopTimeoutMs);
    for (;;) {
        if (watch.delivered || (!main && thread->Done()))
            return;
        if (std::chrono::steady_clock::now() - start >= bound)
            break;
        if (main)
            CheckSynchronize(1); // lets a thread that waits for the main thread finish
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Abandon(thread);
}

void TThreadPool::Abandon(TVekThread* thread) {
    // From Abandon on the thread may end and free itself at any moment; the
    // removal below compares its address only.
    m_abandoning = thread;
    thread->Abandon();
    try {
        Remove(thread);
    } catch (...) {
        m_abandoning = nullptr;
        throw;
    }
    m_abandoning = nullptr;
}

TVekThread* TThreadPool::FirstSuspended() {
    TCriticalSectionGuard guard(m_lock);
    for (int i = 0; i < Count(); ++i) {
        TVekThread* thread = ThreadAt(i);
        if (thread->Suspended())
            return thread;
    }
    return nullptr;
}

void TThreadPool::SetMaxRunning(int N) {
    m_maxRunning = N;
    int running = 0;
    for (int i = 0; i < Count(); ++i) {
        TVekThread* thread = ThreadAt(i);
        if (thread->Suspended())
            continue;
        if (running >= N && thread->Suspend())
            continue; // held back before it began its work
        ++running;
    }
    // A higher limit starts waiting threads at once, oldest first; left to
    // the removals, a pool whose threads all wait (after a limit of 0)
    // would never move again.
    for (int i = 0; i < Count() && running < N; ++i) {
        TVekThread* thread = ThreadAt(i);
        if (thread->Suspended()) {
            thread->Resume();
            ++running;
        }
    }
}

void TThreadPool::TerminateAll(bool Wait) {
    {
        TCriticalSectionGuard guard(m_lock);
        for (int i = Count() - 1; i >= 0; --i)
            ThreadAt(i)->Terminate();
    }
    // The pool drains as each ending thread starts the next waiting one; when
    // none runs (a limit of 0), the first waiting one begins the chain.
    if (Count() > 0 && RunningCount() == 0)
        if (TVekThread* first = FirstSuspended())
            first->Resume();
    if (!Wait)
        return;
    for (;;) {
        TVekThread* first;
        {
            TCriticalSectionGuard guard(m_lock);
            if (Count() == 0)
                return;
            first = Threads(0);
        }
        if (std::find(m_notifying.begin(), m_notifying.end(), first) != m_notifying.end()) {
            // Called from this thread's own notification, which waits for
            // us: take it out here (its notification then finds it gone).
            RemoveThread(first);
            continue;
        }
        StopThread(first);
        // A thread that is Done leaves only through its termination
        // notification: deliver it here rather than wait for the owner.
        if (IsMainThread())
            CheckSynchronize(1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
