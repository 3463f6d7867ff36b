// Whether a game process is the build the trainer's addresses are made for, and how long
// that answer holds: plain data, on whichever thread holds the hand-over's lock.
//
// A step's first access to a process reads the seven code patch sites before any write
// (BuildCheckTally turns those reads into a finding). What the answer is kept for:
//   - the right build: for the process's life (its window and id; a reused id is met afresh);
//   - another build: asked again at the next click, and by refreshes at most every
//     kOtherKeptMs, as a game may fill in or unpack its code after its window appears;
//   - unknown (the reads failed, or the process could not be opened): kept for
//     kUnknownKeptMs, rather than the check's calls being made again at every access.
// Ages are told by GetTickCount's milliseconds, by unsigned differences: the 49.7-day
// wrap changes nothing. Each process has one verdict at most (asserted in Remember).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "trainer/cheat_table.h"
#include "trainer/left_alone_notice.h"
#include "trainer/platform_numbers.h"

namespace trainer {

enum class Build : std::uint8_t { Unknown, Game, Other };

// What one build check found.
struct BuildFinding {
    Build build = Build::Unknown;
    bool refused = false;         // the process runs with rights the trainer lacks
    std::uint8_t sitesOther = 0;  // Other: sites holding neither their restore bytes nor the patch
    bool operator==(const BuildFinding&) const = default;
};

// The check's calls, as they are made: OpenProcess, then one read of each site.
// A failed call's GetLastError is wanted only where it can still tell a refusal.
class BuildCheckTally {
public:
    void Opened(bool opened, std::uint32_t error = 0);
    bool WantsReadError() const { return !openRefused_ && deniedReads_ == failedReads_; }
    void Read(const CodePatchSite& site, bool read, const Bytes4& found, std::uint32_t error = 0);
    BuildFinding Finding() const;
    // What the window tells the player of this finding, if anything.
    static std::optional<LeftAlone> NoticeOf(const ProcessKey& process, const BuildFinding& finding);

private:
    bool openRefused_ = false;
    std::size_t reads_ = 0;
    std::size_t failedReads_ = 0;
    std::size_t deniedReads_ = 0;
    std::size_t known_ = 0;
};

// How a step asks for a verdict.
struct VerdictAsk {
    std::uint64_t step = 0;  // the step's serial: one click asks again once, not at each access
    bool click = false;
    std::uint32_t now = 0;   // GetTickCount
};

// The verdicts on the game processes met most recently.
class BuildVerdicts {
public:
    static constexpr std::size_t kProcesses = 8;
    static constexpr std::uint32_t kUnknownKeptMs = 1000;
    static constexpr std::uint32_t kOtherKeptMs = 2000;

    // The verdict the asking step goes by; none when the sites must be read now.
    std::optional<Build> Lookup(const ProcessKey& process, const VerdictAsk& ask) const;
    void Remember(const ProcessKey& process, Build build, const VerdictAsk& ask);

private:
    struct Entry {
        ProcessKey process;
        Build build = Build::Unknown;
        std::uint32_t checkedAt = 0;
        std::uint64_t checkedInStep = 0;
        bool used = false;
    };
    std::array<Entry, kProcesses> entries_{};
};

}  // namespace trainer
