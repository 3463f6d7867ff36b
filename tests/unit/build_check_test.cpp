/*
 * Runs gamecheck over executable images built in memory and compares both the verdict and the
 * printed text. Each case starts from GameImage, the image expected to match, and spoils one
 * aspect of it, either in the layout before building or in the finished bytes. Check then carries
 * the bytes through CheckGameBuild and WriteVerdict. The tests keep two kinds of bad result apart:
 * a readable image of another build, whose failed checks are listed, and a file that cannot be
 * read as a program, which gets a single line with the reason.
 */
#include "gamecheck/build_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fakes/game_image.h"
#include "fakes/pe_builder.h"
#include "trainer/cheat_table.h"

namespace {

using pe_builder::Image;
using pe_builder::ImageLayout;
using pe_builder::SectionLayout;

using game_image::GameImage;
using game_image::GameLayout;

// Verdict and text come from the same run, so the text can serve as the message when a comparison
// of the verdict fails.
struct Result {
    gamecheck::Verdict verdict;
    std::string text;
};

// The size is separate from the bytes so that the truncation test can present a shorter file
// without copying the image for each length.
Result Check(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    Result r;
    pe_builder::FakeFile file(bytes, size);
    // Unreadable files are expected to give 0, and a count that merely happened to start at 0
    // would hide that nobody wrote it.
    r.verdict.failureCount = 99;  // sentinel: the check must set it
    gamecheck::CheckGameBuild(file, r.verdict);
    game_image::StringSink sink;
    gamecheck::WriteVerdict("gta2.exe", r.verdict, sink);
    r.text = sink.text;
    return r;
}

Result Check(const Image& image) { return Check(image.bytes, image.bytes.size()); }

// Only the first failureCount entries are read. The set drops repeats: three failed header checks,
// all at address 0, come out as {0}, which is why the cases compare the count separately.
std::set<std::uint32_t> FailedAddresses(const gamecheck::Verdict& v) {
    std::set<std::uint32_t> addresses;
    for (std::size_t i = 0; i < v.failureCount; ++i) addresses.insert(v.failures[i].address);
    return addresses;
}

// Weapons without a patch site are skipped, and the set merges the site that the Machine Gun and
// the S-Machine Gun share, so the result matches the 7 sites of the report rather than the number
// of weapons.
std::set<std::uint32_t> AllSites() {
    std::set<std::uint32_t> sites;
    for (const trainer::WeaponCheat& w : trainer::kWeaponCheats) {
        if (w.patchSite != trainer::kNoPatchSite) sites.insert(w.patchSite);
    }
    return sites;
}

// The two fixed cells plus the flag byte of each debug toggle, taken from the trainer's own table
// so that the expectation follows it.
std::set<std::uint32_t> AllDataCells() {
    std::set<std::uint32_t> cells = {trainer::kWeaponBlockPointer, trainer::kTimeOfDayByte};
    for (const trainer::DebugToggle& d : trainer::kDebugToggles) cells.insert(d.flagByte);
    return cells;
}

// One variation of the game's image and what the check must say about it. Layout edits go through
// the builder, so the headers and the contents are made from the changed layout; byte edits alter
// the finished file behind its back.
struct BuildCase {
    const char* name;
    std::function<void(ImageLayout&)> editLayout;  // before the image is built
    std::function<void(Image&)> editBytes;     // after
    gamecheck::Outcome outcome;
    std::set<std::uint32_t> failedAddresses;  // 0 stands for the header checks
    // Kept beside the address set because failures can share an address: the PE32+ case has 3
    // failures and only address 0.
    std::size_t failures;
    std::vector<std::string> lines;  // each must appear in the text
};

// The loop calls both edits for each case, and calling an empty std::function would throw, so a
// case without an edit names one of these.
void NoLayoutEdit(ImageLayout&) {}
void NoByteEdit(Image&) {}

TEST(BuildCheck, ReadablePeImagesMatchOrNameEveryFailedCheck) {
    using gamecheck::Outcome;
    // When a header check fails the game addresses are not looked at, so 0 is the only address
    // such a case can report.
    const std::set<std::uint32_t> header = {0};
    // The total of 22 is 3 header checks, 7 sites and 12 data cells. The odd sizes cut through a
    // four-byte item: 0x273944 is the weapon block pointer 0x673944 less the image base 0x400000,
    // and subtracting the section start 0x195000 and adding 2 leaves two of its four bytes inside.
    // Likewise 0x2af1 ends ".text" two bytes into the site at 0x4cfaef.
    const std::vector<BuildCase> cases = {
        {"the game's build", NoLayoutEdit, NoByteEdit, Outcome::Matches, {}, 0,
         {"Checking \"gta2.exe\"\nThis build matches: the trainer is made for it.\n"
          "  PE32 image for i386, image base 0x400000: ok\n"
          "  7 code patch sites, each executable and holding its restore bytes: ok\n"
          "  12 data cells, each in a writable section: ok\n"}},
        {"one byte off at one site", NoLayoutEdit, [](Image& i) { *i.AtAddress(0x4ce3e6 + 3) = 0x0b; },
         Outcome::OtherBuild, {0x4ce3e6}, 1,
         {"Checking \"gta2.exe\"\nThis build does not match: 1 of 22 checks failed.\n"
          "The trainer is not made for it and could crash the game.\n  PE32 image",
          "  7 code patch sites, each executable and holding its restore bytes: 1 failed\n"
          "    0x4ce3e6 code patch site (Flarnix Double Gun): expected c6 46 02 0a, found c6 46 02 0b\n"
          "  12 data cells, each in a writable section: ok\nThis build does not match: 1 of 22 checks failed.\n"}},
        {"the site two weapons share, patched", NoLayoutEdit,
         [](Image& i) { std::memset(i.AtAddress(0x4ce5ef), 0x90, 4); }, Outcome::OtherBuild, {0x4ce5ef}, 1,
         {"    0x4ce5ef code patch site (Flarnix Machine Gun, Flarnix S-Machine Gun): expected c6 46 02 02, "
          "found 90 90 90 90\n"}},
        {"code in a section that is not executable",
         [](ImageLayout& s) { s.sections[0].characteristics = pe_builder::kReadOnlyData; }, NoByteEdit,
         Outcome::OtherBuild, AllSites(), 7,
         {"    0x4ce18a code patch site (Flarnix Gun): expected inside an executable section, found section "
          "\".text\", which is not executable\n"}},
        {"a site past its section's file data", [](ImageLayout& s) { s.sections[0].rawSize = 0x2000; }, NoByteEdit,
         Outcome::OtherBuild, {0x4cfaef}, 1,
         {"    0x4cfaef code patch site (Flarnix OddGun): expected code from the file, c6 46 02 14, found past the "
          "file data of section \".text\" (zero-filled memory)\n"}},
        {"a site whose last two bytes lie past the file data", [](ImageLayout& s) { s.sections[0].rawSize = 0x2af1; },
         NoByteEdit, Outcome::OtherBuild, {0x4cfaef}, 1, {"past the file data of section \".text\""}},
        {"a site running past the end of its section",
         [](ImageLayout& s) { s.sections[0].virtualSize = s.sections[0].rawSize = 0x2af1; }, NoByteEdit,
         Outcome::OtherBuild, {0x4cfaef}, 1,
         {"expected inside an executable section, found running past the end of section \".text\"\n"}},
        {"no code section", [](ImageLayout& s) { s.sections.erase(s.sections.begin()); }, NoByteEdit,
         Outcome::OtherBuild, AllSites(), 7,
         {"    0x4cdf3e code patch site (Flarnix ShotGun): expected inside an executable section, found outside "
          "every section\n"}},
        {"data cells in a read-only section", [](ImageLayout& s) { s.sections[2].characteristics = pe_builder::kReadOnlyData; },
         NoByteEdit, Outcome::OtherBuild, AllDataCells(), 12,
         {"  12 data cells, each in a writable section: 12 failed\n",
          "    0x673944 weapon block pointer: expected inside a writable section, found section \".data\", which is "
          "read-only\n",
          "    0x5ead9e debug flag byte (Keep Weapons After Death): expected inside a writable section",
          "    0x595011 time-of-day byte: expected inside a writable section"}},
        {"the weapon block pointer's last two bytes past the data section",
         [](ImageLayout& s) { s.sections[2].virtualSize = 0x273944 - 0x195000 + 2; }, NoByteEdit, Outcome::OtherBuild,
         {0x673944}, 1, {"found running past the end of section \".data\"\n"}},
        {"another image base", [](ImageLayout& s) { s.imageBase = 0x10000000; }, NoByteEdit, Outcome::OtherBuild,
         header, 1,
         {"This build does not match: 1 of the 3 header checks failed.\n",
          "  PE32 image for i386, image base 0x400000: 1 failed\n"
          "    image base: expected 0x400000, found 0x10000000\n"
          "  Game addresses not checked: they hold only in a PE32 i386 image at 0x400000.\n"
          "This build does not match: 1 of the 3 header checks failed.\n"}},
        {"PE32+ for x86-64",
         [](ImageLayout& s) {
             // Format, machine and image base all change, so the three header checks must each
             // report their own failure rather than stop at the first. This base needs more than
             // 32 bits, so the text also shows that it is not cut short.
             s.magic = 0x20b;
             s.machine = 0x8664;
             s.imageBase = 0x140000000;
         },
         NoByteEdit, Outcome::OtherBuild, header, 3,
         {"    format: expected PE32 (magic 0x10b), found PE32+ (magic 0x20b), a 64-bit program\n"
          "    machine: expected i386 (0x14c), found 0x8664 (x86-64)\n"
          "    image base: expected 0x400000, found 0x140000000\n"}},
        {"PE32 for ARM", [](ImageLayout& s) { s.machine = 0x1c0; }, NoByteEdit, Outcome::OtherBuild, header, 1,
         {"    machine: expected i386 (0x14c), found 0x1c0 (ARM)\n"}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layout for each case keeps one case's edits from reaching the next. The layout
        // must be edited before GameImage builds from it, and the bytes after.
        ImageLayout layout = GameLayout();
        c.editLayout(layout);
        Image image = GameImage(layout);
        c.editBytes(image);
        const Result r = Check(image);
        EXPECT_EQ(r.verdict.outcome, c.outcome) << r.text;
        EXPECT_EQ(r.verdict.failureCount, c.failures) << r.text;
        EXPECT_EQ(FailedAddresses(r.verdict), c.failedAddresses) << r.text;
        // Each entry is searched for as one piece, so an entry that spans several lines also pins
        // their order and that nothing stands between them.
        for (const std::string& line : c.lines) EXPECT_NE(r.text.find(line), std::string::npos) << line << "\nin\n" << r.text;
    }
}

// reason is only the part of the message after the fixed opening and before the final full stop,
// both of which the test adds or checks itself.
struct UnreadableCase {
    const char* name;
    std::function<void(Image&)> spoil;
    const char* reason;
};

TEST(BuildCheck, FilesThatAreNoReadablePeImageGiveOneLineWithTheReason) {
    // The expected offsets follow from the PE layout: signature at 0x80, optional header 4 + 20
    // bytes later at 0x98, section table after its 224 bytes at 0x178. Two cases guard 32-bit
    // sums: 0xfffffff0 + 0x200 is 0x1000001f0, but wrapped it would be 0x1f0 and seem to lie
    // inside the file.
    const std::vector<UnreadableCase> cases = {
        {"empty", [](Image& i) { i.bytes.clear(); }, "the file is empty"},
        {"one byte", [](Image& i) { i.bytes.resize(1); }, "it does not start with \"MZ\""},
        {"not MZ", [](Image& i) { i.bytes[0] = 'Z'; }, "it does not start with \"MZ\""},
        {"PE header offset past the end", [](Image& i) { i.Put32(0x3c, 0xfffffffc); },
         "its PE header at offset 0xfffffffc lies past the end of the file"},
        {"no PE signature", [](Image& i) { i.bytes[i.peOffset + 1] = 'X'; }, "it has no PE signature at offset 0x80"},
        {"unknown optional header", [](Image& i) { i.Put16(i.optionalOffset, 0x107); },
         "its optional header has the unknown magic number 0x107"},
        {"optional header too short for its image base", [](Image& i) { i.Put16(i.peOffset + 20, 28); },
         "its optional header is too short (28 bytes, at least 96 for PE32)"},
        {"optional header larger than the file", [](Image& i) { i.Put16(i.peOffset + 20, 0xffff); },
         "the file ends inside its optional header (65535 bytes at offset 0x98)"},
        {"section count past the end", [](Image& i) { i.Put16(i.peOffset + 6, 0xffff); },
         "its section table (65535 sections at offset 0x178) runs past the end of the file"},
        {"more sections than Windows loads", [](Image& i) { i.Put16(i.peOffset + 6, 97); },
         "it has 97 sections, more than Windows loads (96)"},
        {"file data offset that wraps in 32 bits", [](Image& i) { i.Put32(i.SectionHeader(2) + 20, 0xfffffff0); },
         "section 3 \".data\" has its file data at 0xfffffff0 to 0x1000001f0, past the end of the file"},
        {"file data larger than the file", [](Image& i) { i.Put32(i.SectionHeader(0) + 16, 0xffffffff); },
         "section 1 \".text\" has its file data at 0x200 to 0x1000001ff, past the end of the file"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = GameImage();
        c.spoil(image);
        const Result r = Check(image);
        EXPECT_EQ(r.verdict.outcome, gamecheck::Outcome::Unreadable);
        // An unreadable file has no failed checks to count; the reason takes their place.
        EXPECT_EQ(r.verdict.failureCount, 0u);
        const std::string line = std::string("gamecheck: cannot read \"gta2.exe\" as a Windows program: ") + c.reason;
        // Only the start is compared here, which leaves the ending to the two checks below.
        EXPECT_EQ(r.text.compare(0, line.size(), line), 0) << r.text;
        // The first line break must be the last character, so the message is exactly one line.
        EXPECT_EQ(r.text.find('\n'), r.text.size() - 1) << r.text;
        EXPECT_EQ(r.text.compare(r.text.size() - 2, 2, ".\n"), 0) << r.text;
    }
}

// Cut anywhere, from the MZ header to the last byte of the last section, the
// file is unreadable, and the reader never asks for a byte past the cut.
TEST(BuildCheck, AnImageTruncatedAtAnyLengthIsUnreadable) {
    // The two formats have optional headers of different layout, so the cuts have to be tried on
    // both. Only the magic changes here; a complete PE32+ image would be another build, but a cut
    // one must be reported as unreadable first.
    for (const bool plus : {false, true}) {
        ImageLayout layout = GameLayout();
        if (plus) layout.magic = 0x20b;
        const Image image = GameImage(layout);
        // Stops one byte short of the full length, because the whole file is readable.
        for (std::size_t size = 0; size < image.bytes.size(); ++size) {
            SCOPED_TRACE((plus ? "PE32+ cut at " : "PE32 cut at ") + std::to_string(size));
            const Result r = Check(image.bytes, size);
            // ASSERT ends the test at the first bad length; EXPECT could repeat the same fault for
            // thousands of them.
            ASSERT_EQ(r.verdict.outcome, gamecheck::Outcome::Unreadable) << r.text;
            ASSERT_EQ(r.text.find('\n'), r.text.size() - 1) << r.text;
        }
    }
}

}  // namespace
