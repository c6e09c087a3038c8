// SHGetFolderPathA: the per-user folders the shell knows.
#pragma once

#include "winapi/objbase.h"
#include "winapi/winuser.h"

constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
// Creates the folder when it is missing.
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr int MAX_PATH = 260;
using HANDLE = void *;

// CSIDL_LOCAL_APPDATA is $XDG_DATA_HOME, else $HOME/.local/share (absolute paths only), made when
// CSIDL_FLAG_CREATE is given. Writes at most MAX_PATH bytes with the ending zero into `path`.
// S_OK, or E_FAIL for any other folder, no home, a folder that cannot be made or a path too long.
HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPSTR path);
