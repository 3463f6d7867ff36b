/*
 * Forwards the program's platform-neutral calls to the Win32 functions of the same names, turning
 * integer handles into HWND and HANDLE and BOOL results into bool. Failures go straight back to
 * the caller; nothing is retried here. A new thread enters through StartThread, which runs the
 * ThreadStart its creator passed in. The lock calls and the condition waits work on the same
 * lock_, so threads that wait for and wake one another must share one Win32ThreadApi.
 */
#include "trainer/win32_adapters.h"

#include <windows.h>

namespace trainer {

// A constant that differs from the Windows headers stops the build here, instead of reaching a
// system call as a wrong flag or result code.
static_assert(kPageExecuteReadWrite == PAGE_EXECUTE_READWRITE);
static_assert(kInfinite == INFINITE);
static_assert(kWaitObject0 == WAIT_OBJECT_0);
static_assert(kSynchronize == SYNCHRONIZE);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorPartialCopy == ERROR_PARTIAL_COPY);
// kProcessAllAccess is deliberately not checked against PROCESS_ALL_ACCESS: the
// macro's value depends on _WIN32_WINNT, and 0x1F0FFF is the access intended.

namespace {

HWND AsHwnd(Window window) { return reinterpret_cast<HWND>(window); }
HANDLE AsHandle(ProcessHandle handle) { return reinterpret_cast<HANDLE>(handle); }
Window FromHwnd(HWND window) { return reinterpret_cast<Window>(window); }

DWORD WINAPI StartThread(LPVOID start) {
    // The void pointer must have been made from a ThreadStart*, as CreateThread below does; one
    // made from a derived class's pointer could point at the wrong subobject.
    static_cast<ThreadStart*>(start)->Run();
    return 0;
}

// A worker only calls through the seams: a small stack will do, and few are ever out.
constexpr SIZE_T kWorkerStack = 64 * 1024;

std::uint32_t ThreadAndProcessOf(Window window, std::uint32_t* processId) {
    // Starts at 0 so that a failed lookup reports process 0 rather than a leftover value.
    DWORD pid = 0;
    const DWORD thread = ::GetWindowThreadProcessId(AsHwnd(window), &pid);
    if (processId) *processId = pid;
    return thread;
}

}  // namespace

Window Win32ProcessApi::FindWindowA(const char* className, const char* windowName) {
    return FromHwnd(::FindWindowA(className, windowName));
}

std::uint32_t Win32ProcessApi::GetWindowThreadProcessId(Window window, std::uint32_t* processId) {
    return ThreadAndProcessOf(window, processId);
}

ProcessHandle Win32ProcessApi::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) {
    return reinterpret_cast<ProcessHandle>(::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId));
}

bool Win32ProcessApi::VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size,
                                       std::uint32_t newProtect, std::uint32_t* oldProtect) {
    // VirtualProtectEx fails without a place for the old protection, so this local is passed even
    // when the caller wants none.
    DWORD previous = 0;
    const BOOL ok =
        ::VirtualProtectEx(AsHandle(process), reinterpret_cast<void*>(address), size, newProtect, &previous);
    if (oldProtect) *oldProtect = previous;
    return ok != FALSE;
}

bool Win32ProcessApi::WriteProcessMemory(ProcessHandle process, std::uintptr_t address, const void* source,
                                         std::size_t size, std::size_t* written) {
    SIZE_T count = 0;
    const BOOL ok = ::WriteProcessMemory(AsHandle(process), reinterpret_cast<void*>(address), source, size,
                                         written ? &count : nullptr);
    // Copied out on failure too: the returned bool, not the count, says whether the write
    // succeeded.
    if (written) *written = count;
    return ok != FALSE;
}

bool Win32ProcessApi::ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination,
                                        std::size_t size, std::size_t* read) {
    SIZE_T count = 0;
    const BOOL ok = ::ReadProcessMemory(AsHandle(process), reinterpret_cast<const void*>(address), destination, size,
                                        read ? &count : nullptr);
    if (read) *read = count;
    return ok != FALSE;
}

bool Win32ProcessApi::CloseHandle(ProcessHandle handle) { return ::CloseHandle(AsHandle(handle)) != FALSE; }

// The error belongs to the calling thread and later calls may overwrite it, so ask on the same
// thread right after the failure.
std::uint32_t Win32ProcessApi::GetLastError() { return ::GetLastError(); }

ThreadHandle Win32ThreadApi::CreateThread(ThreadStart& start) {
    // The flag makes kWorkerStack the reserved size; without it, it would be the initial commit.
    // `start` is passed by address and must outlive its Run().
    HANDLE thread = ::CreateThread(nullptr, kWorkerStack, StartThread, &start, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr);
    return reinterpret_cast<ThreadHandle>(thread);
}

// The thread ends without unwinding: no destructor runs, and an lock_ it held would stay held.
bool Win32ThreadApi::TerminateThread(ThreadHandle thread, std::uint32_t exitCode) {
    return ::TerminateThread(AsHandle(thread), exitCode) != FALSE;
}

ProcessHandle Win32ThreadApi::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) {
    return reinterpret_cast<ProcessHandle>(::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId));
}

std::uint32_t Win32ThreadApi::WaitForSingleObject(std::uintptr_t handle, std::uint32_t milliseconds) {
    return ::WaitForSingleObject(AsHandle(handle), milliseconds);
}

bool Win32ThreadApi::CloseHandle(std::uintptr_t handle) { return ::CloseHandle(AsHandle(handle)) != FALSE; }

void Win32ThreadApi::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

// Not recursive: a thread that already holds the lock would block itself here.
void Win32ThreadApi::AcquireSRWLockExclusive() { ::AcquireSRWLockExclusive(&lock_); }

void Win32ThreadApi::ReleaseSRWLockExclusive() { ::ReleaseSRWLockExclusive(&lock_); }

bool Win32ThreadApi::SleepConditionVariableSRW(Condition condition, std::uint32_t milliseconds) {
    // The enumerator is the index: StepReady 0, StepDone 1. The final 0 means lock_ is held
    // exclusively. Wakes can be spurious, so callers recheck their state after true.
    return ::SleepConditionVariableSRW(&conditions_[static_cast<int>(condition)], &lock_, milliseconds, 0) != FALSE;
}

void Win32ThreadApi::WakeConditionVariable(Condition condition) {
    ::WakeConditionVariable(&conditions_[static_cast<int>(condition)]);
}

// Wraps to 0 after about 49.7 days; unsigned subtraction still works: 0x10 - 0xFFFFFFF0 gives 32
// ms.
std::uint32_t Win32ThreadApi::GetTickCount() { return ::GetTickCount(); }

Window Win32CaptionApi::GetDlgItem(Window parent, int id) { return FromHwnd(::GetDlgItem(AsHwnd(parent), id)); }

bool Win32CaptionApi::SetWindowTextA(Window window, const char* text) {
    return ::SetWindowTextA(AsHwnd(window), text) != FALSE;
}

std::uint32_t Win32GameWindowApi::GetWindowThreadProcessId(Window window, std::uint32_t* processId) {
    return ThreadAndProcessOf(window, processId);
}

}  // namespace trainer
