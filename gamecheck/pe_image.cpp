/*
 * Walks a program file's headers in file order: MZ header, PE signature and file header, optional
 * header, then section table. Each step yields the offset or size that the next one needs, so the
 * order is fixed. BoundedFile checks each range against the file's size before reading, and the
 * first failure writes one reason and ends the walk. The result counts as good only when ok is set
 * at the very end; until then its image may be partly filled.
 */
#include "gamecheck/pe_image.h"

#include <cstdarg>
#include <cstdint>

#include "gamecheck/text.h"

namespace gamecheck {
namespace {

// Offsets and sizes of the fields read, from the PE format.
constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kPeOffsetField = 0x3c;
constexpr std::uint64_t kFileHeaderSize = 4 + 20;  // "PE\0\0" and IMAGE_FILE_HEADER
constexpr std::uint64_t kPe32OptionalSize = 96;    // the fixed part, before the data directories
// PE32+ widens the image base and four stack and heap sizes by 4 bytes each but drops the 4-byte
// BaseOfData: 96 + 20 - 4 = 112.
constexpr std::uint64_t kPe32PlusOptionalSize = 112;
constexpr std::uint64_t kSectionHeaderSize = 40;

// Fields are little-endian and may be unaligned, so they are built byte by byte: 4c 01 gives
// 0x14c. The wider readers cast before shifting, so the high half is not shifted as a signed int.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16; }
std::uint64_t U64(const std::uint8_t* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }

// A name that fills all eight raw bytes has no ending zero in the file, hence the ninth byte here.
void CopyName(const std::uint8_t* raw, char (&name)[9]) {
    int n = 0;
    for (; n < 8 && raw[n] != 0; ++n) name[n] = (raw[n] >= 0x20 && raw[n] < 0x7f) ? char(raw[n]) : '?';
    name[n] = '\0';
}

// Reads only what lies wholly inside the file; the sums cannot wrap, as every
// operand comes from a field of at most 32 bits.
class BoundedFile {
public:
    explicit BoundedFile(FileReader& file) : file_(file), size_(file.Size()) {}
    std::uint64_t size() const { return size_; }
    // Testing offset first keeps size_ - offset from wrapping. With 100 bytes and offset 90, a
    // count of 10 fits and 11 does not; offset 100 fits only a count of 0.
    bool Holds(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
        return Holds(offset, count) && file_.ReadAt(offset, buffer, count);
    }

private:
    FileReader& file_;
    std::uint64_t size_;
};

// Says why the file is no readable PE image.
GAMECHECK_PRINTF(2, 3) void Fail(PeReadResult& result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VFormatTo(result.reason, sizeof result.reason, format, args);
    va_end(args);
}

void CannotRead(PeReadResult& result, std::uint64_t offset) {
    Fail(result, "the file cannot be read at offset 0x%llx", static_cast<unsigned long long>(offset));
}

}  // namespace

// If sections overlap, the first in table order wins.
const Section* PeImage::SectionHolding(std::uint64_t rva, std::uint64_t size) const {
    for (std::size_t i = 0; i < sectionCount; ++i) {
        if (sections[i].Holds(rva, size)) return &sections[i];
    }
    return nullptr;
}

void ReadPeImage(FileReader& reader, PeReadResult& result) {
    result.ok = false;
    BoundedFile file(reader);
    const unsigned long long fileSize = file.size();
    if (fileSize == 0) return Fail(result, "the file is empty");

    std::uint8_t dos[kDosHeaderSize];
    // A file shorter than 64 bytes is read as far as it goes, so that a 10-byte text file is
    // reported as lacking "MZ", and only one that starts with "MZ" as cut short.
    const std::size_t head = fileSize < kDosHeaderSize ? static_cast<std::size_t>(fileSize) : sizeof dos;
    if (!file.Read(0, dos, head)) return CannotRead(result, 0);
    if (head < 2 || dos[0] != 'M' || dos[1] != 'Z') return Fail(result, "it does not start with \"MZ\"");
    if (head < kDosHeaderSize) {
        return Fail(result, "the file ends inside its MZ header (%llu of %llu bytes)", fileSize,
                           static_cast<unsigned long long>(kDosHeaderSize));
    }

    const std::uint64_t pe = U32(dos + kPeOffsetField);
    std::uint8_t header[kFileHeaderSize];
    if (!file.Holds(pe, kFileHeaderSize)) {
        return Fail(result, "its PE header at offset 0x%llx lies past the end of the file (%llu bytes)",
                           static_cast<unsigned long long>(pe), fileSize);
    }
    if (!file.Read(pe, header, sizeof header)) return CannotRead(result, pe);
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) {
        return Fail(result, "it has no PE signature at offset 0x%llx (an MS-DOS program?)",
                           static_cast<unsigned long long>(pe));
    }

    PeImage& image = result.image;
    image.machine = U16(header + 4);
    const std::uint16_t sectionCount = U16(header + 6);
    // Offsets count from the signature, so each is 4 more than within the file header itself.
    const std::uint16_t optionalSize = U16(header + 20);

    const std::uint64_t optional = pe + kFileHeaderSize;
    if (!file.Holds(optional, optionalSize)) {
        return Fail(result, "the file ends inside its optional header (%u bytes at offset 0x%llx)", optionalSize,
                           static_cast<unsigned long long>(optional));
    }
    // Holds the fixed part of either format; the data directories behind it are not read.
    std::uint8_t fixed[kPe32PlusOptionalSize] = {};
    const std::size_t fixedRead = optionalSize < sizeof fixed ? optionalSize : sizeof fixed;
    if (!file.Read(optional, fixed, fixedRead)) return CannotRead(result, optional);
    // The magic number takes two bytes, and the full minimum size is known only once it tells PE32
    // from PE32+.
    if (optionalSize < 2) return Fail(result, "its optional header is too short (%u bytes)", optionalSize);
    image.magic = U16(fixed);
    if (image.magic != kMagicPe32 && image.magic != kMagicPe32Plus) {
        return Fail(result, "its optional header has the unknown magic number 0x%x", image.magic);
    }
    const bool plus = image.magic == kMagicPe32Plus;
    const std::uint64_t needed = plus ? kPe32PlusOptionalSize : kPe32OptionalSize;
    if (optionalSize < needed) {
        return Fail(result, "its optional header is too short (%u bytes, at least %llu for %s)", optionalSize,
                           static_cast<unsigned long long>(needed), plus ? "PE32+" : "PE32");
    }
    // PE32 has BaseOfData at 24 and a 4-byte base at 28; PE32+ puts an 8-byte base at 24.
    image.imageBase = plus ? U64(fixed + 24) : U32(fixed + 28);

    // The table follows the optional header's declared size, not its fixed part: with the PE
    // header at 0x80 and a size of 0xe0, it starts at 0x80 + 0x18 + 0xe0 = 0x178.
    const std::uint64_t table = optional + optionalSize;
    if (!file.Holds(table, sectionCount * kSectionHeaderSize)) {
        return Fail(result, "its section table (%u sections at offset 0x%llx) runs past the end of the file (%llu bytes)",
                           sectionCount, static_cast<unsigned long long>(table), fileSize);
    }
    // Must come before the loop, which stores into an array of kMaxSections entries.
    if (sectionCount > kMaxSections) return Fail(result, "it has %u sections, more than Windows loads (%zu)", sectionCount, kMaxSections);
    image.sectionCount = 0;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        std::uint8_t raw[kSectionHeaderSize];
        const std::uint64_t at = table + i * kSectionHeaderSize;
        if (!file.Read(at, raw, sizeof raw)) return CannotRead(result, at);
        Section& s = image.sections[image.sectionCount];
        CopyName(raw, s.name);
        s.virtualSize = U32(raw + 8);
        s.virtualAddress = U32(raw + 12);
        s.rawSize = U32(raw + 16);
        s.rawOffset = U32(raw + 20);
        // Bytes 24 to 35, the relocation and line number fields, are skipped.
        s.characteristics = U32(raw + 36);
        // A section without file data, such as one of zeroed variables, may carry any offset, so
        // its offset is not checked.
        if (s.rawSize != 0 && !file.Holds(s.rawOffset, s.rawSize)) {
            return Fail(result, "section %u \"%s\" has its file data at 0x%x to 0x%llx, past the end of the file (%llu bytes)",
                               i + 1u, s.name, s.rawOffset,
                               static_cast<unsigned long long>(s.rawOffset) + s.rawSize, fileSize);
        }
        // Counted only once its range has passed, so sectionCount never includes a refused
        // section.
        ++image.sectionCount;
    }
    result.ok = true;
}

}  // namespace gamecheck
