#pragma once

// Threads, critical sections and the main thread's queue of calls.
//
// The main thread is the thread that loaded this library (normally the
// process's first thread), unless the host names another with
// SetMainThreadID. Worker threads hand work to it through
// TThread::Synchronize (blocks until the main thread ran it) or
// TThread::Queue (does not block); the main thread runs that work whenever it
// calls CheckSynchronize. A host with an event loop installs a wake hook
// (SetWakeMainThread) that is called each time a call is queued, so that the
// loop can serve the queue at once instead of on its next timer tick.
//
// A running thread is never frozen or killed from outside. "Suspended" means
// not started yet, or parked before its work began (see TThread::Suspend);
// a thread that has to be given up is abandoned (TThread::Abandon), never
// stopped by force.

#include "vcl/SysUtils.h"
#include "vcl/TypInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TThread;

// A parameterless method run on the main thread.
using TThreadMethod = std::function<void()>;

// The main thread's identity. Any thread may ask; the host may set it once,
// before worker threads exist.
std::thread::id MainThreadID();
void SetMainThreadID(std::thread::id id);
bool IsMainThread();

// Runs the calls that worker threads have queued for the main thread, in the
// order they were queued. When none is pending it waits up to timeoutMs for
// one to arrive. Returns whether it ran at least one call. Only the main
// thread may call it (EThread otherwise). A call may itself call
// CheckSynchronize; the nested call serves what arrived meanwhile.
// An exception raised by a call made through Synchronize goes back to the
// worker that asked for it; one raised by a queued call (Queue) leaves
// CheckSynchronize after the call, and the calls behind it stay queued.
bool CheckSynchronize(int timeoutMs = 0);

// Installs the hook called, on the queuing thread, whenever a call is added
// to the main thread's queue. Pass an empty function to remove it. The hook
// must be cheap and must not call CheckSynchronize itself (post an event to
// the main thread's loop instead).
void SetWakeMainThread(std::function<void()> hook);

// Installs a wake hook that posts a CheckSynchronize to the main thread's Qt
// event loop (QCoreApplication::instance()), so that queued calls run as
// soon as that loop gets to them. An error raised by a queued call there is
// reported as debug output and dropped. Call it on the main thread once the
// application object exists (EThread otherwise), and remove it with
// SetWakeMainThread({}) before that object goes.
void InstallQtWakeMainThread();

// A lock that its owner thread may take again while holding it.
class TCriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for the lifetime of the guard.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~TCriticalSectionGuard() { m_cs.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& m_cs;
};

// A thread object: a subclass puts its work into Execute.
//
// Life: constructed suspended (the default); Start or Resume lets it run. A
// base constructor cannot start the thread (the subclass's Execute does not
// exist yet while it runs), so a thread made with CreateSuspended = false
// starts in AfterConstruction, which TThread::Create<T>(...) calls. Execute
// runs on the new thread unless Terminated was set before it began; an
// exception leaving Execute is caught and kept as FatalException (it never
// crosses to another thread); then DoTerminate runs on the worker, which by
// default delivers OnTerminate on the main thread through Synchronize (so
// the worker waits until the main thread serves its queue). An exception
// raised by the OnTerminate handler comes back to the worker and is kept as
// FatalException unless one is kept already. After that the thread is
// finished.
//
// Ownership: with FreeOnTerminate the object deletes itself on its own thread
// after its termination notification; nobody else may delete it or call
// WaitFor on it once it has been started. Without it, the creator owns the
// object; deleting a thread that still runs asks it to terminate and waits
// for it (serving the main thread's queue meanwhile when called there), so a
// subclass whose Execute uses its own members must call Terminate and WaitFor
// in its own destructor.
//
// Threads: Start/Resume/Suspend/Terminate/Abandon may be called from any
// thread; Execute runs on the worker; OnTerminate runs on the main thread.
class TThread : public TObject {
    VCL_CLASS(TThread, TObject)
public:
    explicit TThread(bool CreateSuspended = true);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Makes a T and, unless it was made suspended, starts it.
    template <class T, class... Args> static T* Create(Args&&... args) {
        T* thread = new T(std::forward<Args>(args)...);
        thread->AfterConstruction();
        return thread;
    }
    void AfterConstruction();

    // Lets a suspended thread run (starting its operating-system thread the
    // first time). Has no effect on a thread that runs or has finished.
    void Start();
    void Resume() { Start(); }
    // Parks the thread if it has not begun its work yet: it then stays
    // suspended until Start/Resume. A thread that has begun Execute is never
    // frozen: the call has no effect then. Returns whether the thread is
    // suspended afterwards.
    bool Suspend();
    bool Suspended() const;
    // Whether the thread has left its parking place and begun its work.
    bool Started() const;
    bool Finished() const;

    void Terminate() { m_terminated = true; }
    bool Terminated() const { return m_terminated; }

    // Gives the thread up: from now on its termination notification
    // (OnTerminate) is not delivered. It keeps running until Execute
    // returns and, with FreeOnTerminate, then frees itself; whoever abandons
    // it must not touch it afterwards. Call it on the main thread.
    void Abandon() { m_abandoned = true; }
    bool Abandoned() const { return m_abandoned; }

    // Waits until the thread has finished (on the main thread while serving
    // its queue) and returns ReturnValue. EThread for a FreeOnTerminate
    // thread, whose object may be gone when it finishes.
    int WaitFor();

    // The exception that ended Execute, or null.
    std::exception_ptr FatalException() const { return m_fatalException; }
    // Its message: "" when none, "Unknown exception" for something that is
    // not a std::exception.
    std::string FatalExceptionMessage() const;

    std::thread::id ThreadID() const;

    // Set before the thread starts.
    bool FreeOnTerminate = false;
    // Called on the main thread with the ending thread as sender.
    TNotifyEvent OnTerminate;
    int ReturnValue = 0;

    // Runs method on the main thread and waits for it; on the main thread
    // itself it simply runs it. An exception raised by the method comes back
    // here.
    static void Synchronize(TThread* thread, const TThreadMethod& method);
    // Queues method for the main thread and returns at once; on the main
    // thread itself it runs it at once. Queued calls of a thread that is
    // destroyed before they ran are dropped; a FreeOnTerminate thread that
    // ends while the main thread runs one of its queued calls frees itself
    // only after that call has returned (so the call must not wait for the
    // thread to be gone).
    static void Queue(TThread* thread, TThreadMethod method);
    static void RemoveQueuedEvents(TThread* thread);

protected:
    virtual void Execute() = 0;
    // Runs on the worker after Execute; delivers OnTerminate on the main
    // thread unless the thread was abandoned or nobody listens.
    virtual void DoTerminate();

    void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
    void Queue(TThreadMethod method) { Queue(this, std::move(method)); }

private:
    void Run();
    void CallOnTerminate();

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_createSuspended;
    bool m_launched = false;
    bool m_begun = false;
    bool m_finished = false;
    bool m_destroying = false;

    // Written under m_mutex; read without it by Suspended(), which pools
    // call for every thread they hold.
    std::atomic<bool> m_suspended{true};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_abandoned{false};
    // Written by the worker before it finishes, read after.
    std::exception_ptr m_fatalException;
};
