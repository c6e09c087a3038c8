// Writes the demo data folder the game starts on.
#pragma once

#include <map>
#include <string>

namespace democontent {

struct Options {
  std::string title = "Korvane demo";
  // Extra or replaced configuration values: "section/key" -> value.
  std::map<std::string, std::string> config;
  // Test fixture: every record of the "SFX " table cut to its first bytes (a damaged container).
  bool damagedEffectTable = false;
};

// Writes game.cfg, strings.ini, game.res (constants, weapons and the image table), the images, the
// start map maps/logo.map with the main menu, the level maps/level.map and their scripts into
// `folder` (created when missing).
// Returns an empty text on success, else what failed.
std::string write(const std::string &folder, const Options &options = {});

} // namespace democontent
