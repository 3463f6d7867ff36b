#include "trainer/worker.h"

#include <cassert>

#include "trainer/cheat_table.h"

namespace trainer {

void Worker::Run() {
    const Locked lock(shared_.threads);
    for (;;) {
        while (slot_.state == SlotState::Idle && !shared_.closed) {
            shared_.threads.SleepConditionVariableSRW(Condition::StepReady, kInfinite);
        }
        if (slot_.state != SlotState::Busy) break;  // closed while idle
        RunBatch();
        if (slot_.state == SlotState::Busy) {
            slot_.state = SlotState::Idle;
            shared_.CheckInvariants();
            shared_.threads.WakeConditionVariable(Condition::StepDone);
            continue;
        }
        // Given up, and back: a slow game is no dead one. The worker takes the next batch
        // unless another took the window's steps meanwhile, or one out may be held by anything.
        if (shared_.current != nullptr || shared_.closed || shared_.OutUnknown(&slot_)) break;
        slot_.access = {};
        slot_.state = SlotState::Idle;
        shared_.current = &slot_;
        shared_.CheckInvariants();
    }
    // Closed while idle, or given up and back with another worker current: the slot may
    // go to a fresh worker.
    if (shared_.current == &slot_) shared_.current = nullptr;
    slot_.access = {};
    slot_.state = SlotState::Free;
    shared_.CheckInvariants();
}

// Called with the lock held: the batch's steps until it is done, or until the step under
// way ends after the window gave the worker up.
void Worker::RunBatch() {
    StepLedger& ledger = shared_.ledger;
    while (slot_.state == SlotState::Busy && !ledger.BatchDone()) {
        const LedgerStep entry = ledger.Current();
        slot_.only = entry.process;
        slot_.skippedOn = {};
        slot_.refused = false;
        slot_.gone = false;
        slot_.asking = VerdictAsk{entry.serial, !entry.step.refresh, 0};  // its time set as each access starts
        {
            const Unlocked unlocked(shared_.threads);
            entry.step.run(memory_, entry.step.row);
        }
        if (slot_.state != SlotState::Busy) {
            // Given up while the step was under way, which kept it; unless it made every
            // call after all.
            if (!slot_.refused) ledger.Forget(entry.serial);
            return;
        }
        if (slot_.gone) ledger.ProcessGone();
        if (slot_.skippedOn.processId != 0) ledger.KeepFor(entry, slot_.skippedOn);
        ledger.Advance();
    }
}

// Each access of a batch finds its process afresh; a given-up worker keeps the process
// it was out on, and the time of the access is what its verdicts are told.
void WorkerGate::Starting() {
    const Locked lock(shared_.threads);
    slot_.asking.now = shared_.threads.GetTickCount();
    if (slot_.state == SlotState::Busy) slot_.access = {};
}

bool WorkerGate::Continue() {
    const Locked lock(shared_.threads);
    const bool wanted = slot_.Allowed(shared_.closed);
    if (!wanted) slot_.refused = true;
    return wanted;
}

// The process is recorded before it is opened, so that a worker given up on it from
// then on keeps the steps after it away from that process.
bool WorkerGate::Enter(Window window, std::uint32_t processId) {
    const Locked lock(shared_.threads);
    const ProcessKey met{window, processId};
    const bool late = slot_.state == SlotState::GivenUp;
    bool wanted = slot_.Allowed(shared_.closed);
    if (wanted && slot_.only.processId != 0 && !(slot_.only == met)) {
        wanted = false;  // kept for a process that is no longer the game's: dropped
        slot_.gone = true;
    } else if (wanted && late && slot_.access.processId != 0 && !(slot_.access == met)) {
        wanted = false;  // a given-up step stays on the process it was out on
    } else if (wanted && shared_.HeldBy(processId, &slot_)) {
        wanted = false;  // that process does not answer: the step is kept for it
        if (!late) slot_.skippedOn = met;
    }
    std::optional<Build> build;
    if (wanted) {
        slot_.access = met;
        build = shared_.verdicts.Lookup(met, slot_.asking);
    }
    if (wanted && !build) {
        BuildFinding finding;
        {
            const Unlocked unlocked(shared_.threads);
            finding = CheckBuild(processId);
        }
        wanted = slot_.Allowed(shared_.closed);
        if (wanted) {
            shared_.verdicts.Remember(met, finding.build, slot_.asking);
            if (const auto notice = BuildCheckTally::NoticeOf(met, finding)) shared_.leftAlone.Push(*notice);
        }
        build = finding.build;
    }
    // Another build, or one whose sites could not be read: as with no game.
    if (build != Build::Game) wanted = false;
    if (!wanted) slot_.refused = true;
    return wanted;
}

// Called without the lock: one read of each code patch site, each asked of the gate.
// Unknown when the access was given up, or when too few sites could be read to tell.
BuildFinding WorkerGate::CheckBuild(std::uint32_t processId) {
    BuildCheckTally tally;
    if (!Continue()) return {};
    const ProcessHandle process = calls_.OpenProcess(kProcessAllAccess, false, processId);
    // The error is read at once, before any other call can set it.
    tally.Opened(process != 0, process != 0 ? 0 : calls_.GetLastError());
    for (const CodePatchSite& site : kCodePatchSites) {
        if (!Continue()) {
            calls_.CloseHandle(process);
            return {};
        }
        Bytes4 found{};
        const bool read = calls_.ReadProcessMemory(process, site.address, found.data(), found.size(), nullptr);
        const std::uint32_t error = !read && tally.WantsReadError() ? calls_.GetLastError() : 0;
        tally.Read(site, read, found, error);
    }
    calls_.CloseHandle(process);
    return tally.Finding();
}

// A thread that the window has chosen to end inside such a call (the exchange lost on
// the way back) parks at once, touching nothing.
template <typename F>
auto MarkedCalls::InGameCall(F call) -> decltype(call()) {
    slot_.phase.store(kInGameCall);
    const auto result = call();
    std::uint8_t inCall = kInGameCall;
    if (!slot_.phase.compare_exchange_strong(inCall, kOutside)) {
        for (;;) shared_.threads.Sleep(kInfinite);
    }
    return result;
}

Window MarkedCalls::FindWindowA(const char* className, const char* windowName) {
    return shared_.api.FindWindowA(className, windowName);
}

std::uint32_t MarkedCalls::GetWindowThreadProcessId(Window window, std::uint32_t* processId) {
    return shared_.api.GetWindowThreadProcessId(window, processId);
}

// A failed open notes nothing, which leaves its error for GetLastError.
ProcessHandle MarkedCalls::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) {
    const ProcessHandle process = shared_.api.OpenProcess(desiredAccess, inheritHandle, processId);
    if (process == 0) return process;
    const Locked lock(shared_.threads);
    std::size_t at = 0;
    while (at < slot_.opened.size() && slot_.opened[at] != 0) ++at;
    assert(at < slot_.opened.size() && "an access holds one handle, its build check one more");
    if (at < slot_.opened.size()) slot_.opened[at] = process;
    return process;
}

bool MarkedCalls::VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size,
                                   std::uint32_t newProtect, std::uint32_t* oldProtect) {
    return InGameCall([&] { return shared_.api.VirtualProtectEx(process, address, size, newProtect, oldProtect); });
}

bool MarkedCalls::WriteProcessMemory(ProcessHandle process, std::uintptr_t address, const void* source,
                                     std::size_t size, std::size_t* written) {
    return InGameCall([&] { return shared_.api.WriteProcessMemory(process, address, source, size, written); });
}

bool MarkedCalls::ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination,
                                    std::size_t size, std::size_t* read) {
    return InGameCall([&] { return shared_.api.ReadProcessMemory(process, address, destination, size, read); });
}

// The note goes first: a thread is only ever ended inside a game call, never here.
bool MarkedCalls::CloseHandle(ProcessHandle handle) {
    if (handle != 0) {
        const Locked lock(shared_.threads);
        for (ProcessHandle& noted : slot_.opened) {
            if (noted == handle) {
                noted = 0;
                break;
            }
        }
    }
    return shared_.api.CloseHandle(handle);
}

std::uint32_t MarkedCalls::GetLastError() { return shared_.api.GetLastError(); }

}  // namespace trainer
