// Rows of the switch table that the rest of the program and the game depend on;
// the table's general rules are checked at compile time in the header.
#include <gtest/gtest.h>

#include <string>

#include "switchdesk/switch_table.h"

namespace {

using switchdesk::kSwitchTable;
using switchdesk::SwitchRow;

// Each landmark pins one whole row. The numbers follow a pattern: the top is 240 times the row, so
// row 14 lies at 3360, and the tab index is Index + 1 up to Index 13 but Index + 2 from Index 14
// on (13 has 14, 14 has 16). Captions are compared letter for letter, so a respelled caption fails
// here too.
TEST(SwitchTable, LandmarkRowsHoldTheirNamesCaptionsPlacesAndTabIndices) {
    const SwitchRow expected[] = {
        {0, "do_blood", "Blood", 1, 1, 120, 240, 3255, 1},
        {5, "keep_weapons_after_death", "Keep your weapons after you die", 1, 6, 120, 1440, 3255, 6},
        {13, "get_all_weapons", "Start out with all weapons and max ammo", 1, 14, 120, 3360, 3255, 14},
        {14, "dont_get_car_back", "Don't Get Car Back", 1, 15, 120, 3600, 3135, 16},
        {20, "do_kill_phones_on_answer", "Kill Phones On Awnser", 1, 21, 120, 5040, 2055, 22},
        {29, "do_show_imaginary", "Do Show Imaginary Things", 2, 9, 3360, 2160, 2295, 31},
        {30, "do_show_input", "Do Show Imput", 2, 10, 3360, 2400, 1455, 32},
        {32, "do_show_junc_ids", "Do Show Junc ID's", 2, 12, 3360, 2880, 1695, 34},
        {47, "no_annoying_chars", "No Annoying Cars", 3, 6, 5640, 1440, 1575, 49},
        {62, "skip_particles", "Skip Particles", 3, 21, 5640, 5040, 1335, 64},
        {63, "skip_quit_confirm", "Skip Quit Confirm", 4, 1, 7440, 240, 1575, 65},
        {70, "skip_user", "Skip User", 4, 8, 7440, 1920, 1095, 72},
    };
    for (const SwitchRow& e : expected) {
        // The expected Index serves as the subscript, so a row that moves to another position
        // meets the wrong landmark and fails.
        const SwitchRow& r = kSwitchTable[static_cast<std::size_t>(e.index)];
        EXPECT_STREQ(r.valueName, e.valueName) << "Index " << e.index;
        EXPECT_STREQ(r.caption, e.caption) << "Index " << e.index;
        EXPECT_EQ(r.column, e.column) << "Index " << e.index;
        EXPECT_EQ(r.row, e.row) << "Index " << e.index;
        EXPECT_EQ(r.left, e.left) << "Index " << e.index;
        EXPECT_EQ(r.top, e.top) << "Index " << e.index;
        EXPECT_EQ(r.width, e.width) << "Index " << e.index;
        EXPECT_EQ(r.tabIndex, e.tabIndex) << "Index " << e.index;
    }
}

TEST(SwitchTable, TheWholeListOfValueNamesIsTheGamesList) {
    // Joined in Index order, so that any missing, extra or changed name shows.
    std::string joined;
    // Each name is followed by a space, the last one too, which is why the expected text ends in a
    // space. A name added to the table must be added to that text at the same position.
    for (const SwitchRow& r : kSwitchTable) joined += std::string(r.valueName) + " ";
    EXPECT_EQ(joined,
              "do_blood do_debug_keys do_free_shopping do_infinite_lives do_invulnerable keep_weapons_after_death "
              "skip_ambulance skip_buses skip_fire_engines skip_police skip_skidmarks skip_traffic_lights "
              "skip_trains get_all_weapons dont_get_car_back constant_replay_save do_brian_test do_corner_window "
              "do_exit_after_replay do_iain_test do_kill_phones_on_answer do_mike do_miss_logging "
              "do_release_replay do_show_camera do_show_collision_box do_show_counters do_show_horn do_show_ids "
              "do_show_imaginary do_show_input do_show_instruments do_show_junc_ids do_show_object_ids "
              "do_show_physics do_show_timing do_show_traffic_lights_info do_sync_check do_test do_text_id_test "
              "ignore_replay_header limit_recycling log_directinput log_input log_random log_random_extra "
              "log_routefinder no_annoying_chars no_long_vehicles play_replay show_all_arrows show_brief_number "
              "show_cycle show_hidden_faces skip_audio skip_bottom skip_draw skip_dummies skip_frontend skip_left "
              "skip_lid skip_mission skip_particles skip_quit_confirm skip_recycling skip_replay_sync_check "
              "skip_right skip_slopes skip_tiles skip_top skip_user ");
}

// The landmark rows above agree with these counts: Index 62 is row 21 of column 3 and Index 63
// opens column 4. Together the counts make 71 boxes, Index 0 to 70.
TEST(SwitchTable, ColumnsHold21_21_21And8Boxes) {
    // Columns are numbered from 1, so slot 0 only pads the array. The column is used as a
    // subscript without a range check, so it must stay within 0 to 4.
    int perColumn[5] = {};
    for (const SwitchRow& r : kSwitchTable) ++perColumn[r.column];
    EXPECT_EQ(perColumn[1], 21);
    EXPECT_EQ(perColumn[2], 21);
    EXPECT_EQ(perColumn[3], 21);
    EXPECT_EQ(perColumn[4], 8);
}

}  // namespace
