// Compile-time checks of the window layout against the cheat table.
#include "trainer/window_layout.h"

namespace trainer {
namespace {

// Checks the control table during compilation, so an edit that breaks a rule stops the build.
// Constexpr predicates scan kControls and the cheat tables, and the static_asserts at the end turn
// their results into errors. Unique identifiers are what let a lookup stop at its first match.
constexpr std::size_t CountOf(std::uint32_t id) {
    std::size_t n = 0;
    for (const ControlSpec& c : kControls) n += (c.id == id);
    return n;
}

constexpr bool IdentifiersUnique() {
    for (const ControlSpec& c : kControls) {
        if (CountOf(c.id) != 1) return false;
    }
    return true;
}

constexpr bool EveryCheatButtonIsAPushButton() {
    std::size_t buttons = 0;
    for (const ControlSpec& c : kControls) {
        const bool cheat = c.id >= kFirstCheatButton && c.id <= kLastCheatButton;
        // Fails both ways: a cheat identifier on another kind of control, or a push button outside
        // the range.
        if (cheat != (c.kind == ControlKind::PushButton)) return false;
        buttons += cheat;
    }
    // 545 - 500 + 1 = 46; with identifiers unique, reaching it means none in the range is missing.
    return buttons == kLastCheatButton - kFirstCheatButton + 1;
}

constexpr const ControlSpec* Find(std::uint32_t id) {
    for (const ControlSpec& c : kControls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// The OFF button is in its cheat's row, to the right of it.
constexpr bool Beside(std::uint32_t mainId, std::uint32_t offId) {
    const ControlSpec* main = Find(mainId);
    const ControlSpec* off = Find(offId);
    // The null tests come first, so a missing control yields false. Weapon 0 ends at 8 + 116 =
    // 124, left of its OFF button at 128.
    return main && off && main->y == off->y && off->x > main->x + main->width;
}

constexpr bool OffButtonsBesideTheirCheats() {
    for (const WeaponCheat& w : kWeaponCheats) {
        if (!Beside(w.mainButton, w.offButton)) return false;
    }
    for (const DebugToggle& d : kDebugToggles) {
        if (!Beside(d.onButton, d.offButton)) return false;
    }
    return true;
}

static_assert(IdentifiersUnique(), "control identifiers are unique");
static_assert(EveryCheatButtonIsAPushButton(), "the 46 cheat buttons 500-545 are push buttons");
static_assert(OffButtonsBesideTheirCheats(), "each OFF button stands beside its own cheat");
// 512 - 199 = 313, whereas halving the difference, 625, would give 312.
static_assert(CentredOrigin(kTrainerWidth, 1024) == 313, "halved separately, not the difference halved");

}  // namespace
}  // namespace trainer
