// Runs the controller's game steps on a worker thread that the window waits for only
// so long. Under Wine a change of protection in another process is carried out by one
// of that process's threads, and a game that dies or is stopped at the wrong moment
// never answers: the window then gives the worker up and goes on, instead of
// freezing with it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trainer/game_process.h"
#include "trainer/left_alone.h"

namespace trainer {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kSynchronize = 0x00100000;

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

// The window hands steps to one worker in batches and waits up to kWaitMs for each batch.
//
// Worker slot states and moves (every move under the one lock):
//   Free    -> Idle     the window starts a thread for the slot (StartWorker)
//   Idle    -> Busy     the window hands it a batch (HandOver)
//   Busy    -> Idle     the worker ran the batch's last step; the window stops waiting
//   Busy    -> GivenUp  the window's wait ran out (GiveUp); the clicks among the step
//                       under way and those after it are kept
//   GivenUp -> Free     the worker's late call came back (its process answers again);
//                       the thread ends
//   GivenUp -> Ending   its process has ended while its call never came back: the
//                       window ends the thread (ReclaimEnded), which gives back the
//                       slot, the thread and its handles (Windows also frees its stack;
//                       Wine 8 and 10 keep it)
//   Ending  -> Free     its thread handle is signalled: the thread is gone
//   Idle    -> Free     Close(); the thread ends
//
// Invariants (asserted in CheckInvariants):
//   - at most one slot is Idle or Busy, and it is current_: one waiter on StepReady;
//   - at most one GivenUp slot per known process;
//   - a GivenUp slot whose access had not yet found its process blocks every new thread,
//     as it may be held by anything: while it is out, current_ is null;
//   - the kept steps stay within kKeptStepsBound.
//
// Promise about calls: every call into the game but CloseHandle is asked of the gate
// first, under the lock. A call allowed before its step was given up may still be made
// after; none is allowed after. Such a late call cannot land after a later step's call
// on its process: while its slot is GivenUp, no other step enters that process, and a
// slot that had not found its process keeps every step back.
//
// Build check: the first access to a game process (its window and id, so that a reused
// id is met afresh) reads its seven code patch sites once, before any write; a process
// that is another build of the game is then treated as no game while it runs.
//
// Kept steps: a click step that did not run every call (given up, skipped because its
// process has a GivenUp slot, or no slot was free) is kept and runs, in click order, at
// the first hand-over after its process answers again. One kept with a process that is
// then no longer the game's is dropped: a new game starts from the trainer's flags. Rule
// that bounds them: a step drops every kept step whose cells it all writes again, so only
// the last step that still matters for each cell stays, and the game's final bytes are
// those of every click in order. Refresh steps are never kept: the next tick repeats them.
class WorkerGameAccess final : public GameAccess {
public:
    static constexpr std::uint32_t kWaitMs = 500;
    // Workers given up and not back yet, plus the one at work; with every slot taken,
    // steps are kept until one comes back.
    static constexpr std::size_t kWorkerSlots = 32;
    // Steps the window may queue in one message-loop turn before it hands them over.
    static constexpr std::size_t kQueuedSteps = 32;
    // How often the window looks whether a given-up worker's process has ended.
    static constexpr std::uint32_t kReclaimCheckMs = 250;
    static constexpr std::uint32_t kReclaimedExitCode = 1;

    WorkerGameAccess(ProcessApi& api, ThreadApi& threads);
    WorkerGameAccess(const WorkerGameAccess&) = delete;
    WorkerGameAccess& operator=(const WorkerGameAccess&) = delete;

    // Queues the step; hands it over at once unless the window holds steps for a batch.
    void Run(const GameStep& step) override;

    // From now on steps are queued, until Release() or HandOver().
    void Hold();
    // Steps are no longer queued: the next one is handed over at once, after those queued.
    void Release();
    // Hands the kept steps whose process answers again and the queued steps over as one
    // batch, in that order, and waits up to kWaitMs for it; ends Hold().
    void HandOver();

    // Ends the idle worker and takes no more steps. Waits for no worker: one that is
    // out on a game ends with the process.
    void Close();

private:
    enum class State : std::uint8_t { Free, Idle, Busy, GivenUp, Ending };
    // Where a worker's thread is, as far as ending it goes; changed without the lock.
    enum Phase : std::uint8_t { kOutside, kInGameCall, kEnded };
    enum class Build : std::uint8_t { Unknown, Game, Other };

    // What the first access to a game process found at its code patch sites.
    struct BuildVerdict {
        ProcessKey process;
        Build build = Build::Unknown;
    };
    static constexpr std::size_t kVerdicts = 4;  // the game processes met most recently

    struct Entry {
        GameStep step;
        ProcessKey process;  // known for a kept step: it runs on that process or not at all
        std::uint32_t serial = 0;
    };

    template <std::size_t N>
    struct Steps {
        std::array<Entry, N> entries{};
        std::size_t count = 0;
        void Add(const Entry& entry);
        void RemoveAt(std::size_t at);
    };

    // Also the ProcessApi of its own accesses, to mark the calls that may never return.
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
        bool refused = false;    // the gate ended an access of the step under way
        ThreadHandle thread = 0;  // kept until the slot is used again
        std::atomic<std::uint8_t> phase{kOutside};

    private:
        void StartAccess();
        Build CheckBuild(std::uint32_t processId);
        template <typename F>
        auto InGameCall(F call) -> decltype(call());
    };

    Worker* StartWorker();
    bool HeldBy(std::uint32_t processId, const Worker* asking) const;
    bool Answers(const ProcessKey& process) const;
    void GiveUp(Worker& worker);
    void Keep(const Entry& entry);
    void Forget(std::uint32_t serial);
    void CheckInvariants() const;
    void ReclaimEnded();
    bool ProcessEnded(std::uint32_t processId);
    Build VerdictOn(const ProcessKey& process) const;
    void Remember(const ProcessKey& process, Build build);

    ProcessApi& api_;
    ThreadApi& threads_;
    // Everything below is guarded by the lock, but queued_ and holding_, which only the
    // window's thread touches.
    Worker* current_ = nullptr;  // the worker that takes the next batch, once started
    bool closed_ = false;
    bool holding_ = false;
    std::uint32_t nextSerial_ = 0;
    Steps<kQueuedSteps> queued_;
    Steps<kKeptStepsBound> kept_;
    Steps<kKeptStepsBound + kQueuedSteps> batch_;  // the batch of the current worker
    std::size_t next_ = 0;                         // the batch's step under way
    std::array<Worker, kWorkerSlots> workers_;
    std::array<BuildVerdict, kVerdicts> verdicts_{};
    std::size_t nextVerdict_ = 0;
    bool reclaimChecked_ = false;
    std::uint32_t lastReclaimCheck_ = 0;
};

}  // namespace trainer
