// Entry point on Windows: the game's program file as the one argument, in
// UTF-16 so that any path Windows can hand over arrives whole (a file dropped
// on the program in Explorer arrives so too); the verdict in the console, and
// the verdict's number as the exit code.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamecheck/redirected_text.h"
#include "gamecheck/run_check.h"
#include "gamecheck/text_layout.h"
#include "gamecheck/win32_file.h"

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Bytes to a handle as they are.
class FileOutput final : public gamecheck::TextSink {
public:
    explicit FileOutput(HANDLE handle) : handle_(handle) {}
    void Write(const char* text) override {
        DWORD written = 0;
        (void)WriteFile(handle_, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    }

private:
    HANDLE handle_;
};

gamecheck::OutputTarget TargetOf(HANDLE handle) {
    DWORD mode = 0;
    const bool console = GetConsoleMode(handle, &mode) != 0;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    LARGE_INTEGER none{};
    LARGE_INTEGER at{};
    const bool atStart = disk && SetFilePointerEx(handle, none, &at, FILE_CURRENT) != 0 && at.QuadPart == 0;
    return {console, disk, atStart};
}

// UTF-8 text to standard output: through WriteConsoleW when that is a console,
// which shows every letter; else (redirected to a file or a pipe) as UTF-8
// with CRLF line ends (gamecheck/redirected_text.h says why). The exit code
// carries the verdict whether or not the text reached a reader, so failed
// writes change nothing and are not looked at.
class ConsoleOutput final : public gamecheck::TextSink {
public:
    ConsoleOutput()
        : handle_(GetStdHandle(STD_OUTPUT_HANDLE)),
          form_(gamecheck::ChooseOutputForm(TargetOf(handle_))),
          file_(handle_),
          redirected_(file_, form_) {}

    // Whole lines go out at once: each write to a console is drawn on its own.
    void Write(const char* text) override {
        for (; *text; ++text) {
            // When full, the piece ends before a character's first byte.
            if (used_ + 1 == kPiece || (used_ + 4 >= kPiece && !IsContinuationByte(*text))) Flush();
            line_[used_++] = *text;
            if (*text == '\n') Flush();
        }
    }

    void Flush() {
        if (used_ == 0) return;
        if (IsConsole()) {
            WriteToConsole(line_, used_);
        } else {
            line_[used_] = '\0';
            redirected_.Write(line_);
        }
        used_ = 0;
    }

private:
    static constexpr std::size_t kPiece = 256;

    bool IsConsole() const { return form_ == gamecheck::OutputForm::Console; }

    void WriteToConsole(const char* utf8, std::size_t bytes) {
        wchar_t wide[kPiece];
        const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(bytes), wide, kPiece);
        wchar_t lines[2 * kPiece];
        DWORD length = 0;
        for (int i = 0; i < units; ++i) {
            if (wide[i] == L'\n') lines[length++] = L'\r';
            lines[length++] = wide[i];
        }
        DWORD written = 0;
        (void)WriteConsoleW(handle_, lines, length, &written, nullptr);
    }

    HANDLE handle_;
    gamecheck::OutputForm form_;
    FileOutput file_;
    gamecheck::RedirectedText redirected_;
    char line_[kPiece] = {};  // a piece and its end
    std::size_t used_ = 0;
};

// Windows gives a program started from Explorer (a double-click, or a file
// dropped on it) a console window of its own, which closes as the program
// ends; GetConsoleProcessList then counts this process alone, where in a
// Command Prompt it counts cmd.exe too. Only then does the verdict need Enter
// to stay on screen. Wine started from a Linux terminal gives the program a
// console of its own as well, but one that the terminal shows, behind a
// hidden window: so the console's window must be visible too. Redirected
// input or output means a script, which must never wait.
bool AloneInOwnConsoleWindow() {
    DWORD processes[2];
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return false;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return false;
    const HWND window = GetConsoleWindow();
    return window != nullptr && IsWindowVisible(window);
}

void WaitForEnter(ConsoleOutput& out) {
    out.Write("Press Enter to close this window.");
    out.Flush();
    int c;
    do c = std::getchar();
    while (c != '\n' && c != EOF);
}

// The path as UTF-8, for the text; empty if it cannot be had.
class ShownPath {
public:
    explicit ShownPath(const wchar_t* path) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) return;
        text_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes)));
        if (text_ && WideCharToMultiByte(CP_UTF8, 0, path, -1, text_, bytes, nullptr, nullptr) != bytes) text_[0] = '\0';
    }
    ~ShownPath() { std::free(text_); }
    ShownPath(const ShownPath&) = delete;
    ShownPath& operator=(const ShownPath&) = delete;

    const char* Text() const { return text_ ? text_ : ""; }

private:
    char* text_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::size_t paths = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    const wchar_t* path = paths == 1 ? argv[1] : L"";
    const ShownPath shown(path);
    ConsoleOutput out;
    gamecheck::WrappedText text(out, gamecheck::kLineColumns);
    gamecheck::Win32File file(path);
    const gamecheck::Outcome outcome = gamecheck::RunCheck(paths, shown.Text(), file, text);
    out.Flush();
    if (AloneInOwnConsoleWindow()) WaitForEnter(out);
    return static_cast<int>(outcome);
}
