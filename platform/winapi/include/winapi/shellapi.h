// ShellExecuteA: opens a document or address with the desktop's opener.
#pragma once

#include "winapi/winuser.h"

// Results of 32 or less are errors.
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

// Runs "xdg-open <file>" from an argument vector (never through a shell); the verb, parameters and
// directory have no counterpart and are ignored. Returns a value above 32 when the opener started.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCommand);
