// Which of the controller's steps run, in what order, and which are kept for a game
// that did not answer: plain data on one thread. The hand-over (game_worker.h) owns
// the threads and calls it under its lock; nothing here knows of threads or Windows.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "trainer/game_access.h"

namespace trainer {

// One step as the ledger keeps it.
struct LedgerStep {
    GameStep step;
    ProcessKey process;        // of a kept step: the process it runs on or not at all; 0: whichever game is there
    std::uint64_t serial = 0;  // click order: 1, 2, ... as the window queued them
};

// Steps come in three lists:
//   queued: the window's steps of one message-loop turn, in order;
//   kept:   clicks that did not make every call, for the process they were meant for;
//   batch:  what the one worker at work runs now: the kept steps whose process answers
//           again, then the queued ones; Current() is the one under way.
//
// Rules (each asserted in CheckInvariants):
//   - the queue never holds more than kQueuedSteps: the window hands over as it fills
//     (QueueFull), so Queue never meets a full queue and no step is lost there;
//   - the step under way never passes the batch's count;
//   - every list runs in click order (serials rise), and a batch's kept steps run
//     before its queued ones, as they were clicked first;
//   - refresh steps are never kept: the next tick repeats them while their flag is on;
//   - cover rule, which bounds the kept steps: a later click covers an earlier step when
//     it writes every cell of it again and runs on the same process, or on whichever
//     game is there. A covered step is left out: the game's final bytes are those of
//     every click in order. Only a later click covers (a refresh is never kept, so what
//     it covered would be lost with it), and a step for one process never covers a
//     step kept for another (which would lose that process's click) nor one kept for
//     whichever game is there (which may be another process);
//   - so each process keeps at most one step per footprint: kKeptStepsBound.
//
// Room for the kept steps: kKeptProcesses processes' worth, kKeptStepsBound each. A
// process keeps steps only while a given-up worker is out on it, or until the next
// batch after that worker came back: one game that stopped answering, or two, fill a
// fraction of it. The room is fixed, as the trainer's program stays small and sets
// aside nothing at run time.
//
// Drops: a step leaves the ledger without having made every call in two ways only,
// each counted here, by Drop(), and nowhere else; Dropped(why) reads the count, for the
// tests. The player is not told: the room is full only with more
// games stopped at once than it is made for, and a gone process has no game left to tell of.
//   - RoomFull: a step is kept while the room is full. The oldest step gives way,
//     whether it is one kept before or the one arriving (a given-up step coming back
//     older than every kept one);
//   - ProcessGone: a kept step met a game process other than its own (ProcessGone()):
//     that process has ended, and the step's click went with it.
// A step that a later one covers is left out (the cover rule), which loses nothing:
// the later step writes each of its cells again.
enum class DropWhy : std::uint8_t { RoomFull, ProcessGone };

class StepLedger {
public:
    static constexpr std::size_t kQueuedSteps = 32;
    static constexpr std::size_t kKeptProcesses = 3;
    static constexpr std::size_t kKeptSteps = kKeptProcesses * kKeptStepsBound;
    static constexpr std::size_t kBatchSteps = kKeptSteps + kQueuedSteps;

    // The window's side of a turn.
    bool QueueFull() const { return queued_.count == kQueuedSteps; }
    bool HasQueued() const { return queued_.count > 0; }
    void Queue(const GameStep& step);
    // No worker can take them now: the queued clicks wait with the kept ones, for
    // whichever game answers next; the queued refreshes go (the next tick repeats them).
    void KeepQueued();
    // Closed: the queued steps go nowhere.
    void DropQueued() { queued_.count = 0; }

    // Whether any kept step's process answers now; answers(ProcessKey) says which do.
    template <typename Answers>
    bool AnyKeptAnswers(const Answers& answers) const;
    // Starts the next batch: the kept steps whose process answers, then the queued
    // ones; a kept step that a later one covers is left out. Empties the queue.
    template <typename Answers>
    void TakeBatch(const Answers& answers);

    // The batch's steps, one after the other.
    bool BatchDone() const { return next_ == batch_.count; }
    const LedgerStep& Current() const;
    void Advance();
    // The worker's wait ran out: the step under way and every step after it are kept,
    // those without a process with the one the worker had met (`met`, 0 if none).
    void GiveUpBatch(const ProcessKey& met);
    // A step that met `on` while that process does not answer: kept for it.
    void KeepFor(const LedgerStep& step, const ProcessKey& on);
    // The given-up step made every call after all.
    void Forget(std::uint64_t serial);
    // A kept step met a process other than its own, which has therefore ended: dropped.
    void ProcessGone() { Drop(DropWhy::ProcessGone); }

    std::size_t KeptCount() const { return kept_.count; }
    const LedgerStep& Kept(std::size_t at) const { return kept_.entries[at]; }
    std::size_t BatchCount() const { return batch_.count; }
    std::size_t Dropped(DropWhy why) const { return dropped_[static_cast<std::size_t>(why)]; }

    void CheckInvariants() const;

private:
    // Every caller makes room first: a list that is full here is a broken rule, not a full game.
    template <std::size_t N>
    struct Steps {
        std::array<LedgerStep, N> entries{};
        std::size_t count = 0;
        void Append(const LedgerStep& step) { InsertAt(count, step); }
        void InsertAt(std::size_t at, const LedgerStep& step) {
            assert(count < N && at <= count);
            for (std::size_t i = count; i > at; --i) entries[i] = entries[i - 1];
            entries[at] = step;
            ++count;
        }
        void RemoveAt(std::size_t at) {
            assert(at < count);
            for (std::size_t i = at; i + 1 < count; ++i) entries[i] = entries[i + 1];
            --count;
        }
    };

    static bool Covers(const LedgerStep& later, const LedgerStep& earlier);
    void Keep(const LedgerStep& step);
    void Drop(DropWhy why) { ++dropped_[static_cast<std::size_t>(why)]; }

    std::uint64_t nextSerial_ = 0;
    Steps<kQueuedSteps> queued_;
    Steps<kKeptSteps> kept_;
    Steps<kBatchSteps> batch_;
    std::size_t next_ = 0;
    std::array<std::size_t, static_cast<std::size_t>(DropWhy::ProcessGone) + 1> dropped_{};
};

template <typename Answers>
bool StepLedger::AnyKeptAnswers(const Answers& answers) const {
    for (std::size_t i = 0; i < kept_.count; ++i) {
        if (answers(kept_.entries[i].process)) return true;
    }
    return false;
}

template <typename Answers>
void StepLedger::TakeBatch(const Answers& answers) {
    batch_.count = 0;
    next_ = 0;
    for (std::size_t i = 0; i < kept_.count;) {
        if (answers(kept_.entries[i].process)) {
            batch_.Append(kept_.entries[i]);
            kept_.RemoveAt(i);
        } else {
            ++i;
        }
    }
    std::size_t firstQueued = batch_.count;
    for (std::size_t i = 0; i < queued_.count; ++i) batch_.Append(queued_.entries[i]);
    queued_.count = 0;
    // Kept steps cover one another already (Keep); a queued step may cover a kept one.
    for (std::size_t i = firstQueued; i-- > 0;) {
        bool covered = false;
        for (std::size_t later = firstQueued; later < batch_.count && !covered; ++later) {
            covered = Covers(batch_.entries[later], batch_.entries[i]);
        }
        if (covered) {
            batch_.RemoveAt(i);
            --firstQueued;
        }
    }
}

}  // namespace trainer
