// The demo's sprite images: pictures drawn here, written in each image kind, with their image-table items.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "reswriter/res_writer.h"
#include "worldwriter/world_writer.h"

namespace democontent {

// The main container's image table as it is written: its 'OBJ ' items, each parameter block in the
// layout the demo's engine version reads.
struct ImageTable {
  explicit ImageTable(int engineVersion) : layout(worldwriter::parameterLayoutSize(engineVersion)) {}
  void add(std::int32_t number, std::string_view name, const worldwriter::StoredParameters &parameters,
           std::string_view fileName) {
    items.push_back(worldwriter::objItem(number, name, parameters, layout, fileName));
  }

  std::uint32_t layout;
  std::vector<reswriter::Bytes> items;
};

// Writes every image file under `root` (images/, fonts/) and adds the items of the main container to
// `table`; `coop` writes the enemy as the co-op variant's host-owned replica. Returns an empty text on
// success, else what failed.
std::string writeImages(const std::filesystem::path &root, ImageTable &table, bool coop = false);

// The weapon records of the main container, in weapon-number order, in the layout of the engine version.
std::vector<reswriter::Bytes> weaponRecords(int engineVersion);

} // namespace democontent
