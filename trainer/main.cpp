// Entry point: the instance and command line come from the process itself, the
// show command is the default one, and the exit code is TrainerMain's result.
#include <windows.h>

#include "trainer/trainer_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    LPSTR commandLine = GetCommandLineA();
    ExitProcess(trainer::TrainerMain(instance, nullptr, commandLine, SW_SHOWDEFAULT));
}
