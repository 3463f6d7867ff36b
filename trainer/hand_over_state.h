// What the hand-over and its workers share under the one lock: the worker slots, the
// ledger of steps, the build verdicts and the records for the notice. Both sides call
// down into it; it calls nothing above it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trainer/build_verdicts.h"
#include "trainer/game_process.h"
#include "trainer/left_alone_notice.h"
#include "trainer/step_ledger.h"
#include "trainer/thread_api.h"

namespace trainer {

// Worker slot states and moves (every move under the one lock):
//   Free    -> Idle     the window starts a thread for the slot (StartWorker)
//   Idle    -> Busy     the window hands it a batch (HandOver)
//   Busy    -> Idle     the worker ran the batch's last step; the window stops waiting
//   Busy    -> GivenUp  the batch is not done kWaitMs after it was handed over (GiveUp):
//                       the ledger keeps the step under way and those after it; the worker
//                       still finishes the step under way, on the process it was on
//   GivenUp -> Idle     that step is over (its process answers again) and no other worker
//                       took the window's steps meanwhile: the worker is used again
//   GivenUp -> Free     the same, with another worker current; the thread ends
//   GivenUp -> Ending   its process has ended while its call never came back: the
//                       window ends the thread (ReclaimEnded)
//   Ending  -> Free     its thread handle is signalled: the thread is gone, and the
//                       window closes the thread handle and every process handle the
//                       thread had opened and not closed (Windows also frees its stack;
//                       Wine 8 and 10 keep it)
//   Idle    -> Free     Close(); the thread ends
// A Free slot's thread handle is closed at the next hand-over.
//
// The phase says where a worker's thread is as far as ending it goes, and moves
// without the lock: outside -> in a game call -> outside, or -> ended by the window
// (an exchange that only one side wins: a call that comes back to find it ended parks
// for good, touching nothing).
//
// Invariants (asserted in CheckInvariants):
//   - at most one slot is Idle or Busy, and it is current_: one waiter on StepReady;
//   - at most one GivenUp slot per known process;
//   - a GivenUp slot whose access had not yet found its process blocks every new thread,
//     as it may be held by anything: while it is out, current_ is null;
//   - a Free or Idle slot's phase is outside and it holds no process handle; an Ending
//     slot's phase is ended;
//   - a worker holds at most kHandlesPerWorker process handles: an access opens one,
//     and the build check inside it one more.
//
// Promise about calls: every call into the game but CloseHandle is asked of the gate
// first, under the lock. A given-up worker makes the calls of the step under way only,
// and only on the process it had met (or, if it had met none, on the first it meets),
// until the trainer closes. Its calls cannot land after a later step's call on that
// process: while its slot is GivenUp, no other step enters that process, and a slot
// that had not found its process keeps every step back.
//
// The wait is bounded in all: the window waits at most kWaitMs from the hand-over,
// however many accesses the batch's steps make. What is not done by then is kept, in
// click order, and runs at a later hand-over once its process answers again.
enum class SlotState : std::uint8_t { Free, Idle, Busy, GivenUp, Ending };
enum SlotPhase : std::uint8_t { kOutside, kInGameCall, kEnded };

// An access opens one process handle, and the build check inside it one more.
inline constexpr std::size_t kHandlesPerWorker = 2;

// One worker's slot: guarded by the lock, but the phase.
struct WorkerSlot {
    SlotState state = SlotState::Free;
    ProcessKey access;       // of the access under way only; reset as each access starts
    ProcessKey only;         // the process a kept step must meet, or none
    ProcessKey skippedOn;    // the process a step stopped short of, as it did not answer
    VerdictAsk asking;       // the step under way, as it asks for build verdicts
    bool refused = false;    // the gate ended an access of the step under way
    bool gone = false;       // the step under way was kept for a process that has ended
    ThreadHandle thread = 0;  // closed once the slot is Free
    std::array<ProcessHandle, kHandlesPerWorker> opened{};  // open process handles, 0: none
    std::atomic<std::uint8_t> phase{kOutside};

    std::size_t OpenedCount() const;
    // Whether its worker may still call the game (the lock held, closed: the trainer's).
    // A given-up one finishes the step under way, unless the trainer is closing.
    bool Allowed(bool closed) const { return state == SlotState::Busy || (state == SlotState::GivenUp && !closed); }
};

struct HandOverState {
    // Workers given up and not back yet, plus the one at work; with every slot taken,
    // steps are kept until one comes back.
    static constexpr std::size_t kWorkerSlots = 32;

    HandOverState(ProcessApi& processApi, ThreadApi& threadApi) : api(processApi), threads(threadApi) {}

    ProcessApi& api;
    ThreadApi& threads;
    WorkerSlot* current = nullptr;  // the slot that takes the next batch, once started
    bool closed = false;
    StepLedger ledger;
    BuildVerdicts verdicts;
    LeftAloneRecords leftAlone;
    std::array<WorkerSlot, kWorkerSlots> slots;

    // Whether a given-up slot other than `asking` is out without having found its process.
    bool OutUnknown(const WorkerSlot* asking) const;
    // Whether a given-up slot other than `asking` is out on that process.
    bool HeldBy(std::uint32_t processId, const WorkerSlot* asking) const;
    // Whether a kept step's process answers: one kept without a process runs on whichever game is there.
    bool Answers(const ProcessKey& process) const { return process.processId == 0 || !HeldBy(process.processId, nullptr); }
    void CheckInvariants() const;
};

}  // namespace trainer
