// The demo folder: configuration, strings, the main container, the start map and its script, all generated here.
#include "democontent/demo_content.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "reswriter/res_writer.h"
#include "scriptasm/script_asm.h"
#include "worldwriter/map_writer.h"
#include "worldwriter/world_writer.h"

namespace democontent {
namespace {

using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

void set(std::vector<Section> &ini, const std::string &section, const std::string &key, const std::string &value) {
  for (Section &s : ini)
    if (s.first == section) {
      for (auto &kv : s.second)
        if (kv.first == key) {
          kv.second = value;
          return;
        }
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
  return static_cast<bool>(out.flush());
}

// The stored weapon layout of the engine version the configuration names.
std::uint32_t weaponLayout(const std::vector<Section> &ini) {
  int version = 10;
  for (const Section &s : ini)
    if (s.first == "game")
      for (const auto &kv : s.second)
        if (kv.first == "EngineVersion")
          version = std::atoi(kv.second.c_str());
  return version >= 15 ? 640u : version >= 12 ? 632u : 612u;
}

} // namespace

std::string write(const std::string &folder, const Options &options) {
  std::error_code error;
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
  set(config, "game", "EngineVersion", "10");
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

  // The constants (no scrolling) and one weapon record, without attack, in the configured engine
  // version's layout: the game needs at least one to start.
  const reswriter::Bytes constants = reswriter::ByteBuilder().fill(16 * 4, 0).take();
  if (!reswriter::ResWriter::res("DATA")
           .items("CNST", {constants})
           .items("WEAP", {worldwriter::weaponRecord(worldwriter::StoredWeapon(), weaponLayout(config))})
           .save((root / "game.res").string()))
    return "cannot write game.res";

  // The start map: an empty screen-sized world whose renderer settings start the screen particle layer.
  worldwriter::MapFile logo;
  logo.width = 1024.0f;
  logo.height = 768.0f;
  logo.drawFlags = 0x800;
  std::filesystem::create_directories(root / "maps", error);
  if (error || !reswriter::saveFile((root / "maps" / "logo.map").string(), worldwriter::mapFile(logo)))
    return "cannot write maps/logo.map";

  // Every map needs a level script; the start map's does nothing yet.
  scriptasm::Assembler level;
  level.intVariable("Started");
  level.function("Main");
  level.ret();
  const scriptasm::Bytes script = level.bytes();
  if (script.empty() || !reswriter::saveFile((root / "maps" / "logo.lgd").string(), script))
    return "cannot write maps/logo.lgd: " + level.error();
  return {};
}

} // namespace democontent
