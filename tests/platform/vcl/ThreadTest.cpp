/*
 * Exercises the thread wrapper and its main-thread call queue: creating threads suspended or
 * running, termination and delivery of OnTerminate, self-freeing threads, exceptions in Execute,
 * Synchronize and Queue, the wake hook, Suspend, Abandon and the reentrant critical section.
 * Worker threads only hand calls over. The test thread is the main thread and runs those calls
 * when it calls CheckSynchronize, either directly, through ServeUntil or WaitFor, or from the Qt
 * event loop once its hook is installed. Tests that need the queue served poll with a five-second
 * limit instead of blocking.
 */
#include "vcl/Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Serves the main thread's queue until pred holds or about five seconds
// have passed (a safety net against hanging, not a timing check).
template <class Pred> bool ServeUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits up to 10 ms for a queued call and runs what it finds, then checks pred again.
        CheckSynchronize(10);
    }
    return true;
}

// A thread whose body is a function; it records the main thread's identity
// seen from inside the methods it synchronises.
class TFuncThread : public TThread {
public:
    // Threads are created suspended by default, so a test can set OnTerminate or FreeOnTerminate,
    // or call Terminate, before Start.
    explicit TFuncThread(std::function<void(TFuncThread&)> body, bool createSuspended = true)
        : TThread(createSuspended), m_body(std::move(body)) {}
    // A started thread that does not free itself is terminated and waited for here, so the worker
    // never outlives the body and the locals the body captured. Terminate only shortens a body
    // that checks Terminated.
    ~TFuncThread() override {
        if (!FreeOnTerminate && Started()) {
            Terminate();
            WaitFor();
        }
    }
    using TThread::Queue;
    using TThread::Synchronize;

protected:
    // Runs on the worker thread and hands this object to the body, so the body can call Queue,
    // Synchronize or Terminated.
    void Execute() override { m_body(*this); }

private:
    std::function<void(TFuncThread&)> m_body;
};

TEST(ThreadTest, MainThreadIsTheTestThread) {
    // The test thread counts as the main thread. On any other thread IsMainThread is false and
    // CheckSynchronize throws EThread.
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(MainThreadID(), std::this_thread::get_id());
    std::async(std::launch::async, [] {
        EXPECT_FALSE(IsMainThread());
        EXPECT_THROW(CheckSynchronize(0), EThread);
    }).get();
}

TEST(ThreadTest, CreatedSuspendedRunsOnlyAfterStart) {
    std::atomic<bool> ran{false};
    TFuncThread thread([&](TFuncThread&) { ran = true; });
    EXPECT_TRUE(thread.Suspended());
    // Sleeping first shows that a suspended thread does not run its body before Start.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran);
    thread.Start();
    EXPECT_FALSE(thread.Suspended());
    thread.WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.Finished());
}

TEST(ThreadTest, CreateStartsAThreadMadeRunning) {
    std::atomic<bool> ran{false};
    std::unique_ptr<TFuncThread> thread(
        TThread::Create<TFuncThread>([&](TFuncThread&) { ran = true; }, false));
    thread->WaitFor();
    EXPECT_TRUE(ran);
}

TEST(ThreadTest, TerminatedBeforeStartSkipsExecuteButStillNotifies) {
    std::atomic<bool> ran{false};
    TFuncThread thread([&](TFuncThread&) { ran = true; });
    int notified = 0;
    thread.OnTerminate = [&](TObject* sender) {
        EXPECT_EQ(sender, &thread);
        EXPECT_TRUE(IsMainThread());
        ++notified;
    };
    // Terminating before Start makes the thread skip Execute. OnTerminate still runs once, on the
    // main thread, with the thread as sender.
    thread.Terminate();
    thread.Start();
    thread.WaitFor(); // serves the notification on this (the main) thread
    EXPECT_FALSE(ran);
    EXPECT_EQ(notified, 1);
}

TEST(ThreadTest, FatalExceptionIsKeptNotRaised) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* message;
    };
    // What was thrown decides the kept message: the text of an Exception or std::exception, or
    // 'Unknown exception' for anything else.
    const Case cases[] = {
        {"Exception", [] { throw EConvertError("bad number"); }, "bad number"},
        {"std::exception", [] { throw std::runtime_error("boom"); }, "boom"},
        {"anything", [] { throw 42; }, "Unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFuncThread thread([&](TFuncThread&) { c.raise(); });
        thread.Start();
        // WaitFor returns normally; the error is reported only through FatalException.
        thread.WaitFor();
        ASSERT_TRUE(thread.FatalException());
        EXPECT_EQ(thread.FatalExceptionMessage(), c.message);
    }
    TFuncThread clean([](TFuncThread&) {});
    clean.Start();
    clean.WaitFor();
    // A body that returns normally leaves no fatal exception.
    EXPECT_FALSE(clean.FatalException());
}

TEST(ThreadTest, FreeOnTerminateDeletesAfterNotificationOnMainThread) {
    // The counter is static because the destructor of a local class cannot capture, and it is
    // reset so that a repeated run starts at zero.
    static std::atomic<int> destroyed;
    destroyed = 0;
    struct TCounted : TThread {
        ~TCounted() override { ++destroyed; }
        void Execute() override {}
    };
    auto* thread = new TCounted;
    thread->FreeOnTerminate = true;
    std::thread::id notifiedOn;
    bool notified = false;
    thread->OnTerminate = [&](TObject*) {
        notifiedOn = std::this_thread::get_id();
        notified = true;
        // OnTerminate runs while the thread object still exists; the object is deleted only
        // afterwards.
        EXPECT_EQ(destroyed, 0); // still alive while its notification runs
    };
    thread->Start();
    // The notification runs on the main thread before the deletion, so the queue is served until
    // the destructor has run.
    ASSERT_TRUE(ServeUntil([&] { return destroyed == 1; }));
    EXPECT_TRUE(notified);
    EXPECT_EQ(notifiedOn, std::this_thread::get_id());
}

TEST(ThreadTest, WaitForOnSelfFreeingThreadIsRefused) {
    TFuncThread thread([](TFuncThread&) {});
    thread.FreeOnTerminate = true;
    // WaitFor is refused on a self-freeing thread, and also on one that was never started.
    EXPECT_THROW(thread.WaitFor(), EThread);
    thread.FreeOnTerminate = false;
    EXPECT_THROW(thread.WaitFor(), EThread); // suspended: it would never end
}

TEST(ThreadTest, SynchronizeBlocksUntilMainThreadRanIt) {
    std::atomic<bool> afterSync{false};
    std::thread::id ranOn;
    TFuncThread thread([&](TFuncThread& self) {
        self.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        afterSync = true;
    });
    thread.Start();
    std::this_thread::sleep_for(30ms);
    // Synchronize blocks the worker until the main thread serves the call.
    EXPECT_FALSE(afterSync); // nobody served the queue yet
    ASSERT_TRUE(ServeUntil([&] { return afterSync.load(); }));
    // The synchronised call ran on the test thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    thread.WaitFor();
}

TEST(ThreadTest, SynchronizeCarriesTheExceptionBackToTheWorker) {
    std::string caught;
    TFuncThread thread([&](TFuncThread& self) {
        try {
            self.Synchronize([] { throw EInvalidOperation("not now"); });
        } catch (const EInvalidOperation& e) {
            // An exception thrown by the synchronised call is rethrown in the worker. The worker
            // catches it there, so it never becomes a fatal exception.
            caught = e.Message();
        }
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(caught, "not now");
    EXPECT_FALSE(thread.FatalException());
}

TEST(ThreadTest, QueueDoesNotBlockAndRunsInOrder) {
    std::vector<int> order;
    std::atomic<bool> queued{false};
    TFuncThread thread([&](TFuncThread& self) {
        for (int i = 1; i <= 3; ++i)
            self.Queue([&order, i] { order.push_back(i); });
        queued = true;
    });
    thread.Start();
    while (!queued) // nobody serves the queue: Queue returned all the same
        std::this_thread::sleep_for(1ms);
    // Queue returned three times without the main thread running anything.
    EXPECT_TRUE(order.empty());
    thread.WaitFor();
    // CheckSynchronize(0) does not wait and returns true while it still runs a call. The loop
    // drains the queue in the order the calls were queued.
    while (CheckSynchronize(0)) {
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // Once the queue is empty it reports false.
    EXPECT_FALSE(CheckSynchronize(0));
}

TEST(ThreadTest, QueuedCallsOfADestroyedThreadAreDropped) {
    bool ran = false;
    {
        TFuncThread thread([&](TFuncThread& self) { self.Queue([&] { ran = true; }); });
        thread.Start();
        while (!thread.Finished())
            std::this_thread::sleep_for(1ms); // do not serve the queue
    }
    while (CheckSynchronize(0)) {
    }
    // The thread finished with its call still queued. Destroying it removed that call, so draining
    // afterwards finds nothing to run.
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, SelfFreeingThreadOutlivesItsQueuedCallThatIsRunning) {
    // Without an OnTerminate nothing holds the ending thread back, so it has
    // to wait for a queued call of its own that the main thread is running.
    static std::atomic<int> destroyed;
    static std::atomic<bool> callBegan;
    static std::atomic<int> destroyedDuringCall;
    destroyed = 0;
    callBegan = false;
    // -1 marks that the queued call never reached its check.
    destroyedDuringCall = -1;
    struct TQueuer : TThread {
        ~TQueuer() override { ++destroyed; }
        void Execute() override {
            Queue([] {
                callBegan = true;
                std::this_thread::sleep_for(50ms); // gives the worker time to end
                destroyedDuringCall = destroyed.load();
            });
            // Execute ends only once the main thread has begun the queued call, so the thread
            // finishes while that call is still running.
            while (!callBegan)
                std::this_thread::sleep_for(1ms);
        }
    };
    auto* thread = new TQueuer;
    thread->FreeOnTerminate = true;
    thread->Start();
    ASSERT_TRUE(ServeUntil([] { return destroyed == 1; }));
    // The call saw no destruction: the self-freeing thread waited for its own running call before
    // deleting itself.
    EXPECT_EQ(destroyedDuringCall, 0);
}

TEST(ThreadTest, WakeHookCalledForEveryQueuedCall) {
    std::atomic<int> wakes{0};
    // The hook is called once per Queue and once per Synchronize, which gives two calls here.
    SetWakeMainThread([&] { ++wakes; });
    TFuncThread thread([&](TFuncThread& self) {
        self.Queue([] {});
        self.Synchronize([] {});
    });
    thread.Start();
    thread.WaitFor();
    // The hook is cleared before the counter it captures goes out of scope, so later tests do not
    // call it.
    SetWakeMainThread({});
    while (CheckSynchronize(0)) {
    }
    EXPECT_EQ(wakes, 2);
}

TEST(ThreadTest, QtWakeHookServesTheQueueFromTheEventLoop) {
    // Installing the Qt hook requires an existing QCoreApplication.
    EXPECT_THROW(InstallQtWakeMainThread(), EThread); // no application yet
    int argc = 1;
    char name[] = "ThreadTest";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    InstallQtWakeMainThread();
    std::atomic<bool> synced{false};
    bool queuedRan = false;
    TFuncThread thread([&](TFuncThread& self) {
        self.Queue([&] { queuedRan = true; });
        self.Synchronize([] {});
        synced = true;
    });
    thread.Start();
    // Only the event loop runs here, never CheckSynchronize directly.
    QElapsedTimer clock;
    clock.start();
    while (!synced && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // Cleared so that the hook does not outlive this test's application.
    SetWakeMainThread({});
    EXPECT_TRUE(synced);
    EXPECT_TRUE(queuedRan);
    thread.WaitFor();
}

TEST(ThreadTest, CheckSynchronizeWaitsForAnArrivingCall) {
    // With nothing queued, CheckSynchronize(0) returns false at once.
    EXPECT_FALSE(CheckSynchronize(0));
    bool ran = false;
    TFuncThread thread([&](TFuncThread& self) {
        std::this_thread::sleep_for(20ms);
        self.Synchronize([&] { ran = true; });
    });
    thread.Start();
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i)
        served = CheckSynchronize(100);
    EXPECT_TRUE(served);
    EXPECT_TRUE(ran);
    thread.WaitFor();
}

TEST(ThreadTest, SuspendParksOnlyAThreadThatHasNotBegun) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> begun{false};
    TFuncThread thread([&](TFuncThread&) {
        begun = true;
        // The body waits on the gate, so the thread is known to be running while Suspend is tried.
        opened.wait();
    });
    // Not started: Suspend keeps it parked, Start lets it go.
    EXPECT_TRUE(thread.Suspend());
    thread.Start();
    while (!begun)
        std::this_thread::sleep_for(1ms);
    // Working: it is never frozen.
    EXPECT_FALSE(thread.Suspend());
    EXPECT_FALSE(thread.Suspended());
    EXPECT_TRUE(thread.Started());
    gate.set_value();
    thread.WaitFor();
    EXPECT_FALSE(thread.Suspend()); // finished
}

TEST(ThreadTest, AbandonedThreadSendsNoNotificationAndFreesItself) {
    static std::atomic<bool> destroyed;
    destroyed = false;
    struct TSlow : TThread {
        std::shared_future<void> release;
        ~TSlow() override { destroyed = true; }
        void Execute() override { release.wait(); }
    };
    std::promise<void> gate;
    auto* thread = new TSlow;
    thread->release = gate.get_future().share();
    thread->FreeOnTerminate = true;
    bool notified = false;
    thread->OnTerminate = [&](TObject*) { notified = true; };
    thread->Start();
    // Abandon is called while Execute still waits on the gate. The thread then runs to its end and
    // frees itself without any OnTerminate.
    thread->Abandon();
    gate.set_value();
    ASSERT_TRUE(ServeUntil([&] { return destroyed.load(); }));
    EXPECT_FALSE(notified);
}

TEST(ThreadTest, DestroyingARunningThreadServesItsPendingCalls) {
    // The worker waits in Synchronize when its owner deletes it: the
    // destructor on the main thread must serve that call, not deadlock.
    std::atomic<bool> started{false};
    auto thread = std::make_unique<TFuncThread>([&](TFuncThread& self) {
        started = true;
        // The body keeps looping until the destructor terminates it, so its Synchronize call
        // happens while the destructor is waiting.
        while (!self.Terminated())
            std::this_thread::sleep_for(1ms);
        self.Synchronize([] {});
    });
    thread->Start();
    while (!started)
        std::this_thread::sleep_for(1ms);
    thread.reset();
    // Reaching this line without hanging is the whole check.
    SUCCEED();
}

TEST(ThreadTest, CriticalSectionIsReentrantAndExclusive) {
    TCriticalSection cs;
    cs.Enter();
    // Acquire takes a second level on the same thread. While any level is held, TryEnter from
    // another thread fails.
    cs.Acquire(); // the owner may take it again
    EXPECT_FALSE(std::async(std::launch::async, [&] { return cs.TryEnter(); }).get());
    // Releasing one of the two levels still leaves the section held.
    cs.Release();
    EXPECT_FALSE(std::async(std::launch::async, [&] { return cs.TryEnter(); }).get());
    cs.Leave();
    {
        // The guard holds the section for the length of its scope.
        TCriticalSectionGuard guard(cs);
        EXPECT_FALSE(std::async(std::launch::async, [&] { return cs.TryEnter(); }).get());
    }
    auto other = std::async(std::launch::async, [&] {
        bool got = cs.TryEnter();
        // The other thread leaves again after taking the section, so it is not left held.
        if (got)
            cs.Leave();
        return got;
    });
    EXPECT_TRUE(other.get());
}

} // namespace
