// Turns button clicks and timer ticks into writes into the running game, and
// shows each refresh flag in the caption of its button.
#pragma once

#include <array>
#include <cstdint>

#include "trainer/cheat_table.h"
#include "trainer/game_process.h"

namespace trainer {

// The calls that change a button's caption, under their Win32 names.
struct CaptionApi {
    virtual ~CaptionApi() = default;
    virtual Window GetDlgItem(Window parent, int id) = 0;
    virtual bool SetWindowTextA(Window window, const char* text) = 0;
};

using RefreshFlags = std::array<std::uint32_t, kRefreshFlagCount>;

class CheatController {
public:
    CheatController(GameMemory& game, CaptionApi& captions) : game_(game), captions_(captions) {}

    // `command` and `timer` are the whole wParam of WM_COMMAND and WM_TIMER.
    void OnCheatCommand(Window window, std::uintptr_t command);
    void OnCheatTimer(Window window, std::uintptr_t timer);

    const RefreshFlags& Flags() const { return flags_; }

private:
    void ApplyWeaponOn(const WeaponCheat& weapon);
    void ApplyWeaponOff(const WeaponCheat& weapon);
    void WriteAmmunition(const WeaponCheat& weapon, const Bytes2& value);
    void AllWeaponsOffCommand();
    void AllDebugOffCommand();
    void Write(std::uint32_t address, const std::uint8_t* bytes, std::size_t size);
    template <std::size_t N>
    void Write(std::uint32_t address, const std::array<std::uint8_t, N>& bytes) {
        Write(address, bytes.data(), N);
    }
    void ShowFlag(Window window, std::uint32_t button, const char* const (&captions)[2], std::uint32_t flag);

    GameMemory& game_;
    CaptionApi& captions_;
    RefreshFlags flags_{};  // all 0 at start, as the buttons' first captions show
};

}  // namespace trainer
