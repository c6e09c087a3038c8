// The demo's menu files and the fonts their text sprites use.
#include "demo_menu.h"

#include "demo_ids.h"
#include "image_kind.h"
#include "worldwriter/menu_writer.h"
#include "worldwriter/slider_writer.h"
#include "worldwriter/world_writer.h"

namespace democontent {
namespace {

namespace fs = std::filesystem;
using namespace ids;

constexpr const char *SystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Data names are lower case: the engine looks its image files up in lower case.
constexpr const char *FontFile = "fonts\\dejavusans.ttf";

// Text-sprite flag bits: centred both ways; the source is the text itself or a live level-script variable.
constexpr std::uint32_t Centred = 0x01 | 0x08;
constexpr std::uint32_t LiteralSource = 0x00;
constexpr std::uint32_t LiveVariableSource = 0x60;

// The menus' design size: the smallest window the start dialog offers (and the engine's default
// design size), so that every window shows the whole menu. The engine centres it on the screen.
constexpr float DesignWidth = 720.0f;
constexpr float DesignHeight = 480.0f;
constexpr std::int32_t MenuVersion = 16;
// The height of the level's texts. The menu layer draws its sprites by height, lowest first, and from
// engine version 15 on the level's PNG images (heroes, enemies, shots, the stall) stand in that layer
// too: the texts stand above every height those reach, so that they are drawn over them.
constexpr float AboveTheLevel = 1000.0f;

// A font on the interface layer; text images are drawn only for direction counts above 126.
worldwriter::StoredParameters fontKind(float cell) { return kind(19, 32, {cell, cell, 0.0f}, 127); }

// A text sprite whose anchor shows at (x, y); raised to `height`, which lifts it as far up the screen as
// the record's y puts it down.
worldwriter::MenuSprite text(std::int32_t id, std::int32_t font, float x, float y, std::uint32_t flags,
                             const std::string &source, const std::string &tagWords = {}, float height = 0.0f) {
  worldwriter::MenuSprite s;
  s.record = worldwriter::MapSprite{.id = id, .image = font, .x = x, .y = y + height, .z = height};
  worldwriter::TextItem item;
  item.flags = flags;
  item.source = source;
  item.state.parameterLine = tagWords.empty() ? "tag_text" : "tag_text " + tagWords;
  s.data = worldwriter::textItemData(item, MenuVersion);
  return s;
}

bool save(const fs::path &root, const std::string &name, const std::vector<worldwriter::MenuSprite> &sprites) {
  worldwriter::MenuFile menu;
  menu.version = MenuVersion;
  menu.width = DesignWidth;
  menu.height = DesignHeight;
  menu.sprites = sprites;
  const std::string layout = worldwriter::menuLayout({});
  return reswriter::saveFile((root / "menu" / (name + ".men")).string(), worldwriter::menuFile(menu)) &&
         reswriter::saveFile((root / "menu" / (name + ".ini")).string(),
                             reswriter::Bytes(layout.begin(), layout.end()));
}

} // namespace

std::string writeMenus(const fs::path &root, ImageTable &items) {
  std::error_code error;
  for (const char *folder : {"menu", "fonts"})
    if (fs::create_directories(root / folder, error); error)
      return "cannot create " + std::string(folder) + ": " + error.message();
  fs::copy_file(SystemFont, root / "fonts" / "dejavusans.ttf", fs::copy_options::overwrite_existing, error);
  if (error)
    return std::string("cannot copy ") + SystemFont + ": " + error.message();
  items.add(TitleFont, FontFile, fontKind(56.0f), FontFile);
  items.add(TextFont, FontFile, fontKind(24.0f), FontFile);

  // The main menu: the title, the start button under it (36 below the middle), a line of help and a
  // slider of entries at the left, below the title (its knob dragged along its track, or the wheel).
  // With nothing hovered, the first arrow key focuses the hoverable sprite farthest from the screen's
  // top-left corner: the start button lies right of and below the whole knob track, so one arrow and
  // Enter start the level. The entries' frames (220 wide) end left of the button.
  worldwriter::SliderLayout layout;
  layout.name = SliderName;
  layout.markerImage = SliderMark;
  layout.templateImage = SliderEntryFrame;
  layout.thumbImage = SliderKnob;
  layout.trackEndImage = SliderMark;
  layout.topX = 120.0f;
  layout.topY = 100.0f;
  layout.stepX = 0.0f;
  layout.stepY = 40.0f;
  layout.bottomX = 120.0f;
  layout.bottomY = 260.0f;
  layout.thumbX = 255.0f;
  layout.thumbY = 100.0f;
  layout.trackEndX = 255.0f;
  layout.trackEndY = 220.0f;
  layout.version = MenuVersion;
  std::vector<worldwriter::MenuSprite> main = worldwriter::sliderSprites(layout);
  for (worldwriter::MenuSprite &s : main)
    s.record.id += 10;
  main.push_back(text(1, TitleFont, DesignWidth / 2, 44.0f, Centred | LiteralSource, "Korvane demo"));
  main.push_back(worldwriter::taggedSprite(2, StartButton, DesignWidth / 2, DesignHeight / 2 + 36.0f, 0.0f, "tag_start",
                                           MenuVersion));
  main.push_back(text(3, TextFont, DesignWidth / 2, DesignHeight / 2 + 136.0f, Centred | LiteralSource,
                      "Start: click, or an arrow key and Enter"));
  if (!save(root, "main", main))
    return "cannot write menu/main.men";
  worldwriter::MenuFile entry =
      worldwriter::sliderElementFile({{.image = SliderEntry, .tag = "strip"}}, 220.0f, 36.0f, MenuVersion);
  if (!reswriter::saveFile((root / "menu" / "entry.men").string(), worldwriter::menuFile(entry)))
    return "cannot write menu/entry.men";
  // The level's heads-up line, kept up to date by the level script's variable.
  // The second line shows the quest's lines as the level script gets them, the third the shop's answers.
  // All keep their distance from the screen's top edge, whatever the window's height: the level keeps the hero
  // below them. They stay after the last wave, when the first line says "Victory".
  if (!save(root, "hud",
            {text(1, TextFont, DesignWidth / 2, HeadsUpLines[0], Centred | LiveVariableSource, "hudText", "allign_top",
                  AboveTheLevel),
             text(2, TextFont, DesignWidth / 2, HeadsUpLines[1], Centred | LiveVariableSource, "questLine",
                  "allign_top", AboveTheLevel),
             text(3, TextFont, DesignWidth / 2, HeadsUpLines[2], Centred | LiveVariableSource, "shopLine", "allign_top",
                  AboveTheLevel)}))
    return "cannot write menu/hud.men";
  return {};
}

} // namespace democontent
