// Times start-up to first paint: starts each program in turn, waits until it
// is idle with a visible top-level window that has nothing left to paint, and
// prints "<program index> <microseconds>" per run, then ends the program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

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

bool Painted(DWORD pid) {
    Search search = {pid, nullptr};
    EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.window && !GetUpdateRect(search.window, nullptr, FALSE);
}

// Microseconds from CreateProcess to the first idle moment after a full paint; -1 on failure.
long long TimeOneStart(const char* program) {
    char commandLine[MAX_PATH + 2];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\"", program);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    if (!CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    long long elapsed = -1;
    const ULONGLONG deadline = GetTickCount64() + 20000;
    WaitForInputIdle(process.hProcess, 20000);
    while (GetTickCount64() < deadline) {
        if (Painted(process.dwProcessId) && WaitForInputIdle(process.hProcess, 0) == 0) {
            QueryPerformanceCounter(&end);
            elapsed = (end.QuadPart - begin.QuadPart) * 1000000 / frequency.QuadPart;
            break;
        }
        Sleep(1);
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 20000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: switchdesk_launch <runs> <program>...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    for (int run = 0; run < runs; ++run) {
        for (int p = 2; p < argc; ++p) {
            std::printf("%d %lld\n", p - 2, TimeOneStart(argv[p]));
            std::fflush(stdout);
        }
    }
    return 0;
}
