#include "trainer/cheat_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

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

// The weapons' timers start in the order of their main buttons, not of the table's
// slots; the time-of-day timers follow in table order.
TEST(CheatTable, TimersStartInButtonOrderThenTimeOfDay) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> weapons;  // main button, timer
    for (const trainer::WeaponCheat& w : trainer::kWeaponCheats) weapons.emplace_back(w.mainButton, w.timer);
    std::sort(weapons.begin(), weapons.end());
    std::vector<std::uint32_t> expected;
    for (const auto& w : weapons) expected.push_back(w.second);
    for (const trainer::TimeOfDayForce& t : trainer::kTimeOfDayForces) expected.push_back(t.timer);
    EXPECT_EQ(std::vector<std::uint32_t>(trainer::kTimerStartOrder.begin(), trainer::kTimerStartOrder.end()),
              expected);
}

}  // namespace
