// Small in-memory pictures and the helpers that draw them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace art {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Pixel {
    Rgb colour;
    bool opaque = false;
};

// A picture stored top row first; the file writers turn it bottom-up.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    Pixel& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Pixel& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Colour of a shape at a point given in pixel units (0,0 = top-left corner of
// the picture); no value means the point lies outside the shape.
using Shader = std::function<std::optional<Rgb>(double x, double y)>;

// Samples the shader on a grid inside every pixel: a pixel is opaque when at
// least half of its samples are, and takes the mean of its opaque samples, so
// edges inside a shape are smooth while the outline stays a clean 1-bit mask.
Canvas Render(int width, int height, const Shader& shader);

// A fixed integer hash (no state), for textures that look random yet never
// change between runs or hosts.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

Rgb Mix(Rgb a, Rgb b, double t);

}  // namespace art
