#include "trainer/trainer_window.h"

#include "common/win32_scale.h"
#include "trainer/cheat_controller.h"
#include "trainer/left_alone_notice.h"
#include "trainer/res/resource_ids.h"
#include "trainer/step_hold.h"
#include "trainer/win32_adapters.h"
#include "trainer/window_layout.h"

#include <new>

namespace trainer {
namespace {

// The platform-free window description spells these Win32 numbers out; here they meet the headers.
static_assert(kTrainerClassStyle == (CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNWINDOW));
static_assert(kTrainerWindowStyle == (WS_OVERLAPPED | WS_SYSMENU | WS_MINIMIZEBOX));
static_assert(ControlStyle(ControlKind::PushButton) == (WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON));
static_assert(ControlStyle(ControlKind::GroupBox) == (WS_CHILD | WS_VISIBLE | BS_GROUPBOX));
static_assert(ControlStyle(ControlKind::StaticText) == (WS_CHILD | WS_VISIBLE | SS_LEFT));
static_assert(ControlStyle(ControlKind::Picture) == (WS_CHILD | WS_VISIBLE | SS_BITMAP));
static_assert(kTrainerFont.weight == FW_MEDIUM);
// A shorter interval would be raised to the minimum by SetTimer.
static_assert(kRefreshIntervalMs >= USER_TIMER_MINIMUM);

// Set once and kept until the process ends; the font, bitmap and icon end with it.
HINSTANCE gInstance = nullptr;
HICON gIcon = nullptr;
HWND gMainWindow = nullptr;
HFONT gFont = nullptr;
HBITMAP gPictureBitmap = nullptr;
HWND gPictureControl = nullptr;
ScreenDpi gScreenDpi = kDesignScreen;  // read once, before the window is built
CheatController* gController = nullptr;
StepHold* gStepHold = nullptr;

constexpr UINT kFailureExitCode = 1;

// Storage that is built once and never destroyed. A worker left blocked on a game that
// stopped answering still uses the game access while the process ends.
template <typename T>
class Lasting {
public:
    template <typename... Args>
    T& Make(Args&... args) {
        made_ = ::new (static_cast<void*>(storage_)) T(args...);
        return *made_;
    }
    T* Made() const { return made_; }  // null until made

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    T* made_ = nullptr;
};

Lasting<Win32ProcessApi> gProcessApi;
Lasting<Win32ThreadApi> gThreadApi;
Lasting<WorkerGameAccess> gGameAccess;

// The window reaches the controller and the step hold only while TrainerMain holds them.
class ControllerInUse {
public:
    ControllerInUse(CheatController& controller, StepHold& hold) {
        gController = &controller;
        gStepHold = &hold;
    }
    ~ControllerInUse() {
        gController = nullptr;
        gStepHold = nullptr;
    }
    ControllerInUse(const ControllerInUse&) = delete;
    ControllerInUse& operator=(const ControllerInUse&) = delete;
};

Window AsWindow(HWND window) { return reinterpret_cast<Window>(window); }

HWND MakeControl(const char* className, const char* text, DWORD style, HWND parent, int x, int y, int width,
                 int height, int id) {
    return CreateWindowExA(0, className, text, style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), gInstance, nullptr);
}

HWND MakeTextControl(const char* className, const char* text, ControlKind kind, HWND parent, int x, int y,
                     int width, int height, int id) {
    HWND control = MakeControl(className, text, ControlStyle(kind), parent, x, y, width, height, id);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(gFont), 0);
    return control;
}

// The picture at its bitmap's own size at 96 DPI, converted from its place as the controls are.
void CreatePicture(HWND parent, const ControlSpec& c) {
    const PixelRect r = ControlRect(c, gScreenDpi);
    HBITMAP bitmap = LoadBitmapA(gInstance, MAKEINTRESOURCEA(IDB_PICTURE));
    const SIZE own = scale::BitmapSize(bitmap);
    const PixelRect shown = ScaledRect(c.x, c.y, static_cast<int>(own.cx), static_cast<int>(own.cy), gScreenDpi);
    gPictureBitmap = scale::StretchedBitmap(bitmap, shown.width, shown.height);
    gPictureControl = MakeStaticBitmap(parent, r.x, r.y, r.width, r.height, static_cast<int>(c.id));
    SendMessageA(gPictureControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(gPictureBitmap));
}

void CreateControl(HWND parent, const ControlSpec& c) {
    const int id = static_cast<int>(c.id);
    const PixelRect r = ControlRect(c, gScreenDpi);
    switch (c.kind) {
    case ControlKind::Picture:
        CreatePicture(parent, c);
        break;
    case ControlKind::GroupBox:
        MakeGroupBox(c.text, parent, r.x, r.y, r.width, r.height, id);
        break;
    case ControlKind::PushButton:
        MakeButton(c.text, parent, r.x, r.y, r.width, r.height, id);
        break;
    case ControlKind::StaticText:
        MakeStaticText(c.text, parent, r.x, r.y, r.width, r.height, id);
        break;
    }
}

// Runs inside CreateWindowExA, so the controls' parent is the handle WM_CREATE carries.
void OnCreate(HWND window) {
    const FontSpec font = TrainerFont(gScreenDpi);
    gFont = CreateFontA(font.height, font.width, 0, 0, font.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        font.face);
    for (std::uint32_t timer : kTimerStartOrder) SetTimer(window, timer, kRefreshIntervalMs, nullptr);
    for (const ControlSpec& control : kControls) CreateControl(window, control);
}

void OnPaint(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
}

// Games left alone: the player is told why, once per game process. The box opens from a
// message the window posts itself, so that the click or tick that met the game returns
// first (a click sent from another thread included), and one box waits for another.
constexpr UINT kOpenLeftAloneBox = WM_APP + 1;
LeftAloneNotice gLeftAloneNotice;

void AskForLeftAloneBox(HWND window) {
    if (gLeftAloneNotice.Ask() && !PostMessageA(window, kOpenLeftAloneBox, 0, 0)) gLeftAloneNotice.NotAsked();
}

// After the controller's steps, and after the message loop hands a batch over.
void TakeGamesLeftAlone(HWND window) {
    WorkerGameAccess* game = gGameAccess.Made();
    if (game == nullptr) return;
    LeftAlone met;
    while (game->TakeLeftAlone(met)) gLeftAloneNotice.Take(met);
    AskForLeftAloneBox(window);
}

void OnOpenLeftAloneBox(HWND window) {
    LeftAloneNotice::Box box;
    Win32GameWindowApi windows;
    if (!gLeftAloneNotice.Open(box, windows)) return;
    MessageBoxA(window, box.text.data(), kTrainerTitle, MB_ICONWARNING | MB_OK);
    gLeftAloneNotice.Closed();
    AskForLeftAloneBox(window);
}

void OnCommand(HWND window, WPARAM wParam) {
    const HoldSpan call(gStepHold, HoldSpan::Of::Controller);
    if (gController == nullptr) return;
    gController->OnCheatCommand(AsWindow(window), wParam);
    TakeGamesLeftAlone(window);
}

void OnTimer(HWND window, WPARAM wParam) {
    const HoldSpan call(gStepHold, HoldSpan::Of::Controller);
    if (gController == nullptr) return;
    gController->OnCheatTimer(AsWindow(window), wParam);
    TakeGamesLeftAlone(window);
}

// The outer message loop's calls, for the step hold's loop.
class WindowQueue final : public MessageQueue {
public:
    explicit WindowQueue(HWND window) : window_(window) {}
    bool PeekMessageA() override { return ::PeekMessageA(&message_, nullptr, 0, 0, PM_REMOVE) != FALSE; }
    int GetMessageA() override { return ::GetMessageA(&message_, nullptr, 0, 0); }
    bool IsQuit() const override { return message_.message == WM_QUIT; }
    bool CarriesSteps() const override { return message_.message == WM_TIMER || message_.message == WM_COMMAND; }
    void DispatchMessageA() override {
        TranslateMessage(&message_);
        ::DispatchMessageA(&message_);
    }
    void Idled() override { TakeGamesLeftAlone(window_); }  // what the batch just handed over met
    const MSG& Taken() const { return message_; }

private:
    HWND window_;
    MSG message_{};
};

bool RegisterTrainerClass(HINSTANCE instance) {
    WNDCLASSEXA wc;
    wc.cbSize = sizeof wc;
    wc.style = kTrainerClassStyle;
    wc.lpfnWndProc = TrainerWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = gIcon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kTrainerClassName;
    wc.hIconSm = gIcon;
    return RegisterClassExA(&wc) != 0;
}

}  // namespace

HWND MakeButton(const char* text, HWND parent, int x, int y, int width, int height, int id) {
    return MakeTextControl("BUTTON", text, ControlKind::PushButton, parent, x, y, width, height, id);
}

HWND MakeGroupBox(const char* text, HWND parent, int x, int y, int width, int height, int id) {
    return MakeTextControl("BUTTON", text, ControlKind::GroupBox, parent, x, y, width, height, id);
}

HWND MakeStaticText(const char* text, HWND parent, int x, int y, int width, int height, int id) {
    return MakeTextControl("STATIC", text, ControlKind::StaticText, parent, x, y, width, height, id);
}

HWND MakeStaticBitmap(HWND parent, int x, int y, int width, int height, int id) {
    return MakeControl("STATIC", nullptr, ControlStyle(ControlKind::Picture), parent, x, y, width, height, id);
}

LRESULT CALLBACK TrainerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const HoldSpan entry(gStepHold, HoldSpan::Of::WindowProcedure);
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_COMMAND:
        OnCommand(window, wParam);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_TIMER:
        OnTimer(window, wParam);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT:
        OnPaint(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case kOpenLeftAloneBox:
        OnOpenLeftAloneBox(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

UINT TrainerMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WorkerGameAccess& game = gGameAccess.Make(gProcessApi.Make(), gThreadApi.Make());
    Win32CaptionApi captionApi;
    CheatController controller(game, captionApi);  // its refresh flags live as long as the window
    StepHold hold(game);
    const ControllerInUse inUse(controller, hold);
    gInstance = instance;

    gIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TRAINER));
    RegisterTrainerClass(instance);
    gScreenDpi = scale::ScreenResolution();
    const PixelSize size = TrainerWindowSize(gScreenDpi);
    const auto width = static_cast<std::uint32_t>(size.width);
    const auto height = static_cast<std::uint32_t>(size.height);
    const int x = CentredOrigin(width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
    const int y = CentredOrigin(height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
    HWND window = CreateWindowExA(0, kTrainerClassName, kTrainerTitle, kTrainerWindowStyle, x, y, size.width,
                                  size.height, nullptr, nullptr, instance, nullptr);
    // Without a window nothing could ever post the quit message: end instead of waiting forever.
    if (window == nullptr) return kFailureExitCode;
    gMainWindow = window;
    ShowWindow(gMainWindow, SW_SHOWNORMAL);
    UpdateWindow(gMainWindow);

    // The thirteen timers share one period: the steps of the ticks and clicks that wait
    // together go to the worker as one batch; when and where steps are held at all is the
    // step hold's rule. The hand-over also runs the clicks kept for a game that did not
    // answer, once it answers again.
    WindowQueue queue(window);
    const int got = RunMessageLoop(hold, queue);
    game.Close();  // a worker still out on a game that stopped answering ends with the process
    // -1 is a failed GetMessageA, which leaves the record as it was: no quit code to pass on.
    return got == 0 ? static_cast<UINT>(queue.Taken().wParam) : kFailureExitCode;
}

}  // namespace trainer
