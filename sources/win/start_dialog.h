// The start dialog: the table of window sizes, its result record and its dialog procedure.
#pragma once

#include <array>
#include <cstdint>

#include "core/bytestring.h"
#include "winapi/winuser.h"

struct StartDialogResult {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Resolution {
  std::int32_t width;
  std::int32_t height;
  STRING label;
};

// The ten sizes in list order; the index is what "window.last.resolution" stores.
const std::array<Resolution, 10> &resolutionTable();

// The dialog procedure of "START_DIALOG"; lParam of WM_INITDIALOG is the StartDialogResult.
INT_PTR startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Control ids of the dialog.
constexpr int IDC_RESOLUTION = 1000;
