// The cells each step declares, held against what the step really writes: the cover
// rule leaves out a kept step that a later click's cells cover, so a declaration that
// claims too little or too much would lose a click.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fakes/trainer_fakes.h"
#include "trainer/cheat_controller.h"

namespace {

using trainer::GameCells;
using trainer::GameStep;

constexpr trainer::Window kMain = 0xabc;
constexpr std::uint32_t kBlock = 0x6a0000;

// Takes the controller's steps as they come, running none.
struct RecordingAccess final : trainer::GameAccess {
    std::vector<GameStep> steps;
    void Run(const GameStep& step) override { steps.push_back(step); }
};

struct Recorded {
    std::string what;  // "click 522", "tick 6002"
    GameStep step;
};

// Every step the controller makes: a click of every cheat button, then a tick of every
// refresh timer with every flag on.
std::vector<Recorded> EveryStep() {
    RecordingAccess access;
    trainer_fakes::FakeCaptionApi captions;
    trainer::CheatController controller(access, captions);
    std::vector<Recorded> recorded;
    for (std::uintptr_t command = trainer::kFirstCheatButton; command <= trainer::kLastCheatButton; ++command) {
        const std::size_t before = access.steps.size();
        controller.OnCheatCommand(kMain, command);
        for (std::size_t i = before; i < access.steps.size(); ++i) {
            recorded.push_back({"click " + std::to_string(command), access.steps[i]});
        }
    }
    for (const trainer::WeaponCheat& weapon : trainer::kWeaponCheats) {
        if (controller.Flags()[trainer::WeaponFlag(weapon.slot)] == 0) controller.OnCheatCommand(kMain, weapon.mainButton);
    }
    for (std::size_t row = 0; row < trainer::kTimeOfDayForces.size(); ++row) {
        if (controller.Flags()[trainer::TimeOfDayFlag(row)] == 0) {
            controller.OnCheatCommand(kMain, trainer::kTimeOfDayForces[row].button);
        }
    }
    for (std::uint32_t timer : trainer::kTimerStartOrder) {
        const std::size_t before = access.steps.size();
        controller.OnCheatTimer(kMain, timer);
        EXPECT_EQ(access.steps.size(), before + 1) << "timer " << timer << " with its flag on";
        for (std::size_t i = before; i < access.steps.size(); ++i) {
            recorded.push_back({"tick " + std::to_string(timer), access.steps[i]});
        }
    }
    return recorded;
}

// The game as a step finds it: the weapon block where its pointer leads, the game's own
// code at the patch sites, and a sentinel in every other cell, so a write always shows.
trainer_fakes::FakeGameMemory Game() {
    trainer_fakes::FakeGameMemory game;
    game.Put32(trainer::kWeaponBlockPointer, kBlock);
    for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
        for (std::uint32_t b = 0; b < 4; ++b) game.memory[site.address + b] = site.restoreBytes[b];
    }
    for (const trainer::WeaponCheat& weapon : trainer::kWeaponCheats) {
        for (std::uint32_t b = 0; b < 2; ++b) game.memory[kBlock + weapon.ammunitionOffset + b] = 0x55;
    }
    for (const trainer::DebugToggle& toggle : trainer::kDebugToggles) game.memory[toggle.flagByte] = 0x55;
    game.memory[trainer::kTimeOfDayByte] = 0x55;
    return game;
}

// The cell that holds a game byte, from the cheat table; 0 for a byte of no cell.
GameCells CellOf(std::uint32_t address) {
    for (std::size_t i = 0; i < trainer::kCodePatchSites.size(); ++i) {
        const std::uint32_t site = trainer::kCodePatchSites[i].address;
        if (address >= site && address < site + 4) return trainer::SiteCell(i);
    }
    for (std::size_t row = 0; row < trainer::kWeaponCheats.size(); ++row) {
        const std::uint32_t value = kBlock + trainer::kWeaponCheats[row].ammunitionOffset;
        if (address >= value && address < value + 2) return trainer::AmmunitionCell(row);
    }
    for (std::size_t row = 0; row < trainer::kDebugToggles.size(); ++row) {
        if (address == trainer::kDebugToggles[row].flagByte) return trainer::DebugCell(row);
    }
    return address == trainer::kTimeOfDayByte ? trainer::kTimeOfDayCell : 0;
}

std::map<std::uint32_t, std::uint8_t> After(const std::vector<const GameStep*>& steps) {
    trainer_fakes::FakeGameMemory game = Game();
    for (const GameStep* step : steps) step->run(game, step->row);
    return game.memory;
}

TEST(StepCells, EveryStepWritesWithinTheCellsItDeclares) {
    for (const Recorded& recorded : EveryStep()) {
        SCOPED_TRACE(recorded.what);
        trainer_fakes::FakeGameMemory game = Game();
        recorded.step.run(game, recorded.step.row);
        GameCells written = 0;
        for (const std::string& access : game.accesses) {  // "W address bytes" or "R address size"
            if (access[0] != 'W') continue;
            const std::size_t space = access.find(' ', 2);
            const auto address = static_cast<std::uint32_t>(std::stoul(access.substr(2, space - 2), nullptr, 16));
            const std::size_t size = (access.size() - space - 1) / 2;
            for (std::uint32_t i = 0; i < size; ++i) {
                const GameCells cell = CellOf(address + i);
                EXPECT_NE(cell, 0u) << "a write outside every cell: " << access;
                written |= cell;
            }
        }
        EXPECT_NE(written, 0u) << "the step wrote nothing";
        EXPECT_EQ(written & ~recorded.step.writes, 0u)
            << "cells written but not declared: " << trainer_fakes::Hex(written & ~recorded.step.writes);
    }
}

// For every pair where a later click's cells cover an earlier step's, the cover rule
// leaves the earlier one out: the game must then end as it would with both in order.
TEST(StepCells, AClickThatCoversAnotherLeavesTheGameAsBothInOrder) {
    const std::vector<Recorded> steps = EveryStep();
    int pairs = 0;
    for (const Recorded& earlier : steps) {
        for (const Recorded& later : steps) {
            if (later.step.refresh || (earlier.step.writes & ~later.step.writes) != 0) continue;
            SCOPED_TRACE(earlier.what + ", then " + later.what);
            ++pairs;
            EXPECT_EQ(After({&earlier.step, &later.step}), After({&later.step}));
        }
    }
    EXPECT_GT(pairs, 0);
}

}  // namespace
