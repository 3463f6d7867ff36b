/*
 * Decides whether a game executable is the build the trainer's fixed addresses belong to, reading
 * the file and not a running process. CheckGameBuild parses the image, then a Checker tests the
 * headers and, only if these all pass, the code patch sites and data cells taken from the
 * trainer's own tables. Failed checks are appended to the caller's Verdict, which is the state the
 * steps share. WriteVerdict afterwards turns that Verdict into text, group by group, so it has to
 * run after CheckGameBuild or SetUnreadable has filled it.
 */
#include "gamecheck/build_check.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "trainer/cheat_table.h"

namespace gamecheck {
namespace {

using trainer::Bytes4;
using trainer::kWeaponCheats;

using Site = trainer::CodePatchSite;
constexpr const auto& kSites = trainer::kCodePatchSites;

// Each weapon with a site is named at its site: no site serves more than two.
constexpr bool EveryPatchingWeaponNamed() {
    std::size_t named = 0, patching = 0;
    for (const Site& s : kSites) named += s.weaponCount;
    for (const trainer::WeaponCheat& w : kWeaponCheats) patching += w.patchSite != trainer::kNoPatchSite;
    // Only the totals are compared. A site shared by two weapons adds 2 to the first sum through
    // its count and 2 to the second through the weapons that point at it.
    return named == patching;
}

// A cell of the game's data that the trainer writes: it must lie in writable memory.
struct DataCell {
    // An absolute address at the game's preferred image base; Cell subtracts that base before
    // looking for the section.
    std::uint32_t address;
    std::size_t width;
    const char* what;
    const char* toggle;  // the debug toggle's caption, or nullptr
};

// The array's length spells out what is added below: the pointer, one cell per toggle and the
// time-of-day byte. As the table is built at compile time, an entry too many stops the build
// instead of writing past the end.
constexpr std::array<DataCell, 1 + trainer::kDebugToggles.size() + 1> DataCells() {
    std::array<DataCell, 1 + trainer::kDebugToggles.size() + 1> cells{};
    std::size_t n = 0;
    cells[n++] = {trainer::kWeaponBlockPointer, sizeof(std::uint32_t), "weapon block pointer", nullptr};
    for (const trainer::DebugToggle& d : trainer::kDebugToggles) {
        cells[n++] = {d.flagByte, trainer::kDebugByteOn.size(), "debug flag byte", d.caption};
    }
    cells[n++] = {trainer::kTimeOfDayByte, trainer::kTimeOfDayForces[0].value.size(), "time-of-day byte", nullptr};
    return cells;
}

constexpr auto kDataCells = DataCells();
constexpr std::size_t kHeaderChecks = 3;  // format, machine, image base
static_assert(kSites.size() == 7, "seven code patch sites");
static_assert(EveryPatchingWeaponNamed(), "at most two weapons share a code patch site");
// Each check records at most one failure, so this sum is the largest count a run can reach. Add
// relies on it, as it takes the next slot without testing for room.
static_assert(kHeaderChecks + kSites.size() + kDataCells.size() == kCheckCount, "every check has room for its failure");

void SiteName(const Site& site, char (&name)[96]) {
    // "Flarnix Gun" from "Flarnix Gun 0": the caption without the flag it shows.
    auto weapon = [](std::size_t row) {
        const char* caption = kWeaponCheats[row].captions[0];
        // Drops the final space and flag digit: "Flarnix Gun 0" has 13 characters, so 11 are
        // printed. The result is an int because that is what the precision in "%.*s" takes.
        // Captions must keep this two-character ending.
        return static_cast<int>(std::strlen(caption) - 2);
    };
    const std::size_t a = site.weapons[0];
    // Equals the first weapon when the site has one and is the second when it has two. A count of
    // 0 would wrap the index, so every site needs at least one weapon.
    const std::size_t b = site.weapons[site.weaponCount - 1];
    if (site.weaponCount == 1) {
        FormatTo(name, sizeof name, "code patch site (%.*s)", weapon(a), kWeaponCheats[a].captions[0]);
    } else {
        FormatTo(name, sizeof name, "code patch site (%.*s, %.*s)", weapon(a), kWeaponCheats[a].captions[0],
                 weapon(b), kWeaponCheats[b].captions[0]);
    }
}

// Writes bytes as "8b 0d 10", two characters for the first and three for each later one. The loop
// goes on only while a space, two digits and the terminator still fit, so 64 characters hold 21
// bytes (62 characters) and further bytes are left out.
void HexBytes(const std::uint8_t* bytes, std::size_t count, char (&text)[64]) {
    std::size_t n = 0;
    text[0] = '\0';
    for (std::size_t i = 0; i < count && n + 4 <= sizeof text; ++i) {
        FormatTo(text + n, sizeof text - n, i ? " %02x" : "%02x", bytes[i]);
        n += i ? 3 : 2;
    }
}

// The leading space belongs to the name, so the caller can append it directly: 0x8664 becomes
// "0x8664 (x86-64)", and an unlisted machine stays a bare number.
const char* MachineName(std::uint16_t machine) {
    switch (machine) {
        case 0x8664: return " (x86-64)";
        case 0xaa64: return " (ARM64)";
        case 0x1c0: return " (ARM)";
        case 0x1c4: return " (ARM Thumb-2)";
        case 0x200: return " (Itanium)";
        default: return "";
    }
}

// Runs the checks against one parsed image and records only failures. It holds references, so the
// image, the reader and the verdict must outlive it.
class Checker {
public:
    Checker(const PeImage& image, FileReader& file, Verdict& verdict) : image_(image), file_(file), verdict_(verdict) {}

    // The three tests are independent, so a 64-bit program can fail several at once. They pass
    // address 0, which WriteGroup takes to mean that there is no address to print.
    void Headers() {
        if (image_.magic != kMagicPe32) {
            FailedCheck& f = Add(CheckGroup::Headers, 0);
            FormatTo(f.what, sizeof f.what, "format");
            FormatTo(f.expected, sizeof f.expected, "PE32 (magic 0x%x)", kMagicPe32);
            FormatTo(f.found, sizeof f.found, "PE32+ (magic 0x%x), a 64-bit program", image_.magic);
        }
        if (image_.machine != kMachineI386) {
            FailedCheck& f = Add(CheckGroup::Headers, 0);
            FormatTo(f.what, sizeof f.what, "machine");
            FormatTo(f.expected, sizeof f.expected, "i386 (0x%x)", kMachineI386);
            FormatTo(f.found, sizeof f.found, "0x%x%s", image_.machine, MachineName(image_.machine));
        }
        if (image_.imageBase != trainer::kGameImageBase) {
            FailedCheck& f = Add(CheckGroup::Headers, 0);
            FormatTo(f.what, sizeof f.what, "image base");
            FormatTo(f.expected, sizeof f.expected, "0x%x", trainer::kGameImageBase);
            FormatTo(f.found, sizeof f.found, "0x%llx", static_cast<unsigned long long>(image_.imageBase));
        }
    }

    // Stops at the first thing wrong with the site, so it adds one failure at most: first the
    // section and its execute right, then whether the file holds the bytes, then the bytes
    // themselves.
    void CodeSite(const Site& site) {
        // Sections are placed relative to the image base: with a base of 0x400000, address
        // 0x401000 is looked up as 0x1000.
        const std::uint64_t rva = site.address - trainer::kGameImageBase;
        const std::size_t width = site.restoreBytes.size();
        char expected[64];
        HexBytes(site.restoreBytes.data(), width, expected);
        const Section* s = image_.SectionHolding(rva, width);
        if (!s || !(s->characteristics & kSectionExecute)) {
            FailedCheck& f = Add(CheckGroup::CodeSites, site.address);
            SiteName(site, f.what);
            FormatTo(f.expected, sizeof f.expected, "inside an executable section");
            if (s) FormatTo(f.found, sizeof f.found, "section \"%s\", which is not executable", s->name);
            else Whereabouts(rva, f.found);
            return;
        }
        const std::uint64_t into = rva - s->virtualAddress;
        // Zeroed so that the report has defined bytes to print even when the read fails, which
        // counts as a mismatch.
        std::uint8_t found[sizeof site.restoreBytes] = {};
        // A section can be larger in memory than in the file, and the loader fills the rest with
        // zeros. The whole site must be file-backed: with 0x200 bytes in the file, a 4-byte site
        // at offset 0x1fe ends at 0x202 and fails.
        if (into + width > s->FileBackedSize()) {
            FailedCheck& f = Add(CheckGroup::CodeSites, site.address);
            SiteName(site, f.what);
            FormatTo(f.expected, sizeof f.expected, "code from the file, %s", expected);
            FormatTo(f.found, sizeof f.found, "past the file data of section \"%s\" (zero-filled memory)", s->name);
        } else if (!file_.ReadAt(s->rawOffset + into, found, width) ||
                   std::memcmp(found, site.restoreBytes.data(), width) != 0) {
            FailedCheck& f = Add(CheckGroup::CodeSites, site.address);
            SiteName(site, f.what);
            FormatTo(f.expected, sizeof f.expected, "%s", expected);
            char bytes[64];
            HexBytes(found, width, bytes);
            FormatTo(f.found, sizeof f.found, "%s", bytes);
        }
    }

    // Asks only that one writable section holds the entire cell. Its contents are not compared,
    // unlike a code site's.
    void Cell(const DataCell& cell) {
        const std::uint64_t rva = cell.address - trainer::kGameImageBase;
        const Section* s = image_.SectionHolding(rva, cell.width);
        if (s && (s->characteristics & kSectionWrite)) return;
        FailedCheck& f = Add(CheckGroup::DataCells, cell.address);
        if (cell.toggle) FormatTo(f.what, sizeof f.what, "%s (%s)", cell.what, cell.toggle);
        else FormatTo(f.what, sizeof f.what, "%s", cell.what);
        FormatTo(f.expected, sizeof f.expected, "inside a writable section");
        if (s) FormatTo(f.found, sizeof f.found, "section \"%s\", which is read-only", s->name);
        else Whereabouts(rva, f.found);
    }

private:
    // Appends a failure and hands back its slot. The texts are not cleared here, so the caller
    // must fill what, expected and found.
    FailedCheck& Add(CheckGroup group, std::uint32_t address) {
        FailedCheck& f = verdict_.failures[verdict_.failureCount++];
        f.group = group;
        f.address = address;
        return f;
    }

    // Where an address that no section wholly holds lies.
    void Whereabouts(std::uint64_t rva, char (&found)[96]) const {
        // Called once SectionHolding has found no section for the full width. If the first byte
        // still lies in a section, the range must therefore cross its end, as 4 bytes starting 2
        // before the end do.
        const Section* s = image_.SectionAt(rva);
        if (s) FormatTo(found, sizeof found, "running past the end of section \"%s\"", s->name);
        else FormatTo(found, sizeof found, "outside every section");
    }

    const PeImage& image_;
    FileReader& file_;
    Verdict& verdict_;
};

std::size_t FailuresIn(const Verdict& verdict, CheckGroup group) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < verdict.failureCount; ++i) n += verdict.failures[i].group == group;
    return n;
}

// Prints a heading with the group's result, then its failures in the order they were recorded. The
// line buffer is its own, so a caller may pass a title held in a buffer of the same name.
void WriteGroup(const Verdict& verdict, CheckGroup group, const char* title, TextSink& out) {
    char line[512];
    const std::size_t failed = FailuresIn(verdict, group);
    if (failed) FormatTo(line, sizeof line, "  %s: %zu failed\n", title, failed);
    else FormatTo(line, sizeof line, "  %s: ok\n", title);
    out.Write(line);
    for (std::size_t i = 0; i < verdict.failureCount; ++i) {
        const FailedCheck& f = verdict.failures[i];
        if (f.group != group) continue;
        if (f.address) {
            FormatTo(line, sizeof line, "    0x%x %s: expected %s, found %s\n", f.address, f.what, f.expected, f.found);
        } else {
            FormatTo(line, sizeof line, "    %s: expected %s, found %s\n", f.what, f.expected, f.found);
        }
        out.Write(line);
    }
}

}  // namespace

// Also resets the count and the flag, so a Verdict used before carries nothing over from its last
// file.
void SetUnreadable(Verdict& verdict, const char* reason) {
    verdict.outcome = Outcome::Unreadable;
    verdict.failureCount = 0;
    verdict.addressesChecked = false;
    FormatTo(verdict.reason, sizeof verdict.reason, "%s", reason);
}

void CheckGameBuild(FileReader& file, Verdict& verdict) {
    PeReadResult read;
    ReadPeImage(file, read);
    if (!read.ok) return SetUnreadable(verdict, read.reason);
    // Must come before the Checker runs, since Add appends at this count, and the test after
    // Headers reads it as the number of header failures.
    verdict.failureCount = 0;
    Checker checker(read.image, file, verdict);
    checker.Headers();
    // The addresses are the game's at its preferred base in a 32-bit image: in any other they mean nothing.
    verdict.addressesChecked = verdict.failureCount == 0;
    if (verdict.addressesChecked) {
        for (const Site& site : kSites) checker.CodeSite(site);
        for (const DataCell& cell : kDataCells) checker.Cell(cell);
    }
    verdict.outcome = verdict.failureCount == 0 ? Outcome::Matches : Outcome::OtherBuild;
}

// The path and reason go to the sink unformatted, so their length is not tied to the line buffer.
void WriteVerdict(const char* path, const Verdict& verdict, TextSink& out) {
    char line[512];
    if (verdict.outcome == Outcome::Unreadable) {
        out.Write("gamecheck: cannot read \"");
        out.Write(path);
        out.Write("\" as a Windows program: ");
        out.Write(verdict.reason);
        out.Write(".\n");
        return;
    }
    out.Write("Checking \"");
    out.Write(path);
    out.Write("\"\n");
    // The verdict first, for a reader from the top; the failed checks below it
    // may fill more than a console window, which shows the end, so a mismatch
    // ends with its first line again.
    char mismatch[128] = {};
    if (verdict.outcome == Outcome::Matches) {
        out.Write("This build matches: the trainer is made for it.\n");
    } else {
        if (verdict.addressesChecked) {
            FormatTo(mismatch, sizeof mismatch, "This build does not match: %zu of %zu checks failed.\n",
                     verdict.failureCount, kCheckCount);
        } else {
            // With the addresses skipped, only the header checks ran, so the count is given out of
            // 3 and not out of the full number of checks.
            FormatTo(mismatch, sizeof mismatch, "This build does not match: %zu of the %zu header checks failed.\n",
                     verdict.failureCount, kHeaderChecks);
        }
        out.Write(mismatch);
        out.Write("The trainer is not made for it and could crash the game.\n");
    }
    FormatTo(line, sizeof line, "PE32 image for i386, image base 0x%x", trainer::kGameImageBase);
    WriteGroup(verdict, CheckGroup::Headers, line, out);
    if (verdict.addressesChecked) {
        FormatTo(line, sizeof line, "%zu code patch sites, each executable and holding its restore bytes", kSites.size());
        WriteGroup(verdict, CheckGroup::CodeSites, line, out);
        FormatTo(line, sizeof line, "%zu data cells, each in a writable section", kDataCells.size());
        WriteGroup(verdict, CheckGroup::DataCells, line, out);
    } else {
        FormatTo(line, sizeof line, "  Game addresses not checked: they hold only in a PE32 i386 image at 0x%x.\n",
                 trainer::kGameImageBase);
        out.Write(line);
    }
    // Still empty when the build matches, so the repeated line appears only after a mismatch.
    out.Write(mismatch);
}

}  // namespace gamecheck
