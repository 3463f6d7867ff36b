// Baseline for CPU: the game accesses of the thirteen refresh timers at flag 1,
// called straight on Win32 from a message-only window, with no controls or captions.
#include <windows.h>

#include "bench/trainer/bare_access.h"

namespace {

LRESULT CALLBACK LoopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        const char* caption = nullptr;
        bare::RefreshTick(wParam, &caption);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoopWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "BareAccessLoop";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) return 1;
    bare::StartRefreshTimers(window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
