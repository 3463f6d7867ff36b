#include "trainer/game_worker.h"

#include <cassert>

#include "trainer/cheat_table.h"

namespace trainer {

// Holds the hand-over's lock for as long as it lives.
class WorkerGameAccess::Locked {
public:
    explicit Locked(ThreadApi& threads) : threads_(threads) { threads_.AcquireSRWLockExclusive(); }
    ~Locked() { threads_.ReleaseSRWLockExclusive(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ThreadApi& threads_;
};

// Lets the lock go for as long as it lives, inside a Locked scope: around a call that may wait.
class WorkerGameAccess::Unlocked {
public:
    explicit Unlocked(ThreadApi& threads) : threads_(threads) { threads_.ReleaseSRWLockExclusive(); }
    ~Unlocked() { threads_.AcquireSRWLockExclusive(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    ThreadApi& threads_;
};

WorkerGameAccess::WorkerGameAccess(ProcessApi& api, ThreadApi& threads) : api_(api), threads_(threads) {
    for (Worker& worker : workers_) worker.owner = this;
}

void WorkerGameAccess::Run(const GameStep& step) {
    bool full = false;
    {
        const Locked lock(threads_);
        ledger_.Queue(step);
        full = ledger_.QueueFull();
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
    const Locked lock(threads_);
    CheckInvariants();
    ReclaimEnded();
    const auto answers = [this](const ProcessKey& process) { return Answers(process); };
    Worker* worker = nullptr;
    if (!closed_ && (ledger_.HasQueued() || ledger_.AnyKeptAnswers(answers))) {
        worker = current_ ? current_ : StartWorker();
    }
    if (worker == nullptr) {
        // No game call can be made now: the clicks wait with the steps kept before them.
        if (closed_) {
            ledger_.DropQueued();
        } else {
            ledger_.KeepQueued();
        }
        CheckInvariants();
        return;
    }
    ledger_.TakeBatch(answers);
    handedOverAt_ = threads_.GetTickCount();
    worker->accessStarted = handedOverAt_;
    worker->state = State::Busy;
    threads_.WakeConditionVariable(Condition::StepReady);
    WaitForBatch(*worker);
    CheckInvariants();
}

// Called with the lock held. The wait runs from the hand-over, not from each access, so
// that the window answers again within kWaitMs however many accesses the batch makes.
// The worker wakes the window once, at the batch's end.
void WorkerGameAccess::WaitForBatch(Worker& worker) {
    while (worker.state == State::Busy) {
        const std::uint32_t elapsed = threads_.GetTickCount() - handedOverAt_;
        if (elapsed >= kWaitMs) {
            GiveUp(worker);
            return;
        }
        threads_.SleepConditionVariableSRW(Condition::StepDone, kWaitMs - elapsed);
    }
}

void WorkerGameAccess::Close() {
    const Locked lock(threads_);
    closed_ = true;
    threads_.WakeConditionVariable(Condition::StepReady);
}

bool WorkerGameAccess::TakeLeftAlone(LeftAlone& out) {
    const Locked lock(threads_);
    return leftAlone_.Take(out);
}

std::size_t WorkerGameAccess::Dropped(DropWhy why) {
    const Locked lock(threads_);
    return ledger_.Dropped(why);
}

// Called with the lock held. A worker given up before it knew its game process may be
// held by anything: no other starts until it is back, which keeps the workers out bounded.
WorkerGameAccess::Worker* WorkerGameAccess::StartWorker() {
    Worker* free = nullptr;
    if (OutUnknown(nullptr)) return nullptr;
    for (Worker& worker : workers_) {
        if (worker.state == State::Free && free == nullptr) free = &worker;
    }
    if (free == nullptr) return nullptr;
    if (free->thread != 0) threads_.CloseHandle(free->thread);  // of the thread that used the slot before
    free->thread = 0;
    free->state = State::Idle;
    free->thread = threads_.CreateThread(*free);
    if (free->thread == 0) {
        free->state = State::Free;
        return nullptr;
    }
    current_ = free;
    return free;
}

// Called with the lock held: whether a given-up worker other than `asking` is out without
// having found its process.
bool WorkerGameAccess::OutUnknown(const Worker* asking) const {
    for (const Worker& worker : workers_) {
        if (&worker != asking && worker.state == State::GivenUp && worker.access.processId == 0) return true;
    }
    return false;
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

// Called with the lock held, as the window's wait runs out. The ledger keeps the step
// under way and those after it, those without a process for the one this worker met;
// the copy of the step under way goes once the worker has finished it after all.
void WorkerGameAccess::GiveUp(Worker& worker) {
    worker.state = State::GivenUp;
    current_ = nullptr;
    ledger_.GiveUpBatch(worker.access);
}

// Called with the lock held, on the window's thread. A given-up worker whose call never
// came back and whose game process has ended is that process's last trace: under Wine
// such a call can wait for good on a reply that never comes. Ending its thread gives the
// slot and the stack back; once the thread is gone, its thread handle and the process
// handles it had opened are closed, and the slot is used again.
void WorkerGameAccess::ReclaimEnded() {
    for (Worker& worker : workers_) {
        if (worker.state == State::Free && worker.thread != 0) {
            // The thread has ended or is about to, touching nothing of the slot's.
            threads_.CloseHandle(worker.thread);
            worker.thread = 0;
        }
        if (worker.state == State::Ending && threads_.WaitForSingleObject(worker.thread, 0) == kWaitObject0) {
            threads_.CloseHandle(worker.thread);
            worker.thread = 0;
            CloseWhatItOpened(worker);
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

// Called with the lock held, once the worker's thread is gone: it can never close them now.
void WorkerGameAccess::CloseWhatItOpened(Worker& worker) {
    for (ProcessHandle& handle : worker.opened) {
        if (handle != 0) api_.CloseHandle(handle);
        handle = 0;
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
void WorkerGameAccess::CheckInvariants() const {
#ifndef NDEBUG
    std::size_t active = 0;
    bool unknownOut = false;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        const Worker& worker = workers_[i];
        const std::uint8_t phase = worker.phase.load();
        if (worker.state == State::Free || worker.state == State::Idle) {
            assert(phase == kOutside && "a Free or Idle slot's thread is in no game call");
            assert(worker.OpenedCount() == 0 && "a Free or Idle slot holds a process handle");
        }
        if (worker.state == State::Ending) assert(phase == kEnded && "an Ending slot's thread was ended");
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
    ledger_.CheckInvariants();
#endif
}

std::size_t WorkerGameAccess::Worker::OpenedCount() const {
    std::size_t count = 0;
    for (ProcessHandle handle : opened) count += handle != 0 ? 1 : 0;
    return count;
}

void WorkerGameAccess::Worker::Run() {
    const Locked lock(owner->threads_);
    for (;;) {
        while (state == State::Idle && !owner->closed_) {
            owner->threads_.SleepConditionVariableSRW(Condition::StepReady, kInfinite);
        }
        if (state != State::Busy) break;  // closed while idle
        RunBatch();
        if (state == State::Busy) {
            state = State::Idle;
            owner->CheckInvariants();
            owner->threads_.WakeConditionVariable(Condition::StepDone);
            continue;
        }
        // Given up, and back: a slow game is no dead one. The worker takes the next batch
        // unless another took the window's steps meanwhile, or one out may be held by anything.
        if (owner->current_ != nullptr || owner->closed_ || owner->OutUnknown(this)) break;
        access = {};
        state = State::Idle;
        owner->current_ = this;
        owner->CheckInvariants();
    }
    // Closed while idle, or given up and back with another worker current: the slot may
    // go to a fresh worker.
    if (owner->current_ == this) owner->current_ = nullptr;
    access = {};
    state = State::Free;
    owner->CheckInvariants();
}

// Called with the lock held: the batch's steps until it is done, or until the step under
// way ends after the window gave the worker up.
void WorkerGameAccess::Worker::RunBatch() {
    StepLedger& ledger = owner->ledger_;
    while (state == State::Busy && !ledger.BatchDone()) {
        const LedgerStep entry = ledger.Current();
        only = entry.process;
        skippedOn = {};
        refused = false;
        gone = false;
        asking = VerdictAsk{entry.serial, !entry.step.refresh, accessStarted};
        {
            const Unlocked unlocked(owner->threads_);
            entry.step.run(*this, entry.step.row);
        }
        if (state != State::Busy) {
            // Given up while the step was under way, which kept it; unless it made every
            // call after all.
            if (!refused) ledger.Forget(entry.serial);
            return;
        }
        if (gone) ledger.ProcessGone();
        if (skippedOn.processId != 0) ledger.KeepFor(entry, skippedOn);
        ledger.Advance();
    }
}

// Called with the lock held: whether the worker may still call the game. A given-up one
// finishes the step under way, unless the trainer is closing.
bool WorkerGameAccess::Worker::Allowed() const {
    return state == State::Busy || (state == State::GivenUp && !owner->closed_);
}

// Each access of a batch finds its process afresh; a given-up worker keeps the process
// it was out on, and the time of the access is what its verdicts are told.
void WorkerGameAccess::Worker::StartAccess() {
    ThreadApi& threads = owner->threads_;
    const Locked lock(threads);
    accessStarted = threads.GetTickCount();
    asking.now = accessStarted;
    if (state == State::Busy) access = {};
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
    const Locked lock(owner->threads_);
    const bool wanted = Allowed();
    if (!wanted) refused = true;
    return wanted;
}

// The process is recorded before it is opened, so that a worker given up on it from
// then on keeps the steps after it away from that process.
bool WorkerGameAccess::Worker::Enter(Window window, std::uint32_t processId) {
    const Locked lock(owner->threads_);
    const ProcessKey met{window, processId};
    const bool late = state == State::GivenUp;
    bool wanted = Allowed();
    if (wanted && only.processId != 0 && !(only == met)) {
        wanted = false;  // kept for a process that is no longer the game's: dropped
        gone = true;
    } else if (wanted && late && access.processId != 0 && !(access == met)) {
        wanted = false;  // a given-up step stays on the process it was out on
    } else if (wanted && owner->HeldBy(processId, this)) {
        wanted = false;  // that process does not answer: the step is kept for it
        if (!late) skippedOn = met;
    }
    std::optional<Build> build;
    if (wanted) {
        access = met;
        build = owner->verdicts_.Lookup(met, asking);
    }
    if (wanted && !build) {
        BuildFinding finding;
        {
            const Unlocked unlocked(owner->threads_);
            finding = CheckBuild(processId);
        }
        wanted = Allowed();
        if (wanted) {
            owner->verdicts_.Remember(met, finding.build, asking);
            if (const auto notice = BuildCheckTally::NoticeOf(met, finding)) owner->leftAlone_.Push(*notice);
        }
        build = finding.build;
    }
    // Another build, or one whose sites could not be read: as with no game.
    if (build != Build::Game) wanted = false;
    if (!wanted) refused = true;
    return wanted;
}

// Called without the lock: one read of each code patch site, each asked of the gate.
// Unknown when the access was given up, or when too few sites could be read to tell.
BuildFinding WorkerGameAccess::Worker::CheckBuild(std::uint32_t processId) {
    ProcessApi& api = *this;
    BuildCheckTally tally;
    if (!Continue()) return {};
    const ProcessHandle process = api.OpenProcess(kProcessAllAccess, false, processId);
    // The error is read at once, before any other call can set it.
    tally.Opened(process != 0, process != 0 ? 0 : api.GetLastError());
    for (const CodePatchSite& site : kCodePatchSites) {
        if (!Continue()) {
            api.CloseHandle(process);
            return {};
        }
        Bytes4 found{};
        const bool read = api.ReadProcessMemory(process, site.address, found.data(), found.size(), nullptr);
        const std::uint32_t error = !read && tally.WantsReadError() ? api.GetLastError() : 0;
        tally.Read(site, read, found, error);
    }
    api.CloseHandle(process);
    return tally.Finding();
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

// Each handle opened is noted, so that the window can close it should the thread be
// ended inside a call that never comes back (ReclaimEnded); a failed open notes nothing,
// which leaves its error for GetLastError.
ProcessHandle WorkerGameAccess::Worker::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle,
                                                    std::uint32_t processId) {
    const ProcessHandle process = owner->api_.OpenProcess(desiredAccess, inheritHandle, processId);
    if (process == 0) return process;
    const Locked lock(owner->threads_);
    std::size_t at = 0;
    while (at < opened.size() && opened[at] != 0) ++at;
    assert(at < opened.size() && "an access holds one handle, its build check one more");
    if (at < opened.size()) opened[at] = process;
    return process;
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

// The note goes first: a thread is only ever ended inside a game call, never here.
bool WorkerGameAccess::Worker::CloseHandle(ProcessHandle handle) {
    if (handle != 0) {
        const Locked lock(owner->threads_);
        for (ProcessHandle& noted : opened) {
            if (noted == handle) {
                noted = 0;
                break;
            }
        }
    }
    return owner->api_.CloseHandle(handle);
}

std::uint32_t WorkerGameAccess::Worker::GetLastError() { return owner->api_.GetLastError(); }

}  // namespace trainer
