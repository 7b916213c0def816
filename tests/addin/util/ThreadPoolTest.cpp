/*
 * Tests TThreadPool. The pool runs at most MaxRunning threads and starts the waiting ones in the
 * order they were added. It reports each finished thread through OnThreadTerminate on the main
 * thread, and calls OnEmpty when the last thread has left. TerminateAll, Remove and destroying the
 * pool stop threads, giving up on any that outlast StopTimeout. TTestThread writes to a shared
 * Board, and its Mode lets the test decide when each thread ends. The fixture maps thread
 * addresses to 1-based ids. Reports arrive only while the main thread serves its queue through
 * CheckSynchronize.
 */
#include "util/VekThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the test's threads share with the test. Held by shared_ptr, so that a
// thread the pool abandoned can outlive the test body safely.
struct Board {
    // Guards every field below. TTestThread also locks it directly in Execute and in its
    // destructor.
    std::mutex mutex;
    // Notified by Release only. Waiting threads also wake every millisecond to check Terminated(),
    // because the pool's flag does not notify this variable.
    std::condition_variable changed;
    std::vector<std::string> log;
    // The ids of the threads allowed to finish.
    std::set<int> released;
    int running = 0;
    // The peak of running, compared against MaxRunning.
    int mostRunning = 0;
    // Counting destructors is the only way to see that threads which free themselves are gone.
    int destroyed = 0;

    void Log(const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
    void Release(int id) {
        std::lock_guard lock(mutex);
        released.insert(id);
        changed.notify_all();
    }
    // Returns a copy, so callers can scan the log without holding the lock.
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex);
        return log;
    }
    bool Logged(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    int Destroyed() {
        std::lock_guard lock(mutex);
        return destroyed;
    }
    int MostRunning() {
        std::lock_guard lock(mutex);
        return mostRunning;
    }
};

enum class Mode {
    EndAtOnce,        // returns from Execute at once
    UntilReleased,    // works until released or asked to terminate
    IgnoresTerminate, // works until released, whatever the pool says
    SyncThenEnd,      // waits until terminated, then calls the main thread
};

class TTestThread : public TVekThread {
public:
    TTestThread(std::shared_ptr<Board> board, int id, Mode mode)
        : m_board(std::move(board)), m_id(id), m_mode(mode) {}
    ~TTestThread() override {
        std::lock_guard lock(m_board->mutex);
        ++m_board->destroyed;
    }

protected:
    // The first block logs "start" and raises the peak before any waiting, so the log shows a
    // start as soon as a thread really begins.
    void Execute() override {
        {
            std::lock_guard lock(m_board->mutex);
            m_board->log.push_back("start " + std::to_string(m_id));
            m_board->mostRunning = std::max(m_board->mostRunning, ++m_board->running);
        }
        // One lock is held across the wait; wait_for releases it while blocked.
        std::unique_lock lock(m_board->mutex);
        switch (m_mode) {
        case Mode::EndAtOnce:
            break;
        case Mode::UntilReleased:
        case Mode::IgnoresTerminate:
            // UntilReleased ends on release or on Terminated(); IgnoresTerminate ends on release
            // only.
            while (!m_board->released.count(m_id) &&
                   !(m_mode == Mode::UntilReleased && Terminated()))
                m_board->changed.wait_for(lock, 1ms);
            break;
        case Mode::SyncThenEnd:
            while (!Terminated())
                m_board->changed.wait_for(lock, 1ms);
            // Released before Synchronize because the main-thread call runs Board::Log, which
            // takes the same mutex; holding it would deadlock.
            lock.unlock();
            Synchronize([this] { m_board->Log("sync " + std::to_string(m_id)); });
            lock.lock();
            break;
        }
        // Runs under the lock on every path, so running stays exact.
        --m_board->running;
    }

private:
    std::shared_ptr<Board> m_board;
    int m_id;
    Mode m_mode;
};

class ThreadPoolTest : public ::testing::Test {
protected:
    ThreadPoolTest() {
        // Checks that each report comes on the main thread after the thread is Done, then logs it
        // by id.
        pool->OnThreadTerminate = [this](TObject* sender) {
            EXPECT_TRUE(IsMainThread());
            EXPECT_TRUE(static_cast<TVekThread*>(sender)->Done());
            board->Log("terminate " + std::to_string(IdOf(sender)));
        };
        // The pool's address is captured at construction, so OnEmpty can check its sender even in
        // tests that reset the pool later.
        pool->OnEmpty = [this, self = pool.get()](TObject* sender) {
            EXPECT_EQ(sender, self);
            board->Log("empty");
        };
    }

    // Adds thread number `id` (1-based, in adding order).
    void AddThread(Mode mode) {
        // Ids count up in adding order: the third thread added gets 3.
        const int id = static_cast<int>(ids.size()) + 1;
        auto* thread = new TTestThread(board, id, mode);
        // The address is recorded before Add, because once added the thread may run, end and free
        // itself.
        ids.push_back(thread);
        pool->Add(thread);
    }
    // The newest thread at that address: a freed thread's may be reused.
    int IdOf(TObject* thread) const {
        // Scans from the newest entry back and returns 0 for an unknown address.
        for (std::size_t i = ids.size(); i-- > 0;)
            if (ids[i] == thread)
                return static_cast<int>(i) + 1;
        return 0;
    }
    // Waits (serving the main thread's queue when serve is set) until pred
    // holds; the limit only keeps a broken build from hanging.
    template <class Pred> bool WaitUntil(Pred pred, bool serve = true) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Serving the queue delivers pending reports, which lets the pool start the next
            // thread. Waiting without serving keeps finished threads in the pool.
            if (serve)
                CheckSynchronize(5);
            else
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool Started(int id) { return board->Logged("start " + std::to_string(id)); }
    int CountLogged(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : board->Log())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    std::shared_ptr<Board> board = std::make_shared<Board>();
    std::unique_ptr<TThreadPool> pool = std::make_unique<TThreadPool>();
    std::vector<TObject*> ids; // addresses only: the threads free themselves
};

TEST_F(ThreadPoolTest, Defaults) {
    // Without setting the pool up, it allows 15 running threads and a 2000 ms stop timeout.
    EXPECT_EQ(pool->MaxRunning(), 15);
    EXPECT_EQ(pool->StopTimeout(), 2000);
    EXPECT_FALSE(pool->Busy());
    EXPECT_FALSE(pool->OwnsObjects());
    auto* thread = new TVekThread;
    EXPECT_TRUE(thread->Suspended());
    EXPECT_TRUE(thread->FreeOnTerminate);
    EXPECT_FALSE(thread->Done());
    delete thread; // never started, so its creator may still free it
}

TEST_F(ThreadPoolTest, RunsAtMostMaxRunningAndStartsWaitingOnesInOrder) {
    pool->SetMaxRunning(2);
    for (int i = 0; i < 5; ++i)
        AddThread(Mode::UntilReleased);
    // Waits without serving, so nothing leaves the pool while threads 3 to 5 are checked as
    // suspended.
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2); }, false));
    for (int i = 2; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(pool->Threads(i)->Suspended());
    }
    EXPECT_EQ(pool->RunningCount(), 2);

    board->Release(1);
    ASSERT_TRUE(WaitUntil([&] { return Started(3); }));
    // Thread 1's report has been delivered, so only four threads remain.
    EXPECT_EQ(pool->Count(), 4);
    EXPECT_FALSE(Started(4));
    board->Release(2);
    ASSERT_TRUE(WaitUntil([&] { return Started(4); }));
    board->Release(3);
    ASSERT_TRUE(WaitUntil([&] { return Started(5); }));
    board->Release(4);
    board->Release(5);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 5; }));

    const std::vector<std::string> log = board->Log();
    std::vector<std::string> starts;
    for (const std::string& line : log)
        if (line.rfind("start", 0) == 0)
            starts.push_back(line);
    ASSERT_EQ(starts.size(), 5u);
    // Threads 1 and 2 race to log first, so only their order is normalised.
    std::sort(starts.begin(), starts.begin() + 2); // 1 and 2 start together
    EXPECT_EQ(starts,
              (std::vector<std::string>{"start 1", "start 2", "start 3", "start 4", "start 5"}));
    EXPECT_EQ(CountLogged("terminate"), 5);
    EXPECT_EQ(CountLogged("empty"), 1);
    // OnEmpty comes after every report.
    EXPECT_EQ(log.back(), "empty");
    EXPECT_LE(board->MostRunning(), 2);
    EXPECT_FALSE(pool->Busy());
}

TEST_F(ThreadPoolTest, TerminationIsReportedBeforeTheNextStartsAndBeforeEmpty) {
    pool->SetStopTimeout(60000); // a removal that waited for its own report would stall
    pool->SetMaxRunning(1);
    for (int i = 0; i < 3; ++i)
        AddThread(Mode::EndAtOnce);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    // With a limit of one, each report comes before the next thread starts.
    EXPECT_EQ(board->Log(),
              (std::vector<std::string>{"start 1", "terminate 1", "start 2", "terminate 2",
                                        "start 3", "terminate 3", "empty"}));
}

TEST_F(ThreadPoolTest, MaxRunningZeroWaitsUntilTerminateAllDrainsOneAtATime) {
    pool->SetMaxRunning(0);
    for (int i = 0; i < 3; ++i)
        AddThread(Mode::UntilReleased);
    // Gives wrongly started threads a moment to log; an empty log confirms that none ran.
    std::this_thread::sleep_for(30ms);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pool->Threads(i)->Suspended());
    EXPECT_TRUE(board->Log().empty());

    // With wait set, TerminateAll returns only after every report has been delivered.
    pool->TerminateAll(true);
    EXPECT_FALSE(pool->Busy());
    // Asked to stop before they began, they skip their work.
    EXPECT_EQ(board->Log(),
              (std::vector<std::string>{"terminate 1", "terminate 2", "terminate 3", "empty"}));
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 3; }));
}

TEST_F(ThreadPoolTest, LowerLimitNeverFreezesWorkingThreadsAndHoldsBackWaitingOnes) {
    pool->SetMaxRunning(3);
    for (int i = 0; i < 5; ++i)
        AddThread(Mode::UntilReleased);
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2) && Started(3); }, false));

    // Lowering the limit does not suspend threads that have begun.
    pool->SetMaxRunning(1);
    EXPECT_EQ(pool->RunningCount(), 3); // they have begun: never frozen
    EXPECT_TRUE(pool->Threads(3)->Suspended());
    EXPECT_TRUE(pool->Threads(4)->Suspended());

    // While more than one runs, a leaving thread starts nobody.
    board->Release(1);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("terminate 1"); }));
    board->Release(2);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("terminate 2"); }));
    // Threads 1 and 2 are gone, so indices 1 and 2 now hold threads 4 and 5, which still wait.
    EXPECT_EQ(pool->RunningCount(), 1);
    EXPECT_TRUE(pool->Threads(1)->Suspended());
    EXPECT_TRUE(pool->Threads(2)->Suspended());

    // From now on exactly one runs at a time.
    board->Release(3);
    ASSERT_TRUE(WaitUntil([&] { return Started(4); }));
    EXPECT_EQ(pool->RunningCount(), 1);
    // With thread 3 gone, index 1 is thread 5.
    EXPECT_TRUE(pool->Threads(1)->Suspended());
    board->Release(4);
    ASSERT_TRUE(WaitUntil([&] { return Started(5); }));
    board->Release(5);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
}

TEST_F(ThreadPoolTest, TerminateAllWithoutWaitDrainsThePool) {
    pool->SetMaxRunning(2);
    for (int i = 0; i < 5; ++i)
        AddThread(Mode::UntilReleased);
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2); }, false));

    pool->TerminateAll(false); // nothing released: only the flag ends them
    // The pool stays Busy until the reports have been served.
    EXPECT_TRUE(pool->Busy());
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    EXPECT_EQ(CountLogged("terminate"), 5);
    EXPECT_EQ(CountLogged("start"), 2); // the waiting ones ended before any work
    EXPECT_EQ(CountLogged("empty"), 1);
}

TEST_F(ThreadPoolTest, ThreadIgnoringTerminateIsAbandonedAndFreesItselfLater) {
    // A 100 ms timeout. Thread 1 ignores termination, so TerminateAll gives up on it: there is no
    // report for it, yet OnEmpty still fires.
    pool->SetStopTimeout(100);
    AddThread(Mode::IgnoresTerminate);
    AddThread(Mode::UntilReleased);
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2); }, false));

    pool->TerminateAll(true);
    EXPECT_FALSE(pool->Busy());
    EXPECT_TRUE(board->Logged("terminate 2"));
    EXPECT_FALSE(board->Logged("terminate 1"));
    EXPECT_EQ(CountLogged("empty"), 1);
    EXPECT_EQ(board->Destroyed(), 1); // the abandoned one still works

    // When it does end, nothing is reported and it frees itself.
    pool.reset();
    board->Release(1);
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 2; }));
    // Serving the queue a few times gives any stray report a chance to show up before the check.
    for (int i = 0; i < 5; ++i)
        CheckSynchronize(5);
    EXPECT_FALSE(board->Logged("terminate 1"));
}

TEST_F(ThreadPoolTest, RemovingARunningThreadWaitsForItOrAbandonsIt) {
    // The owner may take a thread out itself: the removal stops it first,
    // so its report comes before OnEmpty, or never once it was abandoned.
    pool->SetStopTimeout(100);
    AddThread(Mode::UntilReleased);
    ASSERT_TRUE(WaitUntil([&] { return Started(1); }, false));
    // Remove blocks until the thread stops and delivers its report before returning.
    pool->Remove(ids[0]);
    EXPECT_EQ(board->Log(), (std::vector<std::string>{"start 1", "terminate 1", "empty"}));

    // Also one that has ended and waits for its report to be delivered.
    AddThread(Mode::EndAtOnce);
    // Thread 1 is gone, so index 0 is thread 2, which is Done while its report waits to be served.
    ASSERT_TRUE(WaitUntil([&] { return pool->Threads(0)->Done(); }, false));
    pool->Remove(ids[1]);
    EXPECT_EQ(board->Log(), (std::vector<std::string>{"start 1", "terminate 1", "empty", "start 2",
                                                      "terminate 2", "empty"}));

    AddThread(Mode::IgnoresTerminate);
    ASSERT_TRUE(WaitUntil([&] { return Started(3); }, false));
    pool->Remove(ids[2]);
    EXPECT_TRUE(static_cast<TVekThread*>(ids[2])->Abandoned()); // still working
    // Removing the abandoned thread still empties the pool and fires OnEmpty.
    EXPECT_EQ(CountLogged("empty"), 3);
    board->Release(3);
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 3; }));
    for (int i = 0; i < 5; ++i)
        CheckSynchronize(5);
    EXPECT_FALSE(board->Logged("terminate 3"));
}

TEST_F(ThreadPoolTest, RaisingTheLimitStartsWaitingThreadsUpToIt) {
    pool->SetMaxRunning(0);
    for (int i = 0; i < 3; ++i)
        AddThread(Mode::UntilReleased);
    // Raising the limit starts the waiting threads in order, up to the new limit.
    pool->SetMaxRunning(2);
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2); }, false));
    EXPECT_EQ(pool->RunningCount(), 2);
    EXPECT_TRUE(pool->Threads(2)->Suspended());
    for (int id = 1; id <= 3; ++id)
        board->Release(id);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    EXPECT_EQ(CountLogged("start"), 3);
    EXPECT_LE(board->MostRunning(), 2);
}

TEST_F(ThreadPoolTest, TerminateAllWithoutWaitDrainsAPoolWhereNothingRuns) {
    pool->SetMaxRunning(0);
    for (int i = 0; i < 3; ++i)
        AddThread(Mode::UntilReleased);
    // The threads are still suspended, so they end without ever logging "start".
    pool->TerminateAll(false);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    EXPECT_EQ(board->Log(),
              (std::vector<std::string>{"terminate 1", "terminate 2", "terminate 3", "empty"}));
}

TEST_F(ThreadPoolTest, TerminateAllServesThreadsThatWaitForTheMainThread) {
    for (int i = 0; i < 3; ++i)
        AddThread(Mode::SyncThenEnd);
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2) && Started(3); }, false));
    // Each thread waits for Terminated() and then for the main thread, so TerminateAll must serve
    // the queue while it waits. The three "sync" lines show that it did.
    pool->TerminateAll(true);
    EXPECT_FALSE(pool->Busy());
    EXPECT_EQ(CountLogged("sync"), 3);
    EXPECT_EQ(CountLogged("terminate"), 3);
}

TEST_F(ThreadPoolTest, TerminateAllFromATerminationHandlerDoesNotSpin) {
    // Cancelling from inside a notification: the notifying thread is Done
    // but cannot be delivered again while its own handler runs.
    pool->SetMaxRunning(1);
    pool->OnThreadTerminate = [this](TObject* sender) {
        board->Log("terminate " + std::to_string(IdOf(sender)));
        // Runs while thread 1's report is being delivered. TerminateAll must finish without
        // waiting on that report, so threads 2 and 3 end unstarted.
        pool->TerminateAll(true);
        EXPECT_FALSE(pool->Busy());
    };
    for (int i = 0; i < 3; ++i)
        AddThread(Mode::EndAtOnce);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 3; }));
    EXPECT_EQ(CountLogged("empty"), 1);
    EXPECT_EQ(CountLogged("terminate"), 3);
    EXPECT_EQ(CountLogged("start"), 1);
}

TEST_F(ThreadPoolTest, DestroyingABusyPoolWaitsForItsThreads) {
    pool->SetMaxRunning(2);
    for (int i = 0; i < 4; ++i)
        AddThread(Mode::UntilReleased);
    ASSERT_TRUE(WaitUntil([&] { return Started(1) && Started(2); }, false));
    // Destroying the pool stops, reports and drains every thread, the running ones and the waiting
    // ones, firing OnEmpty once.
    pool.reset();
    EXPECT_EQ(CountLogged("terminate"), 4);
    EXPECT_EQ(CountLogged("empty"), 1);
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 4; }));
}

TEST_F(ThreadPoolTest, FailingHandlerStillLetsTheThreadLeave) {
    // A handler that throws must not keep its thread in the pool.
    pool->OnThreadTerminate = [](TObject*) { throw Exception("handler failed"); };
    AddThread(Mode::EndAtOnce);
    AddThread(Mode::EndAtOnce);
    ASSERT_TRUE(WaitUntil([&] { return board->Logged("empty"); }));
    EXPECT_FALSE(pool->Busy());
    ASSERT_TRUE(WaitUntil([&] { return board->Destroyed() == 2; }));
}

TEST_F(ThreadPoolTest, OnlyWorkerThreadsBelongInThePool) {
    TObject notAThread;
    try {
        // Goes through the base list's Add to get around the typed one; the pool still rejects a
        // non-thread with EInvalidCast.
        static_cast<TObjectList&>(*pool).Add(&notAThread);
        FAIL() << "no error";
    } catch (const EInvalidCast& e) {
        EXPECT_EQ(e.Message(), "Invalid class typecast");
    }
    EXPECT_EQ(pool->Count(), 0);
    // Indexing an empty pool throws EListError, and adding null throws EInvalidOperation.
    EXPECT_THROW(pool->Threads(0), EListError);
    EXPECT_THROW(pool->Add(nullptr), EInvalidOperation);
}

} // namespace
