#include "trainer/step_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using trainer::GameCells;
using trainer::LedgerStep;
using trainer::ProcessKey;
using trainer::StepLedger;

constexpr ProcessKey kAny{};  // kept for whichever game is there
constexpr ProcessKey kA{0x1234, 4242};
constexpr ProcessKey kB{0x5678, 5151};

trainer::GameStep Click(GameCells writes) { return trainer::GameStep{nullptr, 0, writes, false}; }
trainer::GameStep Refresh(GameCells writes) { return trainer::GameStep{nullptr, 0, writes, true}; }

std::string Name(const ProcessKey& process) {
    if (process == kAny) return "any";
    if (process == kA) return "A";
    if (process == kB) return "B";
    return "?";
}

// The kept steps as "serial@process", in the order they would run.
std::vector<std::string> Kept(const StepLedger& ledger) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < ledger.KeptCount(); ++i) {
        kept.push_back(std::to_string(ledger.Kept(i).serial) + "@" + Name(ledger.Kept(i).process));
    }
    return kept;
}

// Steps of one turn, while no kept step's process answers, given up as the first of
// them runs, on the process the worker met.
void QueueAndGiveUp(StepLedger& ledger, const std::vector<trainer::GameStep>& steps, const ProcessKey& met) {
    for (const trainer::GameStep& step : steps) ledger.Queue(step);
    ledger.TakeBatch([](const ProcessKey&) { return false; });
    ledger.GiveUpBatch(met);
    ledger.CheckInvariants();
}

// Two clicks, each given up in its own turn on the process named: which of them stay
// kept, in which order. The cover rule: a later step drops an earlier one whose cells
// it all writes again, on the same process or on whichever game is there.
TEST(StepLedger, TheCoverRuleGoesByCellsAndProcess) {
    struct Case {
        const char* what;
        GameCells first;
        ProcessKey firstOn;
        GameCells second;
        ProcessKey secondOn;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"same cells, same process", 0b011, kA, 0b011, kA, {"2@A"}},
        {"more cells, same process", 0b001, kA, 0b011, kA, {"2@A"}},
        {"fewer cells, same process", 0b011, kA, 0b001, kA, {"1@A", "2@A"}},
        {"other cells, same process", 0b001, kA, 0b010, kA, {"1@A", "2@A"}},
        {"same cells, another process", 0b011, kA, 0b011, kB, {"1@A", "2@B"}},
        {"more cells, another process", 0b001, kA, 0b111, kB, {"1@A", "2@B"}},
        {"whichever game covers a process's", 0b011, kA, 0b011, kAny, {"2@any"}},
        {"a process's does not cover whichever game's", 0b011, kAny, 0b011, kA, {"1@any", "2@A"}},
        {"whichever game, twice", 0b011, kAny, 0b111, kAny, {"2@any"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepLedger ledger;
        QueueAndGiveUp(ledger, {Click(c.first)}, c.firstOn);
        QueueAndGiveUp(ledger, {Click(c.second)}, c.secondOn);
        EXPECT_EQ(Kept(ledger), c.kept);
    }
}

// A kept step of process A is not dropped by a step on process B, and still runs once
// A answers again; B's runs once B does.
TEST(StepLedger, AStepKeptForOneProcessWaitsForItWhateverAnotherProcessDoes) {
    StepLedger ledger;
    QueueAndGiveUp(ledger, {Click(0b1)}, kA);
    QueueAndGiveUp(ledger, {Click(0b1)}, kB);
    ledger.Queue(Click(0b10));
    ledger.TakeBatch([](const ProcessKey& p) { return p == kAny || p == kA; });
    ASSERT_EQ(ledger.BatchCount(), 2u);
    EXPECT_EQ(ledger.Current().serial, 1u);
    EXPECT_EQ(ledger.Current().process, kA);
    ledger.Advance();
    EXPECT_EQ(ledger.Current().serial, 3u);
    ledger.Advance();
    EXPECT_TRUE(ledger.BatchDone());
    EXPECT_EQ(Kept(ledger), (std::vector<std::string>{"2@B"}));
}

// A batch: the kept steps whose process answers, in click order, then the queued ones;
// a kept step that a queued one writes over entirely is left out.
TEST(StepLedger, ABatchRunsTheKeptStepsThatAnswerFirstThenTheQueuedOnes) {
    struct Case {
        const char* what;
        std::vector<GameCells> queued;
        std::set<std::uint32_t> answering;  // process ids; whichever game always answers
        std::vector<std::uint64_t> batch;
        std::vector<std::string> keptAfter;
    };
    // Kept before each case: 1@A (cells 01), 2@B (cells 01), 3@any (cells 10).
    const Case cases[] = {
        {"nothing answers but whichever game", {0b100}, {}, {3, 4}, {"1@A", "2@B"}},
        {"A answers", {0b100}, {4242}, {1, 3, 4}, {"2@B"}},
        {"both answer", {0b100}, {4242, 5151}, {1, 2, 3, 4}, {}},
        {"a queued step covers the kept ones", {0b011}, {4242, 5151}, {4}, {}},
        {"a queued step covers some", {0b001, 0b100}, {4242}, {3, 4, 5}, {"2@B"}},
        {"no queued step", {}, {5151}, {2, 3}, {"1@A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepLedger ledger;
        QueueAndGiveUp(ledger, {Click(0b01)}, kA);
        QueueAndGiveUp(ledger, {Click(0b01)}, kB);
        QueueAndGiveUp(ledger, {Click(0b10)}, kAny);
        ASSERT_EQ(ledger.KeptCount(), 3u);
        for (GameCells cells : c.queued) ledger.Queue(Click(cells));
        ledger.TakeBatch([&](const ProcessKey& p) { return p.processId == 0 || c.answering.count(p.processId) > 0; });
        ledger.CheckInvariants();
        std::vector<std::uint64_t> batch;
        while (!ledger.BatchDone()) {
            batch.push_back(ledger.Current().serial);
            ledger.Advance();
        }
        EXPECT_EQ(batch, c.batch);
        EXPECT_EQ(Kept(ledger), c.keptAfter);
        EXPECT_FALSE(ledger.HasQueued());
    }
}

// Given up at a step of the batch: that step and the ones after it are kept, those
// without a process for the one met; refreshes are not kept, and the steps before it ran.
TEST(StepLedger, AGivenUpBatchKeepsItsClicksFromTheStepUnderWay) {
    struct Case {
        const char* what;
        std::size_t ran;  // steps of the batch run before the wait ran out
        ProcessKey met;
        std::vector<std::string> kept;
    };
    // The batch: 1 click, 2 refresh, 3 click, 4 click (cells 1, 1, 10, 100).
    const Case cases[] = {
        {"at the first, on A", 0, kA, {"1@A", "3@A", "4@A"}},
        {"at the refresh, on B", 1, kB, {"3@B", "4@B"}},
        {"at the last, before its process was known", 3, kAny, {"4@any"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepLedger ledger;
        for (const trainer::GameStep& step : {Click(0b1), Refresh(0b1), Click(0b10), Click(0b100)}) ledger.Queue(step);
        ledger.TakeBatch([](const ProcessKey&) { return true; });
        for (std::size_t i = 0; i < c.ran; ++i) ledger.Advance();
        ledger.GiveUpBatch(c.met);
        ledger.CheckInvariants();
        EXPECT_EQ(Kept(ledger), c.kept);
        EXPECT_TRUE(ledger.BatchDone());
    }
}

// A step taken into a batch and given up comes back older than steps kept since: it
// takes its place in click order.
TEST(StepLedger, AStepKeptAgainTakesItsPlaceInClickOrder) {
    StepLedger ledger;
    QueueAndGiveUp(ledger, {Click(0b01)}, kA);
    QueueAndGiveUp(ledger, {Click(0b01)}, kB);
    ledger.Queue(Click(0b10));
    ledger.TakeBatch([](const ProcessKey& p) { return p == kA; });
    ledger.GiveUpBatch(kA);  // at 1, as A stops answering again
    EXPECT_EQ(Kept(ledger), (std::vector<std::string>{"1@A", "2@B", "3@A"}));

    ledger.Forget(1);  // its call came back: it had made every call
    EXPECT_EQ(Kept(ledger), (std::vector<std::string>{"2@B", "3@A"}));
    ledger.CheckInvariants();
}

// However many clicks, each process keeps one step per footprint at most.
TEST(StepLedger, KeptStepsStayWithinTheirBound) {
    StepLedger ledger;
    std::mt19937 random(7);
    for (int turn = 0; turn < 500; ++turn) {
        for (int n = 0; n < 5; ++n) ledger.Queue(Click(GameCells{1} << (random() % 23)));
        const ProcessKey on[] = {kA, kB, kAny};
        QueueAndGiveUp(ledger, {}, on[turn % 3]);
    }
    EXPECT_LE(ledger.KeptCount(), 3 * 23u);
    EXPECT_EQ(ledger.Dropped(trainer::DropWhy::RoomFull), 0u);
}

// Past its room the oldest step gives way, whether kept or arriving, and is counted.
// The room is filled over kKeptProcesses processes; then one more step is kept for
// another process: a newer click, or the step of a batch taken before those turns that
// comes back older than every kept step.
TEST(StepLedger, PastItsRoomTheOldestStepGivesWayKeptOrArriving) {
    for (const bool arrivingIsOldest : {false, true}) {
        SCOPED_TRACE(arrivingIsOldest ? "the arriving step is the oldest" : "a kept step is the oldest");
        StepLedger ledger;
        std::optional<LedgerStep> early;
        if (arrivingIsOldest) {
            ledger.Queue(Click(1));
            ledger.TakeBatch([](const ProcessKey&) { return false; });
            early = ledger.Current();  // its worker is out, and meets the fourth process late
        }
        for (std::uint32_t p = 0; p < StepLedger::kKeptProcesses; ++p) {
            for (std::uint32_t cell = 0; cell < trainer::kKeptStepsBound; ++cell) {
                QueueAndGiveUp(ledger, {Click(GameCells{1} << cell)}, ProcessKey{0x1000 + p, 100 + p});
            }
        }
        ASSERT_EQ(ledger.KeptCount(), StepLedger::kKeptSteps);
        const std::uint64_t oldestKept = ledger.Kept(0).serial;
        const ProcessKey fourth{0x2000, 200};
        if (early) {
            ledger.KeepFor(*early, fourth);
        } else {
            QueueAndGiveUp(ledger, {Click(1)}, fourth);
        }
        ledger.CheckInvariants();
        EXPECT_EQ(ledger.KeptCount(), StepLedger::kKeptSteps);
        EXPECT_EQ(ledger.Dropped(trainer::DropWhy::RoomFull), 1u);
        std::vector<std::uint64_t> serials;
        for (std::size_t i = 0; i < ledger.KeptCount(); ++i) serials.push_back(ledger.Kept(i).serial);
        if (arrivingIsOldest) {
            EXPECT_EQ(serials.front(), oldestKept) << "a newer kept step gave way to an older one";
            EXPECT_EQ(std::count(serials.begin(), serials.end(), early->serial), 0);
        } else {
            EXPECT_EQ(std::count(serials.begin(), serials.end(), oldestKept), 0) << "the oldest stayed";
            EXPECT_EQ(ledger.Kept(ledger.KeptCount() - 1).process, fourth);
        }
    }
}

// A seeded random run of turns against one game process that now answers, now stops in
// the middle of a step, now comes back late, with every slot taken now and then. Each
// click writes its own number into its cells; a refresh writes what the clicks before it
// left there. Once the game answers for good and the kept steps have run, every cell
// holds what every click in order would have left.
class LedgerModel {
public:
    explicit LedgerModel(std::uint32_t seed) : random_(seed) {}

    void Turn() {
        const int events = Pick(1, 40);
        for (int n = 0; n < events; ++n) {
            Event();
            if (ledger_.QueueFull()) HandOver();
        }
        HandOver();
        if (Pick(0, 3) == 0) ComeBack();
    }

    void Finish() {
        ComeBack();
        answersForGood_ = true;
        HandOver();
        EXPECT_EQ(ledger_.KeptCount(), 0u);
        EXPECT_EQ(ledger_.Dropped(trainer::DropWhy::RoomFull), 0u);
        for (const auto& [cell, value] : model_) {
            EXPECT_EQ(game_[cell], value) << "cell " << cell;
        }
    }

private:
    static constexpr GameCells kFootprints[] = {0b1, 0b10, 0b100, 0b11, 0b1100, 0b1111, 0b10000, 0b110000, 0b1110000};

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    void Event() {
        const GameCells cells = kFootprints[Pick(0, static_cast<int>(std::size(kFootprints)) - 1)];
        const bool refresh = Pick(0, 2) == 0;
        const std::uint64_t serial = ++queued_;
        std::map<int, std::uint64_t>& writes = writes_[serial];
        for (int cell = 0; cell < 8; ++cell) {
            if ((cells >> cell & 1) == 0) continue;
            if (!refresh) model_[cell] = serial;
            writes[cell] = model_.count(cell) ? model_[cell] : 0;
        }
        ledger_.Queue(refresh ? Refresh(cells) : Click(cells));
    }

    void Write(std::uint64_t serial, bool all) {
        for (const auto& [cell, value] : writes_[serial]) {
            if (all || Pick(0, 1) == 0) game_[cell] = value;
        }
    }

    // What the hand-over and one worker do with the steps of a turn.
    void HandOver() {
        noSlot_ = noSlot_ || (!answersForGood_ && Pick(0, 12) == 0);
        const auto answers = [&](const ProcessKey& p) { return p == kAny || !held_; };
        if (unknownOut_ || noSlot_ || (!ledger_.HasQueued() && !ledger_.AnyKeptAnswers(answers))) {
            ledger_.KeepQueued();
            ledger_.CheckInvariants();
            return;
        }
        ledger_.TakeBatch(answers);
        while (!ledger_.BatchDone()) {
            const LedgerStep& step = ledger_.Current();
            if (held_) {  // the game is found, and it does not answer: skipped, kept for it
                ledger_.KeepFor(step, kA);
                ledger_.Advance();
                continue;
            }
            if (!answersForGood_ && Pick(0, 15) == 0) {
                GiveUp(step);
                break;
            }
            Write(step.serial, true);
            ledger_.Advance();
        }
        ledger_.CheckInvariants();
    }

    // The step under way stops at a call; when it comes back, the calls it made before
    // and the one that was stuck land, all of them or only some.
    void GiveUp(const LedgerStep& step) {
        const bool inLookup = Pick(0, 3) == 0;
        late_ = step.serial;
        lateComplete_ = !inLookup && Pick(0, 1) == 0;
        lateSome_ = !inLookup && !lateComplete_;
        ledger_.GiveUpBatch(inLookup ? kAny : kA);
        (inLookup ? unknownOut_ : held_) = true;
    }

    void ComeBack() {
        if (late_ != 0) {
            if (lateComplete_ || lateSome_) Write(late_, lateComplete_);
            if (lateComplete_) ledger_.Forget(late_);
        }
        late_ = 0;
        held_ = unknownOut_ = noSlot_ = false;
        ledger_.CheckInvariants();
    }

    std::mt19937 random_;
    StepLedger ledger_;
    std::uint64_t queued_ = 0;
    std::map<std::uint64_t, std::map<int, std::uint64_t>> writes_;  // what each step writes
    std::map<int, std::uint64_t> model_;                            // every click in order
    std::map<int, std::uint64_t> game_;
    bool held_ = false;        // a given-up worker is out on the game
    bool unknownOut_ = false;  // one is out that had not found the game: nothing runs
    bool noSlot_ = false;
    bool answersForGood_ = false;
    std::uint64_t late_ = 0;
    bool lateComplete_ = false;
    bool lateSome_ = false;
};

TEST(StepLedger, TheGameEndsAsEveryClickInOrderWouldLeaveIt) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        LedgerModel model(seed);
        for (int turn = 0; turn < 40; ++turn) model.Turn();
        model.Finish();
        if (HasFailure()) break;
    }
}

}  // namespace
