/*
 * Checks the timer component on a Qt event loop: its defaults and ownership, repeated ticks with
 * the timer as sender, no ticks when disabled or at interval 0, and handlers that disable, delete
 * or throw. Each test gets its own QCoreApplication from the fixture and advances time only by
 * running processEvents.
 */
#include "vcl/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class TimerTest : public ::testing::Test {
protected:
    // Runs the event loop until pred holds or the safety limit has passed.
    template <class Pred> bool RunLoopUntil(Pred pred, int limitMs = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (!pred() && clock.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Asked once more, so that a condition reached during the last pass still counts.
        return pred();
    }
    void RunLoopFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // argc and argv are declared before app, so they are built first and outlive it;
    // QCoreApplication keeps referring to them.
    int argc = 1;
    char name[10] = "TimerTest";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(TimerTest, DefaultsAreEnabledAndOneSecond) {
    TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);

    TComponent owner(nullptr);
    // The owner frees the timer when it goes out of scope, so no delete is needed.
    auto* owned = new TTimer(&owner); // freed with its owner
    EXPECT_EQ(owned->Owner(), &owner);
}

TEST_F(TimerTest, FiresRepeatedlyOnTheEventLoopWithItselfAsSender) {
    TTimer timer;
    int ticks = 0;
    TObject* sender = nullptr;
    timer.OnTimer = [&](TObject* s) {
        sender = s;
        ++ticks;
    };
    timer.SetInterval(10);
    EXPECT_EQ(ticks, 0); // only the event loop delivers ticks
    ASSERT_TRUE(RunLoopUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(sender, &timer);
}

TEST_F(TimerTest, DisabledOrZeroIntervalDoesNotFire) {
    struct Case {
        const char* name;
        bool enabled;
        unsigned interval;
    };
    const Case cases[] = {{"disabled", false, 10}, {"interval 0", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTimer timer;
        int ticks = 0;
        timer.OnTimer = [&](TObject*) { ++ticks; };
        timer.SetEnabled(c.enabled);
        timer.SetInterval(c.interval);
        // 60 ms spans several 10 ms intervals, long enough for a tick to appear if one had been
        // scheduled.
        RunLoopFor(60);
        EXPECT_EQ(ticks, 0);
    }
}

TEST_F(TimerTest, HandlerMayDisableOrDeleteTheTimer) {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        // Disabling from inside the handler stops further ticks.
        timer.SetEnabled(false);
    };
    timer.SetInterval(5);
    ASSERT_TRUE(RunLoopUntil([&] { return ticks == 1; }));
    RunLoopFor(40);
    EXPECT_EQ(ticks, 1);
    timer.SetEnabled(true); // re-enabling starts it again
    ASSERT_TRUE(RunLoopUntil([&] { return ticks == 2; }));

    auto* selfDeleting = new TTimer;
    bool deleted = false;
    selfDeleting->OnTimer = [&](TObject* sender) {
        deleted = true;
        // The handler deletes its own timer through the sender pointer. The loop keeps running
        // afterwards, so any later event for the deleted timer would be delivered.
        delete static_cast<TTimer*>(sender);
    };
    selfDeleting->SetInterval(5);
    ASSERT_TRUE(RunLoopUntil([&] { return deleted; }));
    RunLoopFor(20);
}

TEST_F(TimerTest, HandlerErrorDoesNotStopTheTimer) {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        throw Exception("tick failed");
    };
    timer.SetInterval(5);
    // The thrown Exception does not stop the timer: a second tick still arrives.
    EXPECT_TRUE(RunLoopUntil([&] { return ticks >= 2; }));
}

} // namespace
