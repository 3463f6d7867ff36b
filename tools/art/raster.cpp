/*
 * Draws shaders into canvases by averaging several samples per pixel, and supplies the hash and
 * colour blend that shaders can use. Nothing here keeps state between calls, so a picture depends
 * only on its size and shader.
 */
#include "tools/art/raster.h"

#include <algorithm>

namespace art {

namespace {

constexpr int kSamplesPerAxis = 4;

std::uint8_t ToByte(double v) {
    // Clamping comes first because casting an out-of-range double is undefined. Adding 0.5 then
    // rounds to nearest: 127.5 gives 128.
    const double clamped = std::clamp(v, 0.0, 255.0);
    return static_cast<std::uint8_t>(clamped + 0.5);
}

}  // namespace

Canvas Render(int width, int height, const Shader& shader) {
    Canvas canvas(width, height);
    constexpr int kSamples = kSamplesPerAxis * kSamplesPerAxis;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int hits = 0;
            int r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    // Samples sit at cell centres: 0.125, 0.375, 0.625 and 0.875 into the pixel.
                    const double px = x + (sx + 0.5) / kSamplesPerAxis;
                    const double py = y + (sy + 0.5) / kSamplesPerAxis;
                    if (const auto c = shader(px, py)) {
                        ++hits;
                        r += c->r;
                        g += c->g;
                        b += c->b;
                    }
                }
            }
            // Eight of 16 hits suffice. The test also keeps hits above zero for the divisions;
            // other pixels stay transparent black.
            if (hits * 2 >= kSamples) {
                Pixel& p = canvas.At(x, y);
                p.opaque = true;
                // Integer rounding keeps the result exact on every host.
                p.colour = Rgb{static_cast<std::uint8_t>((r + hits / 2) / hits),
                               static_cast<std::uint8_t>((g + hits / 2) / hits),
                               static_cast<std::uint8_t>((b + hits / 2) / hits)};
            }
        }
    }
    return canvas;
}

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = seed ^ (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

Rgb Mix(Rgb a, Rgb b, double t) {
    // Outside 0 to 1 the result stays at a or b.
    const double u = std::clamp(t, 0.0, 1.0);
    return Rgb{ToByte(a.r + (b.r - a.r) * u), ToByte(a.g + (b.g - a.g) * u),
               ToByte(a.b + (b.b - a.b) * u)};
}

}  // namespace art
