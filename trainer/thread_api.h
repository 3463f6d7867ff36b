// The thread calls the hand-over and its workers make, under their Win32 names, and
// the scoped guards of its one lock.
#pragma once

#include <cstdint>

#include "trainer/game_access.h"

namespace trainer {

using ThreadHandle = std::uintptr_t;

// What a new thread runs.
struct ThreadStart {
    virtual ~ThreadStart() = default;
    virtual void Run() = 0;
};

// The two condition variables of the hand-over's one lock.
enum class Condition : std::uint8_t { StepReady, StepDone };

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

// Holds the lock for as long as it lives.
class Locked {
public:
    explicit Locked(ThreadApi& threads) : threads_(threads) { threads_.AcquireSRWLockExclusive(); }
    ~Locked() { threads_.ReleaseSRWLockExclusive(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ThreadApi& threads_;
};

// Lets the lock go for as long as it lives, inside a Locked scope: around a call that may wait.
class Unlocked {
public:
    explicit Unlocked(ThreadApi& threads) : threads_(threads) { threads_.ReleaseSRWLockExclusive(); }
    ~Unlocked() { threads_.AcquireSRWLockExclusive(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    ThreadApi& threads_;
};

}  // namespace trainer
