// The hand-over: runs the controller's game steps on a worker thread that the window
// waits for only so long. Under Wine a change of protection in another process is carried out by one
// of that process's threads, and a game that dies or is stopped at the wrong moment
// never answers: the window then gives the worker up and goes on, instead of
// freezing with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "trainer/game_access.h"
#include "trainer/hand_over_state.h"
#include "trainer/step_hold.h"
#include "trainer/thread_api.h"
#include "trainer/worker.h"

namespace trainer {

// The window hands steps to one worker in batches. Which steps run, in what order and
// which are kept is the ledger's (step_ledger.h); whether a process is the game's build
// is the verdicts' (build_verdicts.h); the slots' states and moves, and the invariants,
// are at the head of hand_over_state.h; a worker's own part is in worker.h. This part
// owns the threads, the window's wait, and every handle a worker leaves behind.
// Calls run one way: the window calls this part, this part the shared state and the
// platform; a worker calls the shared state and the single access (game_process.h).
class WorkerGameAccess final : public GameAccess, public HeldSteps {
public:
    static constexpr std::uint32_t kWaitMs = kWindowWaitMs;
    static constexpr std::size_t kWorkerSlots = HandOverState::kWorkerSlots;
    // Steps the window may queue in one message-loop turn before it hands them over.
    static constexpr std::size_t kQueuedSteps = StepLedger::kQueuedSteps;
    // How often the window looks whether a given-up worker's process has ended.
    static constexpr std::uint32_t kReclaimCheckMs = 250;
    static constexpr std::uint32_t kReclaimedExitCode = 1;

    WorkerGameAccess(ProcessApi& api, ThreadApi& threads);
    WorkerGameAccess(const WorkerGameAccess&) = delete;
    WorkerGameAccess& operator=(const WorkerGameAccess&) = delete;

    // Queues the step; hands it over at once unless the window holds steps for a batch.
    void Run(const GameStep& step) override;

    // From now on steps are queued, until Release() or HandOver().
    void Hold() override;
    // Steps are no longer queued: the next one is handed over at once, after those queued.
    void Release() override;
    // Hands the kept steps whose process answers again and the queued steps over as one
    // batch, in that order, and waits for it, kWaitMs at most in all; ends Hold().
    void HandOver() override;

    // Ends the idle worker and takes no more steps. Waits for no worker: one that is
    // out on a game ends with the process.
    void Close();

    // For the window's thread: the next game process met, since the last call, that the
    // access left alone, and why; false when none. Never blocks for long: the lock is
    // only ever held briefly.
    bool TakeLeftAlone(LeftAlone& out);

    // The steps dropped so far, for each way a step is dropped (step_ledger.h).
    std::size_t Dropped(DropWhy why);

private:
    template <std::size_t... I>
    static std::array<Worker, sizeof...(I)> MakeWorkers(HandOverState& shared, std::index_sequence<I...>) {
        return {{Worker(shared, shared.slots[I])...}};
    }

    WorkerSlot* StartWorker();
    void WaitForBatch(WorkerSlot& slot, std::uint32_t handedOverAt);
    void GiveUp(WorkerSlot& slot);
    void ReclaimEnded();
    void CloseWhatItOpened(WorkerSlot& slot);
    bool ProcessEnded(std::uint32_t processId);

    // Everything in shared_ is guarded by the lock; holding_ only the window's thread touches.
    HandOverState shared_;
    std::array<Worker, kWorkerSlots> workers_;  // the thread start of each slot
    bool holding_ = false;
    bool reclaimChecked_ = false;
    std::uint32_t lastReclaimCheck_ = 0;
};

}  // namespace trainer
