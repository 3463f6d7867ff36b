// Times start-up to first paint: starts a program, then polls until its window of
// the given class and title is visible, has no invalid region left and answers a
// sent message (so UpdateWindow's paint has run). Prints "startup_ms <value>" and
// ends the program. Usage: bench_launcher <exe> <class> <title>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_launcher exe class title\n");
        return 2;
    }
    char commandLine[MAX_PATH + 2];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\"", argv[1]);
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "CreateProcess failed: %lu\n", GetLastError());
        return 3;
    }
    double elapsedMs = -1;
    for (int polls = 0; polls < 30000; ++polls) {
        HWND window = FindWindowA(argv[2], argv[3]);
        DWORD_PTR result = 0;
        if (window && IsWindowVisible(window) && !GetUpdateRect(window, nullptr, FALSE) &&
            SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) {
            QueryPerformanceCounter(&now);
            elapsedMs = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                        static_cast<double>(frequency.QuadPart);
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "no painted window %s / %s\n", argv[2], argv[3]);
        return 4;
    }
    std::printf("startup_ms %.3f\n", elapsedMs);
    return 0;
}
