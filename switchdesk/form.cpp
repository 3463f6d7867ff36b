#include "switchdesk/form.h"

#include "common/win32_scale.h"
#include "switchdesk/control_styles.h"
#include "switchdesk/form_layout.h"
#include "switchdesk/res/resource_ids.h"

namespace switchdesk {
namespace {

// The handlers' box Values are what BM_GETCHECK and BM_SETCHECK carry.
static_assert(kUnchecked == BST_UNCHECKED);
static_assert(kChecked == BST_CHECKED);
static_assert(kGrayed == BST_INDETERMINATE);

constexpr bool IdentifiersClearOfOkAndCancel() {
    for (const ControlSpec& c : kFormControls) {
        if (c.id == IDOK || c.id == IDCANCEL) return false;
    }
    return true;
}
static_assert(IdentifiersClearOfOkAndCancel(), "Enter and Escape must not reach a control as a click");

constexpr const char* kFormClassName = "frmVexmoor";

HFONT CreateFormFont(ScreenDpi dpi) {
    return CreateFontA(FormFontHeight(dpi.y), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       kFormFontFace);
}

bool RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXA wc;
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = procedure;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_SWITCHDESK), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kFormClassName;
    wc.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_SWITCHDESK), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    return RegisterClassExA(&wc) != 0;
}

}  // namespace

bool Form::Load(HINSTANCE instance, FormEvents& events, int showCommand) {
    events_ = &events;
    if (!RegisterFormClass(instance, WndProc)) return false;

    const ScreenDpi dpi = scale::ScreenResolution();
    const PixelSize client = FormClientPixels(dpi);
    RECT frame = {0, 0, client.width, client.height};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
    window_ = CreateWindowExA(0, kFormClassName, kFormCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                              this);
    if (!window_) return false;
    // Also the window's own icons, which is where the window system looks first.
    SendMessageA(window_, WM_SETICON, ICON_BIG, static_cast<LPARAM>(GetClassLongPtrA(window_, GCLP_HICON)));
    SendMessageA(window_, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(GetClassLongPtrA(window_, GCLP_HICONSM)));

    font_ = CreateFormFont(dpi);
    // The banner keeps its place in inches as the controls do: at the converted
    // size of its rectangle, which at 96 DPI is its own.
    const PixelRect bannerRect = FormPixelRect(kImageSpec, dpi);
    banner_ = scale::StretchedBitmap(LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_BANNER)), bannerRect.width,
                                     bannerRect.height);
    for (const ControlSpec& c : kFormControls) {
        const PixelRect r = FormPixelRect(c, dpi);
        HWND control = CreateWindowExA(0, ControlClass(c.kind), c.caption, ControlStyle(c.kind), r.x, r.y, r.width,
                                       r.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                       instance, nullptr);
        if (c.kind == ControlKind::Picture)
            SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner_));
        else
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    lastFocus_ = GetDlgItem(window_, kTabOrder.front());

    events_->Form_Load();

    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    SetFocus(lastFocus_);
    return true;
}

// The form travels in CreateWindowExA's creation parameters and stays in the
// window's user data; the few messages that come before WM_NCCREATE find none.
LRESULT CALLBACK Form::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return form->HandleMessage(window, message, wParam, lParam);
}

LRESULT Form::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0) OnCommand(LOWORD(wParam), HIWORD(wParam));  // from a control, not a menu or accelerator
        return 0;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_NCDESTROY:
        OnNcDestroy();
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int Form::Run() {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);  // WM_QUIT
        if (got == -1) return kFormFailedExitCode;               // message is undefined then
        if (TakeTabKey(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Tab and Shift+Tab move the focus by tab index. Enter and Escape are left to the
// focused control, which ignores them: the form has no default or cancel button.
bool Form::TakeTabKey(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || !IsOwnWindow(message.hwnd)) return false;
    const bool backwards = GetKeyState(VK_SHIFT) < 0;
    HWND focus = GetFocus();
    const int currentId = IsOwnWindow(focus) && focus != window_ ? GetDlgCtrlID(focus) : 0;
    SetFocus(GetDlgItem(window_, NextTabStop(currentId, backwards)));
    return true;
}

bool Form::IsOwnWindow(HWND window) const {
    return window && window_ && (window == window_ || IsChild(window_, window));
}

std::int16_t Form::chkCHEAT_Value(std::int16_t index) {
    return static_cast<std::int16_t>(SendDlgItemMessageA(window_, kFirstSwitchId + index, BM_GETCHECK, 0, 0));
}

void Form::Set_chkCHEAT_Value(std::int16_t index, std::int16_t value) {
    if (chkCHEAT_Value(index) == value) return;
    SendDlgItemMessageA(window_, kFirstSwitchId + index, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    events_->chkCHEAT_Click(index);
}

void Form::Unload() {
    if (window_) DestroyWindow(window_);
}

Window Form::hWnd() { return reinterpret_cast<Window>(window_); }

void Form::OnCommand(int id, int code) {
    const ControlSpec* control = FindControl(id);
    if (!control) return;  // IDOK, IDCANCEL and anything else that is not ours
    switch (control->kind) {
    case ControlKind::CheckBox:
        if (code == BN_CLICKED) events_->chkCHEAT_Click(control->index);
        break;
    case ControlKind::PushButton:
        if (code == BN_CLICKED) events_->cmdClose_Click();
        break;
    case ControlKind::Label:
        if (code == STN_CLICKED) events_->Label1_Click();
        break;
    case ControlKind::Picture:
        if (code == STN_CLICKED) events_->Image1_Click();
        break;
    case ControlKind::Frame:
        break;
    }
}

void Form::OnActivate(bool active) {
    if (!active) {
        HWND focus = GetFocus();
        if (IsOwnWindow(focus) && focus != window_) lastFocus_ = focus;
        return;
    }
    if (lastFocus_) SetFocus(lastFocus_);
}

// The form itself takes no keys: the focus goes on to the control that last had it.
void Form::OnSetFocus() {
    if (lastFocus_) SetFocus(lastFocus_);
}

// The close box unloads the form as the Close button does, with no registry work.
void Form::OnClose() { Unload(); }

void Form::OnDestroy() {
    window_ = nullptr;
    lastFocus_ = nullptr;
    if (banner_) DeleteObject(banner_);
    banner_ = nullptr;
    PostQuitMessage(0);
}

// The controls are gone by now, so nothing draws with their font any more.
void Form::OnNcDestroy() {
    if (font_) DeleteObject(font_);
    font_ = nullptr;
}

}  // namespace switchdesk
