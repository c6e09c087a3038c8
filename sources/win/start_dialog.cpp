// The start dialog's procedure: offers the ten window sizes and remembers the choice.
#include "win/start_dialog.h"

#include "settings/registry.h"

// Fills the start dialog's list with window sizes and hands the chosen one back through the record
// the caller passes in. WM_INITDIALOG stores that record's pointer in the window's user data;
// other messages fetch it from there and are ignored while it is null. List position, table index
// and saved setting are one and the same number, so reordering the table changes what a saved
// choice means.
const std::array<Resolution, 10> &resolutionTable() {
  static const std::array<Resolution, 10> table = {{
      {1890, 810, STRING("1890 x 810 (21:9 aspect ratio)")},
      {1680, 945, STRING("1680 x 945 (16:9 aspect ratio")},
      {1680, 720, STRING("1680 x 720 (21:9 aspect ratio)")},
      {1536, 648, STRING("1536 x 648")},
      {1440, 900, STRING("1440 x 900")},
      {1280, 1024, STRING("1280 x 1024")},
      {1280, 854, STRING("1280 x 854 ( 3:2 aspect ratio)")},
      {1136, 640, STRING("1136 x 640 (16:9 aspect ratio")},
      {1024, 768, STRING("1024 x 768")},
      {720, 480, STRING(" 720 x 480")},
  }};
  return table;
}

namespace {

constexpr int tableSize = 10;

// A stored or selected index outside the table stands for the first entry.
int validIndex(LRESULT index) { return index >= 0 && index < tableSize ? static_cast<int>(index) : 0; }

} // namespace

INT_PTR startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    SetWindowTextA(dialog, "Game setup");
    for (const Resolution &entry : resolutionTable())
      SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.label.c_str()));
    core::Registry *registry = core::Registry::instancePtr();
    // Without a registry the first entry is preselected, and a stored -1 or 10 also becomes 0.
    const int index = validIndex(registry ? registry->getInt("window.last.resolution", 0) : 0);
    SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // A nonzero answer to WM_INITDIALOG lets the system set the default keyboard focus.
    return 1;
  }
  auto *result = reinterpret_cast<StartDialogResult *>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  if (!result || message != WM_COMMAND)
    return 0;
  switch (LOWORD(wParam)) {
  case IDOK: {
    // With nothing selected CB_GETCURSEL returns CB_ERR, which is -1, so OK then yields entry 0,
    // 1890 x 810.
    const int index = validIndex(SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETCURSEL, 0, 0));
    if (core::Registry *registry = core::Registry::instancePtr())
      registry->setInt("window.last.resolution", index);
    result->width = resolutionTable()[index].width;
    result->height = resolutionTable()[index].height;
    // The size is written before the dialog ends with 1; cancelling ends it with 0 and leaves the
    // record untouched.
    EndDialog(dialog, 1);
    return 0;
  }
  case IDCANCEL: EndDialog(dialog, 0); return 0;
  default: return 0;
  }
}
