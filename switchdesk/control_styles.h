// The form's window style and the window class and style of each kind of control
// in the window description, shared by the form layer and the start-up benchmark's
// bare program.
#pragma once

#include <windows.h>

#include "switchdesk/form_layout.h"

namespace switchdesk {

inline constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

inline DWORD ControlStyle(ControlKind kind) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    switch (kind) {
    case ControlKind::Frame:
        // Lies beneath the controls it holds; clipping keeps its painting off them.
        return child | WS_CLIPSIBLINGS | BS_GROUPBOX;
    case ControlKind::CheckBox:
        return child | WS_TABSTOP | BS_AUTOCHECKBOX;
    case ControlKind::PushButton:
        return child | WS_TABSTOP | BS_PUSHBUTTON;
    case ControlKind::Label:
        // The address it shows may hold "&": shown as it stands, not as an access key.
        return child | SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
    case ControlKind::Picture:
        return child | SS_BITMAP | SS_NOTIFY;
    }
    return child;
}

inline const char* ControlClass(ControlKind kind) {
    return kind == ControlKind::Label || kind == ControlKind::Picture ? "STATIC" : "BUTTON";
}

}  // namespace switchdesk
