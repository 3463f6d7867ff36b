#include "trainer/cheat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

// Sweeps every 16-bit identifier and a band with the upper half set: only the cheat
// buttons and the thirteen refresh timers may map to a row.
TEST(CheatTable, OnlyTheListedIdentifiersMapToARow) {
    const std::set<std::uintptr_t> timers = {6000, 6002, 6004, 6006, 6008, 6010, 6012,
                                             6014, 6016, 6018, 6020, 6041, 6042};
    for (std::uintptr_t high : {std::uintptr_t{0}, std::uintptr_t{0x10000}, std::uintptr_t{0xffff0000}}) {
        for (std::uintptr_t low = 0; low <= 0xffff; ++low) {
            const std::uintptr_t id = high | low;
            const bool button = high == 0 && low >= 500 && low <= 545;
            const bool timer = high == 0 && timers.count(low) == 1;
            ASSERT_EQ(trainer::LookUpCommand(id).kind != trainer::CommandKind::None, button) << "command " << id;
            ASSERT_EQ(trainer::LookUpTimer(id).kind != trainer::TimerKind::None, timer) << "timer " << id;
        }
    }
}

TEST(CheatTable, TimersStartInButtonOrderThenTimeOfDay) {
    const std::array<std::uint32_t, 13> expected = {6000, 6002, 6004, 6006, 6008, 6010, 6012,
                                                    6014, 6016, 6018, 6020, 6041, 6042};
    EXPECT_EQ(trainer::kTimerStartOrder, expected);
}

}  // namespace
