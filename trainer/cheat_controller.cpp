#include "trainer/cheat_controller.h"

namespace trainer {
namespace {

std::uint32_t Flipped(std::uint32_t flag) { return flag == 1 ? 0 : 1; }

template <std::size_t N>
void Write(GameMemory& game, std::uint32_t address, const std::array<std::uint8_t, N>& bytes) {
    game.WriteGameMemory(GameWindowClass, GameWindowTitle, address, bytes.data(), N);
}

// The pointer is fetched before every write, as the game may have moved its block.
// A pointer of 0 (no game, refused read, or no block yet) leads to no weapon block:
// writing at the bare offset would hit unrelated memory, so nothing is written.
void WriteAmmunition(GameMemory& game, const WeaponCheat& weapon, const Bytes2& value) {
    const std::uint32_t block = game.ReadGameMemory(GameWindowClass, GameWindowTitle, kWeaponBlockPointer, 4);
    if (block == 0) return;
    Write(game, block + weapon.ammunitionOffset, value);
}

// The steps, one per kind of click or tick, each given the row of its table.

void ApplyWeaponOn(GameMemory& game, std::size_t row) {
    const WeaponCheat& weapon = kWeaponCheats[row];
    if (weapon.patchSite != kNoPatchSite) Write(game, weapon.patchSite, kOnPatch);
    WriteAmmunition(game, weapon, kAmmunitionOn);
}

void ApplyWeaponOff(GameMemory& game, std::size_t row) {
    const WeaponCheat& weapon = kWeaponCheats[row];
    if (weapon.patchSite != kNoPatchSite) Write(game, weapon.patchSite, weapon.restoreBytes);
    WriteAmmunition(game, weapon, kAmmunitionOff);
}

void RestoreAllWeapons(GameMemory& game, std::size_t) {
    for (const WeaponCheat& weapon : kWeaponCheats) {
        if (weapon.patchSite != kNoPatchSite) Write(game, weapon.patchSite, weapon.restoreBytes);
    }
    for (const WeaponCheat& weapon : kWeaponCheats) WriteAmmunition(game, weapon, kAmmunitionOff);
}

void DebugOn(GameMemory& game, std::size_t row) { Write(game, kDebugToggles[row].flagByte, kDebugByteOn); }

void DebugOff(GameMemory& game, std::size_t row) { Write(game, kDebugToggles[row].flagByte, kDebugByteOff); }

void ClearAllDebugFlags(GameMemory& game, std::size_t) {
    for (const DebugToggle& toggle : kDebugToggles) Write(game, toggle.flagByte, kDebugByteOff);
}

void ForceTimeOfDay(GameMemory& game, std::size_t row) { Write(game, kTimeOfDayByte, kTimeOfDayForces[row].value); }

// The cells the steps write, one bit each: the code patch sites, each weapon's
// ammunition value, the debug flag bytes, the time-of-day byte.
constexpr std::size_t kAmmunitionCells = kCodePatchSites.size();
constexpr std::size_t kDebugCells = kAmmunitionCells + kWeaponCheats.size();
constexpr std::size_t kTimeOfDayCell = kDebugCells + kDebugToggles.size();
static_assert(kTimeOfDayCell < 8 * sizeof(GameCells), "every cell has its bit");

constexpr GameCells Cell(std::size_t bit) { return GameCells{1} << bit; }

constexpr GameCells WeaponCells(std::size_t row) {
    const std::uint32_t site = kWeaponCheats[row].patchSite;
    const GameCells siteCell = site == kNoPatchSite ? 0 : Cell(CodePatchSiteIndex(site));
    return siteCell | Cell(kAmmunitionCells + row);
}

constexpr GameCells AllWeaponCells() {
    GameCells cells = 0;
    for (std::size_t row = 0; row < kWeaponCheats.size(); ++row) cells |= WeaponCells(row);
    return cells;
}

constexpr GameCells DebugCells(std::size_t row) { return Cell(kDebugCells + row); }
constexpr GameCells AllDebugCells() { return Cell(kTimeOfDayCell) - Cell(kDebugCells); }
constexpr GameCells kTimeOfDayCells = Cell(kTimeOfDayCell);

// Steps kept for a game that does not answer are bounded by their distinct footprints:
// one per weapon, one per debug toggle, the two group OFFs and the time of day.
constexpr std::size_t kDistinctFootprints = kWeaponCheats.size() + kDebugToggles.size() + 2 + 1;
static_assert(kDistinctFootprints <= kKeptStepsBound, "the kept steps fit their bound");

constexpr GameStep Click(void (*run)(GameMemory&, std::size_t), std::size_t row, GameCells writes) {
    return GameStep{run, row, writes, false};
}

constexpr GameStep Refresh(void (*run)(GameMemory&, std::size_t), std::size_t row, GameCells writes) {
    return GameStep{run, row, writes, true};
}

}  // namespace

void CheatController::OnCheatCommand(Window, std::uintptr_t command) {
    const CommandAction action = LookUpCommand(command);
    switch (action.kind) {
    case CommandKind::WeaponMain: {
        std::uint32_t& flag = flags_[WeaponFlag(kWeaponCheats[action.row].slot)];
        flag = Flipped(flag);
        // Applied whichever way the flag went: the main button never restores.
        game_.Run(Click(ApplyWeaponOn, action.row, WeaponCells(action.row)));
        break;
    }
    case CommandKind::WeaponOff:
        flags_[WeaponFlag(kWeaponCheats[action.row].slot)] = 0;
        game_.Run(Click(ApplyWeaponOff, action.row, WeaponCells(action.row)));
        break;
    case CommandKind::AllWeaponsOff:
        for (const WeaponCheat& weapon : kWeaponCheats) flags_[WeaponFlag(weapon.slot)] = 0;
        game_.Run(Click(RestoreAllWeapons, 0, AllWeaponCells()));
        break;
    case CommandKind::DebugOn:
        game_.Run(Click(DebugOn, action.row, DebugCells(action.row)));
        break;
    case CommandKind::DebugOff:
        game_.Run(Click(DebugOff, action.row, DebugCells(action.row)));
        break;
    case CommandKind::AllDebugOff:
        game_.Run(Click(ClearAllDebugFlags, 0, AllDebugCells()));
        break;
    case CommandKind::TimeOfDay: {
        std::uint32_t& flag = flags_[TimeOfDayFlag(action.row)];
        flag = Flipped(flag);
        game_.Run(Click(ForceTimeOfDay, action.row, kTimeOfDayCells));
        break;
    }
    case CommandKind::None:
        break;
    }
}

void CheatController::OnCheatTimer(Window window, std::uintptr_t timer) {
    const TimerAction action = LookUpTimer(timer);
    switch (action.kind) {
    case TimerKind::Weapon: {
        const WeaponCheat& weapon = kWeaponCheats[action.row];
        const std::uint32_t flag = flags_[WeaponFlag(weapon.slot)];
        ShowFlag(window, weapon.mainButton, weapon.captions, flag);
        if (flag == 1) game_.Run(Refresh(ApplyWeaponOn, action.row, WeaponCells(action.row)));
        break;
    }
    case TimerKind::TimeOfDay: {
        const TimeOfDayForce& force = kTimeOfDayForces[action.row];
        const std::uint32_t flag = flags_[TimeOfDayFlag(action.row)];
        ShowFlag(window, force.button, force.captions, flag);
        if (flag == 1) game_.Run(Refresh(ForceTimeOfDay, action.row, kTimeOfDayCells));
        break;
    }
    case TimerKind::None:
        break;
    }
}

void CheatController::ShowFlag(Window window, std::uint32_t button, const char* const (&captions)[2],
                               std::uint32_t flag) {
    const Window control = captions_.GetDlgItem(window, static_cast<int>(button));
    captions_.SetWindowTextA(control, captions[flag == 1 ? 1 : 0]);
}

}  // namespace trainer
