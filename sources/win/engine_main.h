// The main routine of the host: start-up, start dialog, window, game loop, pump and exit code.
#pragma once

#include "winapi/winuser.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
// 0 after a normal end or a cancelled start dialog, 1 when start-up fails.
int runEngine(HINSTANCE instance, HINSTANCE previousInstance, int showCommand);
