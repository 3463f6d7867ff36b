// Times start-up to first paint. Starts each program in turn, once per run, and
// stops its clock when the started process has a visible top-level window that
// answers a sent message (so the thread is back in its message loop, past
// UpdateWindow) and has nothing left to paint. Prints "startup <program index>
// <microseconds>" per start, -1 when the program showed no such window within
// 20 s, then ends the program.
// Usage: startup_timer <runs> <program> [<program>...]
#include <windows.h>

#include <shellapi.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

struct Search {
    DWORD pid;
    HWND window;
};

BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
    search->window = window;
    return FALSE;
}

bool ShownAndPainted(DWORD pid) {
    Search search = {pid, nullptr};
    EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    if (!search.window) return false;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(search.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) return false;
    return !GetUpdateRect(search.window, nullptr, FALSE);
}

// A Windows path has no quote in it, and its command line is that path in quotes.
long long TimeOneStart(const wchar_t* program) {
    static wchar_t commandLine[32770];
    const std::size_t length = std::wcslen(program);
    if (length + 3 > sizeof commandLine / sizeof commandLine[0]) return -1;
    commandLine[0] = L'"';
    std::wmemcpy(commandLine + 1, program, length);
    commandLine[length + 1] = L'"';
    commandLine[length + 2] = L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    long long elapsed = -1;
    const ULONGLONG deadline = GetTickCount64() + 20000;
    while (GetTickCount64() < deadline) {
        if (ShownAndPainted(process.dwProcessId)) {
            QueryPerformanceCounter(&end);
            elapsed = (end.QuadPart - begin.QuadPart) * 1000000 / frequency.QuadPart;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 20000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return elapsed;
}

}  // namespace

int main() {
    // The programs' paths in UTF-16, so that they may lie under any folder.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) {
        std::fprintf(stderr, "usage: startup_timer <runs> <program>...\n");
        return 2;
    }
    const int runs = static_cast<int>(std::wcstol(argv[1], nullptr, 10));
    for (int run = 0; run < runs; ++run) {
        for (int p = 2; p < argc; ++p) {
            std::printf("startup %d %lld\n", p - 2, TimeOneStart(argv[p]));
            std::fflush(stdout);
        }
    }
    LocalFree(argv);
    return 0;
}
