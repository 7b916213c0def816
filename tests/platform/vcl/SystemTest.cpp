#include "vcl/System.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Each test starts the generator where a program starts it.
class SystemTest : public ::testing::Test {
protected:
    void SetUp() override { SetRandSeed(0); }
};

TEST_F(SystemTest, AnUnseededGeneratorGivesTheSameNumbersEveryTime) {
    const int expected[] = {0, 67387906, 1849087502, 435039309, 586093958};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SetRandSeed(0);
        for (int value : expected) {
            EXPECT_EQ(Random(2147483647), value);
        }
    }
}

TEST_F(SystemTest, EveryCallAdvancesTheSeedWhateverTheRange) {
    struct Case {
        int range;
        int value;
    };
    // seed 1, 134775814, 3698175407, ... as one sequence.
    const Case cases[] = {{10, 0}, {10, 0}, {10, 8}, {1, 0}, {0, 0}, {1000000, 671654}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(Random(c.range), c.value);
    }
    EXPECT_EQ(RandSeed(), 2884733762u);
    EXPECT_EQ(Random(-5), 0);
}

TEST_F(SystemTest, ThreadsNeverTakeTheSameStep) {
    // Four threads draw 1000 numbers each; with every step taken once the
    // seeds they leave behind are those of 4000 single steps.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                Random(100);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const std::uint32_t together = RandSeed();
    SetRandSeed(0);
    for (int i = 0; i < 4000; ++i) {
        Random(100);
    }
    EXPECT_EQ(RandSeed(), together);
}

} // namespace
