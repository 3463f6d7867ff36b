// The 71 debug switches the editor offers: for each Index, the game's registry
// value name, the check box's caption and its place in the frame (twips,
// relative to the frame's top-left corner) and its place in the focus order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace switchdesk {

// An aggregate of plain values, so the whole table can be built and checked at compile time. The
// rows in kSwitchTable are positional, and swapping two of the int members here would silently
// change what each number means.
struct SwitchRow {
    std::int16_t index;
    // Points at a string literal, so SwitchEditor can keep the bare pointer in SwitchNames without
    // copying the text.
    const char* valueName;  // the game's name for the switch, written exactly so
    const char* caption;    // the program's own text, spelling included
    int column;             // 1 to 4
    int row;                // 1 to 21
    int left;               // twips from the frame's left edge
    int top;                // twips from the frame's top edge
    int width;              // twips
    // Place in the focus order: 1 to 72 with 15 left out, because the Close button takes that one.
    int tabIndex;
};

// Sizes the table and the loops over it. 71 boxes fill three columns of 21 and leave 8 for the
// fourth. With too many rows the table does not compile; with too few, the spare rows are
// zero-filled and PlacesFollowIndex rejects their index.
inline constexpr int kSwitchCount = 71;
inline constexpr int kSwitchesPerColumn = 21;
// Neighbours in a column overlap by that pixel: the box in row 1 runs from 240 to 495, while row 2
// starts at 480.
inline constexpr int kSwitchHeight = 255;       // twips; one pixel more than the row pitch
inline constexpr int kSwitchRowPitch = 240;     // twips
// Box 13 has tab index 14 and box 14 has 16. Moving the button in the focus order means
// renumbering the boxes on one side of it, or TabIndicesAroundCloseButton fails.
inline constexpr int kCloseButtonTabIndex = 15; // between boxes 13 and 14
// Subscripted with column - 1. The widest box of each of the first three columns ends one pixel
// past the next column's left edge: 120 + 3255 = 3375 against 3360, 3360 + 2295 = 5655 against
// 5640, 5640 + 1815 = 7455 against 7440.
inline constexpr std::array<int, 4> kColumnLefts = {120, 3360, 5640, 7440};

// The root and key under which the game reads its debug switches.
inline constexpr const char* kDebugKeyPath = "Software\\DMA Design Ltd\\GTA2\\Debug";

// clang-format off
inline constexpr std::array<SwitchRow, kSwitchCount> kSwitchTable = {{
    {0, "do_blood", "Blood", 1, 1, 120, 240, 3255, 1},
    {1, "do_debug_keys", "Debug keys", 1, 2, 120, 480, 3255, 2},
    {2, "do_free_shopping", "Free shopping", 1, 3, 120, 720, 3255, 3},
    {3, "do_infinite_lives", "Infinite lives", 1, 4, 120, 960, 3255, 4},
    {4, "do_invulnerable", "Invulnerability", 1, 5, 120, 1200, 3255, 5},
    {5, "keep_weapons_after_death", "Keep your weapons after you die", 1, 6, 120, 1440, 3255, 6},
    {6, "skip_ambulance", "No ambulances", 1, 7, 120, 1680, 3255, 7},
    {7, "skip_buses", "No buses", 1, 8, 120, 1920, 3255, 8},
    {8, "skip_fire_engines", "No fire engines", 1, 9, 120, 2160, 3255, 9},
    {9, "skip_police", "No police", 1, 10, 120, 2400, 3255, 10},
    {10, "skip_skidmarks", "No skid marks", 1, 11, 120, 2640, 3255, 11},
    {11, "skip_traffic_lights", "No traffic lights", 1, 12, 120, 2880, 3255, 12},
    {12, "skip_trains", "No trains", 1, 13, 120, 3120, 3255, 13},
    {13, "get_all_weapons", "Start out with all weapons and max ammo", 1, 14, 120, 3360, 3255, 14},
    {14, "dont_get_car_back", "Don't Get Car Back", 1, 15, 120, 3600, 3135, 16},
    {15, "constant_replay_save", "Constant Replay Save", 1, 16, 120, 3840, 2775, 17},
    {16, "do_brian_test", "Do Brian Test", 1, 17, 120, 4080, 2055, 18},
    {17, "do_corner_window", "Do Corner Window", 1, 18, 120, 4320, 1695, 19},
    {18, "do_exit_after_replay", "Do Exit After Replay", 1, 19, 120, 4560, 2055, 20},
    {19, "do_iain_test", "Do IAIN Test", 1, 20, 120, 4800, 1335, 21},
    {20, "do_kill_phones_on_answer", "Kill Phones On Awnser", 1, 21, 120, 5040, 2055, 22},
    {21, "do_mike", "Do Mike", 2, 1, 3360, 240, 975, 23},
    {22, "do_miss_logging", "Do Miss Logging", 2, 2, 3360, 480, 1575, 24},
    {23, "do_release_replay", "Do Release Replay", 2, 3, 3360, 720, 1695, 25},
    {24, "do_show_camera", "Do Show Camera", 2, 4, 3360, 960, 1575, 26},
    {25, "do_show_collision_box", "Do Show Collision Box", 2, 5, 3360, 1200, 1935, 27},
    {26, "do_show_counters", "Do Show Counters", 2, 6, 3360, 1440, 1695, 28},
    {27, "do_show_horn", "Do Show Horn", 2, 7, 3360, 1680, 1455, 29},
    {28, "do_show_ids", "Do Show IDs", 2, 8, 3360, 1920, 1335, 30},
    {29, "do_show_imaginary", "Do Show Imaginary Things", 2, 9, 3360, 2160, 2295, 31},
    {30, "do_show_input", "Do Show Imput", 2, 10, 3360, 2400, 1455, 32},
    {31, "do_show_instruments", "Do Show Instruments", 2, 11, 3360, 2640, 1815, 33},
    {32, "do_show_junc_ids", "Do Show Junc ID's", 2, 12, 3360, 2880, 1695, 34},
    {33, "do_show_object_ids", "Do Show Object ID's", 2, 13, 3360, 3120, 1815, 35},
    {34, "do_show_physics", "Do Show Physics", 2, 14, 3360, 3360, 1575, 36},
    {35, "do_show_timing", "Do Show Timing", 2, 15, 3360, 3600, 1575, 37},
    {36, "do_show_traffic_lights_info", "Do Show Traffic Light Info", 2, 16, 3360, 3840, 2175, 38},
    {37, "do_sync_check", "Do Sync Check", 2, 17, 3360, 4080, 1455, 39},
    {38, "do_test", "Do Test", 2, 18, 3360, 4320, 975, 40},
    {39, "do_text_id_test", "Do Text ID Test", 2, 19, 3360, 4560, 1455, 41},
    {40, "ignore_replay_header", "Ignore Replay Header", 2, 20, 3360, 4800, 1935, 42},
    {41, "limit_recycling", "Limit Recycling", 2, 21, 3360, 5040, 1455, 43},
    {42, "log_directinput", "Log Direct Input", 3, 1, 5640, 240, 1575, 44},
    {43, "log_input", "Log Input", 3, 2, 5640, 480, 1095, 45},
    {44, "log_random", "Log Random", 3, 3, 5640, 720, 1215, 46},
    {45, "log_random_extra", "Log Random Extra", 3, 4, 5640, 960, 1695, 47},
    {46, "log_routefinder", "Log RouteFinder", 3, 5, 5640, 1200, 1575, 48},
    {47, "no_annoying_chars", "No Annoying Cars", 3, 6, 5640, 1440, 1575, 49},
    {48, "no_long_vehicles", "No Long Vehicles", 3, 7, 5640, 1680, 1575, 50},
    {49, "play_replay", "Play Replay", 3, 8, 5640, 1920, 1215, 51},
    {50, "show_all_arrows", "Show All Arrows", 3, 9, 5640, 2160, 1455, 52},
    {51, "show_brief_number", "Show Brief Number", 3, 10, 5640, 2400, 1695, 53},
    {52, "show_cycle", "Show Cycle", 3, 11, 5640, 2640, 1215, 54},
    {53, "show_hidden_faces", "Show Hidden Faces", 3, 12, 5640, 2880, 1815, 55},
    {54, "skip_audio", "Skip Audio", 3, 13, 5640, 3120, 1095, 56},
    {55, "skip_bottom", "Skip Bottom", 3, 14, 5640, 3360, 1215, 57},
    {56, "skip_draw", "Skip Draw", 3, 15, 5640, 3600, 1095, 58},
    {57, "skip_dummies", "Skip Dummies", 3, 16, 5640, 3840, 1335, 59},
    {58, "skip_frontend", "Skip Frontend", 3, 17, 5640, 4080, 1335, 60},
    {59, "skip_left", "Skip Left", 3, 18, 5640, 4320, 1095, 61},
    {60, "skip_lid", "Skip Lid", 3, 19, 5640, 4560, 975, 62},
    {61, "skip_mission", "Skip Mission", 3, 20, 5640, 4800, 1215, 63},
    {62, "skip_particles", "Skip Particles", 3, 21, 5640, 5040, 1335, 64},
    {63, "skip_quit_confirm", "Skip Quit Confirm", 4, 1, 7440, 240, 1575, 65},
    {64, "skip_recycling", "Skip Recycling", 4, 2, 7440, 480, 1455, 66},
    {65, "skip_replay_sync_check", "Skip Replay Sync Check", 4, 3, 7440, 720, 2175, 67},
    {66, "skip_right", "Skip Right", 4, 4, 7440, 960, 1095, 68},
    {67, "skip_slopes", "Skip Slopes", 4, 5, 7440, 1200, 1215, 69},
    {68, "skip_tiles", "Skip Tiles", 4, 6, 7440, 1440, 1095, 70},
    {69, "skip_top", "Skip Top", 4, 7, 7440, 1680, 1095, 71},
    {70, "skip_user", "Skip User", 4, 8, 7440, 1920, 1095, 72},
}};
// clang-format on

namespace table_rules {

// Digits, capitals, spaces and hyphens all fail, so a value name that needs one of them must first
// widen this test.
constexpr bool IsLowerOrUnderscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// Recomputes each row's place from its Index. For Index 45, 45 / 21 = 2 gives column 3 and 45 % 21
// = 3 gives row 4, hence left 5640 and top 4 * 240 = 960.
constexpr bool PlacesFollowIndex() {
    for (std::size_t i = 0; i < kSwitchTable.size(); ++i) {
        const SwitchRow& r = kSwitchTable[i];
        // The Index must equal the row's position: Form_Load stores names by row.index, while
        // chkCHEAT_Click subscripts the table with the Index directly. If the two differed, a
        // click could write another box's value.
        if (r.index != static_cast<int>(i)) return false;
        if (r.column != r.index / kSwitchesPerColumn + 1 || r.row != r.index % kSwitchesPerColumn + 1) return false;
        // The column was checked on the line above, so the subscript stays within 0 to 3.
        if (r.left != kColumnLefts[static_cast<std::size_t>(r.column - 1)]) return false;
        if (r.top != kSwitchRowPitch * r.row) return false;
    }
    return true;
}

// Widths grow in steps of 120 twips from 975: 2055 is 975 + 9 * 120, and 3255 is 975 + 19 * 120.
constexpr bool WidthsOnGrid() {
    for (const SwitchRow& r : kSwitchTable) {
        // The lower bound is needed beside the remainder: a width of 855 gives -120, whose
        // remainder is also 0.
        if (r.width < 975 || (r.width - 975) % 120 != 0) return false;
        // Boxes 0 to 13 share one width whatever their caption; from box 14 on each row has its
        // own.
        if (r.index <= 13 && r.width != 3255) return false;
    }
    return true;
}

// Boxes up to Index 13 expect Index + 1, later ones Index + 2, which leaves the Close button's
// number free. No two boxes can then share a tab index.
constexpr bool TabIndicesAroundCloseButton() {
    for (const SwitchRow& r : kSwitchTable) {
        const int expected = r.index < kCloseButtonTabIndex - 1 ? r.index + 1 : r.index + 2;
        if (r.tabIndex != expected) return false;
    }
    return true;
}

// The limits are the extremes of the present rows: names from "do_mike" (7) to
// "do_show_traffic_lights_info" (27), captions from "Blood" (5) to the 39 characters of box 13. A
// shorter or longer text needs the limits moved with it.
constexpr bool TextsWellFormed() {
    for (const SwitchRow& r : kSwitchTable) {
        const std::string_view name = r.valueName;
        const std::string_view caption = r.caption;
        if (name.size() < 7 || name.size() > 27 || caption.size() < 5 || caption.size() > 39) return false;
        for (char c : name)
            if (!IsLowerOrUnderscore(c)) return false;
        // In a check box caption Windows takes a single ampersand as the mark of an access key and
        // does not draw it.
        if (caption.find('&') != std::string_view::npos) return false;  // no access keys
    }
    return true;
}

// Two rows with one name would tie two boxes to the same registry value, so clearing one would
// delete what the other shows. Each pair is compared once, as text: the string_view on the left
// keeps == from comparing pointers.
constexpr bool NamesUnique() {
    for (std::size_t i = 0; i < kSwitchTable.size(); ++i)
        for (std::size_t j = i + 1; j < kSwitchTable.size(); ++j)
            if (std::string_view(kSwitchTable[i].valueName) == kSwitchTable[j].valueName) return false;
    return true;
}

// The first pair compared is 15 and 16, "constant_replay_save" and "do_brian_test". Index 14,
// "dont_get_car_back", sorts after 15 and so lies outside the run. A new switch in this part
// belongs at its sorted place, which shifts the Index of each row after it.
constexpr bool AlphabeticalFromIndex15() {
    for (std::size_t i = 16; i < kSwitchTable.size(); ++i)
        if (!(std::string_view(kSwitchTable[i - 1].valueName) < kSwitchTable[i].valueName)) return false;
    return true;
}

// Twips that do not divide by 15 would be rounded when turned into pixels. The height is tested
// once, outside the loop, because the boxes share it: 255 / 15 = 17 pixels.
constexpr bool WholePixels() {
    for (const SwitchRow& r : kSwitchTable)
        if (r.left % 15 || r.top % 15 || r.width % 15) return false;
    return kSwitchHeight % 15 == 0;
}

}  // namespace table_rules

// These run whenever a source file includes this header, so a row that breaks a rule stops the
// build instead of showing up as a misplaced box or a wrong registry value.
static_assert(table_rules::PlacesFollowIndex(), "column, row, left and top follow from the Index");
static_assert(table_rules::WidthsOnGrid(), "widths are 975 + 120k twips; boxes 0 to 13 are 3255 wide");
static_assert(table_rules::TabIndicesAroundCloseButton(), "tab index is Index + 1, then Index + 2 after Close");
static_assert(table_rules::TextsWellFormed(), "value names and captions keep their lengths and alphabet");
static_assert(table_rules::NamesUnique(), "no two switches share a value name");
static_assert(table_rules::AlphabeticalFromIndex15(), "from Index 15 on the value names run alphabetically");
static_assert(table_rules::WholePixels(), "every rectangle is whole pixels at 15 twips per pixel");

}  // namespace switchdesk
