// The demo's sprite images: pictures drawn here, written in each image kind, with their image-table items.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"

namespace democontent {

// Writes every image file under `root` (images/, fonts/) and appends the 'OBJ ' items of the main
// container to `items`; `coop` writes the enemy as the co-op variant's host-owned replica. Returns an
// empty text on success, else what failed.
std::string writeImages(const std::filesystem::path &root, std::vector<reswriter::Bytes> &items, bool coop = false);

// The weapon records of the main container, in weapon-number order.
std::vector<reswriter::Bytes> weaponRecords();

} // namespace democontent
