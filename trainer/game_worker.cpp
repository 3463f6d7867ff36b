#include "trainer/game_worker.h"

namespace trainer {

WorkerGameAccess::WorkerGameAccess(ProcessApi& api, ThreadApi& threads)
    : shared_(api, threads), workers_(MakeWorkers(shared_, std::make_index_sequence<kWorkerSlots>())) {}

void WorkerGameAccess::Run(const GameStep& step) {
    bool full = false;
    {
        const Locked lock(shared_.threads);
        shared_.ledger.Queue(step);
        full = shared_.ledger.QueueFull();
    }
    // A full queue goes over at once, so the next step always finds room.
    if (!holding_ || full) {
        const bool holding = holding_;
        HandOver();
        holding_ = holding;
    }
}

void WorkerGameAccess::Hold() { holding_ = true; }

void WorkerGameAccess::Release() { holding_ = false; }

void WorkerGameAccess::HandOver() {
    holding_ = false;
    const Locked lock(shared_.threads);
    shared_.CheckInvariants();
    ReclaimEnded();
    const auto answers = [this](const ProcessKey& process) { return shared_.Answers(process); };
    WorkerSlot* worker = nullptr;
    if (!shared_.closed && (shared_.ledger.HasQueued() || shared_.ledger.AnyKeptAnswers(answers))) {
        worker = shared_.current ? shared_.current : StartWorker();
    }
    if (worker == nullptr) {
        // No game call can be made now: the clicks wait with the steps kept before them.
        if (shared_.closed) {
            shared_.ledger.DropQueued();
        } else {
            shared_.ledger.KeepQueued();
        }
        shared_.CheckInvariants();
        return;
    }
    shared_.ledger.TakeBatch(answers);
    const std::uint32_t handedOverAt = shared_.threads.GetTickCount();
    worker->state = SlotState::Busy;
    shared_.threads.WakeConditionVariable(Condition::StepReady);
    WaitForBatch(*worker, handedOverAt);
    shared_.CheckInvariants();
}

// Called with the lock held. The wait runs from the hand-over, not from each access, so
// that the window answers again within kWaitMs however many accesses the batch makes.
// The worker wakes the window once, at the batch's end.
void WorkerGameAccess::WaitForBatch(WorkerSlot& worker, std::uint32_t handedOverAt) {
    while (worker.state == SlotState::Busy) {
        const std::uint32_t elapsed = shared_.threads.GetTickCount() - handedOverAt;
        if (elapsed >= kWaitMs) {
            GiveUp(worker);
            return;
        }
        shared_.threads.SleepConditionVariableSRW(Condition::StepDone, kWaitMs - elapsed);
    }
}

void WorkerGameAccess::Close() {
    const Locked lock(shared_.threads);
    shared_.closed = true;
    shared_.threads.WakeConditionVariable(Condition::StepReady);
}

bool WorkerGameAccess::TakeLeftAlone(LeftAlone& out) {
    const Locked lock(shared_.threads);
    return shared_.leftAlone.Take(out);
}

std::size_t WorkerGameAccess::Dropped(DropWhy why) {
    const Locked lock(shared_.threads);
    return shared_.ledger.Dropped(why);
}

// Called with the lock held. A worker given up before it knew its game process may be
// held by anything: no other starts until it is back, which keeps the workers out bounded.
WorkerSlot* WorkerGameAccess::StartWorker() {
    if (shared_.OutUnknown(nullptr)) return nullptr;
    std::size_t at = 0;
    while (at < kWorkerSlots && shared_.slots[at].state != SlotState::Free) ++at;
    if (at == kWorkerSlots) return nullptr;
    WorkerSlot& free = shared_.slots[at];
    if (free.thread != 0) shared_.threads.CloseHandle(free.thread);  // of the thread that used the slot before
    free.thread = 0;
    free.state = SlotState::Idle;
    free.thread = shared_.threads.CreateThread(workers_[at]);
    if (free.thread == 0) {
        free.state = SlotState::Free;
        return nullptr;
    }
    shared_.current = &free;
    return &free;
}

// Called with the lock held, as the window's wait runs out. The ledger keeps the step
// under way and those after it, those without a process for the one this worker met;
// the copy of the step under way goes once the worker has finished it after all.
void WorkerGameAccess::GiveUp(WorkerSlot& worker) {
    worker.state = SlotState::GivenUp;
    shared_.current = nullptr;
    shared_.ledger.GiveUpBatch(worker.access);
}

// Called with the lock held, on the window's thread. A given-up worker whose call never
// came back and whose game process has ended is that process's last trace: under Wine
// such a call can wait for good on a reply that never comes. Ending its thread gives the
// slot and the stack back; once the thread is gone, its thread handle and the process
// handles it had opened are closed, and the slot is used again.
void WorkerGameAccess::ReclaimEnded() {
    for (WorkerSlot& worker : shared_.slots) {
        if (worker.state == SlotState::Free && worker.thread != 0) {
            // The thread has ended or is about to, touching nothing of the slot's.
            shared_.threads.CloseHandle(worker.thread);
            worker.thread = 0;
        }
        if (worker.state == SlotState::Ending && shared_.threads.WaitForSingleObject(worker.thread, 0) == kWaitObject0) {
            shared_.threads.CloseHandle(worker.thread);
            worker.thread = 0;
            CloseWhatItOpened(worker);
            worker.access = {};
            worker.phase.store(kOutside);
            worker.state = SlotState::Free;
        }
    }
    const std::uint32_t now = shared_.threads.GetTickCount();
    if (reclaimChecked_ && now - lastReclaimCheck_ < kReclaimCheckMs) return;
    reclaimChecked_ = true;
    lastReclaimCheck_ = now;
    for (WorkerSlot& worker : shared_.slots) {
        if (worker.state != SlotState::GivenUp || worker.access.processId == 0) continue;
        if (worker.phase.load() != kInGameCall || !ProcessEnded(worker.access.processId)) continue;
        std::uint8_t inCall = kInGameCall;
        if (!worker.phase.compare_exchange_strong(inCall, kEnded)) continue;  // it came back: it ends by itself
        // What the thread may hold at this moment. It is given up, and its phase was still
        // kInGameCall: it is inside VirtualProtectEx, WriteProcessMemory or ReadProcessMemory
        // on a process that has ended, or between such a call's return and the exchange
        // that would have told it to stop, or parked in Sleep for good after losing that
        // exchange. In each place it holds none of our locks: the hand-over's lock is
        // released before every game call and taken again only after the exchange, and
        // this thread holds it now. Our code allocates nothing on the heap and loads
        // nothing, so no heap or loader lock of the C runtime is held by our frames; the
        // three calls take none in the caller's process while they wait for the target.
        shared_.threads.TerminateThread(worker.thread, kReclaimedExitCode);
        worker.state = SlotState::Ending;
    }
}

// Called with the lock held, once the worker's thread is gone: it can never close them now.
void WorkerGameAccess::CloseWhatItOpened(WorkerSlot& worker) {
    for (ProcessHandle& handle : worker.opened) {
        if (handle != 0) shared_.api.CloseHandle(handle);
        handle = 0;
    }
}

// Called with the lock held: whether the process is known to have ended. One that cannot
// be opened is left as it is: the given-up worker's own handle keeps an ended process
// open, so it is not reused meanwhile.
bool WorkerGameAccess::ProcessEnded(std::uint32_t processId) {
    const ProcessHandle process = shared_.threads.OpenProcess(kSynchronize, false, processId);
    if (process == 0) return false;
    const bool ended = shared_.threads.WaitForSingleObject(process, 0) == kWaitObject0;
    shared_.threads.CloseHandle(process);
    return ended;
}

}  // namespace trainer
