// Runs the controller's game steps on a worker thread that the window waits for only
// so long. Under Wine a change of protection in another process is carried out by one
// of that process's threads, and a game that dies or is stopped at the wrong moment
// never answers: the window then gives the worker up and goes on, instead of
// freezing with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "trainer/game_process.h"

namespace trainer {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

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
    // Starts a thread that runs start.Run(); nothing ever waits for it to end.
    virtual bool CreateThread(ThreadStart& start) = 0;
    virtual void AcquireSRWLockExclusive() = 0;
    virtual void ReleaseSRWLockExclusive() = 0;
    // Releases the lock while it waits and holds it again after; false when the time ran out.
    virtual bool SleepConditionVariableSRW(Condition condition, std::uint32_t milliseconds) = 0;
    virtual void WakeConditionVariable(Condition condition) = 0;
    virtual std::uint32_t GetTickCount() = 0;
};

// One worker runs the steps, one at a time, while the caller waits up to kWaitMs for
// each. A worker that does not come back in time is given up: it makes no further call
// for its step but CloseHandle and then ends, and the next step gets a fresh worker.
// While a given-up worker is still out, steps skip its game process, which is not
// answering, so there is at most one such worker per game process.
class WorkerGameAccess final : public GameAccess {
public:
    static constexpr std::uint32_t kWaitMs = 500;
    // Workers given up and not back yet, plus the one at work; with every slot taken,
    // steps are skipped until one comes back.
    static constexpr std::size_t kWorkerSlots = 32;

    WorkerGameAccess(ProcessApi& api, ThreadApi& threads);
    WorkerGameAccess(const WorkerGameAccess&) = delete;
    WorkerGameAccess& operator=(const WorkerGameAccess&) = delete;

    void Run(GameStep step, std::size_t row) override;

    // Ends the idle worker and takes no more steps. Waits for no worker: one that is
    // out on a game ends with the process.
    void Close();

private:
    enum class State : std::uint8_t { Free, Idle, Busy, GivenUp };

    class Worker final : public ThreadStart, public AccessGate {
    public:
        void Run() override;
        bool Continue() override;
        bool Enter(std::uint32_t processId) override;

        WorkerGameAccess* owner = nullptr;
        State state = State::Free;
        GameStep step = nullptr;
        std::size_t row = 0;
        std::uint32_t processId = 0;  // the process of the step's latest access, 0 before the first
    };

    Worker* StartWorker();
    bool OtherWorkerGivenUpOn(const Worker& asking, std::uint32_t processId) const;

    ProcessApi& api_;
    ThreadApi& threads_;
    Worker* current_ = nullptr;  // the worker that takes the next step, once started
    bool closed_ = false;
    std::array<Worker, kWorkerSlots> workers_;
};

}  // namespace trainer
