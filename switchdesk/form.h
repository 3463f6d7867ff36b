// The little form layer: builds frmVexmoor and its controls from the window
// description, raises the form's events, and gives the handlers the check-box
// Values. A Value set by the program raises Click inside the assignment, as a
// user's change does; Tab follows the tab indices; unloading ends the program.
// From its construction to its end the thread is in a COM apartment, which the
// shell may need for the links.
#pragma once

#include <windows.h>

#include "switchdesk/com_apartment.h"
#include "switchdesk/switch_editor.h"
#include "switchdesk/win32_adapters.h"

namespace switchdesk {

// The exit code when the form cannot be built or its message loop fails.
inline constexpr int kFormFailedExitCode = 1;

class Form final : public SwitchForm {
public:
    // Creates the window and every control, runs Form_Load, then shows the
    // window with box 0 focused. False when the window cannot be created.
    bool Load(HINSTANCE instance, FormEvents& events, int showCommand);

    // Pumps messages until the form is unloaded; returns the quit code, or
    // kFormFailedExitCode when the message loop itself fails.
    int Run();

    std::int16_t chkCHEAT_Value(std::int16_t index) override;
    void Set_chkCHEAT_Value(std::int16_t index, std::int16_t value) override;
    void Unload() override;
    Window hWnd() override;

private:
    // First of the members: entered before the window exists, left after the loop.
    Win32ComApi comApi_;
    ComApartment apartment_{comApi_};

    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // One handler per message, named for it.
    void OnCommand(int id, int code);
    void OnActivate(bool active);
    void OnSetFocus();
    void OnClose();
    void OnDestroy();
    void OnNcDestroy();

    bool IsOwnWindow(HWND window) const;
    bool TakeTabKey(const MSG& message);

    HWND window_ = nullptr;
    HWND lastFocus_ = nullptr;  // given back the focus when the window is activated again
    HBITMAP banner_ = nullptr;
    HFONT font_ = nullptr;  // the controls' font, at the screen's resolution
    FormEvents* events_ = nullptr;
};

}  // namespace switchdesk
