// The trainer's only window: class registration, the 51 controls, the refresh
// timers and the message loop. Cheat work is the controller's.
#pragma once

#include <windows.h>

namespace trainer {

UINT TrainerMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
LRESULT CALLBACK TrainerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HWND MakeButton(const char* text, HWND parent, int x, int y, int width, int height, int id);
HWND MakeGroupBox(const char* text, HWND parent, int x, int y, int width, int height, int id);
HWND MakeStaticText(const char* text, HWND parent, int x, int y, int width, int height, int id);
HWND MakeStaticBitmap(HWND parent, int x, int y, int width, int height, int id);

}  // namespace trainer
