// The large generated map the load and frame benchmarks run on: the demo level's kinds of sprites, many times over.
#pragma once

#include <cstdint>
#include <string>

#include "worldwriter/map_writer.h"

namespace democontent {

// The image number each kind of sprite is made from; the images' sprite classes are the caller's
// (ground and scenery: terrain, building: building, enemy: unit, hero: man).
struct LargeMapImages {
  std::int32_t ground = 0;
  std::int32_t tree = 1;
  std::int32_t rock = 2;
  std::int32_t building = 3;
  std::int32_t enemy = 4;
  std::int32_t hero = 5;
};

struct LargeMapOptions {
  int sprites = 20000;
  // The world the sprites are spread over; 0 makes it as large as the layout needs.
  float width = 0.0f, height = 0.0f;
  // Side of a ground tile in world units.
  float tile = 64.0f;
  LargeMapImages images;
};

// How many sprites of each kind a generated map holds.
struct LargeMapCounts {
  int ground = 0, scenery = 0, buildings = 0, enemies = 0, heroes = 0;
  int total() const { return ground + scenery + buildings + enemies + heroes; }
};

// A map of exactly `options.sprites` sprites laid out as the demo level is, block after block: ground tiles,
// a building standing on a raised patch of the height grid, trees and rocks, and a wave of enemies (one
// group each, with their saved state); the hero stands in the middle and holds player slot 0. The hero and the
// enemies are in the demo level's player and enemy armies.
// Deterministic: the same options give the same bytes.
worldwriter::MapFile largeMap(const LargeMapOptions &options = {}, LargeMapCounts *counts = nullptr);

// Writes maps/large.map and its level script maps/large.lgd into `folder` (created when missing).
// Returns an empty text on success, else what failed.
std::string writeLargeMap(const std::string &folder, const LargeMapOptions &options = {});

} // namespace democontent
