#include "trainer/step_ledger.h"

#include <cassert>

namespace trainer {

// A refresh covers nothing: it is never kept, so a step it covered would be lost with it
// were its batch given up before it ran.
bool StepLedger::Covers(const LedgerStep& later, const LedgerStep& earlier) {
    if (later.step.refresh) return false;
    const bool sameProcess = later.process == earlier.process || later.process.processId == 0;
    return sameProcess && (earlier.step.writes & ~later.step.writes) == 0;
}

void StepLedger::Queue(const GameStep& step) {
    assert(!QueueFull() && "the window hands over as the queue fills");
    queued_.Append(LedgerStep{step, {}, ++nextSerial_});
}

void StepLedger::KeepQueued() {
    for (std::size_t i = 0; i < queued_.count; ++i) Keep(queued_.entries[i]);
    queued_.count = 0;
}

const LedgerStep& StepLedger::Current() const {
    assert(next_ < batch_.count);
    return batch_.entries[next_];
}

void StepLedger::Advance() {
    assert(next_ < batch_.count);
    ++next_;
}

void StepLedger::GiveUpBatch(const ProcessKey& met) {
    assert(next_ <= batch_.count);
    for (std::size_t i = next_; i < batch_.count; ++i) {
        LedgerStep step = batch_.entries[i];
        if (step.process.processId == 0) step.process = met;
        Keep(step);
    }
    batch_.count = 0;
    next_ = 0;
}

void StepLedger::KeepFor(const LedgerStep& step, const ProcessKey& on) {
    LedgerStep again = step;
    again.process = on;
    Keep(again);
}

void StepLedger::Forget(std::uint64_t serial) {
    for (std::size_t i = 0; i < kept_.count; ++i) {
        if (kept_.entries[i].serial == serial) {
            kept_.RemoveAt(i);
            return;
        }
    }
}

// A step given up may come back older than steps kept since: it takes its place in
// click order, and is left out if a later kept step covers it.
void StepLedger::Keep(const LedgerStep& step) {
    if (step.step.refresh) return;
    constexpr std::size_t kAtEnd = kKeptSteps;
    std::size_t at = kAtEnd;  // before the first later step; the list runs in click order
    for (std::size_t i = 0; i < kept_.count;) {
        const LedgerStep& kept = kept_.entries[i];
        if (kept.serial > step.serial) {
            if (Covers(kept, step)) return;
            if (at == kAtEnd) at = i;
            ++i;
        } else if (Covers(step, kept)) {
            kept_.RemoveAt(i);  // only before `at`: the list runs in click order
        } else {
            ++i;
        }
    }
    if (at == kAtEnd) at = kept_.count;
    if (kept_.count == kKeptSteps) {
        // The oldest gives way (see the head): the arriving step, when every kept one is later.
        Drop(DropWhy::RoomFull);
        if (at == 0) return;
        kept_.RemoveAt(0);
        --at;
    }
    kept_.InsertAt(at, step);
}

void StepLedger::CheckInvariants() const {
#ifndef NDEBUG
    assert(queued_.count <= kQueuedSteps);
    assert(next_ <= batch_.count && "the step under way is within the batch");
    for (std::size_t i = 1; i < queued_.count; ++i) assert(queued_.entries[i - 1].serial < queued_.entries[i].serial);
    for (std::size_t i = 1; i < batch_.count; ++i) assert(batch_.entries[i - 1].serial < batch_.entries[i].serial);
    for (std::size_t i = 0; i < kept_.count; ++i) {
        const LedgerStep& kept = kept_.entries[i];
        assert(!kept.step.refresh && "a refresh kept");
        assert((i == 0 || kept_.entries[i - 1].serial < kept.serial) && "kept steps out of click order");
        std::size_t sameProcess = 0;
        for (std::size_t j = 0; j < kept_.count; ++j) {
            if (kept_.entries[j].process == kept.process) ++sameProcess;
            assert(!(j > i && Covers(kept_.entries[j], kept)) && "a kept step that a later one covers");
        }
        assert(sameProcess <= kKeptStepsBound && "one process keeps one step per footprint");
    }
#endif
}

}  // namespace trainer
