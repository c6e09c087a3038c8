// The executable's resources as the window layer's tables.
#include "win/host_resources.h"

#include <cmath>
#include <mutex>

#include "win/start_dialog.h"
#include "winapi/winuser.h"

namespace {

// The start picture: a dusk gradient with a low hill line, 269 × 140, 24 bits.
std::vector<std::uint8_t> startPicture(int width, int height) {
  // Rows lie one after another with no padding, three bytes to a pixel, so 269 × 140 takes 112980
  // bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double t = static_cast<double>(y) / height;
      // The two waves move the line at most 0.13 of the height around 0.72, so with 140 rows it
      // stays between about row 83 and row 119. Rows count downwards, so a larger y is ground.
      const double hill = height * (0.72 - 0.08 * std::sin(x * 0.035) - 0.05 * std::sin(x * 0.011 + 1.3));
      std::uint8_t *p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      if (y > hill) {
        p[0] = 18;
        p[1] = static_cast<std::uint8_t>(40 + 20 * t);
        p[2] = 30;
      } else {
        // With t at 0.5 the sky is 130, 70, 110. As t stays below 1, no channel passes 220 and the
        // casts to a byte lose only the fraction.
        p[0] = static_cast<std::uint8_t>(40 + 180 * t);
        p[1] = static_cast<std::uint8_t>(30 + 80 * t);
        p[2] = static_cast<std::uint8_t>(90 + 40 * (1 - t));
      }
    }
  return pixels;
}

} // namespace

void registerHostResources() {
  static std::once_flag once;
  // A second call registers nothing again; if a registration throws, the flag stays unset and the
  // next call starts over.
  std::call_once(once, [] {
    winapi::registerResourceName("AppIcon");
    winapi::registerResourceName(winapi::resourceName(MAKEINTRESOURCEA(IDC_GAME_CURSOR)));
    winapi::registerResourceName("AppMenu");
    winapi::registerAccelerators("AppAccel", {{FVIRTKEY | FNOINVERT, VK_F10, ID_FILE_ABOUT},
                                              {FVIRTKEY | FNOINVERT, VK_F2, ID_FILE_SAVE},
                                              {FVIRTKEY | FNOINVERT, VK_F3, ID_FILE_LOAD},
                                              {FVIRTKEY | FNOINVERT | FSHIFT, VK_F9, ID_ACCEL_SHIFT_F9}});
    // The size given here must match the one the picture is made with, since the pixel array
    // carries no dimensions.
    winapi::registerBitmap("START_BITMAP", 269, 140, startPicture(269, 140));
    winapi::DialogTemplate dialog;
    dialog.caption = "Drelmoor";
    dialog.cx = 250;
    dialog.cy = 162;
    dialog.controls = {
        {-1, winapi::ControlKind::Picture, "START_BITMAP", 7, 7, 236, 99, false},
        {-1, winapi::ControlKind::Static, "Select screen resolution", 11, 111, 76, 8, false},
        {IDC_RESOLUTION, winapi::ControlKind::ComboBox, "", 7, 124, 236, 66, true},
        {IDOK, winapi::ControlKind::DefaultButton, "OK", 145, 144, 46, 14, true},
        {IDCANCEL, winapi::ControlKind::Button, "Cancel", 197, 144, 46, 14, true},
    };
    // runGame opens the dialog by this very name, so the two must change together.
    winapi::registerDialog("START_DIALOG", std::move(dialog));
  });
}
