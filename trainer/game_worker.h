// The hand-over: runs the controller's game steps on a worker thread that the window
// waits for only so long. Under Wine a change of protection in another process is carried out by one
// of that process's threads, and a game that dies or is stopped at the wrong moment
// never answers: the window then gives the worker up and goes on, instead of
// freezing with it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trainer/build_verdicts.h"
#include "trainer/game_process.h"
#include "trainer/left_alone_notice.h"
#include "trainer/platform_numbers.h"
#include "trainer/step_hold.h"
#include "trainer/step_ledger.h"

namespace trainer {

using ThreadHandle = std::uintptr_t;

// What a new thread runs.
struct ThreadStart {
    virtual ~ThreadStart() = default;
    virtual void Run() = 0;
};

// The one lock and the two condition variables of the hand-over.
enum class Condition : std::uint8_t { StepReady, StepDone };

// The thread calls the hand-over makes, under their Win32 names.
struct ThreadApi {
    virtual ~ThreadApi() = default;
    // Starts a thread that runs start.Run(); 0 when it cannot. Nothing waits for it to end.
    virtual ThreadHandle CreateThread(ThreadStart& start) = 0;
    virtual void AcquireSRWLockExclusive() = 0;
    virtual void ReleaseSRWLockExclusive() = 0;
    // Releases the lock while it waits and holds it again after; false when the time ran out.
    virtual bool SleepConditionVariableSRW(Condition condition, std::uint32_t milliseconds) = 0;
    virtual void WakeConditionVariable(Condition condition) = 0;
    virtual std::uint32_t GetTickCount() = 0;
    // For a worker blocked for good on a game process that has ended.
    virtual bool TerminateThread(ThreadHandle thread, std::uint32_t exitCode) = 0;
    virtual ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) = 0;
    virtual std::uint32_t WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) = 0;
    virtual bool CloseHandle(std::uintptr_t handle) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The window hands steps to one worker in batches. Which steps run, in what order and
// which are kept is the ledger's (step_ledger.h); whether a process is the game's build
// is the verdicts' (build_verdicts.h). This part owns the slots, the threads, the wait,
// and every handle a worker opens.
//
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
class WorkerGameAccess final : public GameAccess, public HeldSteps {
public:
    static constexpr std::uint32_t kWaitMs = kWindowWaitMs;
    // Workers given up and not back yet, plus the one at work; with every slot taken,
    // steps are kept until one comes back.
    static constexpr std::size_t kWorkerSlots = 32;
    // Steps the window may queue in one message-loop turn before it hands them over.
    static constexpr std::size_t kQueuedSteps = StepLedger::kQueuedSteps;
    // How often the window looks whether a given-up worker's process has ended.
    static constexpr std::uint32_t kReclaimCheckMs = 250;
    static constexpr std::uint32_t kReclaimedExitCode = 1;
    static constexpr std::size_t kHandlesPerWorker = 2;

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
    enum class State : std::uint8_t { Free, Idle, Busy, GivenUp, Ending };
    enum Phase : std::uint8_t { kOutside, kInGameCall, kEnded };

    // Also the ProcessApi of its own accesses, to mark the calls that may never return
    // and to note every handle they open.
    class Worker final : public ThreadStart, public AccessGate, public GameMemory, public ProcessApi {
    public:
        void Run() override;
        Window FindWindowA(const char* className, const char* windowName) override;
        std::uint32_t GetWindowThreadProcessId(Window window, std::uint32_t* processId) override;
        ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) override;
        bool VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size,
                              std::uint32_t newProtect, std::uint32_t* oldProtect) override;
        bool WriteProcessMemory(ProcessHandle process, std::uintptr_t address, const void* source,
                                std::size_t size, std::size_t* written) override;
        bool ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination,
                               std::size_t size, std::size_t* read) override;
        bool CloseHandle(ProcessHandle handle) override;
        std::uint32_t GetLastError() override;
        bool Continue() override;
        bool Enter(Window window, std::uint32_t processId) override;
        void WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                             const void* source, std::size_t size) override;
        std::uint32_t ReadGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                     std::size_t size) override;

        WorkerGameAccess* owner = nullptr;
        State state = State::Free;
        ProcessKey access;       // of the access under way only; reset as each access starts
        ProcessKey only;         // the process a kept step must meet, or none
        ProcessKey skippedOn;    // the process a step stopped short of, as it did not answer
        VerdictAsk asking;       // the step under way, as it asks for build verdicts
        bool refused = false;    // the gate ended an access of the step under way
        bool gone = false;       // the step under way was kept for a process that has ended
        std::uint32_t accessStarted = 0;  // GetTickCount as the access under way started
        ThreadHandle thread = 0;  // closed once the slot is Free
        std::array<ProcessHandle, kHandlesPerWorker> opened{};  // open process handles, 0: none
        std::atomic<std::uint8_t> phase{kOutside};

        std::size_t OpenedCount() const;

    private:
        void StartAccess();
        bool Allowed() const;
        void RunBatch();
        BuildFinding CheckBuild(std::uint32_t processId);
        template <typename F>
        auto InGameCall(F call) -> decltype(call());
    };

    class Locked;
    class Unlocked;

    Worker* StartWorker();
    bool OutUnknown(const Worker* asking) const;
    bool HeldBy(std::uint32_t processId, const Worker* asking) const;
    bool Answers(const ProcessKey& process) const;
    void WaitForBatch(Worker& worker);
    void GiveUp(Worker& worker);
    void CheckInvariants() const;
    void ReclaimEnded();
    void CloseWhatItOpened(Worker& worker);
    bool ProcessEnded(std::uint32_t processId);

    ProcessApi& api_;
    ThreadApi& threads_;
    // Everything below is guarded by the lock, but holding_, which only the window's
    // thread touches.
    Worker* current_ = nullptr;  // the worker that takes the next batch, once started
    bool closed_ = false;
    bool holding_ = false;
    StepLedger ledger_;
    BuildVerdicts verdicts_;
    LeftAloneRecords leftAlone_;
    std::array<Worker, kWorkerSlots> workers_;
    std::uint32_t handedOverAt_ = 0;  // GetTickCount as the batch under way was handed over
    bool reclaimChecked_ = false;
    std::uint32_t lastReclaimCheck_ = 0;
};

}  // namespace trainer
