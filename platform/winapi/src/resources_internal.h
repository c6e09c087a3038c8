// Registered resources as the dialog code reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winapi/winuser.h"

namespace winapi::detail {

struct Bitmap {
  int width;
  int height;
  std::vector<std::uint8_t> pixels; // RGB, rows from the top
};

std::shared_ptr<const DialogTemplate> findDialog(const std::string &name);
std::shared_ptr<const Bitmap> findBitmap(const std::string &name);

} // namespace winapi::detail
