// Compile-time checks of the cheat table's invariants; the table itself is in the header.
#include "trainer/cheat_table.h"

namespace trainer {
namespace {

// A constexpr count, since std::strlen cannot be relied on in a constant expression.
constexpr std::size_t Length(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Flag captions differ only in their last character, which shows the flag.
constexpr bool CaptionPairShowsFlag(const char* const (&captions)[2]) {
    const std::size_t n = Length(captions[0]);
    // Requires some text before the flag digit, and keeps n - 1 from wrapping on an empty caption.
    if (n < 2 || Length(captions[1]) != n) return false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (captions[0][i] != captions[1][i]) return false;
    }
    return captions[0][n - 1] == '0' && captions[1][n - 1] == '1';
}

// Each comparison adds 0 or 1, so a row that gives both its buttons the same identifier counts
// twice.
constexpr std::size_t UsesOfIdentifier(std::uint32_t id) {
    std::size_t uses = 0;
    for (const WeaponCheat& w : kWeaponCheats) uses += (w.mainButton == id) + (w.offButton == id);
    for (const DebugToggle& d : kDebugToggles) uses += (d.onButton == id) + (d.offButton == id);
    for (const TimeOfDayForce& t : kTimeOfDayForces) uses += (t.button == id);
    uses += (AllWeaponsOff.button == id) + (AllDebugOff.button == id);
    return uses;
}

constexpr bool EveryCheatButtonUsedOnce() {
    // Two buttons per weapon and debug row, one per time of day, and the two group OFFs. As the
    // total equals the size of the range and each identifier in it is used once, no button can lie
    // outside it.
    std::size_t total = 2 * kWeaponCheats.size() + 2 * kDebugToggles.size() + kTimeOfDayForces.size() + 2;
    if (total != kLastCheatButton - kFirstCheatButton + 1) return false;
    for (std::uint32_t id = kFirstCheatButton; id <= kLastCheatButton; ++id) {
        if (UsesOfIdentifier(id) != 1) return false;
    }
    return true;
}

constexpr bool WeaponRowsConsistent() {
    for (std::size_t i = 0; i < kWeaponCheats.size(); ++i) {
        const WeaponCheat& w = kWeaponCheats[i];
        // The slot must equal the row.
        if (w.slot != static_cast<int>(i)) return false;
        // Offsets run 8, 56, 104 and so on.
        if (w.ammunitionOffset != 8 + 48 * i) return false;
        if (w.timer != w.mainButton + kTimerIdOffset) return false;
        if (!CaptionPairShowsFlag(w.captions)) return false;
        const bool hasSite = w.patchSite != kNoPatchSite;
        const Bytes4 none{};
        // A row without a patch site must carry zero restore bytes.
        if (!hasSite && w.restoreBytes != none) return false;
        // The first three restore bytes are fixed; only the fourth may vary between rows.
        if (hasSite && (w.restoreBytes[0] != 0xc6 || w.restoreBytes[1] != 0x46 || w.restoreBytes[2] != 0x02)) {
            return false;
        }
    }
    return true;
}

// Two weapons that share a code patch site must restore the same instruction.
constexpr bool SharedSitesRestoreAlike() {
    // Restoring all weapons writes a shared site once per row, so with differing bytes the last
    // row would win.
    for (const WeaponCheat& a : kWeaponCheats) {
        for (const WeaponCheat& b : kWeaponCheats) {
            if (a.patchSite != kNoPatchSite && a.patchSite == b.patchSite && a.restoreBytes != b.restoreBytes) {
                return false;
            }
        }
    }
    return true;
}

constexpr bool TimeOfDayRowsConsistent() {
    for (const TimeOfDayForce& t : kTimeOfDayForces) {
        if (t.timer != t.button + kTimerIdOffset || !CaptionPairShowsFlag(t.captions)) return false;
    }
    return true;
}

constexpr bool TimerStartOrderCoversEveryTimerOnce() {
    for (std::size_t i = 0; i < kTimerStartOrder.size(); ++i) {
        // A timer LookUpTimer does not know would tick without any effect in OnCheatTimer.
        if (LookUpTimer(kTimerStartOrder[i]).kind == TimerKind::None) return false;
        // Comparing with earlier entries is enough to find any repeat.
        for (std::size_t j = 0; j < i; ++j) {
            if (kTimerStartOrder[i] == kTimerStartOrder[j]) return false;
        }
    }
    return true;
}

static_assert(EveryCheatButtonUsedOnce(), "identifiers 500 to 545 are each one cheat button");
static_assert(WeaponRowsConsistent(), "weapon rows: slot order, 48-byte stride, timer = button + 5500");
static_assert(SharedSitesRestoreAlike(), "a shared code patch site has one restore pattern");
static_assert(TimeOfDayRowsConsistent(), "time-of-day rows: timer = button + 5500");
static_assert(TimerStartOrderCoversEveryTimerOnce(), "thirteen distinct refresh timers");
// The low word is 0x1f4 = 500, a cheat button, but the high word is 1, so the command must not
// match.
static_assert(LookUpCommand(0x000101f4).kind == CommandKind::None, "the whole command word is compared");

}  // namespace
}  // namespace trainer
