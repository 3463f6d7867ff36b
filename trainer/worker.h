// One worker: a thread that runs the hand-over's batches, one step after the other,
// each access through the worker's gate and its marked calls. A worker reaches the
// shared state (hand_over_state.h) and the calls below it, never the hand-over.
#pragma once

#include <cstdint>

#include "trainer/game_process.h"
#include "trainer/hand_over_state.h"
#include "trainer/thread_api.h"

namespace trainer {

// The platform calls of a worker's accesses: each forwarded to the platform; those that
// wait for the game process are marked, so that the window may end a thread stuck in one
// for good, and each process handle opened is noted, so that the window can close it then.
class MarkedCalls final : public ProcessApi {
public:
    MarkedCalls(HandOverState& shared, WorkerSlot& slot) : shared_(shared), slot_(slot) {}
    Window FindWindowA(const char* className, const char* windowName) override;
    std::uint32_t GetWindowThreadProcessId(Window window, std::uint32_t* processId) override;
    ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) override;
    bool VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size, std::uint32_t newProtect,
                          std::uint32_t* oldProtect) override;
    bool WriteProcessMemory(ProcessHandle process, std::uintptr_t address, const void* source, std::size_t size,
                            std::size_t* written) override;
    bool ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination, std::size_t size,
                           std::size_t* read) override;
    bool CloseHandle(ProcessHandle handle) override;
    std::uint32_t GetLastError() override;

private:
    template <typename F>
    auto InGameCall(F call) -> decltype(call());

    HandOverState& shared_;
    WorkerSlot& slot_;
};

// Which of a worker's accesses go on, and how far: the rules of the shared state applied
// to its slot, and the build check of a process met for the first time.
class WorkerGate final : public AccessGate {
public:
    WorkerGate(HandOverState& shared, WorkerSlot& slot, ProcessApi& calls)
        : shared_(shared), slot_(slot), calls_(calls) {}
    void Starting() override;
    bool Continue() override;
    bool Enter(Window window, std::uint32_t processId) override;

private:
    BuildFinding CheckBuild(std::uint32_t processId);

    HandOverState& shared_;
    WorkerSlot& slot_;
    ProcessApi& calls_;
};

class Worker final : public ThreadStart {
public:
    Worker(HandOverState& shared, WorkerSlot& slot)
        : shared_(shared), slot_(slot), calls_(shared, slot), gate_(shared, slot, calls_), memory_(calls_, gate_) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Run() override;

private:
    void RunBatch();

    HandOverState& shared_;
    WorkerSlot& slot_;
    MarkedCalls calls_;
    WorkerGate gate_;
    ProcessGameMemory memory_;
};

}  // namespace trainer
