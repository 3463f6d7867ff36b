// Test driver: acts on and observes other programs from outside, inside the
// same Wine prefix. It reads one request per line on standard input (fields
// separated by tabs) and answers each with one JSON object on one line, so a
// scenario can keep one driver running for its whole session. Requests are
// UTF-8 and replies ASCII with \u escapes: every path and text crosses in
// UTF-16 through the W functions, so a clone under any folder name works.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;  // UTF-8, as read

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A JSON string of UTF-16 text, all ASCII: every other unit as \uXXXX (a
// character beyond the BMP as its surrogate pair, as JSON spells it).
std::string StrW(const std::wstring& s) {
    std::string out = "\"";
    for (wchar_t c : s) {
        switch (c) {
        case L'"': out += "\\\""; break;
        case L'\\': out += "\\\\"; break;
        case L'\n': out += "\\n"; break;
        case L'\r': out += "\\r"; break;
        case L'\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string Str(const std::string& utf8) { return StrW(Wide(utf8)); }

// Text of the ANSI functions (registry value names), in the ANSI code page.
std::string StrAnsi(const std::string& ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return StrW(wide);
}

// UTF-8 text in the ANSI code page, for the ANSI functions; false when a
// letter has no place there (it would reach them as another name).
bool ToAnsi(const std::string& utf8, std::string& out) {
    const std::wstring wide = Wide(utf8);
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, &lossy);
    out.assign(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                            nullptr, &lossy);
    return !lossy;
}
std::string Num(long long v) { return std::to_string(v); }

// Writes two lower-case digits per byte, high half first: the DWORD 1 in memory reads "01000000".
std::string Hex(const unsigned char* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// The inverse of Hex. An empty string is valid and gives no bytes; an odd length or a character
// that is no hex digit is refused. On false, out may hold the bytes converted so far and must not
// be used.
bool Unhex(const std::string& s, std::vector<unsigned char>& out) {
    if (s.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        char pair[3] = {s[i], s[i + 1], 0};
        char* end = nullptr;
        unsigned long v = std::strtoul(pair, &end, 16);
        // strtoul stops at the first character it cannot use, so for "4g" end points at the g and
        // not at the terminator.
        if (*end != 0) return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// Base 0 accepts decimal, 0x hex and, with a leading 0, octal, so "010" is 8. Text that is no
// number gives 0. A "-1" wraps to all ones, which a cast to DWORD turns into 0xffffffff.
unsigned long long ToNum(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }
// Handles travel as plain numbers: a client passes back the decimal value from an earlier reply.
HWND ToHwnd(const std::string& s) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(ToNum(s))); }
long long HwndNum(HWND h) { return static_cast<long long>(reinterpret_cast<UINT_PTR>(h)); }

// "-" stands for a NULL string argument.
bool IsNull(const std::string& s) { return s == "-"; }
const wchar_t* OrNull(const std::string& s, const std::wstring& wide) { return IsNull(s) ? nullptr : wide.c_str(); }

// The fields go in as they are, so callers must pass finished JSON members with their strings
// already through Str.
std::string Ok(const std::string& fields = "") {
    return "{\"ok\":true" + (fields.empty() ? "" : "," + fields) + "}";
}
// An error means that the request could not be carried out. A negative finding, such as a missing
// value or window, is mostly an Ok reply with a false or 0 field.
std::string Err(const std::string& why) { return "{\"ok\":false,\"error\":" + Str(why) + "}"; }

std::wstring ClassOf(HWND h) {
    wchar_t buf[256] = L"";
    GetClassNameW(h, buf, 256);
    return buf;
}

std::wstring TextOf(HWND h) {
    // WM_GETTEXT reaches the control's own procedure, so it sees exactly the
    // caption that the program last set.
    wchar_t buf[1024] = L"";
    DWORD_PTR len = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &len);
    buf[1023] = 0;
    return buf;
}

// ---- windows -------------------------------------------------------------

std::string CmdFindWindow(const Args& a) {
    if (a.size() < 3) return Err("usage: find_window class title");
    const std::wstring cls = Wide(a[1]), title = Wide(a[2]);
    HWND h = FindWindowW(OrNull(a[1], cls), OrNull(a[2], title));
    return Ok("\"hwnd\":" + Num(HwndNum(h)));
}

std::string CmdWindowInfo(const Args& a) {
    if (a.size() < 2) return Err("usage: window_info hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    RECT r{}, c{};
    GetWindowRect(h, &r);
    GetClientRect(h, &c);
    POINT origin{};
    ClientToScreen(h, &origin);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    wchar_t title[512] = L"";
    GetWindowTextW(h, title, 512);
    return Ok("\"cls\":" + StrW(ClassOf(h)) + ",\"title\":" + StrW(title) +
              ",\"style\":" + Num(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE))) +
              ",\"exstyle\":" + Num(static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE))) +
              ",\"rect\":[" + Num(r.left) + "," + Num(r.top) + "," + Num(r.right) + "," + Num(r.bottom) + "]" +
              ",\"client\":[" + Num(c.right - c.left) + "," + Num(c.bottom - c.top) + "]" +
              ",\"client_origin\":[" + Num(origin.x) + "," + Num(origin.y) + "]" +
              ",\"pid\":" + Num(pid) + ",\"visible\":" + (IsWindowVisible(h) ? "true" : "false") +
              ",\"iconic\":" + (IsIconic(h) ? "true" : "false"));
}

void CollectChildren(HWND top, HWND parent, std::string& out) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(c, &r);
        MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&r), 2);
        if (!out.empty()) out += ",";
        out += "{\"hwnd\":" + Num(HwndNum(c)) + ",\"parent\":" + Num(HwndNum(parent)) +
               ",\"id\":" + Num(GetDlgCtrlID(c)) + ",\"cls\":" + StrW(ClassOf(c)) + ",\"text\":" + StrW(TextOf(c)) +
               ",\"x\":" + Num(r.left) + ",\"y\":" + Num(r.top) + ",\"w\":" + Num(r.right - r.left) +
               ",\"h\":" + Num(r.bottom - r.top) +
               ",\"style\":" + Num(static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE))) +
               ",\"exstyle\":" + Num(static_cast<DWORD>(GetWindowLongA(c, GWL_EXSTYLE))) +
               ",\"visible\":" + (IsWindowVisible(c) ? "true" : "false") +
               ",\"enabled\":" + (IsWindowEnabled(c) ? "true" : "false") + "}";
        CollectChildren(top, c, out);
    }
}

std::string CmdChildren(const Args& a) {
    if (a.size() < 2) return Err("usage: children hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    std::string list;
    // The window starts as both top and parent. It is not listed itself, and without children the
    // list is empty.
    CollectChildren(h, h, list);
    return Ok("\"children\":[" + list + "]");
}

struct TopWindows {
    DWORD pid;
    std::string list;
};

BOOL CALLBACK AddTopWindow(HWND h, LPARAM param) {
    auto* top = reinterpret_cast<TopWindows*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != top->pid) return TRUE;
    if (!top->list.empty()) top->list += ",";
    top->list += "{\"hwnd\":" + Num(HwndNum(h)) + ",\"cls\":" + StrW(ClassOf(h)) + ",\"title\":" + StrW(TextOf(h)) +
                 ",\"owner\":" + Num(HwndNum(GetWindow(h, GW_OWNER))) +
                 ",\"visible\":" + (IsWindowVisible(h) ? "true" : "false") +
                 ",\"enabled\":" + (IsWindowEnabled(h) ? "true" : "false") + "}";
    return TRUE;
}

// Every top-level window of a process: a program's message boxes among them.
std::string CmdTopWindows(const Args& a) {
    if (a.size() < 2) return Err("usage: top_windows pid");
    TopWindows top{static_cast<DWORD>(ToNum(a[1])), ""};
    EnumWindows(AddTopWindow, reinterpret_cast<LPARAM>(&top));
    return Ok("\"windows\":[" + top.list + "]");
}

// The standard icons a message box shows, by the names MessageBox gives them.
struct StandardIcon {
    const char* name;
    LPCSTR id;
};
const StandardIcon kStandardIcons[] = {
    {"error", IDI_HAND}, {"question", IDI_QUESTION}, {"warning", IDI_EXCLAMATION}, {"information", IDI_ASTERISK},
};

// The pixels of `icon` drawn at the top left of a size x size bitmap filled with `fill`.
std::vector<COLORREF> IconPixels(HDC screen, HICON icon, int width, int height, COLORREF fill) {
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Which standard icon a control shows on the screen, judged by its pixels: an icon
// handle of another process cannot be read (under Wine, not even its bitmaps). Only
// the pixels each icon covers whatever lies under it count; a standard icon matches
// when all of them are on the screen as drawn here.
std::string CmdIconShown(const Args& a) {
    if (a.size() < 2) return Err("usage: icon_shown hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    RECT r{};
    GetWindowRect(h, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return Err("not an icon's size");
    HDC screen = GetDC(nullptr);
    std::vector<COLORREF> shown;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) shown.push_back(GetPixel(screen, r.left + x, r.top + y));
    }
    std::string matched = "none";
    for (const StandardIcon& standard : kStandardIcons) {
        HICON icon = LoadIconA(nullptr, standard.id);
        const std::vector<COLORREF> onBlack = IconPixels(screen, icon, width, height, RGB(0, 0, 0));
        const std::vector<COLORREF> onWhite = IconPixels(screen, icon, width, height, RGB(255, 255, 255));
        size_t covered = 0, same = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (onBlack[i] != onWhite[i]) continue;
            ++covered;
            same += onBlack[i] == shown[i] ? 1 : 0;
        }
        if (covered > shown.size() / 4 && same == covered) {
            matched = standard.name;
            break;
        }
    }
    ReleaseDC(nullptr, screen);
    return Ok("\"icon\":" + Str(matched));
}

std::string CmdText(const Args& a) {
    if (a.size() < 2) return Err("usage: text hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    return Ok("\"text\":" + StrW(TextOf(h)));
}

// Searches direct children only. An id that is not found gives hwnd 0 in an ok reply.
std::string CmdDlgItem(const Args& a) {
    if (a.size() < 3) return Err("usage: dlg_item hwnd id");
    return Ok("\"hwnd\":" + Num(HwndNum(GetDlgItem(ToHwnd(a[1]), static_cast<int>(ToNum(a[2]))))));
}

std::string CmdPidOf(const Args& a) {
    if (a.size() < 2) return Err("usage: pid_of hwnd");
    // Stays 0 if the handle names no window, which is how a client sees that the window is gone.
    DWORD pid = 0;
    GetWindowThreadProcessId(ToHwnd(a[1]), &pid);
    return Ok("\"pid\":" + Num(pid));
}

std::string CmdScreen(const Args&) {
    // The DC of the whole screen gives the resolution as this process sees it. It must be released
    // after use.
    HDC dc = GetDC(nullptr);
    const int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return Ok("\"cx\":" + Num(GetSystemMetrics(SM_CXSCREEN)) + ",\"cy\":" + Num(GetSystemMetrics(SM_CYSCREEN)) +
              ",\"dpi\":[" + Num(dpiX) + "," + Num(dpiY) + "]");
}

// Text measured in a font named by face and LOGFONT height (or, with face "-",
// in DEFAULT_GUI_FONT), and optionally its LOGFONT width and weight: its extent
// on one line, the font's line height and the face GDI chose; with a wrap_width
// above 0, also the height of the text wrapped at word breaks to that width, as
// a static text draws it. A control's own font cannot be asked for: under Wine,
// WM_GETFONT sent from another process answers NULL.
std::string CmdTextMetrics(const Args& a) {
    if (a.size() < 4) return Err("usage: text_metrics face height text [wrap_width [width [weight]]]");
    LOGFONTW lf{};
    if (IsNull(a[1])) {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    } else {
        lf.lfHeight = static_cast<LONG>(std::strtol(a[2].c_str(), nullptr, 0));
        lf.lfWidth = a.size() > 5 ? static_cast<LONG>(ToNum(a[5])) : 0;
        lf.lfWeight = a.size() > 6 ? static_cast<LONG>(ToNum(a[6])) : FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(lf.lfFaceName, Wide(a[1]).c_str(), LF_FACESIZE);
    }
    HFONT copy = CreateFontIndirectW(&lf);
    if (!copy) return Err("CreateFontIndirectW failed");
    const std::wstring text = Wide(a[3]);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, copy);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    int wrapped = 0;
    if (a.size() > 4 && ToNum(a[4]) > 0) {
        RECT r = {0, 0, static_cast<LONG>(ToNum(a[4])), 0};
        DrawTextW(dc, text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_CALCRECT);
        wrapped = r.bottom - r.top;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(copy);
    return Ok("\"lf_face\":" + StrW(lf.lfFaceName) + ",\"lf_height\":" + Num(lf.lfHeight) + ",\"face\":" + StrW(face) +
              ",\"extent\":[" + Num(extent.cx) + "," + Num(extent.cy) + "],\"line_height\":" + Num(tm.tmHeight) +
              ",\"wrapped_height\":" + Num(wrapped));
}

// ---- acting --------------------------------------------------------------

// Sends with a 10 s timeout; the reply holds the message's result under the name field,
// and in "us" the microseconds the window took to answer, timed here beside the call so
// that the pipe to the client adds nothing to them.
std::string SendTimed(HWND h, UINT msg, WPARAM w, LPARAM l, const char* field = "result") {
    LARGE_INTEGER frequency, sent, answered;
    QueryPerformanceFrequency(&frequency);
    DWORD_PTR result = 0;
    QueryPerformanceCounter(&sent);
    const LRESULT ok = SendMessageTimeoutA(h, msg, w, l, SMTO_NORMAL, 10000, &result);
    QueryPerformanceCounter(&answered);
    if (!ok) return Err("message timed out or failed");
    const long long us = (answered.QuadPart - sent.QuadPart) * 1000000 / frequency.QuadPart;
    return Ok(Str(field) + ":" + Num(static_cast<long long>(result)) + ",\"us\":" + Num(us));
}

// The reply comes after the button's handler has run. If the handler opens a modal box, the send
// times out and reports an error although the click arrived; posting the message avoids that wait.
std::string CmdClick(const Args& a) {
    if (a.size() < 2) return Err("usage: click hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    return SendTimed(h, BM_CLICK, 0, 0);
}

std::string CmdCheckState(const Args& a) {
    if (a.size() < 2) return Err("usage: check_state hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    // The state is 0 for unchecked, 1 for checked and 2 for indeterminate.
    return SendTimed(h, BM_GETCHECK, 0, 0, "state");
}

// GetFocus sees only the caller's own thread, so the focus of another program is read through the
// state of the thread that owns the window.
std::string CmdFocus(const Args& a) {
    if (a.size() < 2) return Err("usage: focus hwnd");
    DWORD tid = GetWindowThreadProcessId(ToHwnd(a[1]), nullptr);
    GUITHREADINFO info{};
    // The call fails unless the structure's size is filled in.
    info.cbSize = sizeof info;
    // A thread id of 0 would select the foreground thread, so without this test a dead handle
    // would report some other window's focus.
    if (!tid || !GetGUIThreadInfo(tid, &info)) return Err("GetGUIThreadInfo failed");
    return Ok("\"hwnd\":" + Num(HwndNum(info.hwndFocus)) + ",\"flags\":" + Num(info.flags));
}

// Names are matched exactly, in upper case. Letters and digits are not listed, as CmdPress derives
// their codes itself.
const std::map<std::string, WORD>& KeyNames() {
    static const std::map<std::string, WORD> kKeys = {
        {"TAB", VK_TAB},     {"SPACE", VK_SPACE}, {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
        {"ESCAPE", VK_ESCAPE}, {"LEFT", VK_LEFT}, {"RIGHT", VK_RIGHT},   {"UP", VK_UP},
        {"DOWN", VK_DOWN},   {"HOME", VK_HOME},   {"END", VK_END},       {"F4", VK_F4},
        {"SHIFT", VK_SHIFT}, {"CONTROL", VK_CONTROL}, {"ALT", VK_MENU},
    };
    return kKeys;
}

void AddKey(std::vector<INPUT>& in, WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    // The scan code is filled in too, for programs that read it in place of the virtual key.
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
}

// Input goes to the foreground window, so make the target's top-level window
// that first; under load the switch can take a while to be seen.
bool BringToFront(HWND h) {
    // The handle may be a control's, but only a top-level window can be in the foreground.
    HWND top = GetAncestor(h, GA_ROOT);
    for (int i = 0; i < 100 && GetForegroundWindow() != top; ++i) {
        // Asks again every tenth round, that is every 200 ms, and checks every 20 ms, for about 2
        // s in all.
        if (i % 10 == 0) SetForegroundWindow(top);
        Sleep(20);
    }
    return GetForegroundWindow() == top;
}

// front hwnd: brings hwnd's top-level window to the front; xwin is the X window
// that Wine gives it (0 where there is none), for the harness to ask X about.
std::string CmdFront(const Args& a) {
    if (a.size() < 2) return Err("usage: front hwnd");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    if (!BringToFront(h)) return Err("window did not come to the foreground");
    HANDLE xwin = GetPropA(GetAncestor(h, GA_ROOT), "__wine_x11_whole_window");
    return Ok("\"xwin\":" + Num(static_cast<long long>(reinterpret_cast<UINT_PTR>(xwin))));
}

// press hwnd KEY: KEY is a name from KeyNames(), a single letter or digit,
// optionally with modifiers: "SHIFT+TAB", "ALT+F4".
std::string CmdPress(const Args& a) {
    // The handle only selects which window comes to the front. The keys then reach whichever
    // control has the focus there.
    if (a.size() < 3) return Err("usage: press hwnd key");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    std::vector<WORD> keys;
    const std::string& combo = a[2];
    size_t start = 0;
    // Equality is allowed so that an empty key, or the empty part after a trailing plus, is still
    // looked up and refused as unknown. "SHIFT+TAB" gives SHIFT, then TAB from position 6.
    while (start <= combo.size()) {
        size_t plus = combo.find('+', start);
        std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        auto it = KeyNames().find(part);
        if (it != KeyNames().end()) {
            keys.push_back(it->second);
        } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
            // The virtual-key codes of letters and digits equal their upper-case ASCII codes, so
            // "s" becomes 0x53.
            keys.push_back(static_cast<WORD>(std::toupper(static_cast<unsigned char>(part[0]))));
        } else {
            return Err("unknown key " + part);
        }
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // Comes after the parsing, so a misspelt key leaves the foreground as it was.
    if (!BringToFront(h)) return Err("window did not come to the foreground");
    std::vector<INPUT> in;
    for (WORD k : keys) AddKey(in, k, false);
    // Keys are released in reverse order, so a modifier is held for as long as the key it
    // modifies: SHIFT down, TAB down, TAB up, SHIFT up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) AddKey(in, *it, true);
    // A single call keeps other input from getting in between the events.
    UINT sent = SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    if (sent != in.size()) return Err("SendInput sent " + Num(sent) + " of " + Num(in.size()));
    return Ok("\"foreground\":" + Num(HwndNum(GetForegroundWindow())));
}

// buttons: "click" (the default) presses and releases the left button; "down" only
// presses it, as a drag begins, and "up" releases it there.
std::string CmdMouseClick(const Args& a) {
    if (a.size() < 4) return Err("usage: mouse_click hwnd x y [click|down|up]");
    const std::string buttons = a.size() > 4 ? a[4] : "click";
    if (buttons != "click" && buttons != "down" && buttons != "up") return Err("buttons: click, down or up");
    HWND h = ToHwnd(a[1]);
    if (!IsWindow(h)) return Err("no such window");
    POINT p{static_cast<LONG>(std::strtol(a[2].c_str(), nullptr, 0)),
            static_cast<LONG>(std::strtol(a[3].c_str(), nullptr, 0))};
    ClientToScreen(h, &p);
    if (!BringToFront(h)) return Err("window did not come to the foreground");
    HWND top = GetAncestor(h, GA_ROOT);
    HWND hit = WindowFromPoint(p);
    if (hit != top && !IsChild(top, hit)) return Err("the point lies on another window");
    int cx = GetSystemMetrics(SM_CXSCREEN) - 1, cy = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT in[3]{};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dx = cx > 0 ? (p.x * 65535 + cx / 2) / cx : 0;
    in[0].mi.dy = cy > 0 ? (p.y * 65535 + cy / 2) / cy : 0;
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1] = in[0];
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2] = in[0];
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    // The buttons go where the cursor is when they are processed: wait until the
    // move has landed, or a busy machine clicks at the previous position.
    if (SendInput(1, in, sizeof(INPUT)) != 1) return Err("SendInput failed");
    POINT at{};
    for (int i = 0; i < 100 && (!GetCursorPos(&at) || at.x != p.x || at.y != p.y); ++i) Sleep(20);
    if (at.x != p.x || at.y != p.y) return Err("the cursor did not reach the point");
    const UINT first = buttons == "up" ? 2 : 1;
    const UINT count = buttons == "click" ? 2 : 1;
    if (SendInput(count, in + first, sizeof(INPUT)) != count) return Err("SendInput failed");
    return Ok("\"screen\":[" + Num(p.x) + "," + Num(p.y) + "]");
}

// Returns as soon as the message is queued, so ok does not mean that it has been handled, and
// there is no result. CmdSend waits for both.
std::string CmdPost(const Args& a) {
    if (a.size() < 5) return Err("usage: post hwnd msg wparam lparam");
    BOOL ok = PostMessageA(ToHwnd(a[1]), static_cast<UINT>(ToNum(a[2])), static_cast<WPARAM>(ToNum(a[3])),
                           static_cast<LPARAM>(ToNum(a[4])));
    return ok ? Ok() : Err("PostMessage failed");
}

std::string CmdSend(const Args& a) {
    if (a.size() < 5) return Err("usage: send hwnd msg wparam lparam");
    return SendTimed(ToHwnd(a[1]), static_cast<UINT>(ToNum(a[2])), static_cast<WPARAM>(ToNum(a[3])),
                     static_cast<LPARAM>(ToNum(a[4])));
}

// ---- registry ------------------------------------------------------------

struct Root {
    // One of the predefined roots, which are never closed.
    HKEY key;
    // Added to the access mask at each open: 0 for the driver's default view, or the flag for the
    // 32-bit or 64-bit view.
    REGSAM view;
};

// The registry as the programs under test see it, through the ANSI functions:
// key paths and value names in the ANSI code page (one that has no place
// there is refused), string data as those functions read and write it.
struct RegNames {
    std::string path, name;
    const char* Name() const { return isNull ? nullptr : name.c_str(); }
    bool isNull = false;
};

bool ParseNames(const Args& a, size_t pathAt, bool hasName, RegNames& out) {
    if (a.size() <= pathAt + (hasName ? 1 : 0) || !ToAnsi(a[pathAt], out.path)) return false;
    if (!hasName) return true;
    out.isNull = IsNull(a[pathAt + 1]);
    return out.isNull || ToAnsi(a[pathAt + 1], out.name);
}

// Splits "HKLM:32" into the root and the registry view. Without a colon, or with nothing after it,
// the default view is used. On false, out may be half filled.
bool ParseRoot(const std::string& s, Root& out) {
    std::string name = s, view;
    size_t colon = s.find(':');
    if (colon != std::string::npos) {
        name = s.substr(0, colon);
        view = s.substr(colon + 1);
    }
    if (name == "HKLM") out.key = HKEY_LOCAL_MACHINE;
    else if (name == "HKCU") out.key = HKEY_CURRENT_USER;
    else if (name == "HKCR") out.key = HKEY_CLASSES_ROOT;
    else if (name == "HKU") out.key = HKEY_USERS;
    else if (name == "HKCC") out.key = HKEY_CURRENT_CONFIG;
    else return false;
    if (view.empty()) out.view = 0;
    else if (view == "32") out.view = KEY_WOW64_32KEY;
    else if (view == "64") out.view = KEY_WOW64_64KEY;
    else return false;
    return true;
}

std::string CmdRegGet(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 4 || !ParseRoot(a[1], root) || !ParseNames(a, 2, true, n))
        return Err("usage: reg_get root path name (in the ANSI code page)");
    HKEY key = nullptr;
    if (RegOpenKeyExA(root.key, n.path.c_str(), 0, KEY_QUERY_VALUE | root.view, &key) != ERROR_SUCCESS)
        return Ok("\"exists\":false,\"key\":false");
    DWORD type = 0xdeadbeef, size = 0;
    LONG rc = RegQueryValueExA(key, n.Name(), nullptr, &type, nullptr, &size);
    std::vector<unsigned char> data(size + 1);
    if (rc == ERROR_SUCCESS) rc = RegQueryValueExA(key, n.Name(), nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Ok("\"exists\":false,\"key\":true");
    return Ok("\"exists\":true,\"type\":" + Num(type) + ",\"data\":" + Str(Hex(data.data(), size)));
}

std::string CmdRegSet(const Args& a) {
    Root root{};
    RegNames n;
    std::vector<unsigned char> data;
    if (a.size() < 6 || !ParseRoot(a[1], root) || !ParseNames(a, 2, true, n) || !Unhex(a[5], data))
        return Err("usage: reg_set root path name type hexdata (names in the ANSI code page)");
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root.key, n.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | root.view, nullptr, &key,
                              nullptr);
    if (rc != ERROR_SUCCESS) return Err("cannot create key: " + Num(rc));
    rc = RegSetValueExA(key, n.Name(), 0, static_cast<DWORD>(ToNum(a[4])), data.data(),
                             static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? Ok() : Err("RegSetValueExA failed: " + Num(rc));
}

// reg_set_text root path name text: a REG_SZ of any letters, through the W
// functions, as a program of Windows' own (the shell) reads it, say a command
// line that names a file under any folder.
std::string CmdRegSetText(const Args& a) {
    Root root{};
    if (a.size() < 5 || !ParseRoot(a[1], root)) return Err("usage: reg_set_text root path name text");
    const std::wstring path = Wide(a[2]), name = Wide(a[3]), text = Wide(a[4]);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root.key, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | root.view, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return Err("cannot create key: " + Num(rc));
    rc = RegSetValueExW(key, OrNull(a[3], name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? Ok() : Err("RegSetValueExW failed: " + Num(rc));
}

std::string CmdRegDeleteValue(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 4 || !ParseRoot(a[1], root) || !ParseNames(a, 2, true, n))
        return Err("usage: reg_delete_value root path name (in the ANSI code page)");
    HKEY key = nullptr;
    if (RegOpenKeyExA(root.key, n.path.c_str(), 0, KEY_SET_VALUE | root.view, &key) != ERROR_SUCCESS)
        return Ok("\"deleted\":false");
    LONG rc = RegDeleteValueA(key, n.Name());
    RegCloseKey(key);
    return Ok(std::string("\"deleted\":") + (rc == ERROR_SUCCESS ? "true" : "false"));
}

// The registry calls used here refuse to delete a key that has subkeys, so the tree is removed
// from the leaves up.
LONG DeleteTree(HKEY parent, const std::string& path, REGSAM view) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | KEY_WRITE | view, &key);
    if (rc != ERROR_SUCCESS) return rc;
    char name[256];
    while (true) {
        // Set anew each round, because the call replaces it with the length of the name it found.
        DWORD len = sizeof name;
        // Index 0 is right every time: the subkey found there has just been deleted, and the next
        // one has moved up.
        if (RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Without this break, a subkey that cannot be deleted would be found at index 0 forever.
        // The parent then still has a subkey, so its own deletion fails and the caller learns of
        // it.
        if (DeleteTree(key, name, view) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    // Only the Ex form takes a view. It must be the view used for opening, or the deletion would
    // address another key.
    return view ? RegDeleteKeyExA(parent, path.c_str(), view, 0) : RegDeleteKeyA(parent, path.c_str());
}

std::string CmdRegDeleteTree(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 3 || !ParseRoot(a[1], root) || !ParseNames(a, 2, false, n))
        return Err("usage: reg_delete_tree root path (in the ANSI code page)");
    LONG rc = DeleteTree(root.key, n.path, root.view);
    return Ok(std::string("\"deleted\":") + (rc == ERROR_SUCCESS ? "true" : "false"));
}

std::string CmdRegKeyExists(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 3 || !ParseRoot(a[1], root) || !ParseNames(a, 2, false, n))
        return Err("usage: reg_key_exists root path (in the ANSI code page)");
    HKEY key = nullptr;
    bool exists = RegOpenKeyExA(root.key, n.path.c_str(), 0, KEY_QUERY_VALUE | root.view, &key) == ERROR_SUCCESS;
    if (exists) RegCloseKey(key);
    return Ok(std::string("\"exists\":") + (exists ? "true" : "false"));
}

std::string CmdRegValues(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 3 || !ParseRoot(a[1], root) || !ParseNames(a, 2, false, n))
        return Err("usage: reg_values root path (in the ANSI code page)");
    HKEY key = nullptr;
    if (RegOpenKeyExA(root.key, n.path.c_str(), 0, KEY_QUERY_VALUE | root.view, &key) != ERROR_SUCCESS)
        return Ok("\"key\":false");
    std::string list;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLen = sizeof name, type = 0, size = 0;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<unsigned char> data(size + 1);
        nameLen = sizeof name;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        if (!list.empty()) list += ",";
        list += "{\"name\":" + StrAnsi(name) + ",\"type\":" + Num(type) + ",\"data\":" + Str(Hex(data.data(), size)) +
                "}";
    }
    RegCloseKey(key);
    return Ok("\"key\":true,\"values\":[" + list + "]");
}

// A key's DACL as an SDDL string, and a new one from such a string: scenarios
// make a key read-only and then restore exactly what it had.
std::string CmdRegDacl(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 3 || !ParseRoot(a[1], root) || !ParseNames(a, 2, false, n))
        return Err("usage: reg_dacl root path (in the ANSI code page)");
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(root.key, n.path.c_str(), 0, READ_CONTROL | root.view, &key);
    if (rc != ERROR_SUCCESS) return Err("cannot open key: " + Num(rc));
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<unsigned char> sd(size ? size : 1);
    rc = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, sd.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Err("RegGetKeySecurity failed: " + Num(rc));
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
        return Err("cannot convert the descriptor: " + Num(GetLastError()));
    std::string sddl = text;
    LocalFree(text);
    return Ok("\"sddl\":" + Str(sddl));
}

std::string CmdRegSetDacl(const Args& a) {
    Root root{};
    RegNames n;
    if (a.size() < 4 || !ParseRoot(a[1], root) || !ParseNames(a, 2, false, n))
        return Err("usage: reg_set_dacl root path sddl (in the ANSI code page)");
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(a[3].c_str(), SDDL_REVISION_1, &sd, nullptr))
        return Err("bad SDDL: " + Num(GetLastError()));
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(root.key, n.path.c_str(), 0, WRITE_DAC | root.view, &key);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
        RegCloseKey(key);
    }
    LocalFree(sd);
    return rc == ERROR_SUCCESS ? Ok() : Err("cannot set the DACL: " + Num(rc));
}

// ---- processes and memory ------------------------------------------------

std::map<DWORD, HANDLE> gStarted;  // processes this driver started, by id

// For a process started by this driver the stored handle is returned, which has full access
// whatever was asked for. It also keeps the process id from being reused and the exit code
// readable after the end. Others are opened with the given rights; NULL means that failed.
HANDLE ProcessHandle(DWORD pid, DWORD access) {
    auto it = gStarted.find(pid);
    if (it != gStarted.end()) return it->second;
    return OpenProcess(access, FALSE, pid);
}

// Pairs with ProcessHandle: a handle from the map stays open for later commands, one opened for a
// single command is closed here.
void ReleaseHandle(DWORD pid, HANDLE h) {
    if (h && gStarted.find(pid) == gStarted.end()) CloseHandle(h);
}

// The command line exactly as given: the caller quotes it (winetest/cmdline.py).
bool StartProcess(const Args& a, PROCESS_INFORMATION& pi, std::string& error, DWORD flags = 0) {
    std::wstring cmdline = Wide(a[1]);
    const std::wstring cwdText = a.size() > 2 ? Wide(a[2]) : std::wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const wchar_t* cwd = a.size() > 2 ? OrNull(a[2], cwdText) : nullptr;
    if (CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, flags, nullptr, cwd, &si, &pi)) return true;
    error = Err("CreateProcess failed: " + Num(GetLastError()));
    return false;
}

std::string CmdStart(const Args& a) {
    if (a.size() < 2) return Err("usage: start commandline [cwd]");
    PROCESS_INFORMATION pi{};
    std::string error;
    if (!StartProcess(a, pi, error)) return error;
    CloseHandle(pi.hThread);
    gStarted[pi.dwProcessId] = pi.hProcess;
    return Ok("\"pid\":" + Num(pi.dwProcessId));
}

// run commandline ms [cwd [new_console]]: starts it in the driver's own console
// (or, with new_console 1, in a console window of its own), and waits at most
// ms for its end (then ends it). From the command line (`driver.exe run ...`)
// this hands a command line to a program exactly, where Wine would rebuild one
// from Linux's arguments with the C runtime's escapes, which cmd.exe does not read.
std::string CmdRun(const Args& a) {
    if (a.size() < 3) return Err("usage: run commandline ms [cwd [new_console]]");
    Args startArgs = {a[0], a[1]};
    if (a.size() > 3) startArgs.push_back(a[3]);
    const DWORD flags = a.size() > 4 && ToNum(a[4]) != 0 ? CREATE_NEW_CONSOLE : 0;
    PROCESS_INFORMATION pi{};
    std::string error;
    if (!StartProcess(startArgs, pi, error, flags)) return error;
    CloseHandle(pi.hThread);
    const DWORD wait = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(ToNum(a[2])));
    DWORD code = 0;
    if (wait == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    if (wait != WAIT_OBJECT_0) return Ok("\"exited\":false,\"pid\":" + Num(pi.dwProcessId));
    return Ok("\"exited\":true,\"code\":" + Num(code) + ",\"pid\":" + Num(pi.dwProcessId));
}

std::string CmdWaitExit(const Args& a) {
    if (a.size() < 3) return Err("usage: wait_exit pid ms");
    DWORD pid = static_cast<DWORD>(ToNum(a[1]));
    HANDLE h = ProcessHandle(pid, SYNCHRONIZE | PROCESS_QUERY_INFORMATION);
    if (!h) return Err("cannot open process");
    // A time of 0 only polls, and "-1" becomes INFINITE through the cast.
    DWORD wait = WaitForSingleObject(h, static_cast<DWORD>(ToNum(a[2])));
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    ReleaseHandle(pid, h);
    // The wait decides, not the code: a running process reports 259, which a program could also
    // return when it ends.
    if (wait != WAIT_OBJECT_0) return Ok("\"exited\":false");
    return Ok("\"exited\":true,\"code\":" + Num(code));
}

std::string CmdKill(const Args& a) {
    if (a.size() < 2) return Err("usage: kill pid");
    DWORD pid = static_cast<DWORD>(ToNum(a[1]));
    HANDLE h = ProcessHandle(pid, PROCESS_TERMINATE | SYNCHRONIZE);
    if (!h) return Ok("\"killed\":false");
    // The 1 becomes the exit code that a later wait_exit reports.
    BOOL killed = TerminateProcess(h, 1);
    // Termination is only started by the call above, so this waits up to 5 s for the process to be
    // gone before answering.
    WaitForSingleObject(h, 5000);
    ReleaseHandle(pid, h);
    return Ok(std::string("\"killed\":") + (killed ? "true" : "false"));
}

std::string CmdMemRead(const Args& a) {
    if (a.size() < 4) return Err("usage: mem_read pid addr n");
    DWORD pid = static_cast<DWORD>(ToNum(a[1]));
    HANDLE h = ProcessHandle(pid, PROCESS_VM_READ | PROCESS_QUERY_INFORMATION);
    if (!h) return Err("cannot open process");
    std::vector<unsigned char> buf(static_cast<size_t>(ToNum(a[3])));
    SIZE_T got = 0;
    // The address goes through ToNum, so 0x notation works, and it is an address in the other
    // process. The whole range must be readable, or the call fails.
    BOOL ok = ReadProcessMemory(h, reinterpret_cast<LPCVOID>(static_cast<UINT_PTR>(ToNum(a[2]))), buf.data(),
                                buf.size(), &got);
    ReleaseHandle(pid, h);
    if (!ok) return Err("ReadProcessMemory failed: " + Num(GetLastError()));
    return Ok("\"data\":" + Str(Hex(buf.data(), got)));
}

std::string CmdMemWrite(const Args& a) {
    std::vector<unsigned char> data;
    // Bad hex is refused before the process is opened, so nothing is written.
    if (a.size() < 4 || !Unhex(a[3], data)) return Err("usage: mem_write pid addr hexdata");
    DWORD pid = static_cast<DWORD>(ToNum(a[1]));
    // Writing to another process needs both of these rights.
    HANDLE h = ProcessHandle(pid, PROCESS_VM_WRITE | PROCESS_VM_OPERATION);
    if (!h) return Err("cannot open process");
    SIZE_T put = 0;
    BOOL ok = WriteProcessMemory(h, reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(ToNum(a[2]))), data.data(),
                                 data.size(), &put);
    ReleaseHandle(pid, h);
    if (!ok || put != data.size()) return Err("WriteProcessMemory failed: " + Num(GetLastError()));
    return Ok();
}

std::string CmdMemProtect(const Args& a) {
    if (a.size() < 3) return Err("usage: mem_protect pid addr");
    DWORD pid = static_cast<DWORD>(ToNum(a[1]));
    HANDLE h = ProcessHandle(pid, PROCESS_QUERY_INFORMATION);
    if (!h) return Err("cannot open process");
    MEMORY_BASIC_INFORMATION mbi{};
    // Describes the page that holds the address, which need not be aligned. The reply carries the
    // PAGE_ constant as a number, for example 4 for PAGE_READWRITE.
    SIZE_T n = VirtualQueryEx(h, reinterpret_cast<LPCVOID>(static_cast<UINT_PTR>(ToNum(a[2]))), &mbi, sizeof mbi);
    ReleaseHandle(pid, h);
    if (n == 0) return Err("VirtualQueryEx failed");
    return Ok("\"protect\":" + Num(mbi.Protect));
}

// The system's handle list (NtQuerySystemInformation, SystemHandleInformation), as
// Windows and Wine both fill it; declared here, as the SDK's headers leave it out.
struct SystemHandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT handle;
    PVOID object;
    ULONG grantedAccess;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The handles of `pid` in the system's list, -1 when it cannot be read; `types` gets
// how many there are of each object type, as "index:count" pairs.
long long ListedHandles(DWORD pid, std::string& types) {
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kStatusInfoLengthMismatch) {
            buffer.resize(buffer.size() * 2 > needed ? buffer.size() * 2 : needed + 4096);
            continue;
        }
        if (status < 0) return -1;
        break;
    }
    const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
    long long count = 0;
    std::map<int, int> byType;
    for (ULONG i = 0; i < list->count; ++i) {
        if (list->entries[i].processId != (pid & 0xFFFF)) continue;
        ++count;
        ++byType[list->entries[i].objectType];
    }
    for (const auto& [type, n] : byType) types += (types.empty() ? "" : ",") + Num(type) + ":" + Num(n);
    return count;
}

// handle_count pid: GetProcessHandleCount's figure, and the system list's, -1 where one fails.
std::string CmdHandleCount(const Args& a) {
    if (a.size() < 2) return Err("usage: handle_count pid");
    DWORD pid = static_cast<DWORD>(ToNum(a[1]));
    HANDLE h = ProcessHandle(pid, PROCESS_QUERY_INFORMATION);
    long long count = -1;
    DWORD handles = 0;
    if (h && GetProcessHandleCount(h, &handles)) count = handles;
    ReleaseHandle(pid, h);
    std::string types;
    const long long listed = ListedHandles(pid, types);
    return Ok("\"count\":" + Num(count) + ",\"listed\":" + Num(listed) + ",\"types\":" + Str(types));
}

std::vector<HANDLE> gHeldFiles;  // files this driver holds open for a scenario, until release_files

// hold_file path: keeps the file open shared with no one, so that others
// opening it get ERROR_SHARING_VIOLATION. (A range locked with LockFile
// would refuse others' reads on Windows, but Wine 8 does not enforce it.)
std::string CmdHoldFile(const Args& a) {
    if (a.size() < 2) return Err("usage: hold_file path");
    HANDLE h = CreateFileW(Wide(a[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Err("CreateFile failed: " + Num(GetLastError()));
    gHeldFiles.push_back(h);
    return Ok();
}

std::string CmdReleaseFiles(const Args&) {
    for (HANDLE h : gHeldFiles) CloseHandle(h);
    // Emptied so that a second release does not close the same handles again. With nothing held,
    // the command simply succeeds.
    gHeldFiles.clear();
    return Ok();
}

using Handler = std::string (*)(const Args&);

const std::map<std::string, Handler>& Commands() {
    static const std::map<std::string, Handler> kCommands = {
        {"find_window", CmdFindWindow},   {"window_info", CmdWindowInfo},
        {"children", CmdChildren},        {"text", CmdText},
        {"top_windows", CmdTopWindows},   {"icon_shown", CmdIconShown},
        {"dlg_item", CmdDlgItem},         {"pid_of", CmdPidOf},
        {"screen", CmdScreen},            {"text_metrics", CmdTextMetrics},
        {"click", CmdClick},
        {"check_state", CmdCheckState},   {"focus", CmdFocus},
        {"front", CmdFront},              {"press", CmdPress},
        {"mouse_click", CmdMouseClick},
        {"post", CmdPost},                {"send", CmdSend},
        {"reg_get", CmdRegGet},           {"reg_set", CmdRegSet},
        {"reg_set_text", CmdRegSetText},  {"run", CmdRun},
        {"reg_delete_value", CmdRegDeleteValue}, {"reg_delete_tree", CmdRegDeleteTree},
        {"reg_key_exists", CmdRegKeyExists}, {"reg_values", CmdRegValues},
        {"reg_dacl", CmdRegDacl},         {"reg_set_dacl", CmdRegSetDacl},
        {"start", CmdStart},              {"wait_exit", CmdWaitExit},
        {"kill", CmdKill},                {"mem_read", CmdMemRead},
        {"mem_write", CmdMemWrite},       {"mem_protect", CmdMemProtect},
        {"hold_file", CmdHoldFile},       {"release_files", CmdReleaseFiles},
        {"handle_count", CmdHandleCount},
    };
    return kCommands;
}

// Returns at least one field, even for an empty line, so the first one can be read without a
// check. Empty fields are kept, so "a", tab, tab, "b" gives three and later arguments do not
// shift.
Args Split(const std::string& line) {
    Args out;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

// Each handler checks its own arguments, as the whole list is passed on, name included.
std::string Dispatch(const std::string& line) {
    Args args = Split(line);
    auto it = Commands().find(args[0]);
    if (it == Commands().end()) return Err("unknown command " + args[0]);
    return it->second(args);
}

}  // namespace

int main() {
    // One command from the arguments (taken in UTF-16, so any path arrives
    // whole), or a session of commands on stdin.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc > 1) {
        std::string line = Utf8(argv[1]);
        for (int i = 2; i < argc; ++i) line += "\t" + Utf8(argv[i]);
        const bool run = Utf8(argv[1]) == "run";
        LocalFree(argv);
        const std::string reply = Dispatch(line);
        std::printf("%s\n", reply.c_str());
        // Its exit code tells the caller what it would read in the reply: for run, the program's.
        const std::string ended = "\"exited\":true,\"code\":";
        const size_t at = reply.find(ended);
        if (run && at != std::string::npos)
            return static_cast<int>(std::strtoul(reply.c_str() + at + ended.size(), nullptr, 10));
        return reply.rfind("{\"ok\":true", 0) == 0 ? 0 : 1;
    }
    LocalFree(argv);
    char buf[65536];
    while (std::fgets(buf, sizeof buf, stdin)) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty()) continue;
        if (line == "quit") break;
        std::printf("%s\n", Dispatch(line).c_str());
        std::fflush(stdout);
    }
    return 0;
}
