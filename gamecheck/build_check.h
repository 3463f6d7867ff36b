// Whether a game's program file is the build that the trainer's addresses and
// bytes are made for: every check is taken from trainer/cheat_table.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecheck/pe_image.h"
#include "gamecheck/text.h"

namespace gamecheck {

// Also the program's exit codes.
enum class Outcome : int { Matches = 0, OtherBuild = 1, Unreadable = 2 };

// The checks come in three groups, reported in this order.
enum class CheckGroup { Headers, CodeSites, DataCells };

struct FailedCheck {
    CheckGroup group;
    std::uint32_t address;  // in the game's memory; 0 for a check of the headers
    char what[96];          // "code patch site (Flarnix Gun)", "image base", ...
    char expected[64];
    char found[96];
};

// Every check there is: format, machine and image base, 7 code patch sites, 12 data cells.
inline constexpr std::size_t kCheckCount = 22;

struct Verdict {
    Outcome outcome = Outcome::Unreadable;
    char reason[200] = {};  // Unreadable: why, one clause
    FailedCheck failures[kCheckCount] = {};
    std::size_t failureCount = 0;
    bool addressesChecked = false;  // false when the headers already rule the addresses out
};

// The header checks, then (when they pass) each code patch site and each data cell.
void CheckGameBuild(FileReader& file, Verdict& verdict);

// The verdict on a file that could not even be opened.
void SetUnreadable(Verdict& verdict, const char* reason);

// The text the program prints for path: one line for an unreadable file,
// else the verdict, then the groups of checks with every failed one, and for
// another build the verdict's first line once more.
void WriteVerdict(const char* path, const Verdict& verdict, TextSink& out);

}  // namespace gamecheck
