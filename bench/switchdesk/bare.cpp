// The benchmark's baseline: the same window with the same controls as
// switchdesk and the same 71 registry look-ups, called straight from WinMain,
// with no form layer, no handlers and no rewriting of the values it finds. It
// enters the same COM apartment first, which the shell asks of every program
// that may call ShellExecute, so that start-up compares like with like.
#include <windows.h>
#include <objbase.h>

#include "switchdesk/control_styles.h"
#include "switchdesk/form_layout.h"
#include "switchdesk/res/resource_ids.h"
#include "switchdesk/switch_table.h"

namespace {

LRESULT CALLBACK BareWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    using namespace switchdesk;
    const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = BareWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SWITCHDESK));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = "BareVexmoor";
    RegisterClassA(&wc);

    RECT frame = {0, 0, kFormClientWidth / kTwipsPerPixel, kFormClientHeight / kTwipsPerPixel};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
    HWND window = CreateWindowExA(0, "BareVexmoor", kFormCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                  nullptr);
    const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    HBITMAP banner = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_BANNER));
    for (const ControlSpec& c : kFormControls) {
        const PixelRect r = FormPixelRect(c);
        const bool picture = c.kind == ControlKind::Picture;
        HWND control = CreateWindowExA(0, ControlClass(c.kind), c.caption, ControlStyle(c.kind), r.x, r.y, r.width, r.height, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
        if (picture)
            SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner));
        else
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    for (const SwitchRow& row : kSwitchTable) {
        HKEY key = nullptr;
        RegOpenKeyA(HKEY_LOCAL_MACHINE, kDebugKeyPath, &key);
        DWORD type = 0;
        DWORD size = 0;
        RegQueryValueExA(key, row.valueName, nullptr, &type, nullptr, &size);
        RegCloseKey(key);
        if (type == REG_SZ) SendDlgItemMessageA(window, kFirstSwitchId + row.index, BM_SETCHECK, BST_CHECKED, 0);
    }

    ShowWindow(window, showCommand);
    UpdateWindow(window);
    SetFocus(GetDlgItem(window, kFirstSwitchId));
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (apartment) CoUninitialize();
    return static_cast<int>(message.wParam);
}
