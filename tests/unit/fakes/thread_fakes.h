// Fakes for the worker hand-over's threads: a game whose armed call blocks until
// released, and real threads behind the thread seam with a clock that moves only when told.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/trainer_fakes.h"
#include "trainer/game_process.h"
#include "trainer/thread_api.h"

namespace trainer_fakes {

inline bool HoldsThisThread(const std::vector<std::thread::id>& threads) {
    for (const std::thread::id& id : threads) {
        if (id == std::this_thread::get_id()) return true;
    }
    return false;
}

// Thrown inside a fake thread that TerminateThread ends: it leaves the thread's code at
// once, as a thread ended by the platform runs none of it any more.
struct ThreadTerminated {};

// A FakeProcessApi that worker threads may share, whose armed call blocks until released:
// a game that never answers, or one that answers late. Each call also notes its thread.
class BlockingProcessApi final : public trainer::ProcessApi {
public:
    BlockingProcessApi(FakeProcessApi& game, std::function<void()> whenBlocked)
        : game_(game), whenBlocked_(std::move(whenBlocked)) {}

    // The thread is ended: a call of it that is blocked leaves by ThreadTerminated.
    void Terminate(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex_);
        terminated_.push_back(thread);
        release_.notify_all();
    }

    // The next call of this name (e.g. "VirtualProtectEx") blocks, or the one after
    // `skipping` more of them.
    void BlockNext(const std::string& name, int skipping = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = name;
        skipping_ = skipping;
    }
    // From now on every call first runs `wait`: a game that is slow but answers.
    void EachCallTakes(std::function<void()> wait) {
        std::lock_guard<std::mutex> lock(mutex_);
        eachCall_ = std::move(wait);
    }
    // Lets every blocked call return; returns how many calls were blocked.
    int ReleaseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        release_.notify_all();
        return blocked_;
    }
    // Lets the calls blocked first return, up to the count-th; later ones stay blocked.
    void ReleaseFirst(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        releasedUpTo_ = count;
        release_.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return game_.calls;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    trainer::Window FindWindowA(const char* className, const char* windowName) override {
        return Call("FindWindowA", [&] { return game_.FindWindowA(className, windowName); });
    }
    std::uint32_t GetWindowThreadProcessId(trainer::Window window, std::uint32_t* processId) override {
        return Call("GetWindowThreadProcessId", [&] { return game_.GetWindowThreadProcessId(window, processId); });
    }
    trainer::ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
        return Call("OpenProcess", [&] { return game_.OpenProcess(access, inherit, pid); });
    }
    bool VirtualProtectEx(trainer::ProcessHandle process, std::uintptr_t address, std::size_t size,
                          std::uint32_t newProtect, std::uint32_t* oldProtect) override {
        return Call("VirtualProtectEx",
                    [&] { return game_.VirtualProtectEx(process, address, size, newProtect, oldProtect); });
    }
    bool WriteProcessMemory(trainer::ProcessHandle process, std::uintptr_t address, const void* source,
                            std::size_t size, std::size_t* written) override {
        return Call("WriteProcessMemory",
                    [&] { return game_.WriteProcessMemory(process, address, source, size, written); });
    }
    bool ReadProcessMemory(trainer::ProcessHandle process, std::uintptr_t address, void* destination,
                           std::size_t size, std::size_t* read) override {
        return Call("ReadProcessMemory",
                    [&] { return game_.ReadProcessMemory(process, address, destination, size, read); });
    }
    bool CloseHandle(trainer::ProcessHandle handle) override {
        return Call("CloseHandle", [&] { return game_.CloseHandle(handle); });
    }
    std::uint32_t GetLastError() override {
        return Call("GetLastError", [&] { return game_.GetLastError(); });
    }

private:
    // The call is made and logged first, then it blocks, as a call into the game that never returns.
    template <typename F>
    auto Call(const std::string& name, F call) -> decltype(call()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (eachCall_) {
            const std::function<void()> wait = eachCall_;
            lock.unlock();
            wait();
            lock.lock();
        }
        threads_.push_back(std::this_thread::get_id());
        auto result = call();
        if (name == armed_ && skipping_-- == 0) {
            armed_.clear();
            const int index = ++blocked_;
            lock.unlock();
            whenBlocked_();
            lock.lock();
            release_.wait(lock, [&] { return released_ || releasedUpTo_ >= index || Terminated(); });
            if (Terminated()) throw ThreadTerminated{};
        }
        return result;
    }
    bool Terminated() const { return HoldsThisThread(terminated_); }

    FakeProcessApi& game_;
    std::function<void()> whenBlocked_;
    std::function<void()> eachCall_;
    std::mutex mutex_;
    std::condition_variable release_;
    std::string armed_;
    int skipping_ = 0;
    bool released_ = false;
    int releasedUpTo_ = 0;
    int blocked_ = 0;
    std::vector<std::thread::id> threads_;
    std::vector<std::thread::id> terminated_;
};

// Real threads for the worker hand-over, so that a call can block for good. No time
// passes on its own: a timed wait runs out once for each LetTimePass(), which the tests
// call when a call blocks, and the clock then moves on by the time it waited; or when
// Advance() has moved the clock past its time; else it waits to be woken.
// Thread handles are 1, 2, ... in the order of creation; a game process that a test has
// ended is signalled, and TerminateThread ends a thread where it is blocked.
class FakeThreadApi final : public trainer::ThreadApi {
public:
    ~FakeThreadApi() { JoinAll(); }

    // Where a terminated thread's blocked game call is.
    void TerminatesIn(BlockingProcessApi& api) { api_ = &api; }

    // The seam's calls below run under the seam's own lock, which the hand-over holds.
    trainer::ThreadHandle CreateThread(trainer::ThreadStart& start) override {
        const trainer::ThreadHandle handle = ++created_;
        ids_.emplace_back();
        done_.push_back(false);
        threads_.emplace_back([this, &start, handle] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ids_[handle - 1] = std::this_thread::get_id();
                changed_.notify_all();
            }
            try {
                start.Run();
            } catch (const ThreadTerminated&) {
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ++ended_;
            done_[handle - 1] = true;
            changed_.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
        changed_.wait(lock, [&] { return ids_[handle - 1] != std::thread::id(); });
        lock.release();
        ++openHandles_;
        return handle;
    }
    bool TerminateThread(trainer::ThreadHandle thread, std::uint32_t) override {
        ++terminated_;
        killed_.push_back(ids_[thread - 1]);
        if (api_) api_->Terminate(ids_[thread - 1]);
        changed_.notify_all();
        return true;
    }
    trainer::ProcessHandle OpenProcess(std::uint32_t access, bool, std::uint32_t pid) override {
        if (access != trainer::kSynchronize) return 0;
        ++openHandles_;
        return kProcessHandles + pid;
    }
    std::uint32_t WaitForSingleObject(std::uintptr_t handle, std::uint32_t) override {
        bool signalled = false;
        if (handle >= kProcessHandles) {
            for (std::uint32_t pid : endedProcesses_) signalled = signalled || handle == kProcessHandles + pid;
        } else {
            signalled = done_[handle - 1];
        }
        return signalled ? trainer::kWaitObject0 : kWaitTimeout;
    }
    bool CloseHandle(std::uintptr_t) override {
        --openHandles_;
        return true;
    }
    // A thread parks here for good only to be terminated.
    void Sleep(std::uint32_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return Killed(); });
        throw ThreadTerminated{};
    }
    void AcquireSRWLockExclusive() override { mutex_.lock(); }
    void ReleaseSRWLockExclusive() override { mutex_.unlock(); }
    bool SleepConditionVariableSRW(trainer::Condition condition, std::uint32_t milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
        const int index = static_cast<int>(condition);
        const unsigned wakes = wakes_[index];
        const bool timed = milliseconds != trainer::kInfinite;
        const std::uint32_t start = now_;
        const auto ranOut = [&] { return timed && now_ - start >= milliseconds; };
        if (timed) {
            waitsAsked_.push_back(milliseconds);
            timedWait_ = TimedWait{start, milliseconds};
        } else if (condition == trainer::Condition::StepReady) {
            ++idle_;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return wakes_[index] != wakes || (timed && timeouts_ > 0) || ranOut(); });
        const bool woken = wakes_[index] != wakes;
        if (!woken && !ranOut()) {
            --timeouts_;
            now_ = start + milliseconds;  // let run out: that much time has passed
        }
        if (timed) {
            timedWait_.reset();
            if (!woken) ++waitsRanOut_;
        } else if (condition == trainer::Condition::StepReady) {
            --idle_;
        }
        changed_.notify_all();
        lock.release();
        return woken;
    }
    void WakeConditionVariable(trainer::Condition condition) override {
        ++wakes_[static_cast<int>(condition)];  // the hand-over holds the lock here
        changed_.notify_all();
    }
    // How many times the window has woken a worker for steps.
    unsigned HandOvers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wakes_[static_cast<int>(trainer::Condition::StepReady)];
    }
    std::uint32_t GetTickCount() override { return now_; }

    // Moves the clock on; a timed wait whose time has come then runs out, before the
    // caller goes on: a worker's slow call cannot run ahead of the window it outlasted.
    void Advance(std::uint32_t milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        now_ += milliseconds;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !timedWait_ || now_ - timedWait_->start < timedWait_->milliseconds; });
    }
    // The timed waits asked for since the last call of this, and how many of them ran out.
    std::vector<std::uint32_t> TakeWaitsAsked() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::uint32_t> asked;
        asked.swap(waitsAsked_);
        return asked;
    }
    int WaitsRanOut() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waitsRanOut_;
    }
    // Waits until `count` workers wait for steps; false if not within kBound.
    bool WaitForIdle(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return idle_ >= count; });
    }
    void EndProcess(std::uint32_t pid) {
        std::lock_guard<std::mutex> lock(mutex_);
        endedProcesses_.push_back(pid);
    }
    // Threads started and not ended, terminated ones included until they are gone.
    int Live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return created_ - ended_;
    }
    // Waits until every terminated thread has left: the platform ends them asynchronously.
    // False if that has not happened within kBound, a bound for a test gone wrong only.
    bool WaitForTerminatedGone() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] {
            for (std::size_t i = 0; i < ids_.size(); ++i) {
                for (const std::thread::id& id : killed_) {
                    if (ids_[i] == id && !done_[i]) return false;
                }
            }
            return true;
        });
    }
    int Terminated() {
        std::lock_guard<std::mutex> lock(mutex_);
        return terminated_;
    }
    // Thread handles and process handles of this seam not closed yet.
    int OpenHandles() {
        std::lock_guard<std::mutex> lock(mutex_);
        return openHandles_;
    }

    void LetTimePass() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++timeouts_;
        changed_.notify_all();
    }
    // Waits until `count` threads have returned from their start; false if not within kBound.
    bool WaitForEnded(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return ended_ >= count; });
    }
    int Ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    int Created() {
        std::lock_guard<std::mutex> lock(mutex_);
        return created_;
    }
    void JoinAll() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    static constexpr std::chrono::seconds kBound{60};
    static constexpr std::uintptr_t kProcessHandles = 0x70000;
    static constexpr std::uint32_t kWaitTimeout = 0x102;

    bool Killed() const { return HoldsThisThread(killed_); }

    struct TimedWait {
        std::uint32_t start;
        std::uint32_t milliseconds;
    };

    BlockingProcessApi* api_ = nullptr;
    std::uint32_t now_ = 0;
    std::optional<TimedWait> timedWait_;  // of the window, while it waits for a batch
    std::vector<std::uint32_t> waitsAsked_;
    int waitsRanOut_ = 0;
    int idle_ = 0;
    std::vector<std::thread::id> ids_;
    std::vector<bool> done_;
    std::vector<std::thread::id> killed_;
    std::vector<std::uint32_t> endedProcesses_;
    int terminated_ = 0;
    int openHandles_ = 0;
    int created_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned wakes_[2] = {0, 0};
    int timeouts_ = 0;
    int ended_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace trainer_fakes
