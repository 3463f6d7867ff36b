#include "trainer/build_verdicts.h"

#include <cassert>

namespace trainer {

static_assert(kCodePatchSites.size() < 256, "a site count fits LeftAlone::sitesOther");

void BuildCheckTally::Opened(bool opened, std::uint32_t error) { openRefused_ = !opened && error == kErrorAccessDenied; }

void BuildCheckTally::Read(const CodePatchSite& site, bool read, const Bytes4& found, std::uint32_t error) {
    ++reads_;
    if (!read) {
        ++failedReads_;
        if (error == kErrorAccessDenied) ++deniedReads_;
    } else if (SiteHoldsKnownCode(site, found)) {
        ++known_;
    }
}

// Refused: the process could not be opened for want of rights, or it was opened and not
// one site could be read for want of them. Any other failure tells nothing of the build.
BuildFinding BuildCheckTally::Finding() const {
    const bool complete = reads_ == kCodePatchSites.size();
    if (openRefused_ || (complete && deniedReads_ == reads_)) return BuildFinding{Build::Unknown, true, 0};
    if (known_ >= kGameBuildQuorum) return BuildFinding{Build::Game, false, 0};
    if (complete && failedReads_ == 0) {
        return BuildFinding{Build::Other, false, static_cast<std::uint8_t>(reads_ - known_)};
    }
    return BuildFinding{};
}

std::optional<LeftAlone> BuildCheckTally::NoticeOf(const ProcessKey& process, const BuildFinding& finding) {
    if (finding.refused) return LeftAlone{process, LeftAloneWhy::Refused, 0};
    if (finding.build == Build::Other) return LeftAlone{process, LeftAloneWhy::OtherBuild, finding.sitesOther};
    return std::nullopt;
}

std::optional<Build> BuildVerdicts::Lookup(const ProcessKey& process, const VerdictAsk& ask) const {
    for (const Entry& entry : entries_) {
        if (!entry.used || !(entry.process == process)) continue;
        const std::uint32_t age = ask.now - entry.checkedAt;
        switch (entry.build) {
        case Build::Game:
            return Build::Game;
        case Build::Other:
            if (ask.click ? entry.checkedInStep == ask.step : age < kOtherKeptMs) return Build::Other;
            return std::nullopt;
        case Build::Unknown:
            if (age < kUnknownKeptMs) return Build::Unknown;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A process's verdict replaces its last one. A new process takes a free entry, else that
// of the verdict checked longest ago, the right build's last of all: each of those holds
// for a game that still runs, and losing one costs one more check.
void BuildVerdicts::Remember(const ProcessKey& process, Build build, const VerdictAsk& ask) {
    constexpr std::size_t kNone = kProcesses;
    std::size_t at = kNone;
    for (std::size_t i = 0; i < kProcesses && at == kNone; ++i) {
        if (entries_[i].used && entries_[i].process == process) at = i;
    }
    for (std::size_t i = 0; i < kProcesses && at == kNone; ++i) {
        if (!entries_[i].used) at = i;
    }
    if (at == kNone) {
        at = 0;
        for (std::size_t i = 1; i < kProcesses; ++i) {
            const Entry& entry = entries_[i];
            const Entry& chosen = entries_[at];
            const bool gameFirst = (chosen.build == Build::Game) != (entry.build == Build::Game);
            const bool older = ask.now - entry.checkedAt > ask.now - chosen.checkedAt;
            if (gameFirst ? chosen.build == Build::Game : older) at = i;
        }
    }
    entries_[at] = Entry{process, build, ask.now, ask.step, true};
#ifndef NDEBUG
    for (std::size_t i = 0; i < kProcesses; ++i) {
        assert((i == at || !entries_[i].used || !(entries_[i].process == process)) && "one verdict per process");
    }
#endif
}

}  // namespace trainer
