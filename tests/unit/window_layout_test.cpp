/*
 * Checks the geometry of the trainer window: its centred origin, the scaling of window, controls
 * and font from 96 DPI to the screen's resolution, and the captions of some controls. Single
 * conversions are compared with numbers written out in case tables, while the broader rules loop
 * over the whole control table and compare scaled rectangles with the table's own coordinates. A
 * control added to the table therefore falls under those rules without a change here. The tests
 * share no state and can run in any order.
 */
#include "trainer/window_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// A reference must be returned even when the id is missing, so the first control stands in after
// the failure is recorded. The test goes on with that wrong control, and later mismatches may only
// follow from the missing id.
const trainer::ControlSpec& ControlById(std::uint32_t id) {
    for (const trainer::ControlSpec& c : trainer::kControls)
        if (c.id == id) return c;
    ADD_FAILURE() << "no control " << id;
    return trainer::kControls.front();
}

// Screen and window are halved separately, each rounded down, and then subtracted. For a 1024 wide
// screen and a 399 wide window that is 512 - 199 = 313, where halving the difference of 625 would
// give 312.
TEST(WindowLayout, CentredOriginHalvesEachExtentOnItsOwn) {
    struct Case {
        std::uint32_t screenWidth, screenHeight;
        std::int32_t x, y;
    };
    // The last two screens are smaller than the window: the origin goes negative and is not
    // clamped to 0, as in 160 - 199 = -39.
    const Case cases[] = {
        {1024, 768, 313, 243}, {800, 600, 201, 159}, {640, 480, 121, 99},
        {1366, 768, 484, 243}, {320, 240, -39, -21}, {0, 0, -199, -141},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trainer::CentredOrigin(trainer::kTrainerWidth, c.screenWidth), c.x) << "width " << c.screenWidth;
        EXPECT_EQ(trainer::CentredOrigin(trainer::kTrainerHeight, c.screenHeight), c.y) << "height " << c.screenHeight;
    }
}

// The buttons that show a flag start with a caption ending in 0, as the timers show it at flag 0.
TEST(WindowLayout, FlagButtonsAreCreatedShowingFlagZero) {
    int flagButtons = 0;
    for (const trainer::ControlSpec& c : trainer::kControls) {
        // A control and its timer are tied by id alone: the timer's id is the control's id plus a
        // fixed offset. Controls without a timer come back as None.
        const trainer::TimerAction timer = trainer::LookUpTimer(c.id + trainer::kTimerIdOffset);
        if (timer.kind == trainer::TimerKind::None) continue;
        ++flagButtons;
        EXPECT_EQ(c.text[std::strlen(c.text) - 1], '0') << "button " << c.id;
    }
    // The count keeps the loop from passing with nothing checked, should the lookup stop finding
    // timers.
    EXPECT_EQ(flagButtons, 13);
}

// The window, a button, the picture's place and the font at the resolutions a
// player sets (100 %, 125 %, 150 %, 200 %), below 96 and with X and Y apart.
TEST(WindowLayout, ScalesEveryEdgeAndTheFontByTheScreensResolution) {
    struct Case {
        trainer::ScreenDpi dpi;
        trainer::PixelSize window;
        trainer::PixelRect gun;      // "Flarnix Gun 0" at (8, 24), 116 x 13
        trainer::PixelRect picture;  // created at (232, 216), 154 x 24
        int fontHeight, fontWidth;
    };
    // Edges are scaled and rounded, halves up, and sizes are their differences. At 144 DPI the
    // gun's bottom edge 24 + 13 = 37 becomes 55.5, so 56, and its height is 56 - 36 = 20. Font
    // widths drop the fraction instead: 5 x 1.5 = 7.5 gives 7. The last case shows that widths
    // follow X and heights follow Y.
    const Case cases[] = {
        {{96, 96}, {399, 282}, {8, 24, 116, 13}, {232, 216, 154, 24}, 8, 5},
        {{120, 120}, {499, 353}, {10, 30, 145, 16}, {290, 270, 193, 30}, 10, 6},
        {{144, 144}, {599, 423}, {12, 36, 174, 20}, {348, 324, 231, 36}, 12, 7},
        {{192, 192}, {798, 564}, {16, 48, 232, 26}, {464, 432, 308, 48}, 16, 10},
        {{72, 72}, {299, 212}, {6, 18, 87, 10}, {174, 162, 116, 18}, 6, 3},
        {{120, 144}, {499, 423}, {10, 36, 145, 20}, {290, 324, 193, 36}, 12, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi.x << " x " << c.dpi.y << " DPI");
        const trainer::PixelSize window = trainer::TrainerWindowSize(c.dpi);
        EXPECT_EQ(window.width, c.window.width);
        EXPECT_EQ(window.height, c.window.height);
        const auto expectRect = [&](std::uint32_t id, const trainer::PixelRect& want) {
            const trainer::PixelRect got = trainer::ControlRect(ControlById(id), c.dpi);
            EXPECT_EQ(got.x, want.x) << "control " << id;
            EXPECT_EQ(got.y, want.y) << "control " << id;
            EXPECT_EQ(got.width, want.width) << "control " << id;
            EXPECT_EQ(got.height, want.height) << "control " << id;
        };
        expectRect(502, c.gun);
        expectRect(0, c.picture);
        const trainer::FontSpec font = trainer::TrainerFont(c.dpi);
        EXPECT_EQ(font.height, c.fontHeight);
        EXPECT_EQ(font.width, c.fontWidth);
        // Weight and face do not depend on the resolution.
        EXPECT_EQ(font.weight, trainer::kTrainerFont.weight);
        EXPECT_STREQ(font.face, trainer::kTrainerFont.face);
    }
}

TEST(WindowLayout, At96DpiEveryControlKeepsItsTablePixels) {
    for (const trainer::ControlSpec& c : trainer::kControls) {
        // Called without a resolution, so this also pins that the short form means 96 DPI.
        const trainer::PixelRect r = trainer::ControlRect(c);
        EXPECT_EQ(r.x, c.x) << "control " << c.id;
        EXPECT_EQ(r.y, c.y) << "control " << c.id;
        EXPECT_EQ(r.width, c.width) << "control " << c.id;
        EXPECT_EQ(r.height, c.height) << "control " << c.id;
    }
}

// Converted edge by edge, controls that meet at 96 DPI still meet, those apart
// stay apart, the group boxes still hold their buttons, and no row drifts.
TEST(WindowLayout, ScalingKeepsNeighboursAdjacentAndEdgesInPlace) {
    const trainer::ScreenDpi resolutions[] = {{72, 72}, {100, 100}, {120, 120}, {125, 125}, {144, 144},
                                              {168, 168}, {192, 192}, {120, 144}};
    // -1 before, 0 touching, 1 overlapping: how span a ends against span b's start.
    const auto relation = [](int aEnd, int bStart) { return aEnd < bStart ? -1 : aEnd == bStart ? 0 : 1; };
    for (const trainer::ScreenDpi dpi : resolutions) {
        SCOPED_TRACE(testing::Message() << dpi.x << " x " << dpi.y << " DPI");
        // Every ordered pair is compared, so each control is tried on both sides of each other
        // one.
        for (const trainer::ControlSpec& a : trainer::kControls) {
            const trainer::PixelRect sa = trainer::ControlRect(a, dpi);
            for (const trainer::ControlSpec& b : trainer::kControls) {
                const trainer::PixelRect sb = trainer::ControlRect(b, dpi);
                // Only the relation must survive, not the size of a gap. It holds because a shared
                // edge is rounded once: at 120 DPI an edge at 37 becomes 46, whether it ends one
                // control or starts the next.
                EXPECT_EQ(relation(sa.x + sa.width, sb.x), relation(a.x + a.width, b.x)) << a.id << " | " << b.id;
                EXPECT_EQ(relation(sa.y + sa.height, sb.y), relation(a.y + a.height, b.y)) << a.id << " / " << b.id;
            }
        }
        for (const trainer::ControlSpec& c : trainer::kControls) {
            if (c.kind != trainer::ControlKind::PushButton) continue;
            // Buttons left of x = 168 belong to group box 5000, the others to 5001. A button
            // placed across that line would be tested against the wrong box.
            const trainer::ControlSpec& box = ControlById(c.x < 168 ? 5000 : 5001);
            const trainer::PixelRect sc = trainer::ControlRect(c, dpi);
            const trainer::PixelRect sbox = trainer::ControlRect(box, dpi);
            EXPECT_TRUE(sc.x > sbox.x && sc.x + sc.width < sbox.x + sbox.width && sc.y > sbox.y &&
                        sc.y + sc.height < sbox.y + sbox.height)
                << "button " << c.id << " outside group box " << box.id;
        }
        // Every edge within half a pixel of its exact place: no row drifts down the window.
        for (const trainer::ControlSpec& c : trainer::kControls) {
            const trainer::PixelRect sc = trainer::ControlRect(c, dpi);
            const double kx = dpi.x / 96.0;
            const double ky = dpi.y / 96.0;
            // Rounding an edge once moves it by half a pixel at most, and 37 x 1.5 = 55.5 does so
            // exactly, hence LE. Adding up rounded heights row by row would exceed this bound
            // further down.
            EXPECT_LE(std::abs(sc.y - c.y * ky), 0.5) << "control " << c.id;
            EXPECT_LE(std::abs(sc.y + sc.height - (c.y + c.height) * ky), 0.5) << "control " << c.id;
            EXPECT_LE(std::abs(sc.x + sc.width - (c.x + c.width) * kx), 0.5) << "control " << c.id;
        }
    }
}

TEST(WindowLayout, LastControlShowsAWebAddress) {
    // Depends on the table's order: a control appended after this one fails the test.
    const trainer::ControlSpec& last = trainer::kControls.back();
    EXPECT_EQ(last.id, 5501u);
    EXPECT_EQ(std::strncmp(last.text, "http", 4), 0) << last.text;
}

}  // namespace
