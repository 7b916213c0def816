#pragma once

// Worker threads of the add-in and the pool that runs a bounded number of
// them at a time.
//
// TVekThread is created suspended, frees itself after its termination
// notification and sets Done on its own thread when its work is over. It is
// started by the pool, never by its creator, and freed by nobody.
//
// TThreadPool runs at most MaxRunning of its threads at once and keeps the
// others waiting (suspended: not started yet), starting them in the order
// they were added as running ones leave. A finished thread is reported on
// the main thread (OnThreadTerminate with the thread as sender), then leaves
// the pool; OnEmpty fires each time the last thread has left. These
// notifications arrive only while the main thread serves the platform's
// queue (CheckSynchronize): the owner must call it regularly (the add-in
// does so from a timer); TerminateAll(true) and StopThread serve it
// themselves while they wait.
//
// A thread that does not end within StopTimeout of being asked is abandoned,
// never killed: it leaves the pool, its result is ignored (no
// OnThreadTerminate for it), and it frees itself whenever its Execute
// returns. A running thread is never frozen: lowering MaxRunning, or adding
// a thread beyond it, only holds back threads that have not begun work.
//
// Threads: use the pool from the main thread only, and do not free it from
// its own OnThreadTerminate or OnEmpty handler. Errors: Add of an object
// that is not a TVekThread raises EInvalidCast ("Invalid class typecast").
// An exception from an OnThreadTerminate or OnEmpty handler that runs as a
// thread's termination notification cannot reach the main thread's caller;
// the platform keeps it as that thread's FatalException. The thread leaves
// the pool all the same.

#include "vcl/ObjectList.h"
#include "vcl/Thread.h"

#include <atomic>
#include <vector>

class TVekThread : public TThread {
    VCL_CLASS(TVekThread, TThread)
public:
    TVekThread();

    // True once the work has ended (set on the worker before its
    // termination notification); read from any thread.
    bool Done() const { return m_done; }

protected:
    void DoTerminate() override;
    // The work. Check Terminated often enough to end within the pool's
    // StopTimeout (2000 ms by default) of being asked.
    void Execute() override {}

private:
    std::atomic<bool> m_done{false};
};

class TThreadPool : public TObjectList {
    VCL_CLASS(TThreadPool, TObjectList)
public:
    TThreadPool();
    // TerminateAll(true): waits until every thread has ended or been
    // abandoned.
    ~TThreadPool() override;

    // Appends the thread (taking charge of starting it; its OnTerminate is
    // the pool's from now on) and returns its index. It runs at once while
    // the pool holds no more than MaxRunning threads, and waits otherwise.
    int Add(TVekThread* thread);
    TVekThread* Threads(int index) const;

    int MaxRunning() const { return m_maxRunning; }
    // Sets the limit and holds back surplus threads that run but have not
    // begun work, so that no more than N run once those that have begun
    // end. A higher limit starts waiting threads, oldest first, until N run;
    // after that they start one at a time as running threads leave.
    void SetMaxRunning(int N);

    // How long StopThread waits for a thread before abandoning it.
    int StopTimeout() const { return m_stopTimeoutMs; }
    void SetStopTimeout(int ms) { m_stopTimeoutMs = ms; }

    bool Busy() const { return Count() > 0; }
    // Threads in the pool that are not waiting.
    int RunningCount() const;

    // Asks every thread to stop. Waiting threads stay suspended; each thread
    // that leaves starts the next one, which ends at once, so the pool
    // drains (when none runs, the first waiting one is started to begin the
    // chain). With Wait, returns only when the pool is empty, delivering the
    // threads' termination notifications meanwhile and abandoning threads
    // that do not end in time.
    void TerminateAll(bool Wait);

    TNotifyEvent OnThreadTerminate;
    TNotifyEvent OnEmpty;

    // Guards the list during Add, the flagging pass of TerminateAll and
    // FirstSuspended; never held while waiting for a thread.
    TCriticalSection& Lock() { return m_lock; }

protected:
    void Notify(void* item, TListNotification action) override;

    // Asks the thread to stop and waits up to StopTimeout for its
    // termination notification to be delivered, serving the main thread's
    // queue meanwhile (off the main thread: for it to be Done); abandons it
    // after that. Returns at once for a thread whose notification is
    // running.
    void StopThread(TVekThread* thread);
    void RemoveThread(TVekThread* thread);
    TVekThread* FirstSuspended();
    void ThreadTerminated(TObject* Sender);

private:
    void Abandon(TVekThread* thread);
    TVekThread* ThreadAt(int index) const;

    TCriticalSection m_lock;
    int m_maxRunning = 15;
    int m_stopTimeoutMs = 2000;
    // The thread being abandoned while it is removed: it may already have
    // freed itself, so only its address is compared.
    void* m_abandoning = nullptr;
    // Threads whose termination notification is running (nested ones last).
    std::vector<TVekThread*> m_notifying;
    // The threads that StopThread is waiting for (nested waits last), marked
    // once their notification has been delivered.
    struct StopWatch {
        TVekThread* thread;
        bool delivered = false;
    };
    std::vector<StopWatch*> m_watches;
};
