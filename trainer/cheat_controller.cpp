#include "trainer/cheat_controller.h"

namespace trainer {
namespace {

std::uint32_t Flipped(std::uint32_t flag) { return flag == 1 ? 0 : 1; }

}  // namespace

void CheatController::OnCheatCommand(Window, std::uintptr_t command) {
    const CommandAction action = LookUpCommand(command);
    switch (action.kind) {
    case CommandKind::WeaponMain: {
        const WeaponCheat& weapon = kWeaponCheats[action.row];
        std::uint32_t& flag = flags_[WeaponFlag(weapon.slot)];
        flag = Flipped(flag);
        // Applied whichever way the flag went: the main button never restores.
        ApplyWeaponOn(weapon);
        break;
    }
    case CommandKind::WeaponOff: {
        const WeaponCheat& weapon = kWeaponCheats[action.row];
        flags_[WeaponFlag(weapon.slot)] = 0;
        ApplyWeaponOff(weapon);
        break;
    }
    case CommandKind::AllWeaponsOff:
        AllWeaponsOffCommand();
        break;
    case CommandKind::DebugOn:
        Write(kDebugToggles[action.row].flagByte, kDebugByteOn);
        break;
    case CommandKind::DebugOff:
        Write(kDebugToggles[action.row].flagByte, kDebugByteOff);
        break;
    case CommandKind::AllDebugOff:
        AllDebugOffCommand();
        break;
    case CommandKind::TimeOfDay: {
        std::uint32_t& flag = flags_[TimeOfDayFlag(action.row)];
        flag = Flipped(flag);
        Write(kTimeOfDayByte, kTimeOfDayForces[action.row].value);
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
        if (flag == 1) ApplyWeaponOn(weapon);
        break;
    }
    case TimerKind::TimeOfDay: {
        const TimeOfDayForce& force = kTimeOfDayForces[action.row];
        const std::uint32_t flag = flags_[TimeOfDayFlag(action.row)];
        ShowFlag(window, force.button, force.captions, flag);
        if (flag == 1) Write(kTimeOfDayByte, force.value);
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

void CheatController::ApplyWeaponOn(const WeaponCheat& weapon) {
    if (weapon.patchSite != kNoPatchSite) Write(weapon.patchSite, kOnPatch);
    WriteAmmunition(weapon, kAmmunitionOn);
}

void CheatController::ApplyWeaponOff(const WeaponCheat& weapon) {
    if (weapon.patchSite != kNoPatchSite) Write(weapon.patchSite, weapon.restoreBytes);
    WriteAmmunition(weapon, kAmmunitionOff);
}

// The pointer is fetched before every write, as the game may have moved its block.
// A pointer of 0 (no game, refused read, or no block yet) leads to no weapon block:
// writing at the bare offset would hit unrelated memory, so nothing is written.
void CheatController::WriteAmmunition(const WeaponCheat& weapon, const Bytes2& value) {
    const std::uint32_t block = game_.ReadGameMemory(GameWindowClass, GameWindowTitle, kWeaponBlockPointer, 4);
    if (block == 0) return;
    Write(block + weapon.ammunitionOffset, value);
}

void CheatController::AllWeaponsOffCommand() {
    for (const WeaponCheat& weapon : kWeaponCheats) {
        flags_[WeaponFlag(weapon.slot)] = 0;
        if (weapon.patchSite != kNoPatchSite) Write(weapon.patchSite, weapon.restoreBytes);
    }
    for (const WeaponCheat& weapon : kWeaponCheats) WriteAmmunition(weapon, kAmmunitionOff);
}

void CheatController::AllDebugOffCommand() {
    for (const DebugToggle& toggle : kDebugToggles) Write(toggle.flagByte, kDebugByteOff);
}

void CheatController::Write(std::uint32_t address, const std::uint8_t* bytes, std::size_t size) {
    game_.WriteGameMemory(GameWindowClass, GameWindowTitle, address, bytes, size);
}

}  // namespace trainer
