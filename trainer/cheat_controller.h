// Turns button clicks and timer ticks into writes into the running game, and
// shows each refresh flag in the caption of its button.
#pragma once

#include <array>
#include <cstdint>

#include "trainer/cheat_table.h"
#include "trainer/game_access.h"

namespace trainer {

// The calls that change a button's caption, under their Win32 names.
struct CaptionApi {
    virtual ~CaptionApi() = default;
    virtual Window GetDlgItem(Window parent, int id) = 0;
    virtual bool SetWindowTextA(Window window, const char* text) = 0;
};

using RefreshFlags = std::array<std::uint32_t, kRefreshFlagCount>;

// The cells of the game that the steps write, one bit each, numbered from the cheat
// table: each code patch site, each weapon's ammunition value, each debug flag byte,
// and the time-of-day byte. Each step declares its cells beside it (cheat_controller.cpp).
constexpr GameCells Cell(std::size_t bit) { return GameCells{1} << bit; }
constexpr GameCells SiteCell(std::size_t site) { return Cell(site); }  // of kCodePatchSites[site]
constexpr GameCells AmmunitionCell(std::size_t row) { return Cell(kCodePatchSites.size() + row); }
constexpr GameCells DebugCell(std::size_t row) {
    return Cell(kCodePatchSites.size() + kWeaponCheats.size() + row);
}
inline constexpr std::size_t kTimeOfDayBit = kCodePatchSites.size() + kWeaponCheats.size() + kDebugToggles.size();
static_assert(kTimeOfDayBit < 8 * sizeof(GameCells), "every cell has its bit");
inline constexpr GameCells kTimeOfDayCell = Cell(kTimeOfDayBit);

// Captions are set on the caller's thread; each click's or tick's game accesses go to
// `game` as one step, after the caption, so the order of all calls stays that of one thread.
class CheatController {
public:
    CheatController(GameAccess& game, CaptionApi& captions) : game_(game), captions_(captions) {}

    // `command` and `timer` are the whole wParam of WM_COMMAND and WM_TIMER.
    void OnCheatCommand(Window window, std::uintptr_t command);
    void OnCheatTimer(Window window, std::uintptr_t timer);

    const RefreshFlags& Flags() const { return flags_; }

private:
    void ShowFlag(Window window, std::uint32_t button, const char* const (&captions)[2], std::uint32_t flag);

    GameAccess& game_;
    CaptionApi& captions_;
    RefreshFlags flags_{};  // all 0 at start, as the buttons' first captions show
};

}  // namespace trainer
