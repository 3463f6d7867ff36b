// The game accesses of one refresh tick at flag 1, called straight on Win32:
// the bare form of the trainer's game access, for the CPU baselines.
#pragma once

#include <windows.h>

#include "trainer/cheat_table.h"
#include "trainer/game_process.h"

namespace bare {

// Finds the game afresh on each call through its window, so nothing is kept between ticks and a
// tick without a game window writes nothing. The process handle lives for this one call.
inline void Write(DWORD address, const void* bytes, SIZE_T size) {
    HWND game = FindWindowA(trainer::GameWindowClass, trainer::GameWindowTitle);
    if (!game) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(game, &pid);
    HANDLE process = OpenProcess(trainer::kProcessAllAccess, FALSE, pid);
    DWORD previous = 0;
    // The target may be a code patch site as well as data, so the pages are made writable before
    // the write. VirtualProtectEx fails without a place for the old protection, hence the
    // otherwise unread variable.
    VirtualProtectEx(process, reinterpret_cast<void*>(static_cast<UINT_PTR>(address)), size, PAGE_EXECUTE_READWRITE,
                     &previous);
    WriteProcessMemory(process, reinterpret_cast<void*>(static_cast<UINT_PTR>(address)), bytes, size, nullptr);
    CloseHandle(process);
}

// Gives 0 when no game window exists, which RefreshTick takes as "no weapon block" and so skips
// the ammunition write.
inline DWORD Read(DWORD address) {
    HWND game = FindWindowA(trainer::GameWindowClass, trainer::GameWindowTitle);
    if (!game) return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(game, &pid);
    HANDLE process = OpenProcess(trainer::kProcessAllAccess, FALSE, pid);
    DWORD value = 0;
    ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<UINT_PTR>(address)), &value, 4, nullptr);
    CloseHandle(process);
    return value;
}

// Returns the button whose caption the tick refreshes and that caption at flag 1, or 0.
inline UINT RefreshTick(UINT_PTR timer, const char** caption) {
    const trainer::TimerAction action = trainer::LookUpTimer(timer);
    if (action.kind == trainer::TimerKind::TimeOfDay) {
        const trainer::TimeOfDayForce& t = trainer::kTimeOfDayForces[action.row];
        Write(trainer::kTimeOfDayByte, t.value.data(), 1);
        *caption = t.captions[1];
        return t.button;
    }
    if (action.kind == trainer::TimerKind::Weapon) {
        const trainer::WeaponCheat& w = trainer::kWeaponCheats[action.row];
        if (w.patchSite != trainer::kNoPatchSite) Write(w.patchSite, trainer::kOnPatch.data(), 4);
        // The block's address is read again on each tick and the offset added to it: a block at
        // 0x500000 with an offset of 0x10 puts the two bytes at 0x500010.
        const DWORD block = Read(trainer::kWeaponBlockPointer);
        if (block) Write(block + w.ammunitionOffset, trainer::kAmmunitionOn.data(), 2);
        *caption = w.captions[1];
        return w.mainButton;
    }
    // An id that is neither kind leaves *caption untouched, so a caller must test the result
    // before using the caption.
    return 0;
}

// With no callback given, SetTimer has WM_TIMER delivered to the window's procedure with the
// timer's id in wParam, the value RefreshTick looks up.
inline void StartRefreshTimers(HWND window) {
    for (std::uint32_t timer : trainer::kTimerStartOrder) SetTimer(window, timer, trainer::kRefreshIntervalMs, nullptr);
}

}  // namespace bare
