#include "trainer/game_worker.h"

#include <cassert>

#include "trainer/cheat_table.h"

namespace trainer {

template <std::size_t N>
void WorkerGameAccess::Steps<N>::Add(const Entry& entry) {
    assert(count < N);
    if (count < N) entries[count++] = entry;
}

template <std::size_t N>
void WorkerGameAccess::Steps<N>::RemoveAt(std::size_t at) {
    for (std::size_t i = at; i + 1 < count; ++i) entries[i] = entries[i + 1];
    --count;
}

WorkerGameAccess::WorkerGameAccess(ProcessApi& api, ThreadApi& threads) : api_(api), threads_(threads) {
    for (Worker& worker : workers_) worker.owner = this;
}

void WorkerGameAccess::Run(const GameStep& step) {
    queued_.Add(Entry{step, {}, ++nextSerial_});
    if (!holding_ || queued_.count == kQueuedSteps) {
        const bool holding = holding_;
        HandOver();
        holding_ = holding;
    }
}

void WorkerGameAccess::Hold() { holding_ = true; }

void WorkerGameAccess::Release() { holding_ = false; }

void WorkerGameAccess::HandOver() {
    holding_ = false;
    threads_.AcquireSRWLockExclusive();
    CheckInvariants();
    ReclaimEnded();
    bool anyAnswers = false;
    for (std::size_t i = 0; i < kept_.count && !anyAnswers; ++i) anyAnswers = Answers(kept_.entries[i].process);
    Worker* worker = nullptr;
    if (!closed_ && (queued_.count > 0 || anyAnswers)) worker = current_ ? current_ : StartWorker();
    if (worker == nullptr) {
        // No game call can be made now: the clicks wait with the steps kept before them.
        if (!closed_) {
            for (std::size_t i = 0; i < queued_.count; ++i) Keep(queued_.entries[i]);
        }
        queued_.count = 0;
        threads_.ReleaseSRWLockExclusive();
        return;
    }

    // The kept steps whose process answers again go first, as they were clicked first;
    // one that a later step of the batch writes over entirely is left out.
    batch_.count = 0;
    for (std::size_t i = 0; i < kept_.count;) {
        if (Answers(kept_.entries[i].process)) {
            batch_.Add(kept_.entries[i]);
            kept_.RemoveAt(i);
        } else {
            ++i;
        }
    }
    const std::size_t keptInBatch = batch_.count;
    for (std::size_t i = 0; i < queued_.count; ++i) batch_.Add(queued_.entries[i]);
    queued_.count = 0;
    for (std::size_t i = keptInBatch; i-- > 0;) {
        const GameCells writes = batch_.entries[i].step.writes;
        bool covered = false;
        for (std::size_t later = i + 1; later < batch_.count && !covered; ++later) {
            covered = (writes & ~batch_.entries[later].step.writes) == 0;
        }
        if (covered) batch_.RemoveAt(i);
    }

    next_ = 0;
    worker->state = State::Busy;
    threads_.WakeConditionVariable(Condition::StepReady);
    const std::uint32_t start = threads_.GetTickCount();
    while (worker->state == State::Busy) {
        const std::uint32_t elapsed = threads_.GetTickCount() - start;
        if (elapsed >= kWaitMs || !threads_.SleepConditionVariableSRW(Condition::StepDone, kWaitMs - elapsed)) {
            // It may have come back just as the time ran out.
            if (worker->state == State::Busy) GiveUp(*worker);
            break;
        }
    }
    CheckInvariants();
    threads_.ReleaseSRWLockExclusive();
}

void WorkerGameAccess::Close() {
    threads_.AcquireSRWLockExclusive();
    closed_ = true;
    threads_.WakeConditionVariable(Condition::StepReady);
    threads_.ReleaseSRWLockExclusive();
}

// Called with the lock held. A worker given up before it knew its game process may be
// held by anything: no other starts until it is back, which keeps the workers out bounded.
WorkerGameAccess::Worker* WorkerGameAccess::StartWorker() {
    Worker* free = nullptr;
    for (Worker& worker : workers_) {
        if (worker.state == State::GivenUp && worker.access.processId == 0) return nullptr;
        if (worker.state == State::Free && free == nullptr) free = &worker;
    }
    if (free == nullptr) return nullptr;
    if (free->thread != 0) threads_.CloseHandle(free->thread);  // of the thread that used the slot before
    free->state = State::Idle;
    free->thread = threads_.CreateThread(*free);
    if (free->thread == 0) {
        free->state = State::Free;
        return nullptr;
    }
    current_ = free;
    return free;
}

// Called with the lock held: whether a given-up worker other than `asking` is out on that process.
bool WorkerGameAccess::HeldBy(std::uint32_t processId, const Worker* asking) const {
    for (const Worker& worker : workers_) {
        if (&worker != asking && worker.state == State::GivenUp && worker.access.processId == processId) return true;
    }
    return false;
}

// Called with the lock held. A step kept without a process runs on whichever game is there.
bool WorkerGameAccess::Answers(const ProcessKey& process) const {
    return process.processId == 0 || !HeldBy(process.processId, nullptr);
}

// Called with the lock held, as the window's wait runs out. The step under way and those
// after it are kept: the one under way with its process, the others with the same one,
// being steps for the game that this worker last met.
void WorkerGameAccess::GiveUp(Worker& worker) {
    worker.state = State::GivenUp;
    current_ = nullptr;
    for (std::size_t i = next_; i < batch_.count; ++i) {
        Entry entry = batch_.entries[i];
        if (entry.process.processId == 0) entry.process = worker.access;
        Keep(entry);
    }
    batch_.count = 0;
    next_ = 0;
}

// Called with the lock held. The rule that bounds the kept steps: a step drops every kept
// step whose cells it all writes again. Each footprint is then kept at most once.
void WorkerGameAccess::Keep(const Entry& entry) {
    if (entry.step.refresh) return;  // the next tick repeats it while its flag is on
    for (std::size_t i = 0; i < kept_.count;) {
        if ((kept_.entries[i].step.writes & ~entry.step.writes) == 0) {
            kept_.RemoveAt(i);
        } else {
            ++i;
        }
    }
    kept_.Add(entry);
}

// Called with the lock held: the given-up step ran every call after all.
void WorkerGameAccess::Forget(std::uint32_t serial) {
    for (std::size_t i = 0; i < kept_.count; ++i) {
        if (kept_.entries[i].serial == serial) {
            kept_.RemoveAt(i);
            return;
        }
    }
}

// Called with the lock held, on the window's thread. A given-up worker whose call never
// came back and whose game process has ended is that process's last trace: under Wine
// such a call can wait for good on a reply that never comes. Ending its thread gives the
// slot, the stack and the handles back; a slot is used again only once its thread is gone.
void WorkerGameAccess::ReclaimEnded() {
    for (Worker& worker : workers_) {
        if (worker.state == State::Ending && threads_.WaitForSingleObject(worker.thread, 0) == kWaitObject0) {
            threads_.CloseHandle(worker.thread);
            worker.thread = 0;
            worker.access = {};
            worker.phase.store(kOutside);
            worker.state = State::Free;
        }
    }
    const std::uint32_t now = threads_.GetTickCount();
    if (reclaimChecked_ && now - lastReclaimCheck_ < kReclaimCheckMs) return;
    reclaimChecked_ = true;
    lastReclaimCheck_ = now;
    for (Worker& worker : workers_) {
        if (worker.state != State::GivenUp || worker.access.processId == 0) continue;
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
        threads_.TerminateThread(worker.thread, kReclaimedExitCode);
        worker.state = State::Ending;
    }
}

// Called with the lock held: whether the process is known to have ended. One that cannot
// be opened is left as it is: the given-up worker's own handle keeps an ended process
// open, so it is not reused meanwhile.
bool WorkerGameAccess::ProcessEnded(std::uint32_t processId) {
    const ProcessHandle process = threads_.OpenProcess(kSynchronize, false, processId);
    if (process == 0) return false;
    const bool ended = threads_.WaitForSingleObject(process, 0) == kWaitObject0;
    threads_.CloseHandle(process);
    return ended;
}

// Called with the lock held.
WorkerGameAccess::Build WorkerGameAccess::VerdictOn(const ProcessKey& process) const {
    for (const BuildVerdict& verdict : verdicts_) {
        if (verdict.process == process) return verdict.build;
    }
    return Build::Unknown;
}

// Called with the lock held. An unknown verdict is not kept: the next access checks again.
void WorkerGameAccess::Remember(const ProcessKey& process, Build build) {
    if (build == Build::Unknown) return;
    verdicts_[nextVerdict_] = BuildVerdict{process, build};
    nextVerdict_ = (nextVerdict_ + 1) % verdicts_.size();
}

// Called with the lock held.
void WorkerGameAccess::CheckInvariants() const {
#ifndef NDEBUG
    std::size_t active = 0;
    bool unknownOut = false;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        const Worker& worker = workers_[i];
        if (worker.state == State::Idle || worker.state == State::Busy) {
            ++active;
            assert(&worker == current_);
        }
        if (worker.state != State::GivenUp) continue;
        if (worker.access.processId == 0) {
            assert(!unknownOut && "two workers out that had not found their process");
            unknownOut = true;
            continue;
        }
        for (std::size_t j = i + 1; j < workers_.size(); ++j) {
            assert(!(workers_[j].state == State::GivenUp && workers_[j].access.processId == worker.access.processId) &&
                   "two given-up workers on one process");
        }
    }
    assert(active <= 1 && "one worker waits for steps");
    assert(current_ == nullptr || current_->state == State::Idle || current_->state == State::Busy);
    assert(!unknownOut || current_ == nullptr);
    assert(kept_.count <= kKeptStepsBound);
#endif
}

void WorkerGameAccess::Worker::Run() {
    ThreadApi& threads = owner->threads_;
    threads.AcquireSRWLockExclusive();
    for (;;) {
        while (state == State::Idle && !owner->closed_) {
            threads.SleepConditionVariableSRW(Condition::StepReady, kInfinite);
        }
        if (state != State::Busy) break;  // closed while idle
        while (state == State::Busy && owner->next_ < owner->batch_.count) {
            const Entry entry = owner->batch_.entries[owner->next_];
            only = entry.process;
            skippedOn = {};
            refused = false;
            threads.ReleaseSRWLockExclusive();
            entry.step.run(*this, entry.step.row);
            threads.AcquireSRWLockExclusive();
            if (state != State::Busy) {
                // Given up while the step was under way, which kept it; unless it made every
                // call after all (the one that came back late was its last).
                if (!refused) owner->Forget(entry.serial);
                break;
            }
            if (skippedOn.processId != 0) {
                Entry again = entry;
                again.process = skippedOn;
                owner->Keep(again);
            }
            ++owner->next_;
        }
        if (state != State::Busy) break;
        state = State::Idle;
        owner->CheckInvariants();
        threads.WakeConditionVariable(Condition::StepDone);
    }
    // Given up and back, or closed while idle: the slot may go to a fresh worker.
    if (owner->current_ == this) owner->current_ = nullptr;
    access = {};
    state = State::Free;
    owner->CheckInvariants();
    threads.ReleaseSRWLockExclusive();
}

// Each access finds its process afresh; a given-up worker keeps the one it was out on.
void WorkerGameAccess::Worker::StartAccess() {
    ThreadApi& threads = owner->threads_;
    threads.AcquireSRWLockExclusive();
    if (state == State::Busy) access = {};
    threads.ReleaseSRWLockExclusive();
}

void WorkerGameAccess::Worker::WriteGameMemory(const char* windowClass, const char* windowTitle,
                                               std::uint32_t address, const void* source, std::size_t size) {
    StartAccess();
    trainer::WriteGameMemory(*this, *this, windowClass, windowTitle, address, source, size);
}

std::uint32_t WorkerGameAccess::Worker::ReadGameMemory(const char* windowClass, const char* windowTitle,
                                                       std::uint32_t address, std::size_t size) {
    StartAccess();
    return trainer::ReadGameMemory(*this, *this, windowClass, windowTitle, address, size);
}

bool WorkerGameAccess::Worker::Continue() {
    ThreadApi& threads = owner->threads_;
    threads.AcquireSRWLockExclusive();
    const bool wanted = state == State::Busy;
    if (!wanted) refused = true;
    threads.ReleaseSRWLockExclusive();
    return wanted;
}

// The process is recorded before it is opened, so that a worker given up on it from
// then on keeps the steps after it away from that process.
bool WorkerGameAccess::Worker::Enter(Window window, std::uint32_t processId) {
    ThreadApi& threads = owner->threads_;
    threads.AcquireSRWLockExclusive();
    const ProcessKey met{window, processId};
    bool wanted = state == State::Busy;
    if (wanted && only.processId != 0 && !(only == met)) {
        wanted = false;  // kept for a process that is no longer the game's: dropped
    } else if (wanted && owner->HeldBy(processId, this)) {
        wanted = false;  // that process does not answer: the step is kept for it
        skippedOn = met;
    }
    Build build = Build::Unknown;
    if (wanted) {
        access = met;
        build = owner->VerdictOn(met);
    }
    if (wanted && build == Build::Unknown) {
        threads.ReleaseSRWLockExclusive();
        build = CheckBuild(processId);
        threads.AcquireSRWLockExclusive();
        wanted = state == State::Busy;
        if (wanted) owner->Remember(met, build);
    }
    // Another build, or one whose sites could not be read yet: as with no game.
    if (build != Build::Game) wanted = false;
    if (!wanted) refused = true;
    threads.ReleaseSRWLockExclusive();
    return wanted;
}

// Called without the lock: one read of each code patch site, each asked of the gate.
// Unknown when the access was given up, or when too few sites could be read to tell.
WorkerGameAccess::Build WorkerGameAccess::Worker::CheckBuild(std::uint32_t processId) {
    ProcessApi& api = *this;
    if (!Continue()) return Build::Unknown;
    const ProcessHandle process = api.OpenProcess(kProcessAllAccess, false, processId);
    std::size_t known = 0;
    bool allRead = true;
    for (const CodePatchSite& site : kCodePatchSites) {
        if (!Continue()) {
            api.CloseHandle(process);
            return Build::Unknown;
        }
        Bytes4 found{};
        if (!api.ReadProcessMemory(process, site.address, found.data(), found.size(), nullptr)) {
            allRead = false;
        } else if (SiteHoldsKnownCode(site, found)) {
            ++known;
        }
    }
    api.CloseHandle(process);
    if (known >= kGameBuildQuorum) return Build::Game;
    return allRead ? Build::Other : Build::Unknown;
}

// The calls that wait for the game process itself are marked, so that the window may end
// a thread that is inside one for good (ReclaimEnded). One whose call comes back after the
// window has chosen to end it parks at once, touching nothing.
template <typename F>
auto WorkerGameAccess::Worker::InGameCall(F call) -> decltype(call()) {
    phase.store(kInGameCall);
    const auto result = call();
    std::uint8_t inCall = kInGameCall;
    if (!phase.compare_exchange_strong(inCall, kOutside)) {
        for (;;) owner->threads_.Sleep(kInfinite);
    }
    return result;
}

Window WorkerGameAccess::Worker::FindWindowA(const char* className, const char* windowName) {
    return owner->api_.FindWindowA(className, windowName);
}

std::uint32_t WorkerGameAccess::Worker::GetWindowThreadProcessId(Window window, std::uint32_t* processId) {
    return owner->api_.GetWindowThreadProcessId(window, processId);
}

ProcessHandle WorkerGameAccess::Worker::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle,
                                                    std::uint32_t processId) {
    return owner->api_.OpenProcess(desiredAccess, inheritHandle, processId);
}

bool WorkerGameAccess::Worker::VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size,
                                                std::uint32_t newProtect, std::uint32_t* oldProtect) {
    return InGameCall([&] { return owner->api_.VirtualProtectEx(process, address, size, newProtect, oldProtect); });
}

bool WorkerGameAccess::Worker::WriteProcessMemory(ProcessHandle process, std::uintptr_t address,
                                                  const void* source, std::size_t size, std::size_t* written) {
    return InGameCall([&] { return owner->api_.WriteProcessMemory(process, address, source, size, written); });
}

bool WorkerGameAccess::Worker::ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination,
                                                 std::size_t size, std::size_t* read) {
    return InGameCall([&] { return owner->api_.ReadProcessMemory(process, address, destination, size, read); });
}

bool WorkerGameAccess::Worker::CloseHandle(ProcessHandle handle) { return owner->api_.CloseHandle(handle); }

}  // namespace trainer
