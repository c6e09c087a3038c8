// The main routine of the host: start-up, start dialog, window, game loop, pump and exit code.
#pragma once

#include "winapi/winuser.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
// Whether the start dialog is shown: unless [graph] "DesktopFullScreen" is 1, or when the setting
// "show.in.window" is 1.
bool startDialogWanted();
// Before the dialog: the window decision must take the windowed branch (in memory only).
void prepareWindowedStart();
// 0 after a normal end or a cancelled start dialog, 1 when start-up fails.
int runEngine(HINSTANCE instance, HINSTANCE previousInstance, int showCommand);
