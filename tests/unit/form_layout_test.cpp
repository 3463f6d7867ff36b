// The window description: sizes in pixels, containment, overlaps, identifiers
// and the focus order that the form layer builds from it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "build_config.h"
#include "switchdesk/form_layout.h"

namespace {

using namespace switchdesk;

// Right and lower edges are one past the last pixel, so a rectangle that ends exactly on its
// container's edge still counts as inside. The frame, 8 + 649 = 657, fits a client 663 wide.
bool Inside(const PixelRect& inner, const PixelRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at y 41 and one starting at 41 are apart, while a start at 40 gives one shared pixel row.
bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Names a control in failure messages. A negative index marks a control that is not one of the
// boxes, so its identifier is printed instead.
std::string Describe(const ControlSpec& c) {
    return c.index >= 0 ? "box " + std::to_string(c.index) : "control " + std::to_string(c.id);
}

TEST(FormLayout, ControlsSitAtTheirPixelRectanglesInsideTheirContainers) {
    // The client size is held in twips: 9945 / 15 = 663 across and 6060 / 15 = 404 down.
    EXPECT_EQ(kFormClientWidth / kTwipsPerPixel, 663);
    EXPECT_EQ(kFormClientHeight / kTwipsPerPixel, 404);
    const PixelRect client{0, 0, 663, 404};
    const PixelRect frame = FormPixelRect(kFrameSpec);
    struct Expected {
        const ControlSpec* control;
        PixelRect rect;
    };
    // Pixel rectangles are in client coordinates, also for controls whose own offsets count from
    // the frame. The samples take the fixed controls and a few boxes; the loop further down covers
    // the rest by containment alone.
    const Expected fixed[] = {
        {&kFrameSpec, {8, 8, 649, 361}},
        {&kLabelSpec, {528, 320, 121, 41}},
        {&kCloseSpec, {8, 376, 73, 25}},
        {&kImageSpec, {504, 376, 150, 20}},
        {FindControl(kFirstSwitchId + 0), {16, 24, 217, 17}},
        {FindControl(kFirstSwitchId + 62), {384, 344, 89, 17}},
        {FindControl(kFirstSwitchId + 70), {504, 136, 73, 17}},
    };
    for (const Expected& e : fixed) {
        // A lookup that finds no control must stop the test here, before the pointer is
        // dereferenced.
        ASSERT_NE(e.control, nullptr);
        const PixelRect r = FormPixelRect(*e.control);
        // Comparing the four numbers as vectors makes a failure print both whole rectangles.
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                  std::vector<int>({e.rect.x, e.rect.y, e.rect.width, e.rect.height}))
            << Describe(*e.control);
    }
    for (const ControlSpec& c : kFormControls) {
        const PixelRect r = FormPixelRect(c);
        EXPECT_TRUE(Inside(r, client)) << Describe(c);
        // Both rectangles are already relative to the client, so the frame's corner must not be
        // added again.
        if (c.container == Container::Frame) {
            EXPECT_TRUE(Inside(r, frame)) << Describe(c);
        }
    }
    // These gaps follow from the rectangles above: Close ends at 376 + 25 = 401, and the frame
    // ends at 8 + 361 = 369 down and 8 + 649 = 657 across.
    const PixelRect close = FormPixelRect(kCloseSpec);
    EXPECT_EQ(404 - (close.y + close.height), 3) << "Close ends 3 pixels above the client's lower edge";
    EXPECT_EQ(FormPixelRect(kImageSpec).y, close.y) << "banner level with Close";
    EXPECT_EQ(close.y - (frame.y + frame.height), 7) << "frame ends 7 pixels above Close";
    EXPECT_EQ(663 - (frame.x + frame.width), 6) << "frame ends 6 pixels inside the right edge";
}

// Rows overlap the box below by one pixel; the 217-pixel boxes and box 29 reach
// one pixel into the next column; nothing else overlaps (the frame holds them all).
// Twips convert at 1440 / DPI twips a pixel, rounded to the nearest pixel with
// halves away from zero (as MulDiv rounds); every value is converted on its own,
// and a frame's control sits at the frame's converted corner plus its own offset.
TEST(FormLayout, TwipsConvertAtTheScreensResolutionRoundedToTheNearestPixel) {
    struct Case {
        int twips, dpi, pixels;
    };
    // The cases sit on both sides of a half pixel. At 120 DPI, 6 twips give 0.5 and round to 1, 5
    // give 0.42 and round to 0, and -6 give -0.5 and round to -1, which truncation or adding a
    // half and flooring would miss.
    const Case cases[] = {
        {9945, 96, 663}, {9945, 120, 829}, {9945, 144, 995}, {9945, 72, 497}, {9945, 192, 1326},
        {6060, 120, 505}, {255, 120, 21},  {255, 144, 26},   {15, 120, 1},    {18, 120, 2},
        {6, 120, 1},      {5, 120, 0},     {-6, 120, -1},    {0, 144, 0},     {1440, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("twips " + std::to_string(c.twips) + " at " + std::to_string(c.dpi) + " DPI");
        EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels);
    }

    struct RectCase {
        ScreenDpi dpi;
        const ControlSpec* control;
        PixelRect rect;
    };
    const ControlSpec* box13 = FindControl(kFirstSwitchId + 13);
    // Position and size are rounded separately, so a right edge is the rounded left plus the
    // rounded width, not the rounded sum of the twips.
    const RectCase rects[] = {
        {{120, 120}, &kFrameSpec, {10, 10, 811, 451}},
        {{120, 120}, box13, {20, 290, 271, 21}},       // 10 + 10, 10 + 280
        {{144, 144}, box13, {24, 348, 326, 26}},       // 3255 / 10 = 325.5 rounds up
        {{144, 144}, &kLabelSpec, {792, 480, 182, 62}},
        {{120, 144}, &kCloseSpec, {10, 564, 91, 38}},  // across and down each at their own resolution
        {{72, 72}, &kLabelSpec, {396, 240, 91, 31}},   // 6 + 390, 6 + 234; 90.75, 30.75
        {{100, 100}, box13, {16, 241, 226, 18}},       // 8 + 8, not 16.67 rounded; 8 + 233
    };
    for (const RectCase& c : rects) {
        SCOPED_TRACE(Describe(*c.control) + " at " + std::to_string(c.dpi.x) + " x " + std::to_string(c.dpi.y));
        const PixelRect r = FormPixelRect(*c.control, c.dpi);
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                  std::vector<int>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}));
    }
    // Unequal resolutions show a swapped axis: 9945 twips at 120 DPI are 828.75, so 829, and 6060
    // at 144 are exactly 606.
    const PixelSize client = FormClientPixels({120, 144});
    EXPECT_EQ(client.width, 829);
    EXPECT_EQ(client.height, 606);
}

// At 96 DPI nothing is rounded: every rectangle is the twips divided by 15.
TEST(FormLayout, At96DpiEveryRectangleIsItsTwipsOver15) {
    EXPECT_EQ(FormClientPixels(kDesignScreen).width, 663);
    EXPECT_EQ(FormClientPixels(kDesignScreen).height, 404);
    for (const ControlSpec& c : kFormControls) {
        // The expected value adds the frame's corner in twips before dividing, whereas the
        // conversion adds two pixel values. They agree here because whole pixels lose nothing: for
        // box 13, (120 + 120) / 15 = 8 + 8 = 16.
        const int frameX = c.container == Container::Frame ? kFrameSpec.left : 0;
        const int frameY = c.container == Container::Frame ? kFrameSpec.top : 0;
        const PixelRect r = FormPixelRect(c, {96, 96});
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                  std::vector<int>({(frameX + c.left) / 15, (frameY + c.top) / 15, c.width / 15, c.height / 15}))
            << Describe(c);
    }
}

TEST(FormLayout, TheFontIsMsSansSerif8PointAtTheScreensResolution) {
    EXPECT_STREQ(kFormFontFace, "MS Sans Serif");
    struct Case {
        int dpi, height;
    };
    // A negative height asks Windows for the character height without internal leading. It is 8
    // points at DPI / 72 pixels each, rounded: at 96 DPI 10.67 becomes -11, at 120 DPI 13.33
    // becomes -13.
    for (const Case c : {Case{96, -11}, Case{120, -13}, Case{144, -16}, Case{72, -8}, Case{192, -21}}) {
        EXPECT_EQ(FormFontHeight(c.dpi), c.height) << c.dpi << " DPI";
    }
}

TEST(FormLayout, OnlyNeighbouringBoxesOverlapAndByOnePixel) {
    for (const ControlSpec& a : kFormControls) {
        for (const ControlSpec& b : kFormControls) {
            // A control is told from itself by address, so both loops must take references. Frames
            // are left out because one covers the controls it holds.
            if (&a == &b || a.kind == ControlKind::Frame || b.kind == ControlKind::Frame) continue;
            const PixelRect ra = FormPixelRect(a);
            const PixelRect rb = FormPixelRect(b);
            if (!Overlap(ra, rb)) continue;
            const bool bothBoxes = a.index >= 0 && b.index >= 0;
            // The shared area runs from the later start to the earlier end, so both extents are
            // positive once Overlap has held. A box from y 24 to 41 over one starting at 40 gives
            // dy = 1.
            const int dx = std::min(ra.x + ra.width, rb.x + rb.width) - std::max(ra.x, rb.x);
            const int dy = std::min(ra.y + ra.height, rb.y + rb.height) - std::max(ra.y, rb.y);
            // One thin direction is enough, since boxes in the same column share their full width.
            const bool onePixelStrip = dx == 1 || dy == 1;
            EXPECT_TRUE(bothBoxes && onePixelStrip)
                << Describe(a) << " and " << Describe(b) << " overlap by " << dx << " x " << dy;
        }
    }
    // The loop permits overlaps but requires none, so this pair is checked on its own.
    const ControlSpec* box29 = FindControl(kFirstSwitchId + 29);
    const ControlSpec* box50 = FindControl(kFirstSwitchId + 50);
    EXPECT_TRUE(Overlap(FormPixelRect(*box29), FormPixelRect(*box50))) << "box 29 reaches into column 3";
}

TEST(FormLayout, IdentifiersAreUniqueAndNeverThoseOfOkOrCancel) {
    std::set<int> ids;
    for (const ControlSpec& c : kFormControls) {
        EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
        // Windows sends 1 (IDOK) and 2 (IDCANCEL) for Enter and Escape in dialog handling, so a
        // control with either number would be mistaken for those keys.
        EXPECT_NE(c.id, 1) << Describe(c);
        EXPECT_NE(c.id, 2) << Describe(c);
        if (c.kind == ControlKind::CheckBox) {
            // The other tests rely on this rule when they look up box n as kFirstSwitchId + n.
            EXPECT_EQ(c.id, kFirstSwitchId + c.index) << Describe(c);
        }
    }
    // Boxes 0 to 70 make 71, and the frame, label, Close and image bring the total to 75.
    EXPECT_EQ(ids.size(), 75u);
}

TEST(FormLayout, CaptionsOfTheFixedControls) {
    EXPECT_STREQ(kFormCaption, "Vexmoor");
    EXPECT_STREQ(kFrameSpec.caption, "Select Cheats, Then Close. Use GTA2.exe to run");
    EXPECT_STREQ(kCloseSpec.caption, "Close");
    EXPECT_EQ(std::string(kLabelSpec.caption), std::string("Vexmoor, By Dorvane, ") + MAKER_URL);
    // The image's caption is a null pointer, not an empty string, so code that reads captions has
    // to allow for null.
    EXPECT_EQ(kImageSpec.caption, nullptr);
    EXPECT_EQ(std::string(FindControl(kFirstSwitchId + 47)->caption), "No Annoying Cars");
}

TEST(FormLayout, TabRunsThroughBoxes0To13ThenCloseThenBoxes14To70AndWraps) {
    std::vector<int> expected;
    for (int i = 0; i <= 13; ++i) expected.push_back(kFirstSwitchId + i);
    expected.push_back(kCloseButtonId);
    for (int i = 14; i <= 70; ++i) expected.push_back(kFirstSwitchId + i);

    std::vector<int> forward{kFirstSwitchId};
    // Each step starts from the previous answer, so one wrong stop shifts the rest of the list.
    // The count is bounded by the expected order, so a cycle that closes early still ends the
    // loop.
    for (std::size_t i = 1; i < expected.size(); ++i) forward.push_back(NextTabStop(forward.back(), false));
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(NextTabStop(kFirstSwitchId + 70, false), kFirstSwitchId) << "Tab wraps from the last box";

    std::vector<int> backward{kFirstSwitchId + 70};
    for (std::size_t i = 1; i < expected.size(); ++i) backward.push_back(NextTabStop(backward.back(), true));
    // Read in reverse, the backward walk must give the same list, which makes Shift+Tab the exact
    // inverse of Tab.
    EXPECT_EQ(std::vector<int>(backward.rbegin(), backward.rend()), expected);
    EXPECT_EQ(NextTabStop(kFirstSwitchId, true), kFirstSwitchId + 70) << "Shift+Tab wraps from box 0";

    // An identifier that is no tab stop enters the order at its start going forward and at its end
    // going backward.
    EXPECT_EQ(NextTabStop(kLabelId, false), kFirstSwitchId) << "from outside the order";
    EXPECT_EQ(NextTabStop(0, true), kFirstSwitchId + 70) << "from outside the order";
}

}  // namespace
