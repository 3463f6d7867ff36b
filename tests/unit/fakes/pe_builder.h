// Synthetic PE images for the gamecheck tests: headers, a section table and each
// section's file data, laid out as a linker would, and a file over those bytes
// that fails the test on any read past its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gamecheck/pe_image.h"

namespace pe_builder {

inline constexpr std::uint32_t kCode = 0x60000020;          // code, execute, read
inline constexpr std::uint32_t kReadOnlyData = 0x40000040;  // initialised data, read
inline constexpr std::uint32_t kData = 0xc0000040;          // initialised data, read, write

struct SectionLayout {
    std::string name;
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t characteristics;
};

struct ImageLayout {
    std::uint16_t machine = 0x14c;
    std::uint16_t magic = 0x10b;
    std::uint64_t imageBase = 0x400000;
    std::vector<SectionLayout> sections;
};

// The bytes, and where the builder put each part, for tests that spoil one of them.
struct Image {
    std::vector<std::uint8_t> bytes;
    std::size_t peOffset = 0;        // "PE\0\0"
    std::size_t optionalOffset = 0;  // the optional header
    std::size_t tableOffset = 0;     // the section table
    std::vector<std::size_t> rawOffsets;
    std::uint64_t imageBase = 0;
    std::vector<SectionLayout> sections;

    void Put16(std::size_t at, std::uint16_t v) { Put(at, v, 2); }
    void Put32(std::size_t at, std::uint32_t v) { Put(at, v, 4); }
    void Put(std::size_t at, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // The file byte behind a game address, or nullptr where no file data lies.
    std::uint8_t* AtAddress(std::uint64_t address) {
        const std::uint64_t rva = address - imageBase;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const SectionLayout& s = sections[i];
            if (rva >= s.virtualAddress && rva < std::uint64_t{s.virtualAddress} + s.rawSize) {
                return &bytes[rawOffsets[i] + (rva - s.virtualAddress)];
            }
        }
        return nullptr;
    }
    std::size_t SectionHeader(std::size_t index) const { return tableOffset + 40 * index; }
};

inline Image Build(const ImageLayout& layout) {
    Image image;
    image.imageBase = layout.imageBase;
    image.sections = layout.sections;
    const bool plus = layout.magic == 0x20b;
    const std::uint16_t optionalSize = plus ? 240 : 224;  // the fixed part and 16 data directories
    image.peOffset = 0x80;
    image.optionalOffset = image.peOffset + 24;
    image.tableOffset = image.optionalOffset + optionalSize;
    std::size_t raw = (image.tableOffset + 40 * layout.sections.size() + 0x1ff) & ~std::size_t{0x1ff};
    for (const SectionLayout& s : layout.sections) {
        image.rawOffsets.push_back(raw);
        raw += s.rawSize;
    }
    image.bytes.assign(raw, 0);

    image.bytes[0] = 'M';
    image.bytes[1] = 'Z';
    image.Put32(0x3c, static_cast<std::uint32_t>(image.peOffset));
    std::memcpy(&image.bytes[image.peOffset], "PE\0\0", 4);
    image.Put16(image.peOffset + 4, layout.machine);
    image.Put16(image.peOffset + 6, static_cast<std::uint16_t>(layout.sections.size()));
    image.Put16(image.peOffset + 20, optionalSize);
    image.Put16(image.peOffset + 22, 0x0102);  // executable, 32-bit words
    image.Put16(image.optionalOffset, layout.magic);
    if (plus) image.Put(image.optionalOffset + 24, layout.imageBase, 8);
    else image.Put32(image.optionalOffset + 28, static_cast<std::uint32_t>(layout.imageBase));
    image.Put32(image.optionalOffset + 32, 0x1000);  // section alignment
    image.Put32(image.optionalOffset + 36, 0x200);   // file alignment
    image.Put32(image.optionalOffset + (plus ? 108 : 92), 16);  // data directories
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionLayout& s = layout.sections[i];
        const std::size_t at = image.SectionHeader(i);
        std::memcpy(&image.bytes[at], s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
        image.Put32(at + 8, s.virtualSize);
        image.Put32(at + 12, s.virtualAddress);
        image.Put32(at + 16, s.rawSize);
        image.Put32(at + 20, static_cast<std::uint32_t>(image.rawOffsets[i]));
        image.Put32(at + 36, s.characteristics);
    }
    return image;
}

// The first `size` bytes of an image, as a file; a read past them fails the test.
class FakeFile final : public gamecheck::FileReader {
public:
    FakeFile(const std::vector<std::uint8_t>& bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    explicit FakeFile(const std::vector<std::uint8_t>& bytes) : FakeFile(bytes, bytes.size()) {}

    std::uint64_t Size() override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > size_ || count > size_ - offset) {
            ADD_FAILURE() << "read of " << count << " bytes at 0x" << std::hex << offset << " in a file of 0x"
                          << size_ << " bytes";
            return false;
        }
        std::memcpy(buffer, bytes_.data() + offset, count);
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t size_;
};

}  // namespace pe_builder
