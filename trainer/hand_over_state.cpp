/*
 * Answers which given-up workers still stand in the way of game calls, and checks the rules that
 * tie slots, phases and the ledger together. The queries and the check scan the same slot array
 * and take no lock themselves, so the caller must hold it. They change nothing.
 */
#include "trainer/hand_over_state.h"

#include <cassert>

namespace trainer {

std::size_t WorkerSlot::OpenedCount() const {
    std::size_t count = 0;
    for (ProcessHandle handle : opened) count += handle != 0 ? 1 : 0;
    return count;
}

// A given-up slot with process id 0 could be on any game. The asking slot is skipped so that a
// worker does not block itself; null skips none.
bool HandOverState::OutUnknown(const WorkerSlot* asking) const {
    for (const WorkerSlot& slot : slots) {
        if (&slot != asking && slot.state == SlotState::GivenUp && slot.access.processId == 0) return true;
    }
    return false;
}

// Pass a nonzero id: 0 would match slots that have not found their process, which is why Answers()
// tests for 0 first.
bool HandOverState::HeldBy(std::uint32_t processId, const WorkerSlot* asking) const {
    for (const WorkerSlot& slot : slots) {
        if (&slot != asking && slot.state == SlotState::GivenUp && slot.access.processId == processId) return true;
    }
    return false;
}

void HandOverState::CheckInvariants() const {
#ifndef NDEBUG
    std::size_t active = 0;
    bool unknownOut = false;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const WorkerSlot& slot = slots[i];
        // Read once, as the phase moves without the lock.
        const std::uint8_t phase = slot.phase.load();
        if (slot.state == SlotState::Free || slot.state == SlotState::Idle) {
            assert(phase == kOutside && "a Free or Idle slot's thread is in no game call");
            assert(slot.OpenedCount() == 0 && "a Free or Idle slot holds a process handle");
        }
        if (slot.state == SlotState::Ending) assert(phase == kEnded && "an Ending slot's thread was ended");
        if (slot.state == SlotState::Idle || slot.state == SlotState::Busy) {
            ++active;
            assert(&slot == current);
        }
        if (slot.state != SlotState::GivenUp) continue;
        if (slot.access.processId == 0) {
            assert(!unknownOut && "two workers out that had not found their process");
            unknownOut = true;
            continue;
        }
        // Starting at i + 1 compares each pair once.
        for (std::size_t j = i + 1; j < slots.size(); ++j) {
            assert(!(slots[j].state == SlotState::GivenUp && slots[j].access.processId == slot.access.processId) &&
                   "two given-up workers on one process");
        }
    }
    assert(active <= 1 && "one worker waits for steps");
    assert(current == nullptr || current->state == SlotState::Idle || current->state == SlotState::Busy);
    // A worker out on an unknown process rules out a current one.
    assert(!unknownOut || current == nullptr);
    ledger.CheckInvariants();
#endif
}

}  // namespace trainer
