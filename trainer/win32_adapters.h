// The seams of the trainer core, forwarded to the Win32 functions of the same names.
#pragma once

#include "trainer/cheat_controller.h"
#include "trainer/game_process.h"
#include "trainer/game_worker.h"
#include "trainer/left_alone_notice.h"

#include <windows.h>

namespace trainer {

class Win32ProcessApi final : public ProcessApi {
public:
    Window FindWindowA(const char* className, const char* windowName) override;
    std::uint32_t GetWindowThreadProcessId(Window window, std::uint32_t* processId) override;
    ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) override;
    // Protection changes by whole pages: 4 bytes at 0x401FFE touch two 4 KiB pages. Windows fails
    // the call if oldProtect is null.
    bool VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size, std::uint32_t newProtect,
                          std::uint32_t* oldProtect) override;
    bool WriteProcessMemory(ProcessHandle process, std::uintptr_t address, const void* source, std::size_t size,
                            std::size_t* written) override;
    bool ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination, std::size_t size,
                           std::size_t* read) override;
    bool CloseHandle(ProcessHandle handle) override;
    // Valid only straight after the failed call on the same thread, since a later call may
    // overwrite it.
    std::uint32_t GetLastError() override;
};

class Win32ThreadApi final : public ThreadApi {
public:
    ThreadHandle CreateThread(ThreadStart& start) override;
    // Not recursive: a thread that takes it twice deadlocks, so a worker lets go of it before a
    // step whose gate takes it again.
    void AcquireSRWLockExclusive() override;
    void ReleaseSRWLockExclusive() override;
    // Gives up the lock while asleep and holds it again on return. It can wake without cause, so
    // the caller tests its state in a loop.
    bool SleepConditionVariableSRW(Condition condition, std::uint32_t milliseconds) override;
    void WakeConditionVariable(Condition condition) override;
    // Wraps after about 49.7 days; unsigned subtraction still gives the span, as 0x10 - 0xFFFFFFF0
    // = 32 ms.
    std::uint32_t GetTickCount() override;
    // The ended thread runs no destructors: a lock it holds stays held and its handles stay open.
    bool TerminateThread(ThreadHandle thread, std::uint32_t exitCode) override;
    ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) override;
    std::uint32_t WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) override;
    bool CloseHandle(std::uintptr_t handle) override;
    void Sleep(std::uint32_t milliseconds) override;

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE conditions_[2] = {CONDITION_VARIABLE_INIT, CONDITION_VARIABLE_INIT};
};

class Win32CaptionApi final : public CaptionApi {
public:
    Window GetDlgItem(Window parent, int id) override;
    bool SetWindowTextA(Window window, const char* text) override;
};

class Win32GameWindowApi final : public GameWindowApi {
public:
    std::uint32_t GetWindowThreadProcessId(Window window, std::uint32_t* processId) override;
};

}  // namespace trainer
