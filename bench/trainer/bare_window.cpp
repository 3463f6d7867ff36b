// Baseline for start-up: the trainer's window, font, picture and 51 controls,
// created the plain way, with no timers and no cheat logic. With --refresh it also
// runs the thirteen refresh timers at flag 1 straight on Win32 (game accesses and
// captions), a second CPU baseline that does all the work the trainer's ticks do.
#include <windows.h>

#include <cstring>

#include "bench/trainer/bare_access.h"
#include "trainer/res/resource_ids.h"
#include "trainer/window_layout.h"

namespace {

LRESULT CALLBACK BareWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        // Nothing is drawn here, but BeginPaint erases the background and marks the update region
        // as valid. Without the pair Windows would go on producing WM_PAINT, and a launcher that
        // waits for an empty update region would not see one.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_TIMER: {
        const char* caption = nullptr;
        // The button id doubles as the success flag: 0 means the timer matched no row and the
        // caption is still null.
        if (UINT button = bare::RefreshTick(wParam, &caption)) SetWindowTextA(GetDlgItem(window, button), caption);
        return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// A group box is a BUTTON window too, told apart from a push button by its style alone. The
// remaining kinds, pictures among them, are STATIC, the class that answers STM_SETIMAGE.
const char* ClassOf(trainer::ControlKind kind) {
    return kind == trainer::ControlKind::PushButton || kind == trainer::ControlKind::GroupBox ? "BUTTON" : "STATIC";
}

// Controls keep only the handle they are given by WM_SETFONT, so the one font made here is shared
// by them and has to stay alive as long as they do.
void CreateControls(HWND window, HINSTANCE instance) {
    const trainer::FontSpec& f = trainer::kTrainerFont;
    HFONT font = CreateFontA(f.height, f.width, 0, 0, f.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, f.face);
    for (const trainer::ControlSpec& c : trainer::kControls) {
        // For a child window the menu parameter carries the control's id, by which GetDlgItem
        // finds the button again when a tick changes its caption.
        HWND control = CreateWindowExA(0, ClassOf(c.kind), c.text, trainer::ControlStyle(c.kind), c.x, c.y, c.width,
                                       c.height, window, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)),
                                       instance, nullptr);
        if (c.kind == trainer::ControlKind::Picture) {
            HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_PICTURE));
            SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        } else {
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = trainer::kTrainerClassStyle;
    wc.lpfnWndProc = BareWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TRAINER));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Windows takes a system colour as a class brush only as its index plus one, so that index 0
    // is not mistaken for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = trainer::kTrainerClassName;
    wc.hIconSm = wc.hIcon;
    RegisterClassExA(&wc);
    const int x = trainer::CentredOrigin(trainer::kTrainerWidth, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));
    const int y = trainer::CentredOrigin(trainer::kTrainerHeight, static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)));
    HWND window = CreateWindowExA(0, trainer::kTrainerClassName, trainer::kTrainerTitle, trainer::kTrainerWindowStyle,
                                  x, y, trainer::kTrainerWidth, trainer::kTrainerHeight, nullptr, nullptr, instance,
                                  nullptr);
    if (!window) return 1;
    // The controls come before the timers, whose ticks set button captions, and before ShowWindow,
    // so that they are there for the first paint.
    CreateControls(window, instance);
    // The switch is found anywhere in the command line. Ticks that fall due early wait until the
    // loop below fetches them.
    if (std::strstr(commandLine, "--refresh")) bare::StartRefreshTimers(window);
    ShowWindow(window, SW_SHOWNORMAL);
    // Sends WM_PAINT straight to the window procedure, so the first paint does not wait for the
    // message loop.
    UpdateWindow(window);
    MSG message;
    // GetMessageA gives 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the loop on
    // both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
