// The trainer window as data: its class, title, style and size, its font, and its
// 51 controls in creation order, all in pixels at 96 DPI, and their conversion to
// the screen's resolution. Platform-free so that it is checked natively.
#pragma once

#include <array>
#include <cstdint>

#include "build_config.h"
#include "common/screen_dpi.h"
#include "trainer/cheat_table.h"

namespace trainer {

inline constexpr char kTrainerClassName[] = "Trainer_Class";
inline constexpr char kTrainerTitle[] = "GTA2 Flarnix +24";
inline constexpr std::uint32_t kTrainerClassStyle = 0x2003;   // CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNWINDOW
inline constexpr std::uint32_t kTrainerWindowStyle = 0x000A0000;  // WS_OVERLAPPED | WS_SYSMENU | WS_MINIMIZEBOX
inline constexpr int kTrainerWidth = 399;   // outer size, frame and title bar included
inline constexpr int kTrainerHeight = 282;

struct FontSpec {
    int height;
    int width;
    int weight;
    const char* face;
};
inline constexpr FontSpec kTrainerFont = {8, 5, 500, "MS Sans Serif"};  // at 96 DPI

enum class ControlKind { PushButton, GroupBox, StaticText, Picture };

struct ControlSpec {
    std::uint32_t id;
    ControlKind kind;
    const char* text;  // nullptr for the picture
    int x, y, width, height;
};

constexpr std::uint32_t ControlStyle(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton: return 0x50000000;  // WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON
    case ControlKind::GroupBox: return 0x50000007;    // WS_CHILD | WS_VISIBLE | BS_GROUPBOX
    case ControlKind::StaticText: return 0x50000000;  // WS_CHILD | WS_VISIBLE | SS_LEFT
    case ControlKind::Picture: return 0x5000000E;     // WS_CHILD | WS_VISIBLE | SS_BITMAP
    }
    return 0;
}

inline constexpr char kCreditText[] = "Trainer By Dorvane";

// Short names for the table below; inline, since a namespace-scope reference is
// not const and would otherwise be defined again in every file that includes this.
namespace layout {
inline constexpr const auto& W = kWeaponCheats;
inline constexpr const auto& D = kDebugToggles;
inline constexpr const auto& T = kTimeOfDayForces;
inline constexpr auto B = ControlKind::PushButton;
}  // namespace layout

// Each OFF button stands in the row of the weapon or toggle that it switches off.
inline constexpr std::array<ControlSpec, 51> kControls = {{
    {0, ControlKind::Picture, nullptr, 232, 216, 154, 24},
    {5000, ControlKind::GroupBox, "Flarnix Weapon hack", 4, 4, 164, 212},
    {5001, ControlKind::GroupBox, "Debug Functions", 172, 4, 212, 212},
    {layout::W[2].mainButton, layout::B, layout::W[2].captions[0], 8, 56, 116, 13},
    {layout::W[2].offButton, layout::B, kOffCaption, 128, 56, 36, 13},
    {layout::W[0].mainButton, layout::B, layout::W[0].captions[0], 8, 24, 116, 13},
    {layout::W[1].offButton, layout::B, kOffCaption, 128, 40, 36, 13},
    {layout::W[1].mainButton, layout::B, layout::W[1].captions[0], 8, 40, 116, 13},
    {layout::W[0].offButton, layout::B, kOffCaption, 128, 24, 36, 13},
    {layout::W[3].mainButton, layout::B, layout::W[3].captions[0], 8, 72, 116, 13},
    {layout::W[3].offButton, layout::B, kOffCaption, 128, 72, 36, 13},
    {layout::W[4].mainButton, layout::B, layout::W[4].captions[0], 8, 88, 116, 13},
    {layout::W[4].offButton, layout::B, kOffCaption, 128, 88, 36, 13},
    {layout::W[5].mainButton, layout::B, layout::W[5].captions[0], 8, 104, 116, 13},
    {layout::W[5].offButton, layout::B, kOffCaption, 128, 104, 36, 13},
    {layout::W[6].mainButton, layout::B, layout::W[6].captions[0], 8, 120, 116, 13},
    {layout::W[6].offButton, layout::B, kOffCaption, 128, 120, 36, 13},
    {layout::W[7].mainButton, layout::B, layout::W[7].captions[0], 8, 136, 116, 13},
    {layout::W[7].offButton, layout::B, kOffCaption, 128, 136, 36, 13},
    {layout::W[8].mainButton, layout::B, layout::W[8].captions[0], 8, 152, 116, 13},
    {layout::W[8].offButton, layout::B, kOffCaption, 128, 152, 36, 13},
    {layout::W[9].mainButton, layout::B, layout::W[9].captions[0], 8, 184, 116, 13},
    {layout::W[9].offButton, layout::B, kOffCaption, 128, 184, 36, 13},
    {layout::W[10].mainButton, layout::B, layout::W[10].captions[0], 8, 168, 116, 13},
    {layout::W[10].offButton, layout::B, kOffCaption, 128, 168, 36, 13},
    {AllWeaponsOff.button, layout::B, AllWeaponsOff.caption, 8, 200, 156, 13},
    {layout::D[0].onButton, layout::B, layout::D[0].caption, 176, 24, 164, 13},
    {layout::D[1].onButton, layout::B, layout::D[1].caption, 176, 40, 164, 13},
    {layout::D[2].onButton, layout::B, layout::D[2].caption, 176, 56, 164, 13},
    {layout::D[3].onButton, layout::B, layout::D[3].caption, 176, 72, 164, 13},
    {layout::D[4].onButton, layout::B, layout::D[4].caption, 176, 88, 164, 13},
    {layout::D[5].onButton, layout::B, layout::D[5].caption, 176, 104, 164, 13},
    {layout::D[6].onButton, layout::B, layout::D[6].caption, 176, 120, 164, 13},
    {layout::D[0].offButton, layout::B, kOffCaption, 344, 24, 36, 13},
    {layout::D[1].offButton, layout::B, kOffCaption, 344, 40, 36, 13},
    {layout::D[2].offButton, layout::B, kOffCaption, 344, 56, 36, 13},
    {layout::D[3].offButton, layout::B, kOffCaption, 344, 72, 36, 13},
    {layout::D[4].offButton, layout::B, kOffCaption, 344, 88, 36, 13},
    {layout::D[5].offButton, layout::B, kOffCaption, 344, 104, 36, 13},
    {layout::D[6].offButton, layout::B, kOffCaption, 344, 120, 36, 13},
    {layout::D[7].onButton, layout::B, layout::D[7].caption, 176, 136, 164, 13},
    {layout::D[7].offButton, layout::B, kOffCaption, 344, 136, 36, 13},
    {layout::D[8].onButton, layout::B, layout::D[8].caption, 176, 152, 164, 13},
    {layout::D[8].offButton, layout::B, kOffCaption, 344, 152, 36, 13},
    {layout::T[0].button, layout::B, layout::T[0].captions[0], 176, 168, 100, 13},
    {layout::T[1].button, layout::B, layout::T[1].captions[0], 280, 168, 100, 13},
    {layout::D[9].onButton, layout::B, layout::D[9].caption, 176, 184, 164, 13},
    {layout::D[9].offButton, layout::B, kOffCaption, 344, 184, 36, 13},
    {AllDebugOff.button, layout::B, AllDebugOff.caption, 176, 200, 204, 13},
    {5500, ControlKind::StaticText, kCreditText, 8, 216, 92, 17},
    {5501, ControlKind::StaticText, MAKER_URL, 8, 232, 116, 17},
}};

using scale::kDesignScreen;
using scale::ScreenDpi;

struct PixelRect {
    int x, y, width, height;
};

struct PixelSize {
    int width, height;
};

// The length of the 96-DPI span [origin, origin + extent) at this resolution.
// Both its edges are converted, not its length, so spans that meet or keep a
// gap at 96 DPI still do: neighbours stay adjacent and rows keep their pitch.
constexpr int ScaledExtent(int origin, int extent, int dpi) {
    return scale::FromDesignPixels(origin + extent, dpi) - scale::FromDesignPixels(origin, dpi);
}

// A 96-DPI rectangle at this resolution: across by dpi.x / 96, down by dpi.y / 96.
constexpr PixelRect ScaledRect(int x, int y, int width, int height, ScreenDpi dpi) {
    return {scale::FromDesignPixels(x, dpi.x), scale::FromDesignPixels(y, dpi.y), ScaledExtent(x, width, dpi.x),
            ScaledExtent(y, height, dpi.y)};
}

constexpr PixelRect ControlRect(const ControlSpec& c, ScreenDpi dpi = kDesignScreen) {
    return ScaledRect(c.x, c.y, c.width, c.height, dpi);
}

// The window's outer size at this resolution, from which it is also centred.
constexpr PixelSize TrainerWindowSize(ScreenDpi dpi = kDesignScreen) {
    return {scale::FromDesignPixels(kTrainerWidth, dpi.x), scale::FromDesignPixels(kTrainerHeight, dpi.y)};
}

// The font at this resolution: its height scales down the screen, its width
// across, each rounded down. The captions are laid out to the pixel at 96 DPI
// ("Trainer By Dorvane" fills its 92 pixels), so a font any larger than in
// proportion wraps or cuts them: at 144 DPI a width of 8 for 7.5 does.
constexpr FontSpec TrainerFont(ScreenDpi dpi = kDesignScreen) {
    return {scale::FromDesignPixelsDown(kTrainerFont.height, dpi.y),
            scale::FromDesignPixelsDown(kTrainerFont.width, dpi.x), kTrainerFont.weight, kTrainerFont.face};
}

// Origin that centres `windowExtent` on `screenExtent`. Each extent is halved on its own
// (as unsigned, odd bit dropped) before the subtraction; a small screen gives a negative origin.
constexpr std::int32_t CentredOrigin(std::uint32_t windowExtent, std::uint32_t screenExtent) {
    return static_cast<std::int32_t>((screenExtent >> 1) - (windowExtent >> 1));
}

}  // namespace trainer
