// Everything the trainer knows about the game, as constant data: the game's
// window identity, fixed addresses, byte patterns, and for every cheat the
// identifiers of its buttons and timer and the captions it shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trainer {

inline constexpr char GameWindowClass[] = "WinMain";
inline constexpr char GameWindowTitle[] = "GTA2";

using Bytes4 = std::array<std::uint8_t, 4>;
using Bytes2 = std::array<std::uint8_t, 2>;
using Bytes1 = std::array<std::uint8_t, 1>;

// The addresses below are the game's with its image at its preferred base.
inline constexpr std::uint32_t kGameImageBase = 0x400000;
// Holds the address of the weapon block; read afresh before every use.
inline constexpr std::uint32_t kWeaponBlockPointer = 0x673944;
inline constexpr std::uint32_t kTimeOfDayByte = 0x595011;
inline constexpr std::uint32_t kNoPatchSite = 0;

inline constexpr Bytes4 kOnPatch = {0x90, 0x90, 0x90, 0x90};  // four NOPs
inline constexpr Bytes2 kAmmunitionOn = {0xff, 0xff};         // 65535
inline constexpr Bytes2 kAmmunitionOff = {0xde, 0x03};        // 990
inline constexpr Bytes1 kDebugByteOn = {0x01};
inline constexpr Bytes1 kDebugByteOff = {0x00};

inline constexpr char kOffCaption[] = "OFF";
inline constexpr std::uint32_t kTimerIdOffset = 5500;  // timer = refreshed button + 5500
inline constexpr std::uint32_t kRefreshIntervalMs = 150;
inline constexpr std::uint32_t kFirstCheatButton = 500;
inline constexpr std::uint32_t kLastCheatButton = 545;

struct WeaponCheat {
    int slot;
    const char* captions[2];  // shown while the refresh flag is 0 / 1
    std::uint32_t mainButton;
    std::uint32_t offButton;
    std::uint32_t timer;
    std::uint32_t patchSite;  // kNoPatchSite: the cheat only sets the ammunition value
    Bytes4 restoreBytes;      // mov byte [esi+2], nn: the game's own instruction at the site
    std::uint32_t ammunitionOffset;  // of the 16-bit value, from the weapon block's address
};

// One row per weapon slot. The OFF buttons of slots 0 and 1 are crossed (505, 503):
// that is the identifiers the window has always used.
inline constexpr std::array<WeaponCheat, 11> kWeaponCheats = {{
    {0, {"Flarnix Gun 0", "Flarnix Gun 1"}, 502, 505, 6002, 0x4ce18a, {0xc6, 0x46, 0x02, 0x14}, 8},
    {1, {"Flarnix Machine Gun 0", "Flarnix Machine Gun 1"}, 504, 503, 6004, 0x4ce5ef, {0xc6, 0x46, 0x02, 0x02}, 56},
    {2, {"Flarnix Rocketlauncher 0", "Flarnix Rocketlauncher 1"}, 500, 501, 6000, 0x4ce86f, {0xc6, 0x46, 0x02, 0x32}, 104},
    {3, {"Flarnix ElectroGun 0", "Flarnix ElectroGun 1"}, 506, 507, 6006, kNoPatchSite, {}, 152},
    {4, {"Flarnix Molotov 0", "Flarnix Molotov 1"}, 508, 509, 6008, 0x4cee48, {0xc6, 0x46, 0x02, 0x04}, 200},
    {5, {"Flarnix Grenade 0", "Flarnix Grenade 1"}, 510, 511, 6010, 0x4cee48, {0xc6, 0x46, 0x02, 0x04}, 248},
    {6, {"Flarnix ShotGun 0", "Flarnix ShotGun 1"}, 512, 513, 6012, 0x4cdf3e, {0xc6, 0x46, 0x02, 0x28}, 296},
    {7, {"Flarnix OddGun 0", "Flarnix OddGun 1"}, 514, 515, 6014, 0x4cfaef, {0xc6, 0x46, 0x02, 0x14}, 344},
    {8, {"Flarnix FlameThrower 0", "Flarnix FlameThrower 1"}, 516, 517, 6016, kNoPatchSite, {}, 392},
    {9, {"Flarnix S-Machine Gun 0", "Flarnix S-Machine Gun 1"}, 518, 519, 6018, 0x4ce5ef, {0xc6, 0x46, 0x02, 0x02}, 440},
    {10, {"Flarnix Double Gun 0", "Flarnix Double Gun 1"}, 520, 521, 6020, 0x4ce3e6, {0xc6, 0x46, 0x02, 0x0a}, 488},
}};

// A code patch site once, with the weapons that patch it: two pairs share a site
// (the table's checks make them restore the same bytes), and no site serves more than two.
struct CodePatchSite {
    std::uint32_t address = 0;
    Bytes4 restoreBytes{};
    std::size_t weapons[2] = {};  // rows of kWeaponCheats
    std::size_t weaponCount = 0;
};

constexpr std::size_t CountCodePatchSites() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < kWeaponCheats.size(); ++i) {
        bool first = kWeaponCheats[i].patchSite != kNoPatchSite;
        for (std::size_t j = 0; j < i && first; ++j) first = kWeaponCheats[j].patchSite != kWeaponCheats[i].patchSite;
        count += first ? 1 : 0;
    }
    return count;
}

constexpr std::array<CodePatchSite, CountCodePatchSites()> DistinctCodePatchSites() {
    std::array<CodePatchSite, CountCodePatchSites()> sites{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < kWeaponCheats.size(); ++i) {
        const WeaponCheat& w = kWeaponCheats[i];
        if (w.patchSite == kNoPatchSite) continue;
        std::size_t at = 0;
        while (at < count && sites[at].address != w.patchSite) ++at;
        if (at == count) sites[count++] = CodePatchSite{w.patchSite, w.restoreBytes, {}, 0};
        if (sites[at].weaponCount < 2) sites[at].weapons[sites[at].weaponCount++] = i;
    }
    return sites;
}

// In the order of the weapons that first use them.
inline constexpr auto kCodePatchSites = DistinctCodePatchSites();

// The index of the site at `address` in kCodePatchSites; its size when there is none.
constexpr std::size_t CodePatchSiteIndex(std::uint32_t address) {
    std::size_t i = 0;
    while (i < kCodePatchSites.size() && kCodePatchSites[i].address != address) ++i;
    return i;
}

// A running game is the build these addresses are made for when at least this many of
// its code patch sites hold their restore bytes or the patch: a site that something
// else has changed is tolerated, and another build holds those bytes there by chance
// with a vanishing likelihood.
inline constexpr std::size_t kGameBuildQuorum = 4;

constexpr bool SiteHoldsKnownCode(const CodePatchSite& site, const Bytes4& found) {
    return found == site.restoreBytes || found == kOnPatch;
}

struct DebugToggle {
    const char* caption;  // on the ON button; never changes
    std::uint32_t onButton;
    std::uint32_t offButton;
    std::uint32_t flagByte;
};

// In this order "All Debug Functions OFF" clears them.
inline constexpr std::array<DebugToggle, 10> kDebugToggles = {{
    {"Keep Weapons After Death", 523, 530, 0x5ead9e},
    {"Show Ped/Car ID's", 524, 531, 0x5eada1},
    {"Free Shopping", 525, 532, 0x5ead84},
    {"Show Blood", 526, 533, 0x5ead51},
    {"Invulnerability", 527, 534, 0x5ead71},
    {"Unlimited Lives", 528, 535, 0x5ead60},
    {"Show Cam Details", 529, 536, 0x5ead82},
    {"No Police", 537, 538, 0x5ead5e},
    {"Display All Arrows", 539, 540, 0x5eadb2},
    {"Display Car Physics", 543, 544, 0x5ead85},
}};

struct TimeOfDayForce {
    const char* captions[2];  // shown while the refresh flag is 0 / 1
    std::uint32_t button;
    std::uint32_t timer;
    Bytes1 value;  // written to kTimeOfDayByte
};

inline constexpr std::array<TimeOfDayForce, 2> kTimeOfDayForces = {{
    {{"Force Noon 0", "Force Noon 1"}, 541, 6041, {0x00}},
    {{"Force Dusk 0", "Force Dusk 1"}, 542, 6042, {0x01}},
}};

struct ResetCommand {
    const char* caption;
    std::uint32_t button;
};

inline constexpr ResetCommand AllWeaponsOff = {"All Flarnix OFF", 522};
inline constexpr ResetCommand AllDebugOff = {"All Debug Functions OFF", 545};

// One refresh flag per weapon slot, then one per time-of-day force.
inline constexpr std::size_t kRefreshFlagCount = kWeaponCheats.size() + kTimeOfDayForces.size();
constexpr std::size_t WeaponFlag(int slot) { return static_cast<std::size_t>(slot); }
constexpr std::size_t TimeOfDayFlag(std::size_t row) { return kWeaponCheats.size() + row; }

enum class CommandKind { None, WeaponMain, WeaponOff, AllWeaponsOff, DebugOn, DebugOff, AllDebugOff, TimeOfDay };

struct CommandAction {
    CommandKind kind;
    std::size_t row;  // into the table that the kind names
};

// Maps the whole command word; a word with anything in its upper half matches nothing.
constexpr CommandAction LookUpCommand(std::uintptr_t command) {
    for (std::size_t i = 0; i < kWeaponCheats.size(); ++i) {
        if (command == kWeaponCheats[i].mainButton) return {CommandKind::WeaponMain, i};
        if (command == kWeaponCheats[i].offButton) return {CommandKind::WeaponOff, i};
    }
    for (std::size_t i = 0; i < kDebugToggles.size(); ++i) {
        if (command == kDebugToggles[i].onButton) return {CommandKind::DebugOn, i};
        if (command == kDebugToggles[i].offButton) return {CommandKind::DebugOff, i};
    }
    for (std::size_t i = 0; i < kTimeOfDayForces.size(); ++i) {
        if (command == kTimeOfDayForces[i].button) return {CommandKind::TimeOfDay, i};
    }
    if (command == AllWeaponsOff.button) return {CommandKind::AllWeaponsOff, 0};
    if (command == AllDebugOff.button) return {CommandKind::AllDebugOff, 0};
    return {CommandKind::None, 0};
}

enum class TimerKind { None, Weapon, TimeOfDay };

struct TimerAction {
    TimerKind kind;
    std::size_t row;
};

constexpr TimerAction LookUpTimer(std::uintptr_t timer) {
    for (std::size_t i = 0; i < kWeaponCheats.size(); ++i) {
        if (timer == kWeaponCheats[i].timer) return {TimerKind::Weapon, i};
    }
    for (std::size_t i = 0; i < kTimeOfDayForces.size(); ++i) {
        if (timer == kTimeOfDayForces[i].timer) return {TimerKind::TimeOfDay, i};
    }
    return {TimerKind::None, 0};
}

// The order in which the window starts the thirteen refresh timers.
inline constexpr std::array<std::uint32_t, kRefreshFlagCount> kTimerStartOrder = {
    6000, 6002, 6004, 6006, 6008, 6010, 6012, 6014, 6016, 6018, 6020, 6041, 6042,
};

}  // namespace trainer
