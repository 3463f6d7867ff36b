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

}  // namespace

void CheatController::OnCheatCommand(Window, std::uintptr_t command) {
    const CommandAction action = LookUpCommand(command);
    switch (action.kind) {
    case CommandKind::WeaponMain: {
        std::uint32_t& flag = flags_[WeaponFlag(kWeaponCheats[action.row].slot)];
        flag = Flipped(flag);
        // Applied whichever way the flag went: the main button never restores.
        game_.Run(ApplyWeaponOn, action.row);
        break;
    }
    case CommandKind::WeaponOff:
        flags_[WeaponFlag(kWeaponCheats[action.row].slot)] = 0;
        game_.Run(ApplyWeaponOff, action.row);
        break;
    case CommandKind::AllWeaponsOff:
        for (const WeaponCheat& weapon : kWeaponCheats) flags_[WeaponFlag(weapon.slot)] = 0;
        game_.Run(RestoreAllWeapons, 0);
        break;
    case CommandKind::DebugOn:
        game_.Run(DebugOn, action.row);
        break;
    case CommandKind::DebugOff:
        game_.Run(DebugOff, action.row);
        break;
    case CommandKind::AllDebugOff:
        game_.Run(ClearAllDebugFlags, 0);
        break;
    case CommandKind::TimeOfDay: {
        std::uint32_t& flag = flags_[TimeOfDayFlag(action.row)];
        flag = Flipped(flag);
        game_.Run(ForceTimeOfDay, action.row);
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
        if (flag == 1) game_.Run(ApplyWeaponOn, action.row);
        break;
    }
    case TimerKind::TimeOfDay: {
        const TimeOfDayForce& force = kTimeOfDayForces[action.row];
        const std::uint32_t flag = flags_[TimeOfDayFlag(action.row)];
        ShowFlag(window, force.button, force.captions, flag);
        if (flag == 1) game_.Run(ForceTimeOfDay, action.row);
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
