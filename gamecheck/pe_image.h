// A Windows program file's headers and section table, read through a small
// file seam. Every offset is checked against the file's size before it is read,
// in 64-bit arithmetic, so no value in the file can make a read wrap or overrun.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gamecheck {

// The reads the PE reader makes; the real ones are a C stdio file natively and
// a Win32 file on Windows, the tests' one an image in memory.
struct FileReader {
    virtual ~FileReader() = default;
    virtual std::uint64_t Size() = 0;
    // Reads exactly count bytes at offset; false when that fails. Callers stay within Size().
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

inline constexpr std::uint16_t kMachineI386 = 0x14c;
inline constexpr std::uint16_t kMagicPe32 = 0x10b;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20b;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
inline constexpr std::uint32_t kSectionWrite = 0x80000000;    // IMAGE_SCN_MEM_WRITE
// The most sections the Windows loader accepts in an image.
inline constexpr std::size_t kMaxSections = 96;

struct Section {
    char name[9];  // printable ASCII only, ended
    std::uint32_t virtualAddress;  // relative to the image base
    std::uint32_t virtualSize;
    std::uint32_t rawSize;    // bytes of file data
    std::uint32_t rawOffset;  // where they are in the file
    std::uint32_t characteristics;

    // Bytes the section spans in memory: its virtual size, or its file data when that is 0.
    std::uint64_t MemorySize() const { return virtualSize != 0 ? virtualSize : rawSize; }
    // Of those, the leading bytes that come from the file; the rest is zero-filled.
    std::uint64_t FileBackedSize() const { return rawSize < MemorySize() ? rawSize : MemorySize(); }
    bool Holds(std::uint64_t rva, std::uint64_t size) const {
        return rva >= virtualAddress && rva + size <= virtualAddress + MemorySize();
    }
};

struct PeImage {
    std::uint16_t machine = 0;
    std::uint16_t magic = 0;  // of the optional header: kMagicPe32 or kMagicPe32Plus
    std::uint64_t imageBase = 0;
    Section sections[kMaxSections] = {};
    std::size_t sectionCount = 0;

    // The section whose memory holds all of [rva, rva + size), or nullptr.
    const Section* SectionHolding(std::uint64_t rva, std::uint64_t size) const;
    // The section whose memory holds rva itself, or nullptr.
    const Section* SectionAt(std::uint64_t rva) const { return SectionHolding(rva, 1); }
};

struct PeReadResult {
    bool ok = false;
    char reason[200] = {};  // when not ok: why the file is no readable PE image, one clause
    PeImage image;
};

// Reads the headers and the section table, and checks that every section's
// file data lies inside the file.
void ReadPeImage(FileReader& file, PeReadResult& result);

}  // namespace gamecheck
