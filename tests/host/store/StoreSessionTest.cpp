/*
 * Tests StoreSession's liveness check against real processes in a temporary directory. One session
 * is opened here, one in a forked child that writes a ready file and then waits, and a third
 * session only observes. The observer's isAlive answers per id, and removeDead prunes the files of
 * dead sessions. Both are compared with the directory listing before and after the child is killed
 * or a session leaves its scope.
 */
#include "host/store/StoreSession.h"

#include "StoreTestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mailhost;
using namespace storetest;
namespace fs = std::filesystem;

// A session is alive exactly while its process lives: a process killed
// without a chance to clean up is dead at once, and its file is removed by
// the next look.
TEST(StoreSessionTest, ASessionIsAliveWhileItsProcessLives) {
    testsupport::TempDir dir("store-session");
    const std::string sessions = (dir / "sessions").string();
    StoreSession mine(realFileSystem(), sessions);
    std::string error;
    // An open session is a file in the sessions directory named by its id, as the filesIn checks
    // below show.
    ASSERT_TRUE(mine.open("mine", &error)) << error;
    EXPECT_EQ(mine.id(), "mine");

    // The child writes the ready file only after its own open succeeded. pause keeps it alive
    // until the SIGKILL below, and _exit ends it without running the parent's test code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StoreSession other(realFileSystem(), sessions);
        std::string ignored;
        if (!other.open("other", &ignored))
            _exit(1);
        testsupport::writeFile(dir / "ready", "");
        pause();
        _exit(0);
    }
    // Polls for up to 600 × 50 ms = 30 s, so a slow child start does not fail the test at once.
    for (int i = 0; i < 600 && !fs::exists(dir / "ready"); ++i)
        usleep(50 * 1000);
    ASSERT_TRUE(fs::exists(dir / "ready"));

    StoreSession observer(realFileSystem(), sessions);
    struct Case {
        const char* id;
        bool alive;
    };
    // An empty id and a path that climbs back into the sessions directory must both read as dead,
    // even though the second leads to a live session's file.
    for (const Case& c : {Case{"mine", true}, Case{"other", true}, Case{"never-was", false},
                          Case{"", false}, Case{"../sessions/other", false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(observer.isAlive(c.id), c.alive);
    }
    observer.removeDead();
    EXPECT_EQ(filesIn(sessions), (std::vector<std::string>{"mine", "other"}));

    // waitpid waits until the killed child has been reaped before the next question is asked.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // After the kill the other session is dead while this process's stays alive, and removeDead
    // deletes only the dead one's file.
    EXPECT_FALSE(observer.isAlive("other"));
    EXPECT_TRUE(observer.isAlive("mine"));
    observer.removeDead();
    EXPECT_EQ(filesIn(sessions), std::vector<std::string>{"mine"});
}

TEST(StoreSessionTest, AClosedSessionLeavesNothingBehind) {
    testsupport::TempDir dir("store-session");
    const std::string sessions = (dir / "sessions").string();
    StoreSession observer(realFileSystem(), sessions);
    {
        StoreSession session(realFileSystem(), sessions);
        std::string error;
        ASSERT_TRUE(session.open("short", &error)) << error;
        EXPECT_TRUE(observer.isAlive("short"));
    }
    // Leaving the inner scope destroyed the session, so neither its id nor its file may remain.
    EXPECT_FALSE(observer.isAlive("short"));
    EXPECT_TRUE(filesIn(sessions).empty());
}
