/*
 * Builds Windows icon and bitmap files in memory from canvases, and parses such files back to
 * compare them with expected values. Both encoders append to one growing byte vector through the
 * little-endian Put helpers, so fields must be put in file order. An icon's directory is written
 * before its images, from sizes that IconImageBytes works out ahead, so that sum and PutIconImage
 * must agree byte for byte. The checkers test a range with Has before they read it, gather
 * differences in a Report and hand its lines back as the result.
 */
#include "tools/art/formats.h"

#include <array>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace art {

namespace {

constexpr std::size_t kIconDirBytes = 6;
constexpr std::size_t kIconEntryBytes = 16;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kPaletteEntries = 256;
constexpr std::uint32_t kBiRgb = 0;

// Rows of every Windows bitmap are padded to whole 32-bit words.
std::size_t RowBytes(int width, int bitsPerPixel) {
    // Adding 31 rounds the bit count up to a whole word. Five pixels at 24 bits are 120 bits: (120
    // + 31) / 32 = 4 words, so 16 bytes.
    return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

std::size_t IconImageBytes(int edge) {
    // Header, full palette, colour rows and mask rows, in the order PutIconImage writes them. For
    // an edge of 16 that is 40 + 1024 + 256 + 64 = 1384 bytes.
    return kInfoHeaderBytes + kPaletteEntries * 4 + RowBytes(edge, 8) * edge + RowBytes(edge, 1) * edge;
}

// The cast keeps only the low 8 bits, so Put16 and Put32 can pass shifted values without masking.
// Put16 of 0x1234 appends 0x34, then 0x12.
void Put8(Bytes& out, std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
void Put16(Bytes& out, std::uint32_t v) {
    Put8(out, v);
    Put8(out, v >> 8);
}
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}

// Writes exactly kInfoHeaderBytes bytes. The one resolution value serves both axes.
void PutInfoHeader(Bytes& out, int width, int height, int bits, std::uint32_t imageBytes, std::int32_t ppm) {
    Put32(out, kInfoHeaderBytes);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);  // planes
    Put16(out, static_cast<std::uint32_t>(bits));
    Put32(out, kBiRgb);
    Put32(out, imageBytes);
    Put32(out, static_cast<std::uint32_t>(ppm));
    Put32(out, static_cast<std::uint32_t>(ppm));
    Put32(out, 0);  // colours used: all of the palette
    Put32(out, 0);  // colours important: all
}

using ColourKey = std::tuple<int, int, int>;

// Index 0 is black, which the transparent pixels carry so that drawing the
// colour bitmap with XOR leaves the screen under them untouched. Should a
// picture hold more colours than fit, low bits are dropped until they do.
struct Palette {
    std::array<Rgb, kPaletteEntries> colours{};
    std::map<ColourKey, std::uint8_t> index;
    // Low bits cleared from each channel before colours are compared; 0 keeps them exact.
    int dropBits = 0;

    ColourKey Key(Rgb c) const {
        // With dropBits at 2 the mask is 0xFC, so a channel of 0x47 becomes 0x44 and shares an
        // entry with 0x44 to 0x46.
        const int mask = 0xFF & ~((1 << dropBits) - 1);
        return {c.r & mask, c.g & mask, c.b & mask};
    }
};

Palette BuildPalette(const Canvas& image) {
    Palette palette;
    // Ends at 6 dropped bits at the latest: each channel then has 4 values, which makes at most 64
    // colours.
    for (;; ++palette.dropBits) {
        // Black is seeded even if no opaque pixel uses it. As the smallest key it sorts first in
        // the set, which is what gives it index 0.
        std::set<ColourKey> distinct{ColourKey{0, 0, 0}};
        for (const Pixel& p : image.pixels) {
            if (p.opaque) distinct.insert(palette.Key(p.colour));
        }
        // Continuing drops one more bit and counts all the colours again.
        if (distinct.size() > kPaletteEntries) continue;
        palette.index.clear();
        std::uint8_t next = 0;
        for (const ColourKey& key : distinct) {
            palette.colours[next] = Rgb{static_cast<std::uint8_t>(std::get<0>(key)),
                                        static_cast<std::uint8_t>(std::get<1>(key)),
                                        static_cast<std::uint8_t>(std::get<2>(key))};
            // With exactly 256 colours the last increment wraps next to 0, but the loop is over by
            // then, so no index is given twice.
            palette.index[key] = next++;
        }
        return palette;
    }
}

void PutIconImage(Bytes& out, const Canvas& image) {
    // The width stands for both sides, so the canvas must be square; with fewer rows than columns,
    // At would index past the pixels.
    const int edge = image.width;
    const std::size_t xorRow = RowBytes(edge, 8);
    const std::size_t andRow = RowBytes(edge, 1);
    // The height counts the colour bitmap and the mask stacked together.
    PutInfoHeader(out, edge, 2 * edge, 8, static_cast<std::uint32_t>((xorRow + andRow) * edge), 0);

    const Palette palette = BuildPalette(image);
    // All 256 entries are written, unused ones as black, because the size in the directory counts
    // a full palette. The file order is blue, green, red and a zero byte.
    for (const Rgb& c : palette.colours) {
        Put8(out, c.b);
        Put8(out, c.g);
        Put8(out, c.r);
        Put8(out, 0);
    }
    // Canvases hold the top row first and the file the bottom row first, so both bitmaps are
    // walked upwards.
    for (int y = edge - 1; y >= 0; --y) {
        for (int x = 0; x < edge; ++x) {
            const Pixel& p = image.At(x, y);
            // at() throws on an unknown key, but this palette was built from the same pixels with
            // the same dropBits, so every opaque colour is found.
            Put8(out, p.opaque ? palette.index.at(palette.Key(p.colour)) : 0);
        }
        for (std::size_t pad = edge; pad < xorRow; ++pad) Put8(out, 0);
    }
    for (int y = edge - 1; y >= 0; --y) {
        Bytes row(andRow, 0);
        for (int x = 0; x < edge; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in
            // byte 1.
            if (!image.At(x, y).opaque) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

// Little-endian access to a file's bytes. It holds a reference, so the bytes must outlive it, and
// the reading methods do no bounds check: callers ask Has first.
class Reader {
public:
    explicit Reader(const Bytes& file) : file_(file) {}
    bool Has(std::size_t offset, std::size_t count) const {
        // Subtracting instead of adding offset and count avoids an overflow that could make a huge
        // range seem to fit. The first test keeps the subtraction from wrapping below zero.
        return offset <= file_.size() && count <= file_.size() - offset;
    }
    std::uint32_t U8(std::size_t at) const { return file_[at]; }
    std::uint32_t U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
    std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
    std::int32_t S32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

private:
    const Bytes& file_;
};

// Gathers the differences instead of stopping at the first, so one run can show several wrong
// fields.
class Report {
public:
    template <typename A, typename B>
    void Expect(const std::string& what, A expected, B seen) {
        // Both sides are widened first, so signed and unsigned values compare by value: an int of
        // -1 does not equal an unsigned 0xFFFFFFFF.
        if (static_cast<long long>(expected) != static_cast<long long>(seen)) {
            lines_.push_back(what + ": expected " + std::to_string(expected) + ", seen " + std::to_string(seen));
        }
    }
    void Fail(const std::string& line) { lines_.push_back(line); }
    // Moves the lines out, so it is the last call on a report.
    std::vector<std::string> Take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
};

// The caller must already know that the whole header lies inside the file. Offsets count from the
// header's start; the resolution is left to CheckBitmap.
void CheckInfoHeader(const Reader& in, std::size_t at, const std::string& label, int width, int height, int bits,
                     Report& report) {
    report.Expect(label + " header size", kInfoHeaderBytes, in.U32(at));
    report.Expect(label + " width", width, in.S32(at + 4));
    report.Expect(label + " height", height, in.S32(at + 8));
    report.Expect(label + " planes", 1, in.U16(at + 12));
    report.Expect(label + " bits per pixel", bits, in.U16(at + 14));
    report.Expect(label + " compression", kBiRgb, in.U32(at + 16));
}

// Bit of the mask for the pixel (x, y), y counted from the top.
bool Transparent(const Reader& in, std::size_t maskAt, int edge, int x, int y) {
    // Mask rows are stored bottom-up, so the top row is the last. For an edge of 16, y = 0 starts
    // 4 * 15 = 60 bytes after maskAt.
    const std::size_t row = maskAt + RowBytes(edge, 1) * static_cast<std::size_t>(edge - 1 - y);
    return (in.U8(row + x / 8) & (0x80u >> (x % 8))) != 0;
}

}  // namespace

Bytes EncodeIcon(const std::vector<Canvas>& images) {
    Bytes out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // resource type: icon
    Put16(out, static_cast<std::uint32_t>(images.size()));
    // The first image follows the whole directory: with two images it starts at 6 + 2 * 16 = 38.
    std::size_t offset = kIconDirBytes + kIconEntryBytes * images.size();
    for (const Canvas& image : images) {
        const std::size_t bytes = IconImageBytes(image.width);
        Put8(out, image.width);
        Put8(out, image.height);
        Put8(out, 0);  // colour count: 0 stands for 256
        Put8(out, 0);  // reserved
        Put16(out, 1);  // planes
        Put16(out, 8);  // bits per pixel
        Put32(out, static_cast<std::uint32_t>(bytes));
        Put32(out, static_cast<std::uint32_t>(offset));
        offset += bytes;
    }
    // Must keep the order of the entries above, since their offsets were summed in that order.
    for (const Canvas& image : images) PutIconImage(out, image);
    return out;
}

// Opacity is ignored here: a transparent pixel is written with whatever colour it holds.
Bytes EncodeBitmap(const Canvas& image, std::int32_t pixelsPerMetre, std::size_t trailingBytes) {
    const std::size_t row = RowBytes(image.width, 24);
    const std::size_t pixelBytes = row * image.height;
    const std::size_t offBits = kFileHeaderBytes + kInfoHeaderBytes;
    Bytes out;
    Put8(out, 'B');
    Put8(out, 'M');
    // The file size counts the trailing bytes, while the image size in the info header covers the
    // pixel rows alone.
    Put32(out, static_cast<std::uint32_t>(offBits + pixelBytes + trailingBytes));
    Put32(out, 0);  // two reserved words
    Put32(out, static_cast<std::uint32_t>(offBits));
    // A positive height means the rows are stored bottom-up.
    PutInfoHeader(out, image.width, image.height, 24, static_cast<std::uint32_t>(pixelBytes), pixelsPerMetre);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.At(x, y).colour;
            Put8(out, c.b);
            Put8(out, c.g);
            Put8(out, c.r);
        }
        for (std::size_t pad = static_cast<std::size_t>(image.width) * 3; pad < row; ++pad) Put8(out, 0);
    }
    out.insert(out.end(), trailingBytes, 0);
    return out;
}

std::vector<std::string> CheckIcon(const Bytes& file, const IconExpectation& want) {
    Report report;
    const Reader in(file);
    // A wrong size is only noted; the Has tests below decide how far the file can be read.
    report.Expect("file size", want.fileBytes, file.size());
    if (!in.Has(0, kIconDirBytes)) {
        report.Fail("file too short for the icon header");
        return report.Take();
    }
    report.Expect("reserved word", 0, in.U16(0));
    report.Expect("resource type", 1, in.U16(2));
    report.Expect("image count", want.sizes.size(), in.U16(4));
    // The loop pairs images with expected sizes by position, which means nothing once the counts
    // differ.
    if (in.U16(4) != want.sizes.size()) return report.Take();

    // Where the images should lie, worked out from the expected sizes. A wrong offset field is
    // reported, but reading goes on at this computed place.
    std::size_t offset = kIconDirBytes + kIconEntryBytes * want.sizes.size();
    for (std::size_t i = 0; i < want.sizes.size(); ++i) {
        const int edge = want.sizes[i];
        const std::string label = "image " + std::to_string(i) + " (" + std::to_string(edge) + " px)";
        const std::size_t entry = kIconDirBytes + kIconEntryBytes * i;
        if (!in.Has(entry, kIconEntryBytes)) {
            report.Fail(label + ": file too short for its directory entry");
            return report.Take();
        }
        const std::size_t bytes = IconImageBytes(edge);
        report.Expect(label + " entry width", edge, in.U8(entry));
        report.Expect(label + " entry height", edge, in.U8(entry + 1));
        report.Expect(label + " entry colour count", 0, in.U8(entry + 2));
        report.Expect(label + " entry planes", 1, in.U16(entry + 4));
        report.Expect(label + " entry bits per pixel", 8, in.U16(entry + 6));
        report.Expect(label + " entry byte count", bytes, in.U32(entry + 8));
        report.Expect(label + " entry offset", offset, in.U32(entry + 12));
        if (!in.Has(offset, bytes)) {
            report.Fail(label + ": file too short for its image");
            return report.Take();
        }
        CheckInfoHeader(in, offset, label, edge, 2 * edge, 8, report);
        const std::size_t maskAt = offset + kInfoHeaderBytes + kPaletteEntries * 4 + RowBytes(edge, 8) * edge;
        // The corner must be transparent and the centre opaque, so an inverted mask fails both
        // tests.
        if (!Transparent(in, maskAt, edge, 0, 0)) report.Fail(label + ": top-left pixel is opaque, not transparent");
        if (Transparent(in, maskAt, edge, edge / 2, edge / 2)) report.Fail(label + ": centre pixel is transparent");
        offset += bytes;
    }
    // Reports bytes left over after the last image.
    report.Expect("end of the last image", file.size(), offset);
    return report.Take();
}

std::vector<std::string> CheckBitmap(const Bytes& file, const BitmapExpectation& want) {
    Report report;
    const Reader in(file);
    const std::size_t offBits = kFileHeaderBytes + kInfoHeaderBytes;
    report.Expect("file size", want.fileBytes, file.size());
    if (!in.Has(0, offBits)) {
        report.Fail("file too short for the bitmap headers");
        return report.Take();
    }
    // The letters read as one little-endian word: 0x42 | 0x4D00 = 0x4D42.
    report.Expect("signature", 'B' | 'M' << 8, in.U16(0));
    report.Expect("size field", want.fileBytes, in.U32(2));
    report.Expect("pixel offset", offBits, in.U32(10));
    CheckInfoHeader(in, kFileHeaderBytes, "bitmap", want.width, want.height, want.bitsPerPixel, report);
    report.Expect("horizontal pixels per metre", want.pixelsPerMetre, in.S32(kFileHeaderBytes + 24));
    report.Expect("vertical pixels per metre", want.pixelsPerMetre, in.S32(kFileHeaderBytes + 28));
    const std::size_t pixelEnd = offBits + RowBytes(want.width, want.bitsPerPixel) * want.height;
    // Needed before the trailing bytes are looked at, as a shorter file would otherwise pass that
    // loop unnoticed.
    if (!in.Has(0, pixelEnd)) {
        report.Fail("file too short for its pixels");
        return report.Take();
    }
    // Adds one line for each nonzero byte after the pixels.
    for (std::size_t at = pixelEnd; at < file.size(); ++at) {
        report.Expect("trailing byte at " + std::to_string(at), 0, in.U8(at));
    }
    return report.Take();
}

}  // namespace art
