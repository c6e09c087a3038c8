// The demo folder: configuration, strings, the main container, the maps and their scripts, all generated here.
#include "democontent/demo_content.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "demo_ids.h"
#include "demo_images.h"
#include "demo_level.h"
#include "demo_menu.h"
#include "democontent/demo_coop.h"
#include "democontent/demo_sounds.h"
#include "democontent/demo_scripts.h"
#include "reswriter/res_writer.h"
#include "scriptasm/script_asm.h"
#include "worldwriter/map_writer.h"
#include "worldwriter/world_writer.h"

namespace democontent {
namespace {

using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

// Sets a value, replacing an earlier one of the same section and key in place, so the last call
// wins. Sections and keys keep the order in which they were first set, and writeIni writes them in
// that order.
void set(std::vector<Section> &ini, const std::string &section, const std::string &key, const std::string &value) {
  for (Section &s : ini)
    if (s.first == section) {
      for (auto &kv : s.second)
        if (kv.first == key) {
          kv.second = value;
          return;
        }
      // A new key joins the section already there; returning here keeps a second section of the
      // same name from being added below.
      s.second.emplace_back(key, value);
      return;
    }
  ini.push_back({section, {{key, value}}});
}

bool writeIni(const std::filesystem::path &path, const std::vector<Section> &ini) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Section &s : ini) {
    out << "[" << s.first << "]\n";
    for (const auto &kv : s.second)
      out << kv.first << "=" << kv.second << "\n";
    out << "\n";
  }
  // A failed open or write leaves the stream in its failed state, so this one test after the flush
  // covers everything above.
  return static_cast<bool>(out.flush());
}

} // namespace

// Returns an empty text on success, else what failed. It stops at the first failure and leaves the
// files written until then in the folder.
std::string write(const std::string &folder, const Options &options) {
  std::error_code error;
  // A folder that exists already is no error, so the demo can be written over an earlier one.
  std::filesystem::create_directories(folder, error);
  if (error)
    return "cannot create " + folder + ": " + error.message();
  const std::filesystem::path root(folder);

  std::vector<Section> config;
  set(config, "common", "Title", options.title);
  set(config, "common", "LogName", "game");
  set(config, "common", "LogLevel", "debug");
  set(config, "graph", "DesktopFullScreen", "0");
  set(config, "graph", "OpenGLES3Support", "1");
  set(config, "graph", "MaxWidth", "1920");
  // The pointer's image is there before the first map: the rest loads while the start map shows.
  set(config, "graph", "RequiredVids", std::to_string(ids::Pointer));
  set(config, "game", "EngineVersion", std::to_string(ids::EngineVersion));
  // Enemies walk round houses and trees instead of pressing against them.
  set(config, "game", "PathFinding", "1");
  // The demo is offline: no time server is asked (trusted time reads 0).
  set(config, "online", "timeUrls", "");
  // The caller's values come after the defaults, so they replace them. A name splits at its first
  // slash: "demo/coop" becomes the key coop in [demo], and any later slash stays in the key.
  for (const auto &[name, value] : options.config) {
    const auto slash = name.find('/');
    if (slash == std::string::npos)
      return "configuration value without a section: " + name;
    set(config, name.substr(0, slash), name.substr(slash + 1), value);
  }
  if (!writeIni(root / "game.cfg", config))
    return "cannot write game.cfg";

  std::vector<Section> strings;
  set(strings, "menu", "Title", options.title);
  set(strings, "menu", "Loading", "Loading...");
  if (!writeIni(root / "strings.ini", strings))
    return "cannot write strings.ini";

  // The main container: constants (no scrolling), the effect table, the weapons and the image table.
  // The co-op variant ([demo] "coop" 1): host-owned enemies and the co-op level script.
  const auto coopValue = options.config.find("demo/coop");
  // Only the exact text "1" chooses co-op; a missing value or any other text gives the level for
  // one player.
  const bool coop = coopValue != options.config.end() && coopValue->second == "1";
  std::vector<reswriter::Bytes> images;
  // The same list goes through writeImages and then writeMenus before it is saved as the
  // container's "OBJ " items, so both calls must come before the save.
  const std::string drawn = writeImages(root, images, coop);
  if (!drawn.empty())
    return drawn;
  const std::string menus = writeMenus(root, images);
  if (!menus.empty())
    return menus;
  std::vector<reswriter::Bytes> effects;
  const std::string sounds = writeSounds(folder, effects);
  if (!sounds.empty())
    return sounds;
  // Cuts each effect record to its first 6 bytes for the damaged table. The minimum keeps a
  // shorter record as it is, since resize would otherwise pad it with zeros.
  if (options.damagedEffectTable)
    for (reswriter::Bytes &record : effects)
      record.resize(std::min<std::size_t>(record.size(), 6));
  const reswriter::Bytes constants = reswriter::ByteBuilder().fill(16 * 4, 0).take();
  if (!reswriter::ResWriter::res("DATA")
           .items("CNST", {constants})
           .items("SFX ", effects)
           .items("WEAP", weaponRecords())
           .items("OBJ ", images)
           .save((root / "game.res").string()))
    return "cannot write game.res";

  std::filesystem::create_directories(root / "maps", error);
  if (error)
    return "cannot create maps: " + error.message();
  // Each map shares its base name with a script written below: logo.map with logo.lgd, level.map
  // with level.lgd. A change of name has to be made in both places.
  for (const auto &[name, map] : {std::pair{"logo", menuMap()}, std::pair{"level", levelMap()}})
    if (!reswriter::saveFile((root / "maps" / (std::string(name) + ".map")).string(), worldwriter::mapFile(map)))
      return std::string("cannot write maps/") + name + ".map";

  std::string failed;
  const scriptasm::Bytes menu = menuScript(failed);
  // An empty script counts as a failure and is tested first, so no empty file is saved.
  if (menu.empty() || !reswriter::saveFile((root / "maps" / "logo.lgd").string(), menu))
    return "cannot write maps/logo.lgd: " + failed;
  // The flag is the one writeImages was given, so images and script are of the same variant. The
  // map is levelMap's in both.
  const scriptasm::Bytes level = coop ? coopLevelScript(failed) : levelScript(failed);
  if (level.empty() || !reswriter::saveFile((root / "maps" / "level.lgd").string(), level))
    return "cannot write maps/level.lgd: " + failed;
  return {};
}

} // namespace democontent
