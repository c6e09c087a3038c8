// The executable's resources: start dialog and picture, accelerators, icon, cursor and menu names.
#pragma once

// Registers them with the window layer; the main routine calls it before anything loads them.
void registerHostResources();

// Commands of the menu and the accelerators.
constexpr int ID_FILE_LOAD = 40001;
constexpr int ID_FILE_SAVE = 40002;
constexpr int ID_FILE_ABOUT = 40003;
constexpr int ID_FILE_EXIT = 40004;
constexpr int ID_ACCEL_SHIFT_F9 = 40023;
constexpr int IDC_GAME_CURSOR = 101;
