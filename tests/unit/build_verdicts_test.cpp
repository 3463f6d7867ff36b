/*
 * Checks how the reads of a process's code patch sites become a finding about its build, and how
 * long a verdict on that build may be reused. A BuildCheckTally is told of the open first, then of
 * the read at each site, and then yields the finding from which NoticeOf derives a notice, if one
 * is due. BuildVerdicts is exercised apart from the tally, with verdicts put in by hand. The step
 * and the clock are passed in with each VerdictAsk, so the tests choose the time themselves.
 */
#include "trainer/build_verdicts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using trainer::Build;
using trainer::BuildCheckTally;
using trainer::BuildFinding;
using trainer::BuildVerdicts;
using trainer::ProcessKey;
using trainer::VerdictAsk;

constexpr ProcessKey kGame{0x1234, 4242};
constexpr std::uint32_t kDenied = trainer::kErrorAccessDenied;
constexpr std::uint32_t kPartial = trainer::kErrorPartialCopy;

// One check: whether OpenProcess gave a handle (else its error), and for each site
// what it held: r restore, p patch, x other code, or a read that failed with d (access
// denied) or c (partial copy).
BuildFinding Check(bool opened, std::uint32_t openError, const std::string& sites) {
    BuildCheckTally tally;
    tally.Opened(opened, openError);
    // Letters go to the sites in table order, so the string must not be longer than
    // kCodePatchSites; a shorter one leaves the last sites without a read.
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const trainer::CodePatchSite& site = trainer::kCodePatchSites[i];
        const char kind = sites[i];
        const trainer::Bytes4 found = kind == 'r' ? site.restoreBytes : kind == 'p' ? trainer::kOnPatch
                                                                                : trainer::Bytes4{0x8b, 0x45, 0, 0};
        const bool read = kind != 'd' && kind != 'c';
        // Asked before the read is recorded, because the answer depends on what the tally has seen
        // so far. An unwanted error goes in as 0: after a refused open, the d reads arrive without
        // kDenied, and the finding must still be a refusal.
        const bool wanted = tally.WantsReadError();
        tally.Read(site, read, found, read || !wanted ? 0 : kind == 'd' ? kDenied : kPartial);
    }
    return tally.Finding();
}

TEST(BuildCheckTally, WhatTheSitesHoldGivesTheFindingAndTheNotice) {
    struct Case {
        const char* what;
        bool opened;
        std::uint32_t openError;
        const char* sites;
        BuildFinding finding;
        std::optional<trainer::LeftAloneWhy> notice;
    };
    // Four sites decide either way: xrxpxrr has four known and three other, so it is the game;
    // xrxpxrx has three and four, so it is another build. In rrrcccx neither side reaches four,
    // and the default finding is expected. A refusal takes a denied open or seven denied reads: a
    // single c among them, or a seventh site never read, leaves the default.
    const Case cases[] = {
        {"the right build", true, 0, "rrrrrrr", {Build::Game, false, 0}, std::nullopt},
        {"patched and not", true, 0, "prprrpr", {Build::Game, false, 0}, std::nullopt},
        {"four known of seven", true, 0, "xrxpxrr", {Build::Game, false, 0}, std::nullopt},
        {"another build, 4 other", true, 0, "xrxpxrx", {Build::Other, false, 4}, trainer::LeftAloneWhy::OtherBuild},
        {"another build, 7 other", true, 0, "xxxxxxx", {Build::Other, false, 7}, trainer::LeftAloneWhy::OtherBuild},
        {"OpenProcess refused", false, kDenied, "ddddddd", {Build::Unknown, true, 0}, trainer::LeftAloneWhy::Refused},
        {"the process gone", false, trainer::kErrorInvalidParameter, "ccccccc", {}, std::nullopt},
        {"every read refused", true, 0, "ddddddd", {Build::Unknown, true, 0}, trainer::LeftAloneWhy::Refused},
        {"one read not refused", true, 0, "ddcdddd", {}, std::nullopt},
        {"reads cut short", true, 0, "ccccccc", {}, std::nullopt},
        {"too few read to tell", true, 0, "rrrcccx", {}, std::nullopt},
        {"enough read to tell", true, 0, "rrrrccx", {Build::Game, false, 0}, std::nullopt},
        {"given up before the last site", true, 0, "dddddd", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuildFinding finding = Check(c.opened, c.openError, c.sites);
        EXPECT_EQ(finding, c.finding);
        const std::optional<trainer::LeftAlone> notice = BuildCheckTally::NoticeOf(kGame, finding);
        // A mismatch ends the test here, so *c.notice below is read only when both sides hold a
        // value.
        ASSERT_EQ(notice.has_value(), c.notice.has_value());
        if (notice) {
            EXPECT_EQ(*notice, (trainer::LeftAlone{kGame, *c.notice, finding.sitesOther}));
        }
    }
}

// The error is wanted only while it can still tell a refusal.
TEST(BuildCheckTally, AFailedCallsErrorIsAskedOnlyWhileItCanTellARefusal) {
    BuildCheckTally refusedOpen;
    refusedOpen.Opened(false, kDenied);
    EXPECT_FALSE(refusedOpen.WantsReadError());

    BuildCheckTally tally;
    tally.Opened(true);
    EXPECT_TRUE(tally.WantsReadError());
    tally.Read(trainer::kCodePatchSites[0], false, {}, kDenied);
    EXPECT_TRUE(tally.WantsReadError());
    // One failure other than access denied rules out that every read was refused, so no later
    // error is worth asking for.
    tally.Read(trainer::kCodePatchSites[1], false, {}, kPartial);
    EXPECT_FALSE(tally.WantsReadError());
}

// How long each kind of verdict holds, for clicks and refreshes, across the clock's wrap.
TEST(BuildVerdicts, EachKindHoldsAsLongAsItsRuleSays) {
    struct Case {
        const char* what;
        Build build;
        bool click;
        std::uint64_t step;  // the asking step; the check was made in step 1
        std::uint32_t age;   // ms since the check
        bool holds;
    };
    const Case cases[] = {
        {"the right build, a day on", Build::Game, true, 2, 86'400'000, true},
        {"the right build, a refresh", Build::Game, false, 2, 86'400'000, true},
        {"another build, the same click", Build::Other, true, 1, 900, true},
        {"another build, the next click", Build::Other, true, 2, 0, false},
        {"another build, a refresh within 2 s", Build::Other, false, 2, 1999, true},
        {"another build, a refresh at 2 s", Build::Other, false, 2, 2000, false},
        {"unknown, within 1 s", Build::Unknown, true, 2, 999, true},
        {"unknown, a refresh within 1 s", Build::Unknown, false, 2, 999, true},
        {"unknown, at 1 s", Build::Unknown, false, 2, 1000, false},
    };
    // From 0xFFFFFF00 the clock reaches zero after 256 ms, so an age of 1999 ms makes the current
    // time 1743; unsigned 32-bit subtraction gives 1999 again, and the limits must fall where they
    // do from 1000.
    for (const std::uint32_t checkedAt : {1000u, 0xFFFFFF00u}) {  // the second wraps
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " checked at " + std::to_string(checkedAt));
            BuildVerdicts verdicts;
            verdicts.Remember(kGame, c.build, VerdictAsk{1, true, checkedAt});
            const std::optional<Build> found = verdicts.Lookup(kGame, VerdictAsk{c.step, c.click, checkedAt + c.age});
            EXPECT_EQ(found.has_value(), c.holds);
            if (found) {
                EXPECT_EQ(*found, c.build);
            }
            // Only the first half of the key differs, so both halves must match. The clock still
            // stands at the moment of the check, so age cannot explain the miss.
            EXPECT_FALSE(verdicts.Lookup(ProcessKey{0x5678, 4242}, VerdictAsk{c.step, c.click, checkedAt}))
                << "a reused id inherited a verdict";
        }
    }
}

// With more processes than entries, the right build's verdicts go last.
TEST(BuildVerdicts, TheRightBuildsVerdictOutlastsTheOthers) {
    BuildVerdicts verdicts;
    verdicts.Remember(kGame, Build::Game, VerdictAsk{1, true, 0});
    // Each round brings a new key, three times as many as there are entries, so later ones must
    // push out earlier ones.
    for (std::uint32_t n = 0; n < 3 * BuildVerdicts::kProcesses; ++n) {
        verdicts.Remember(ProcessKey{0x9000 + n, 100 + n}, Build::Unknown, VerdictAsk{2 + n, true, n});
    }
    // An empty optional compares unequal to a Build, so this fails for a lost verdict as well as
    // for a wrong one.
    EXPECT_EQ(verdicts.Lookup(kGame, VerdictAsk{99, true, 500}), Build::Game);
    // The newest verdict must have found a place too; it is looked up at the millisecond it was
    // stored, before an unknown verdict can expire.
    const std::uint32_t last = 3 * BuildVerdicts::kProcesses - 1;
    EXPECT_EQ(verdicts.Lookup(ProcessKey{0x9000 + last, 100 + last}, VerdictAsk{99, true, last}), Build::Unknown);
}

}  // namespace
