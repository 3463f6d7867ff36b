// The two Windows picture file formats the programs' resources use, written
// from canvases and read back by a checker that reports what it finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/art/raster.h"

namespace art {

using Bytes = std::vector<std::uint8_t>;

// An .ico file: one square image per canvas, each 8 bits per pixel with its
// own 256-colour palette and a 1-bit mask (set bits are transparent).
Bytes EncodeIcon(const std::vector<Canvas>& images);

// A .bmp file: 24 bits per pixel, BI_RGB, rows bottom-up and padded to four
// bytes; trailing zero bytes after the pixels count in the file size.
Bytes EncodeBitmap(const Canvas& image, std::int32_t pixelsPerMetre, std::size_t trailingBytes);

struct IconExpectation {
    std::size_t fileBytes = 0;
    std::vector<int> sizes;  // edge lengths, in directory order
};

struct BitmapExpectation {
    std::size_t fileBytes = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::int32_t pixelsPerMetre = 0;
};

// Each returns one line per fact that differs, naming the fact with the
// expected and the seen value; empty when the file is as expected.
std::vector<std::string> CheckIcon(const Bytes& file, const IconExpectation& want);
std::vector<std::string> CheckBitmap(const Bytes& file, const BitmapExpectation& want);

}  // namespace art
