/*
 * Computes the two icons and the two small pictures pixel by pixel from constants and coordinate
 * hashes. The icons hand Render a function that maps a point to a colour, or to none outside the
 * shape, with the geometry scaled from the requested edge. The pictures first get an opaque
 * textured ground from Solid and then have text stamped over it by DrawText, so that order
 * matters. The drawing code keeps no mutable state between calls.
 */
#include "tools/art/designs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace art {

namespace {

// Both pictures share this size. The length of the bitmap files follows from it, so a change here
// also changes the fixed size of the banner file.
constexpr int kBannerWidth = 150;
constexpr int kBannerHeight = 20;

// A 5 x 7 pixel font with the few characters the pictures spell.
struct Glyph {
    char ch;
    // Rows run from top to bottom and '#' marks ink. Each string must have kGlyphWidth characters,
    // since FillInk indexes them without a bounds check.
    std::array<std::string_view, 7> rows;
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// The array's length is deduced from the list, and lookup goes by character, so a new glyph can be
// added at any position.
constexpr std::array kFont{
    Glyph{' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    Glyph{'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    Glyph{'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    Glyph{'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    Glyph{'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    Glyph{'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    Glyph{'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    Glyph{'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    Glyph{'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    Glyph{'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    Glyph{'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    Glyph{'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    Glyph{'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    Glyph{'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    Glyph{'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
};

const Glyph& FindGlyph(char ch) {
    for (const Glyph& g : kFont) {
        if (g.ch == ch) return g;
    }
    // A missing glyph is a mistake in this tool, not a run-time condition.
    std::fprintf(stderr, "art_gen: no glyph for '%c'\n", ch);
    std::abort();
}

struct TextStyle {
    // Each font pixel becomes a square of scale by scale canvas pixels; the gap below is in canvas
    // pixels and is not scaled.
    int scale = 2;
    int gap = 2;  // pixels between characters
    Rgb ink;
    Rgb shadow;
};

// There is no gap after the last character: seven characters at scale 2 and gap 2 take 7 * 10 + 6
// * 2 = 82 pixels. The shadow's extra column is not counted.
int TextWidth(std::string_view text, const TextStyle& style) {
    const int n = static_cast<int>(text.size());
    return n * kGlyphWidth * style.scale + (n - 1) * style.gap;
}

void FillInk(Canvas& canvas, std::string_view text, int left, int top, const TextStyle& style, int shift,
             Rgb colour) {
    int x0 = left;
    for (char ch : text) {
        const Glyph& g = FindGlyph(ch);
        for (int gy = 0; gy < kGlyphHeight; ++gy) {
            for (int gx = 0; gx < kGlyphWidth; ++gx) {
                if (g.rows[gy][gx] != '#') continue;
                for (int sy = 0; sy < style.scale; ++sy) {
                    for (int sx = 0; sx < style.scale; ++sx) {
                        const int x = x0 + gx * style.scale + sx + shift;
                        const int y = top + gy * style.scale + sy + shift;
                        // Text that hangs over an edge is cut off there instead of being written
                        // outside the canvas.
                        if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) continue;
                        canvas.At(x, y) = Pixel{colour, true};
                    }
                }
            }
        }
        // This step, 12 pixels at scale 2 and gap 2, must agree with TextWidth or centred text
        // will drift.
        x0 += kGlyphWidth * style.scale + style.gap;
    }
}

// The shadow goes down first, one pixel down and right, so the ink covers it.
void DrawText(Canvas& canvas, std::string_view text, int left, int top, const TextStyle& style) {
    FillInk(canvas, text, left, top, style, 1, style.shadow);
    FillInk(canvas, text, left, top, style, 0, style.ink);
}

// Maps the low 16 bits to 0 through 1, both ends included, so subtracting 0.5 gives a symmetric
// range.
double Unit(std::uint32_t h) { return (h & 0xFFFF) / 65535.0; }

// Smooth noise from hashed lattice values every `cell` pixels.
double ValueNoise(int x, int y, int cell, std::uint32_t seed) {
    // Coordinates must not be negative, because division and remainder round toward zero. With
    // cell 5, x = 7 lies in cell 1 at fraction 0.4, between lattice columns 1 and 2.
    const int cx = x / cell, cy = y / cell;
    const double fx = static_cast<double>(x % cell) / cell;
    const double fy = static_cast<double>(y % cell) / cell;
    auto at = [&](int ix, int iy) {
        return Unit(Hash(static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy), seed));
    };
    // Blends along x on the upper and lower lattice rows, then along y. Neighbouring cells share
    // their corner values, so no seams appear, and the result stays within 0 to 1.
    const double top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * fx;
    const double bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Adds the same amount to all three channels. Clamping comes before the narrowing cast, since 8 -
// 20 = -12 would otherwise wrap to 244, a bright speck on a dark ground.
Rgb Shade(Rgb c, double delta) {
    auto one = [delta](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v + delta)), 0, 255));
    };
    return Rgb{one(c.r), one(c.g), one(c.b)};
}

Canvas Solid(int width, int height, auto colourAt) {
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) canvas.At(x, y) = Pixel{colourAt(x, y), true};
    }
    return canvas;
}

}  // namespace

Canvas PaperIcon(int edge) {
    // The sheet is laid out on a 16-unit grid. At edge 48 the scale is 3, so the sheet runs from x
    // = 9 to 39, while the outline stays one pixel wide.
    const double s = edge / 16.0;
    const double left = 3 * s, right = 13 * s, top = 1 * s, bottom = 15 * s;
    const double fold = 4 * s;
    const double line = 1.0;  // outline width in pixels at every size
    const double diagScale = 1.0 / std::sqrt(2.0);

    const Rgb paperTop{255, 255, 255};
    const Rgb paperBottom{232, 236, 243};
    const Rgb paperEdge{104, 108, 120};
    const Rgb flapLight{150, 195, 255};
    const Rgb flapDark{28, 84, 206};
    const Rgb flapEdge{16, 44, 140};

    return Render(edge, edge, [=](double x, double y) -> std::optional<Rgb> {
        // Distance inside the cut diagonal from (right - fold, top) to (right, top + fold).
        const double diag = ((right - fold) - x + (y - top)) * diagScale;
        // The smallest of the five edge distances is negative as soon as the point is outside one
        // edge. At edge 16, point (12, 2) is inside the four sides, but its diagonal distance is
        // (9 - 12 + 1) * 0.707 = -1.41, so it gets no colour.
        const double inSheet = std::min({x - left, right - x, y - top, bottom - y, diag});
        if (inSheet < 0) return std::nullopt;
        // The cut corner has already been rejected, so what is left of this square is the triangle
        // below the diagonal. Testing it before the sheet's outline gives the diagonal the flap's
        // edge colour.
        const bool onFlap = x >= right - fold && y <= top + fold;
        if (onFlap) {
            const double inFlap = std::min({x - (right - fold), (top + fold) - y, diag});
            if (inFlap < line) return flapEdge;
            // The ratio is 0 on the cut and reaches 1 at the flap's inner corner, where the
            // diagonal distance is fold * diagScale.
            return Mix(flapLight, flapDark, diag / (fold * diagScale));
        }
        if (inSheet < line) return paperEdge;
        return Mix(paperTop, paperBottom, (y - top) / (bottom - top));
    });
}

Canvas CreditBanner() {
    const Rgb groundLeft{20, 44, 120};
    const Rgb groundRight{8, 20, 66};
    Canvas canvas = Solid(kBannerWidth, kBannerHeight, [&](int x, int y) {
        // Dividing by the width less one makes the last column reach groundRight exactly.
        const Rgb base = Mix(groundLeft, groundRight, static_cast<double>(x) / (kBannerWidth - 1));
        const double cloud = ValueNoise(x, y, 5, 0xB10E5EEDu) - 0.5;
        const double grain = Unit(Hash(x, y, 0x6A11A7u)) - 0.5;
        // Clouds five pixels wide add up to 13 either way and the per-pixel grain up to 7, so a
        // channel moves by at most 20.
        return Shade(base, cloud * 26 + grain * 14);
    });
    const TextStyle style{2, 2, Rgb{255, 255, 255}, Rgb{2, 6, 28}};
    // The word covers columns 4 to 85 and rows 3 to 16, with its shadow one pixel further.
    DrawText(canvas, "DORVANE", 4, 3, style);
    return canvas;
}

Canvas SightIcon(int edge) {
    // The centre sits on a pixel centre so that one-pixel cross hairs stay sharp.
    const double c = edge / 2.0 - 0.5;
    const double outer = 0.45 * edge;
    // The lower limit matters at edge 16, where 0.09 * 16 = 1.44 would make the ring thinner than
    // 1.6 pixels. The dot's limit of 1.2 works the same way.
    const double ringWidth = std::max(1.6, 0.09 * edge);
    const double inner = outer - ringWidth;
    // At edge 16 the centre is 7.5, so a half width of 0.5 covers 7 to 8, exactly one pixel. At
    // edge 48 it covers 22 to 25, three pixels.
    const double hair = edge >= 48 ? 1.5 : 0.5;  // half the cross-hair width
    const double tick = hair + (edge >= 32 ? 1.0 : 0.5);
    const double dot = std::max(1.2, 0.07 * edge);
    const double gap = 2.2 * dot;

    const Rgb lensCentre{214, 240, 218};
    const Rgb lensEdge{108, 164, 122};
    const Rgb ringLight{128, 130, 142};
    const Rgb ringDark{34, 34, 42};
    const Rgb hairs{16, 20, 18};
    const Rgb red{228, 28, 24};

    // Zones are decided from the outside in, by radius: ticks, ring, dot, hairs, lens. Later tests
    // rely on the earlier returns.
    return Render(edge, edge, [=](double x, double y) -> std::optional<Rgb> {
        const double dx = x - c, dy = y - c;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double ax = std::abs(dx), ay = std::abs(dy);
        if (r > outer) {
            // Ticks continue the cross hairs beyond the ring up to the border.
            if (ax <= tick || ay <= tick) return hairs;
            return std::nullopt;
        }
        if (r > inner) {
            if (r > outer - 0.8) return hairs;
            // Shades the ring from light at the upper left to dark at the lower right. The sum dx
            // + dy stays within 1.42 * outer either way, so the mix runs from about 0.15 to 0.85.
            return Mix(ringLight, ringDark, (dx + dy + 2 * outer) / (4 * outer));
        }
        if (r <= dot) return red;
        // The hairs begin at gap, which leaves a band of lens colour around the red dot.
        if ((ax <= hair || ay <= hair) && r >= gap) return hairs;
        return Mix(lensCentre, lensEdge, r / inner);
    });
}

Canvas TrainerPicture() {
    const Rgb groundTop{44, 40, 48};
    const Rgb groundBottom{10, 8, 12};
    Canvas canvas = Solid(kBannerWidth, kBannerHeight, [&](int x, int y) {
        const Rgb base = Mix(groundTop, groundBottom, static_cast<double>(y) / (kBannerHeight - 1));
        // Even rows are lightened and odd rows darkened by 4. With grain of up to 3, the darkest
        // channel, 8, stays above zero.
        const double scanline = (y % 2 == 0) ? 4.0 : -4.0;
        const double grain = Unit(Hash(x, y, 0x7EA1u)) - 0.5;
        return Shade(base, scanline + grain * 6);
    });
    const TextStyle name{2, 2, Rgb{246, 236, 196}, Rgb{0, 0, 0}};
    const TextStyle count{2, 2, Rgb{255, 164, 52}, Rgb{0, 0, 0}};
    constexpr std::string_view kName = "FLARNIX";
    constexpr std::string_view kCount = "+24";
    const int space = 8;
    const int total = TextWidth(kName, name) + space + TextWidth(kCount, count);
    // The name takes 82 pixels, the space 8 and the count 34, 124 in total, which leaves 13 on
    // either side. The count therefore starts at column 103.
    const int left = (kBannerWidth - total) / 2;
    DrawText(canvas, kName, left, 3, name);
    DrawText(canvas, kCount, left + TextWidth(kName, name) + space, 3, count);
    return canvas;
}

}  // namespace art
