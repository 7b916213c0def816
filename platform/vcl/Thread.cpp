#include "vcl/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <sstream>
#include <vector>

namespace {

struct SyncCall {
    TThread* thread = nullptr;
    TThreadMethod method;
    bool synchronous = false;
    // Synchronous calls only; guarded by SyncQueue::mutex.
    bool done = false;
    std::exception_ptr error;
};

// The main thread's queue of calls. Never destroyed, so that a worker still
// running at process exit finds it intact.
struct SyncQueue {
    std::mutex mutex;
    std::condition_variable arrived; // the main thread waits here
    std::condition_variable served;  // workers in Synchronize wait here
    std::deque<std::shared_ptr<SyncCall>> calls;
    // Bumped when a thread finishes, so that a main thread waiting in
    // CheckSynchronize for it wakes up.
    std::uint64_t pokes = 0;
    // The threads whose queued (not synchronous) calls the main thread is
    // running now; a self-freeing thread waits until its own are done.
    std::vector<TThread*> running;

    // Held while the hook runs, so that removing it waits for running calls.
    std::mutex hookMutex;
    std::function<void()> wakeHook;
};

SyncQueue& syncQueue() {
    static SyncQueue* queue = new SyncQueue;
    return *queue;
}

std::atomic<std::thread::id>& mainThread() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

// The thread that loads the library is the main thread unless the host says
// otherwise.
const bool g_mainThreadNoted = (mainThread().load(), true);

void wakeMainThread() {
    SyncQueue& q = syncQueue();
    std::lock_guard hookLock(q.hookMutex);
    if (q.wakeHook)
        q.wakeHook();
}

// Appends a call to the main thread's queue and wakes the main thread.
void enqueue(std::shared_ptr<SyncCall> call) {
    SyncQueue& q = syncQueue();
    {
        std::lock_guard lock(q.mutex);
        q.calls.push_back(std::move(call));
    }
    q.arrived.notify_all();
    wakeMainThread();
}

void pokeMainThread() {
    SyncQueue& q = syncQueue();
    {
        std::lock_guard lock(q.mutex);
        ++q.pokes;
    }
    q.arrived.notify_all();
}

} // namespace

VCL_IMPLEMENT_CLASS(TThread)

std::thread::id MainThreadID() {
    return mainThread().load();
}

void SetMainThreadID(std::thread::id id) {
    mainThread().store(id);
}

bool IsMainThread() {
    return std::this_thread::get_id() == MainThreadID();
}

void SetWakeMainThread(std::function<void()> hook) {
    SyncQueue& q = syncQueue();
    std::lock_guard hookLock(q.hookMutex);
    q.wakeHook = std::move(hook);
}

void InstallQtWakeMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw EThread("InstallQtWakeMainThread needs an application object");
    SetWakeMainThread([app] {
        QMetaObject::invokeMethod(
            app,
            [] {
                try {
                    CheckSynchronize(0);
                } catch (const std::exception& e) {
                    qWarning("CheckSynchronize: a queued call raised: %s", e.what());
                } catch (...) {
                    qWarning("CheckSynchronize: a queued call raised an unknown exception");
                }
            },
            Qt::QueuedConnection);
    });
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) {
        std::ostringstream text;
        text << "CheckSynchronize called from thread " << std::this_thread::get_id()
             << ", which is not the main thread";
        throw EThread(text.str());
    }
    SyncQueue& q = syncQueue();
    std::unique_lock lock(q.mutex);
    if (q.calls.empty() && timeoutMs > 0) {
        const std::uint64_t pokes = q.pokes;
        q.arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !q.calls.empty() || q.pokes != pokes; });
    }
    // Serve only what is queued now: calls queued while these run wait for
    // the next round, so a busy worker cannot keep the main thread here.
    std::size_t pending = q.calls.size();
    bool ranSomething = false;
    while (pending-- > 0 && !q.calls.empty()) {
        std::shared_ptr<SyncCall> call = std::move(q.calls.front());
        q.calls.pop_front();
        lock.unlock();
        ranSomething = true;
        if (call->synchronous) {
            std::exception_ptr error;
            try {
                call->method();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            call->error = error;
            call->done = true;
            q.served.notify_all();
        } else {
            // Keeps the thread from freeing itself while its call runs.
            lock.lock();
            q.running.push_back(call->thread);
            lock.unlock();
            struct Done {
                SyncQueue& q;
                std::unique_lock<std::mutex>& lock;
                TThread* thread;
                ~Done() {
                    lock.lock();
                    q.running.erase(std::find(q.running.begin(), q.running.end(), thread));
                    q.served.notify_all();
                }
            } done{q, lock, call->thread};
            call->method(); // an exception leaves with the rest still queued
        }
    }
    return ranSomething;
}

void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    auto call = std::make_shared<SyncCall>();
    call->thread = thread;
    call->method = method;
    call->synchronous = true;
    enqueue(call);
    SyncQueue& q = syncQueue();
    std::unique_lock lock(q.mutex);
    q.served.wait(lock, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
}

void TThread::Queue(TThread* thread, TThreadMethod method) {
    if (IsMainThread()) {
        method();
        return;
    }
    auto call = std::make_shared<SyncCall>();
    call->thread = thread;
    call->method = std::move(method);
    enqueue(std::move(call));
}

void TThread::RemoveQueuedEvents(TThread* thread) {
    SyncQueue& q = syncQueue();
    std::lock_guard lock(q.mutex);
    std::erase_if(q.calls, [&](const std::shared_ptr<SyncCall>& call) {
        return !call->synchronous && call->thread == thread;
    });
}

TThread::TThread(bool CreateSuspended) : m_createSuspended(CreateSuspended) {}

TThread::~TThread() {
    std::unique_lock lock(m_mutex);
    if (m_launched && m_thread.get_id() == std::this_thread::get_id()) {
        // Freeing itself at the end of Run.
        lock.unlock();
        m_thread.detach();
    } else if (m_launched) {
        m_terminated = true;
        m_abandoned = true; // the object is half gone: no notification
        if (!m_begun)
            m_destroying = true;
        m_cv.notify_all();
        lock.unlock();
        if (IsMainThread()) {
            while (!Finished())
                CheckSynchronize(50);
        }
        m_thread.join();
    } else {
        lock.unlock();
    }
    RemoveQueuedEvents(this);
}

void TThread::AfterConstruction() {
    if (!m_createSuspended)
        Start();
}

void TThread::Start() {
    std::lock_guard lock(m_mutex);
    if (m_finished || !m_suspended)
        return;
    m_suspended = false;
    if (!m_launched) {
        m_launched = true;
        // The worker's first step takes m_mutex, so it cannot run before
        // m_thread is assigned.
        m_thread = std::thread([this] { Run(); });
    }
    m_cv.notify_all();
}

bool TThread::Suspend() {
    std::lock_guard lock(m_mutex);
    if (m_begun || m_finished)
        return false;
    m_suspended = true;
    return true;
}

bool TThread::Suspended() const {
    return m_suspended;
}

bool TThread::Started() const {
    std::lock_guard lock(m_mutex);
    return m_begun;
}

bool TThread::Finished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::thread::id TThread::ThreadID() const {
    std::lock_guard lock(m_mutex);
    return m_thread.get_id();
}

int TThread::WaitFor() {
    if (FreeOnTerminate)
        throw EThread("Cannot wait for a thread that frees itself");
    {
        std::lock_guard lock(m_mutex);
        if (m_suspended && !m_finished)
            throw EThread("Cannot wait for a suspended thread");
    }
    if (IsMainThread()) {
        while (!Finished())
            CheckSynchronize(50);
    } else {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_finished; });
    }
    return ReturnValue;
}

std::string TThread::FatalExceptionMessage() const {
    if (!m_fatalException)
        return {};
    try {
        std::rethrow_exception(m_fatalException);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void TThread::DoTerminate() {
    if (m_abandoned || !OnTerminate)
        return;
    Synchronize([this] { CallOnTerminate(); });
}

void TThread::CallOnTerminate() {
    // Checked again here: the thread may have been abandoned while its
    // notification waited in the queue.
    if (!m_abandoned && OnTerminate)
        OnTerminate(this);
}

void TThread::Run() {
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_suspended || m_destroying; });
        if (m_destroying) {
            m_finished = true;
            m_cv.notify_all();
            return;
        }
        m_begun = true;
    }
    if (!m_terminated) {
        try {
            Execute();
        } catch (...) {
            m_fatalException = std::current_exception();
        }
    }
    try {
        DoTerminate();
    } catch (...) {
        // Raised by the termination handler on the main thread; it must not
        // end this thread uncaught, so it is kept like an error of Execute.
        if (!m_fatalException)
            m_fatalException = std::current_exception();
    }
    bool freeSelf;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        freeSelf = FreeOnTerminate;
        m_cv.notify_all();
    }
    pokeMainThread();
    if (freeSelf) {
        // A queued call of this thread that the main thread has begun may
        // still use the object; the ones not begun are dropped.
        SyncQueue& q = syncQueue();
        std::unique_lock lock(q.mutex);
        std::erase_if(q.calls, [&](const std::shared_ptr<SyncCall>& call) {
            return !call->synchronous && call->thread == this;
        });
        q.served.wait(lock, [&] {
            return std::find(q.running.begin(), q.running.end(), this) == q.running.end();
        });
        lock.unlock();
        delete this;
    }
}
