// Entry point: the game's program file as the one argument (a file dropped on
// the program in Explorer arrives so), the verdict on standard output, and the
// verdict's number as the exit code.
#include <cstdio>

#include "gamecheck/build_check.h"
#include "gamecheck/stdio_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The exit code carries the verdict whether or not its text reached a reader, so a
// failed write to standard output changes nothing and is not looked at.
struct StandardOutput final : gamecheck::TextSink {
    void Write(const char* text) override { (void)std::fputs(text, stdout); }
};

// Started by a double-click or a drop, the program is alone in a console of its
// own, which closes with it: keep it open until the player has read the verdict.
// In a Command Prompt the console is shared, and there is nothing to wait for.
void WaitIfOwnConsole() {
#ifdef _WIN32
    DWORD processes[2];
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1) return;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;  // input redirected: nobody to press Enter
    (void)std::fputs("Press Enter to close this window.", stdout);
    (void)std::fflush(stdout);
    int c;
    do c = std::getchar();
    while (c != '\n' && c != EOF);
#endif
}

int Run(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: gamecheck <the game's gta2.exe>\n"
                   "Checks that the trainer's addresses and bytes fit this build of the game.\n", stdout);
        return static_cast<int>(gamecheck::Outcome::Unreadable);
    }
    const char* path = argv[1];
    gamecheck::StdioFile file;
    char reason[200];
    gamecheck::Verdict verdict;
    if (file.Open(path, reason)) gamecheck::CheckGameBuild(file, verdict);
    else gamecheck::SetUnreadable(verdict, reason);
    StandardOutput out;
    gamecheck::WriteVerdict(path, verdict, out);
    return static_cast<int>(verdict.outcome);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = Run(argc, argv);
    (void)std::fflush(stdout);
    WaitIfOwnConsole();
    return code;
}
