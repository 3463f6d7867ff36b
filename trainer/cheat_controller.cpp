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

// A kind of step: what it does to the game for a row of its table, and every cell it
// may write there (the cover rule trusts these, and a unit test holds each against
// what its step really writes).
struct StepKind {
    void (*run)(GameMemory& game, std::size_t row);
    GameCells (*cells)(std::size_t row);
    std::size_t rows;  // of its table
};

// The steps, each with its cells beside it.

constexpr GameCells WeaponCells(std::size_t row) {
    const std::uint32_t site = kWeaponCheats[row].patchSite;
    return (site == kNoPatchSite ? 0 : SiteCell(CodePatchSiteIndex(site))) | AmmunitionCell(row);
}

void ApplyWeaponOn(GameMemory& game, std::size_t row) {
    const WeaponCheat& weapon = kWeaponCheats[row];
    if (weapon.patchSite != kNoPatchSite) Write(game, weapon.patchSite, kOnPatch);
    WriteAmmunition(game, weapon, kAmmunitionOn);
}
constexpr StepKind kWeaponOn{ApplyWeaponOn, WeaponCells, kWeaponCheats.size()};

void ApplyWeaponOff(GameMemory& game, std::size_t row) {
    const WeaponCheat& weapon = kWeaponCheats[row];
    if (weapon.patchSite != kNoPatchSite) Write(game, weapon.patchSite, weapon.restoreBytes);
    WriteAmmunition(game, weapon, kAmmunitionOff);
}
constexpr StepKind kWeaponOff{ApplyWeaponOff, WeaponCells, kWeaponCheats.size()};

constexpr GameCells AllWeaponCells(std::size_t) {
    GameCells cells = 0;
    for (std::size_t row = 0; row < kWeaponCheats.size(); ++row) cells |= WeaponCells(row);
    return cells;
}

void RestoreAllWeapons(GameMemory& game, std::size_t) {
    for (const WeaponCheat& weapon : kWeaponCheats) {
        if (weapon.patchSite != kNoPatchSite) Write(game, weapon.patchSite, weapon.restoreBytes);
    }
    for (const WeaponCheat& weapon : kWeaponCheats) WriteAmmunition(game, weapon, kAmmunitionOff);
}
constexpr StepKind kAllWeaponsOff{RestoreAllWeapons, AllWeaponCells, 1};

void DebugOn(GameMemory& game, std::size_t row) { Write(game, kDebugToggles[row].flagByte, kDebugByteOn); }
constexpr StepKind kDebugOn{DebugOn, DebugCell, kDebugToggles.size()};

void DebugOff(GameMemory& game, std::size_t row) { Write(game, kDebugToggles[row].flagByte, kDebugByteOff); }
constexpr StepKind kDebugOff{DebugOff, DebugCell, kDebugToggles.size()};

constexpr GameCells AllDebugCells(std::size_t) {
    GameCells cells = 0;
    for (std::size_t row = 0; row < kDebugToggles.size(); ++row) cells |= DebugCell(row);
    return cells;
}

void ClearAllDebugFlags(GameMemory& game, std::size_t) {
    for (const DebugToggle& toggle : kDebugToggles) Write(game, toggle.flagByte, kDebugByteOff);
}
constexpr StepKind kAllDebugOff{ClearAllDebugFlags, AllDebugCells, 1};

constexpr GameCells TimeOfDayCells(std::size_t) { return kTimeOfDayCell; }

void ForceTimeOfDay(GameMemory& game, std::size_t row) { Write(game, kTimeOfDayByte, kTimeOfDayForces[row].value); }
constexpr StepKind kTimeOfDay{ForceTimeOfDay, TimeOfDayCells, kTimeOfDayForces.size()};

// The bound beside the cells: however many clicks arrive while the game does not
// answer, a process keeps one step per distinct footprint, counted here over every
// kind and row.
constexpr std::array<StepKind, 7> kStepKinds = {kWeaponOn, kWeaponOff, kAllWeaponsOff, kDebugOn,
                                                kDebugOff, kAllDebugOff, kTimeOfDay};

constexpr std::size_t DistinctFootprints() {
    std::array<GameCells, 64> seen{};
    std::size_t count = 0;
    for (const StepKind& kind : kStepKinds) {
        for (std::size_t row = 0; row < kind.rows; ++row) {
            const GameCells cells = kind.cells(row);
            bool known = false;
            for (std::size_t i = 0; i < count && !known; ++i) known = seen[i] == cells;
            if (!known && count < seen.size()) seen[count++] = cells;
        }
    }
    return count;
}
static_assert(DistinctFootprints() <= kKeptStepsBound, "the kept steps fit their bound");

constexpr GameStep Click(const StepKind& kind, std::size_t row) { return GameStep{kind.run, row, kind.cells(row), false}; }

constexpr GameStep Refresh(const StepKind& kind, std::size_t row) { return GameStep{kind.run, row, kind.cells(row), true}; }

}  // namespace

void CheatController::OnCheatCommand(Window, std::uintptr_t command) {
    const CommandAction action = LookUpCommand(command);
    switch (action.kind) {
    case CommandKind::WeaponMain: {
        std::uint32_t& flag = flags_[WeaponFlag(kWeaponCheats[action.row].slot)];
        flag = Flipped(flag);
        // Applied whichever way the flag went: the main button never restores.
        game_.Run(Click(kWeaponOn, action.row));
        break;
    }
    case CommandKind::WeaponOff:
        flags_[WeaponFlag(kWeaponCheats[action.row].slot)] = 0;
        game_.Run(Click(kWeaponOff, action.row));
        break;
    case CommandKind::AllWeaponsOff:
        for (const WeaponCheat& weapon : kWeaponCheats) flags_[WeaponFlag(weapon.slot)] = 0;
        game_.Run(Click(kAllWeaponsOff, 0));
        break;
    case CommandKind::DebugOn:
        game_.Run(Click(kDebugOn, action.row));
        break;
    case CommandKind::DebugOff:
        game_.Run(Click(kDebugOff, action.row));
        break;
    case CommandKind::AllDebugOff:
        game_.Run(Click(kAllDebugOff, 0));
        break;
    case CommandKind::TimeOfDay: {
        std::uint32_t& flag = flags_[TimeOfDayFlag(action.row)];
        flag = Flipped(flag);
        game_.Run(Click(kTimeOfDay, action.row));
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
        if (flag == 1) game_.Run(Refresh(kWeaponOn, action.row));
        break;
    }
    case TimerKind::TimeOfDay: {
        const TimeOfDayForce& force = kTimeOfDayForces[action.row];
        const std::uint32_t flag = flags_[TimeOfDayFlag(action.row)];
        ShowFlag(window, force.button, force.captions, flag);
        if (flag == 1) game_.Run(Refresh(kTimeOfDay, action.row));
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
