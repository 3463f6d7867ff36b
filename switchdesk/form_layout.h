// The window description of frmVexmoor: every control with its kind, caption,
// rectangle and tab index, from which the form layer builds the window. The
// check boxes come from the switch table; the rest is listed here.
#pragma once

#include <array>
#include <cstdint>

#include "common/screen_dpi.h"
#include "switchdesk/switch_table.h"

namespace switchdesk {

// The window description is in twips (1/1440 inch). The form layer converts each
// value at the screen's resolution, 1440 / DPI twips a pixel (15 at 96 DPI, 12 at
// 120, 10 at 144), so the window and its font keep their size in inches.
inline constexpr int kTwipsPerInch = 1440;
using scale::kDesignDpi;
using scale::kDesignScreen;
using scale::MulDivRounded;
using scale::ScreenDpi;
inline constexpr int kTwipsPerPixel = kTwipsPerInch / kDesignDpi;  // at kDesignDpi

constexpr int TwipsToPixels(int twips, int dpi) { return MulDivRounded(twips, dpi, kTwipsPerInch); }

// The controls' font: the form layer's default, MS Sans Serif 8 pt at the
// screen's resolution; the box widths and the label's three lines are laid out for it.
inline constexpr const char* kFormFontFace = "MS Sans Serif";
inline constexpr int kFormFontPoints = 8;
inline constexpr int kPointsPerInch = 72;
// A LOGFONT height: negative, so that it is the character height without the internal leading.
constexpr int FormFontHeight(int dpiY) { return -MulDivRounded(kFormFontPoints, dpiY, kPointsPerInch); }

inline constexpr const char* kFormCaption = "Vexmoor";
inline constexpr int kFormClientWidth = 9945;   // twips
inline constexpr int kFormClientHeight = 6060;  // twips

enum class ControlKind { Frame, CheckBox, PushButton, Label, Picture };
enum class Container { Form, Frame };

inline constexpr int kNoTabIndex = -1;

// Control identifiers stay clear of IDOK (1) and IDCANCEL (2), which the
// keyboard handling of Windows may send for Enter and Escape.
inline constexpr int kCloseButtonId = 100;
inline constexpr int kFrameId = 101;
inline constexpr int kLabelId = 102;
inline constexpr int kImageId = 103;
inline constexpr int kFirstSwitchId = 1000;  // box Index i has kFirstSwitchId + i

struct ControlSpec {
    ControlKind kind;
    int id;
    const char* caption;
    Container container;
    int left, top, width, height;  // twips, relative to the container
    int tabIndex;                  // kNoTabIndex: takes no place in the order
    std::int16_t index;            // Index within chkCHEAT, -1 for the other controls
};

struct PixelRect {
    int x, y, width, height;
};

struct PixelSize {
    int width, height;
};

inline constexpr int kControlCount = kSwitchCount + 4;
extern const char kLabelCaption[];

inline constexpr ControlSpec kFrameSpec = {ControlKind::Frame, kFrameId,
    "Select Cheats, Then Close. Use GTA2.exe to run", Container::Form, 120, 120, 9735, 5415, 0, -1};
inline constexpr ControlSpec kLabelSpec = {ControlKind::Label, kLabelId, kLabelCaption, Container::Frame,
    7800, 4680, 1815, 615, 73, -1};
inline constexpr ControlSpec kCloseSpec = {ControlKind::PushButton, kCloseButtonId, "Close", Container::Form,
    120, 5640, 1095, 375, kCloseButtonTabIndex, -1};
inline constexpr ControlSpec kImageSpec = {ControlKind::Picture, kImageId, nullptr, Container::Form,
    7560, 5640, 2250, 300, kNoTabIndex, -1};

constexpr ControlSpec SwitchSpec(const SwitchRow& row) {
    return {ControlKind::CheckBox, kFirstSwitchId + row.index, row.caption, Container::Frame,
            row.left, row.top, row.width, kSwitchHeight, row.tabIndex, row.index};
}

// Creation order: the focusable controls by tab index, then the label and the
// banner, and the frame last so that it lies beneath the controls it holds:
// clicks inside it reach them and its painting leaves them alone.
constexpr std::array<ControlSpec, kControlCount> MakeFormControls() {
    std::array<ControlSpec, kControlCount> controls{};
    std::size_t n = 0;
    for (const SwitchRow& row : kSwitchTable) {
        if (row.tabIndex == kCloseButtonTabIndex + 1) controls[n++] = kCloseSpec;
        controls[n++] = SwitchSpec(row);
    }
    controls[n++] = kLabelSpec;
    controls[n++] = kImageSpec;
    controls[n++] = kFrameSpec;
    return controls;
}

inline constexpr std::array<ControlSpec, kControlCount> kFormControls = MakeFormControls();

// The controls that take the focus, in ascending tab index.
constexpr std::array<int, kSwitchCount + 1> MakeTabOrder() {
    std::array<int, kSwitchCount + 1> ids{};
    std::size_t n = 0;
    for (const ControlSpec& c : kFormControls)
        if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::PushButton) ids[n++] = c.id;
    return ids;
}

inline constexpr std::array<int, kSwitchCount + 1> kTabOrder = MakeTabOrder();

namespace layout_rules {

constexpr bool TabOrderAscends() {
    int previous = -1;
    for (int id : kTabOrder) {
        int tab = -1;
        for (const ControlSpec& c : kFormControls)
            if (c.id == id) tab = c.tabIndex;
        if (tab <= previous) return false;
        previous = tab;
    }
    return true;
}

constexpr bool WholePixels() {
    for (const ControlSpec& c : kFormControls)
        if (c.left % kTwipsPerPixel || c.top % kTwipsPerPixel || c.width % kTwipsPerPixel ||
            c.height % kTwipsPerPixel)
            return false;
    return kFormClientWidth % kTwipsPerPixel == 0 && kFormClientHeight % kTwipsPerPixel == 0;
}

}  // namespace layout_rules

static_assert(layout_rules::TabOrderAscends(), "creation order follows the tab indices");
static_assert(layout_rules::WholePixels(), "every rectangle is whole pixels at 96 DPI, where nothing is rounded");

// The control's rectangle in pixels, in the form's client area, at this
// resolution. Left, Top, Width and Height are each converted on their own, and a
// frame's control is placed at the frame's converted corner plus its own
// converted Left and Top: Left and Top are within a pixel of their place in
// twips, Width and Height within half a pixel.
PixelRect FormPixelRect(const ControlSpec& control, ScreenDpi dpi = kDesignScreen);

// The form's client area in pixels at this resolution.
PixelSize FormClientPixels(ScreenDpi dpi = kDesignScreen);

// The control with this identifier, or nullptr.
const ControlSpec* FindControl(int id);

// The control that Tab (or Shift+Tab, backwards) moves the focus to from the
// control `currentId`; wraps around at both ends; from a control outside the
// order it starts at the first (or, backwards, the last).
int NextTabStop(int currentId, bool backwards);

}  // namespace switchdesk
