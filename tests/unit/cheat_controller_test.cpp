/*
 * Drives the trainer's cheat controller with command and timer identifiers, then compares the
 * memory accesses, caption calls and refresh flags with literal lists. A Rig joins fake game
 * memory and a fake caption API to a real controller, while On and Off build the access lines
 * expected of a weapon. A click writes to the game at once and may change a flag; a refresh tick
 * puts the flag into the button's caption and repeats the writes only while the flag is 1. Both
 * logs keep growing until cleared, so a test clears them after its set-up clicks before it
 * compares an exact list.
 */
#include "trainer/cheat_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/trainer_fakes.h"

namespace {

using trainer_fakes::FakeCaptionApi;
using trainer_fakes::FakeGameMemory;
using Lines = std::vector<std::string>;

constexpr trainer::Window kMain = 0xabc;
// Weapon slot n keeps its ammunition at kBlock + 8 + 0x30 * n: slot 0 at 6a0008, slot 2 at 6a0068,
// slot 10 at 6a01e8.
constexpr std::uint32_t kBlock = 0x6a0000;  // where the game's weapon block pointer leads

// ApplyWeaponOn / ApplyWeaponOff as the game sees them; an empty site means the slot has none.
Lines Apply(const std::string& site, const std::string& patch, const std::string& ammo, const std::string& value) {
    // The lists are compared in order, so this fixes the sequence as well as the content: the site
    // first, then the 4-byte read of the block pointer, then the ammunition write that depends on
    // it.
    Lines lines;
    if (!site.empty()) lines.push_back("W " + site + " " + patch);
    lines.push_back("R 673944 4");
    lines.push_back("W " + ammo + " " + value);
    return lines;
}
Lines On(const std::string& site, const std::string& ammo) { return Apply(site, "90909090", ammo, "ffff"); }
Lines Off(const std::string& site, const std::string& restore, const std::string& ammo) {
    return Apply(site, restore, ammo, "de03");
}

// A controller over a new game whose weapon block pointer leads to kBlock. At
// its end it checks that every access it saw was aimed at the game's window, so
// each test and each row of a table gets that check.
struct Rig {
    // The pointer has to be in place before the first click, because a null one makes the
    // controller skip the ammunition write. A test can replace it later with another Put32.
    Rig() { game.Put32(0x673944, kBlock); }
    // The comparison with an empty list makes a failure print the offending entries. In the table
    // tests the rig is declared after SCOPED_TRACE and so destroyed before it, which puts the
    // row's label on this failure too.
    ~Rig() { EXPECT_EQ(game.wrongIdentity, Lines{}) << "accesses aimed at another window"; }
    // A copy would run the destructor's check a second time on the same recorded entries.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void Click(std::uintptr_t command) { controller.OnCheatCommand(kMain, command); }
    void Tick(std::uintptr_t timer) { controller.OnCheatTimer(kMain, timer); }
    void ClearLogs() {
        game.accesses.clear();
        captions.calls.clear();
    }

    // The order of these members matters: access is built from game, and controller from access
    // and captions, so each must be declared after what it uses. Destruction then runs the other
    // way round.
    FakeGameMemory game;
    FakeCaptionApi captions;
    trainer::DirectGameAccess access{game};
    trainer::CheatController controller{access, captions};
};

// Inheriting a Rig lets a test body use Click, Tick, game and captions directly. Tests that walk a
// table make a local Rig for each row instead, and the inherited one stays idle.
class CheatControllerTest : public ::testing::Test, protected Rig {};

TEST_F(CheatControllerTest, EveryCheatButtonActsOnItsOwnAddresses) {
    struct Row {
        std::uintptr_t command;
        Lines accesses;
        // The index follows the weapon's ammunition slot, not the order of the buttons: 500 writes
        // at 6a0068, which is slot (0x68 - 8) / 0x30 = 2.
        int flagSet;  // the refresh flag that the click turns to 1, or -1
    };
    // Covers the commands 500 to 545 except 522 and 545, the two that act on a whole group and
    // have tests of their own below. Rows with an empty site expect just the pointer read and the
    // ammunition write.
    const Row rows[] = {
        {500, On("4ce86f", "6a0068"), 2},
        {501, Off("4ce86f", "c6460232", "6a0068"), -1},
        {502, On("4ce18a", "6a0008"), 0},
        {503, Off("4ce5ef", "c6460202", "6a0038"), -1},  // crossed: the Machine Gun's OFF
        {504, On("4ce5ef", "6a0038"), 1},
        {505, Off("4ce18a", "c6460214", "6a0008"), -1},  // crossed: the Gun's OFF
        {506, On("", "6a0098"), 3},
        {507, Off("", "", "6a0098"), -1},
        {508, On("4cee48", "6a00c8"), 4},
        {509, Off("4cee48", "c6460204", "6a00c8"), -1},
        {510, On("4cee48", "6a00f8"), 5},
        {511, Off("4cee48", "c6460204", "6a00f8"), -1},
        {512, On("4cdf3e", "6a0128"), 6},
        {513, Off("4cdf3e", "c6460228", "6a0128"), -1},
        {514, On("4cfaef", "6a0158"), 7},
        {515, Off("4cfaef", "c6460214", "6a0158"), -1},
        {516, On("", "6a0188"), 8},
        {517, Off("", "", "6a0188"), -1},
        {518, On("4ce5ef", "6a01b8"), 9},
        {519, Off("4ce5ef", "c6460202", "6a01b8"), -1},
        {520, On("4ce3e6", "6a01e8"), 10},
        {521, Off("4ce3e6", "c646020a", "6a01e8"), -1},
        {523, {"W 5ead9e 01"}, -1}, {530, {"W 5ead9e 00"}, -1},
        {524, {"W 5eada1 01"}, -1}, {531, {"W 5eada1 00"}, -1},
        {525, {"W 5ead84 01"}, -1}, {532, {"W 5ead84 00"}, -1},
        {526, {"W 5ead51 01"}, -1}, {533, {"W 5ead51 00"}, -1},
        {527, {"W 5ead71 01"}, -1}, {534, {"W 5ead71 00"}, -1},
        {528, {"W 5ead60 01"}, -1}, {535, {"W 5ead60 00"}, -1},
        {529, {"W 5ead82 01"}, -1}, {536, {"W 5ead82 00"}, -1},
        {537, {"W 5ead5e 01"}, -1}, {538, {"W 5ead5e 00"}, -1},
        {539, {"W 5eadb2 01"}, -1}, {540, {"W 5eadb2 00"}, -1},
        {543, {"W 5ead85 01"}, -1}, {544, {"W 5ead85 00"}, -1},
        {541, {"W 595011 00"}, 11},
        {542, {"W 595011 01"}, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("command " + std::to_string(row.command));
        // A new rig for each row starts with flags at 0 and empty logs. With a shared one, earlier
        // rows would leave flags set and their accesses would pile up in the list.
        Rig rig;
        rig.Click(row.command);

        EXPECT_EQ(rig.game.accesses, row.accesses);
        // Starts with all flags at 0, so comparing the whole array also shows that the click
        // changed no other flag.
        trainer::RefreshFlags expectedFlags{};
        // The -1 must be ruled out before the cast, which would turn it into a huge index.
        if (row.flagSet >= 0) expectedFlags[static_cast<std::size_t>(row.flagSet)] = 1;
        EXPECT_EQ(rig.controller.Flags(), expectedFlags);
        EXPECT_EQ(rig.captions.calls, Lines{}) << "clicks change no caption";
    }
}

// Weapon slot 0 (502 main, 505 OFF, timer 6002) through the flag's life.
TEST_F(CheatControllerTest, WeaponFlagFollowsItsStateTable) {
    const Lines on = On("4ce18a", "6a0008");
    const Lines off = Off("4ce18a", "c6460214", "6a0008");
    struct Row {
        const char* label;
        // Either 0 or 1; a 1 is reached by a set-up click on 502.
        std::uint32_t before;
        std::uintptr_t event;  // a command, or the timer 6002
        std::uint32_t after;
        Lines accesses;
        const char* caption;  // set on 502 by a tick, else nullptr
    };
    // Trace of "main from 1": the set-up click takes the flag from 0 to 1, the log is cleared, and
    // the second click takes it back to 0 yet still performs the full list of ON writes.
    const Row rows[] = {
        {"main from 0", 0, 502, 1, on, nullptr},
        {"main from 1", 1, 502, 0, on, nullptr},
        {"OFF from 0", 0, 505, 0, off, nullptr},
        {"OFF from 1", 1, 505, 0, off, nullptr},
        {"tick at 0", 0, 6002, 0, {}, "Flarnix Gun 0"},
        {"tick at 1", 1, 6002, 1, on, "Flarnix Gun 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Rig rig;
        if (row.before == 1) rig.Click(502);
        // Clearing the accesses is enough here, since the set-up click makes no caption calls.
        rig.game.accesses.clear();

        if (row.event == 6002) {
            rig.Tick(row.event);
        } else {
            rig.Click(row.event);
        }
        EXPECT_EQ(rig.controller.Flags()[0], row.after);
        EXPECT_EQ(rig.game.accesses, row.accesses);
        // The fake gives a control the handle 0x10000 plus its identifier, so button 502 (0x1f6)
        // appears as 101f6. A row without a caption expects no caption call at all.
        const Lines expectedCaptions =
            row.caption ? Lines{"GetDlgItem abc,502", std::string("SetWindowTextA 101f6,") + row.caption} : Lines{};
        EXPECT_EQ(rig.captions.calls, expectedCaptions);
    }
}

TEST_F(CheatControllerTest, EachTimerShowsItsFlagAndReappliesOnlyAtOne) {
    struct Row {
        std::uintptr_t timer;
        std::uintptr_t button;
        // Indexed by the flag's value: the first is shown before the click, the second after it.
        const char* captions[2];
        Lines reapply;
    };
    // In each row the timer is the button's identifier plus 5500, for example 500 and 6000, or 541
    // and 6041.
    const Row rows[] = {
        {6000, 500, {"Flarnix Rocketlauncher 0", "Flarnix Rocketlauncher 1"}, On("4ce86f", "6a0068")},
        {6002, 502, {"Flarnix Gun 0", "Flarnix Gun 1"}, On("4ce18a", "6a0008")},
        {6004, 504, {"Flarnix Machine Gun 0", "Flarnix Machine Gun 1"}, On("4ce5ef", "6a0038")},
        {6006, 506, {"Flarnix ElectroGun 0", "Flarnix ElectroGun 1"}, On("", "6a0098")},
        {6008, 508, {"Flarnix Molotov 0", "Flarnix Molotov 1"}, On("4cee48", "6a00c8")},
        {6010, 510, {"Flarnix Grenade 0", "Flarnix Grenade 1"}, On("4cee48", "6a00f8")},
        {6012, 512, {"Flarnix ShotGun 0", "Flarnix ShotGun 1"}, On("4cdf3e", "6a0128")},
        {6014, 514, {"Flarnix OddGun 0", "Flarnix OddGun 1"}, On("4cfaef", "6a0158")},
        {6016, 516, {"Flarnix FlameThrower 0", "Flarnix FlameThrower 1"}, On("", "6a0188")},
        {6018, 518, {"Flarnix S-Machine Gun 0", "Flarnix S-Machine Gun 1"}, On("4ce5ef", "6a01b8")},
        {6020, 520, {"Flarnix Double Gun 0", "Flarnix Double Gun 1"}, On("4ce3e6", "6a01e8")},
        {6041, 541, {"Force Noon 0", "Force Noon 1"}, {"W 595011 00"}},
        {6042, 542, {"Force Dusk 0", "Force Dusk 1"}, {"W 595011 01"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("timer " + std::to_string(row.timer));
        const std::string handle = trainer_fakes::Hex(0x10000 + row.button);
        const std::string lookUp = "GetDlgItem abc," + std::to_string(row.button);
        Rig rig;

        // The first tick comes before any click, so it must show the 0 caption and leave the
        // game's memory alone.
        rig.Tick(row.timer);
        EXPECT_EQ(rig.captions.calls, (Lines{lookUp, "SetWindowTextA " + handle + "," + row.captions[0]}));
        EXPECT_EQ(rig.game.accesses, Lines{}) << "no re-application at flag 0";

        rig.Click(row.button);
        // Drops the first tick's caption lines and the click's own writes, so that what is
        // compared next comes from the second tick alone.
        rig.ClearLogs();
        rig.Tick(row.timer);
        EXPECT_EQ(rig.captions.calls, (Lines{lookUp, "SetWindowTextA " + handle + "," + row.captions[1]}));
        EXPECT_EQ(rig.game.accesses, row.reapply);
    }
}

TEST_F(CheatControllerTest, UnknownCommandsAndTimersDoNothing) {
    // Sets all thirteen flags to 1 first. A stray tick would then re-apply a cheat and a stray
    // main button would clear a flag, so either would show up below.
    for (std::uintptr_t button : {500, 502, 504, 506, 508, 510, 512, 514, 516, 518, 520, 541, 542}) Click(button);
    const trainer::RefreshFlags allOn = controller.Flags();
    ClearLogs();

    // The values with upper bits set hold real commands in their low 16 bits, 0x1f4 being 500 and
    // 0x209 being 521; they would match if the identifier were cut to 16 bits. 6002 is a timer,
    // not a command.
    const std::uintptr_t commands[] = {0, 1, 499, 546, 0x01f4 + 0x10000, 0x100001f4, 0xffff0209, 5000, 5001, 5500,
                                       5501, 6002};
    for (std::uintptr_t command : commands) Click(command);
    // Includes a command (502), the gaps between and beyond the timers, and 6002 (0x1772) and 6000
    // (0x1770) with upper bits set.
    const std::uintptr_t timers[] = {0, 502, 5999, 6001, 6003, 6021, 6022, 6040, 6043, 0x10001772, 0x00011770};
    for (std::uintptr_t timer : timers) Tick(timer);

    EXPECT_EQ(game.accesses, Lines{});
    EXPECT_EQ(captions.calls, Lines{});
    EXPECT_EQ(controller.Flags(), allOn);
    // Proves that the set-up clicks really took effect; with a flag still at 0, a wrongly matched
    // timer could pass without an access.
    for (std::uint32_t flag : allOn) EXPECT_EQ(flag, 1u);
}

TEST_F(CheatControllerTest, MainButtonTwiceStopsReapplyingButRestoresNothing) {
    Click(502);
    Click(502);
    EXPECT_EQ(controller.Flags()[0], 0u);
    // The second click wrote the patch and the ammunition again while clearing the flag. Just the
    // OFF commands write the restoring bytes.
    EXPECT_EQ(game.Bytes(0x4ce18a, 4), "90909090");
    EXPECT_EQ(game.Bytes(kBlock + 8, 2), "ffff");
    ClearLogs();
    Tick(6002);
    EXPECT_EQ(game.accesses, Lines{});
    EXPECT_EQ(captions.captions[0x10000 + 502], "Flarnix Gun 0");
}

// Switching one weapon of a shared site off restores the site; the other weapon's next tick re-patches it.
TEST_F(CheatControllerTest, SharedPatchSitesFollowTheLastWriter) {
    struct Row {
        const char* label;
        // stillOn is clicked first and its flag stays at 1; offButton belongs to the other weapon
        // of the same site; stillOnTimer is the refresh timer of stillOn.
        std::uintptr_t stillOn, offButton, stillOnTimer;
        std::uint32_t site;
        const char* restore;
    };
    const Row rows[] = {
        {"S-Machine Gun over Machine Gun OFF", 518, 503, 6018, 0x4ce5ef, "c6460202"},
        {"Machine Gun over S-Machine Gun OFF", 504, 519, 6004, 0x4ce5ef, "c6460202"},
        {"Grenade over Molotov OFF", 510, 509, 6010, 0x4cee48, "c6460204"},
        {"Molotov over Grenade OFF", 508, 511, 6008, 0x4cee48, "c6460204"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Rig rig;
        rig.Click(row.stillOn);
        // The weapon being switched off was never on in this rig, so this also shows that OFF
        // writes the restoring bytes whatever its own flag holds.
        rig.Click(row.offButton);
        EXPECT_EQ(rig.game.Bytes(row.site, 4), row.restore);
        rig.Tick(row.stillOnTimer);
        EXPECT_EQ(rig.game.Bytes(row.site, 4), "90909090");
    }
}

TEST_F(CheatControllerTest, AllWeaponsOffRestoresEverySiteThenEveryAmmunitionValue) {
    // Every refresh flag is set, plus one debug byte, so that the checks below can tell what 522
    // clears from what it leaves.
    for (std::uintptr_t button : {500, 502, 504, 506, 508, 510, 512, 514, 516, 518, 520, 541, 542, 523}) Click(button);
    ClearLogs();
    Click(522);

    // One write for each slot that has a site, in slot order: eleven slots less the two without a
    // site give nine. Shared sites are not merged, so 4ce5ef (slots 1 and 9) and 4cee48 (slots 4
    // and 5) appear twice.
    Lines expected = {"W 4ce18a c6460214", "W 4ce5ef c6460202", "W 4ce86f c6460232", "W 4cee48 c6460204",
                      "W 4cee48 c6460204", "W 4cdf3e c6460228", "W 4cfaef c6460214", "W 4ce5ef c6460202",
                      "W 4ce3e6 c646020a"};
    // These follow after all the sites, again in slot order, with a new pointer read before each
    // value.
    for (const char* ammo : {"6a0008", "6a0038", "6a0068", "6a0098", "6a00c8", "6a00f8", "6a0128", "6a0158",
                             "6a0188", "6a01b8", "6a01e8"}) {
        expected.push_back("R 673944 4");
        expected.push_back(std::string("W ") + ammo + " de03");
    }
    EXPECT_EQ(game.accesses, expected);
    trainer::RefreshFlags flags{};
    flags[11] = flags[12] = 1;  // time-of-day forces are left alone
    EXPECT_EQ(controller.Flags(), flags);
    EXPECT_EQ(game.Bytes(0x5ead9e, 1), "01") << "debug bytes are left alone";
    EXPECT_EQ(captions.calls, Lines{}) << "captions change at the next ticks only";
}

TEST_F(CheatControllerTest, AllDebugOffClearsTheTenBytesInTableOrderOnly) {
    // Gives one time-of-day flag and one weapon flag the value 1, so that their survival can be
    // checked at the end.
    Click(541);
    Click(502);
    ClearLogs();
    Click(545);
    // All ten bytes are written although none was switched on here, and the exact list leaves no
    // room for any other write.
    const Lines expected = {"W 5ead9e 00", "W 5eada1 00", "W 5ead84 00", "W 5ead51 00", "W 5ead71 00",
                            "W 5ead60 00", "W 5ead82 00", "W 5ead5e 00", "W 5eadb2 00", "W 5ead85 00"};
    EXPECT_EQ(game.accesses, expected);
    EXPECT_EQ(controller.Flags()[11], 1u);
    EXPECT_EQ(controller.Flags()[0], 1u);
}

TEST_F(CheatControllerTest, TimeOfDayForces) {
    // The two flags are independent: pressing 542 leaves the flag of 541 at 1, so both timers go
    // on writing the same byte and the latest tick decides its value.
    Click(541);
    Click(542);
    const struct {
        std::uintptr_t timer;
        const char* byte;
    } ticks[] = {{6041, "00"}, {6042, "01"}, {6041, "00"}, {6042, "01"}};
    for (const auto& tick : ticks) {
        Tick(tick.timer);
        EXPECT_EQ(game.Bytes(0x595011, 1), tick.byte) << "after timer " << tick.timer;
    }
    // A press at flag 1 clears the flag and still writes its byte once.
    ClearLogs();
    Click(541);
    EXPECT_EQ(controller.Flags()[11], 0u);
    EXPECT_EQ(game.accesses, Lines{"W 595011 00"});
    // The log is deliberately not cleared before this tick; the list still holding a single line
    // shows that the tick added no write.
    Tick(6041);
    EXPECT_EQ(game.accesses, Lines{"W 595011 00"});
    EXPECT_EQ(captions.captions[0x10000 + 541], "Force Noon 0");
}

// Writing the ammunition at the bare offset from a null pointer would hit unrelated memory.
TEST_F(CheatControllerTest, NullWeaponBlockPointerSkipsEveryAmmunitionWrite) {
    game.Put32(0x673944, 0);
    Click(502);
    // The site patch does not depend on the pointer, so it still happens; the sequence just stops
    // after the read.
    EXPECT_EQ(game.accesses, (Lines{"W 4ce18a 90909090", "R 673944 4"}));
    ClearLogs();
    // This weapon has no patch site, which leaves the pointer read as the only access.
    Click(507);
    EXPECT_EQ(game.accesses, Lines{"R 673944 4"});
    ClearLogs();
    Click(522);
    // Nine site writes plus eleven pointer reads; with a valid pointer there would be eleven
    // ammunition writes more.
    EXPECT_EQ(game.accesses.size(), 9u + 11u);
    for (const std::string& access : game.accesses) EXPECT_NE(access.substr(access.size() - 4), "de03") << access;
    // The highest slot's value would lie at 0x1e8 and 0x1e9, so 0x200 bytes cover every offset
    // that could have been written from a null pointer.
    for (std::uint32_t offset = 0; offset < 0x200; ++offset) {
        ASSERT_EQ(game.memory.count(offset), 0u) << "wrote near address 0 at " << offset;
    }
}

// The pointer is read before every ammunition write, never kept.
TEST_F(CheatControllerTest, WeaponBlockPointerIsReadAfreshEachTime) {
    Click(506);
    // 152 is 0x98, the ammunition offset of command 506. The click also sets the flag that makes
    // the tick below write again.
    EXPECT_EQ(game.Bytes(kBlock + 152, 2), "ffff");
    game.Put32(0x673944, 0x6b0000);
    Tick(6006);
    // The value can only arrive here if the tick read the pointer again; a kept one would have
    // sent it to the old block.
    EXPECT_EQ(game.Bytes(0x6b0000 + 152, 2), "ffff");
}

}  // namespace
