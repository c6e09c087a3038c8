// The demo's menu files: the main menu, the level's heads-up text and the closing text.
#pragma once

#include <filesystem>
#include <string>

#include "demo_images.h"

namespace democontent {

// Writes menu/*.men with their layout files and the font under `root`, and appends the image-table
// items of the menus' own images (fonts). Returns an empty text on success, else what failed.
std::string writeMenus(const std::filesystem::path &root, ImageTable &items);

} // namespace democontent
