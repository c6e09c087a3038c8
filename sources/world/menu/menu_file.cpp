// Menu files: the resolution variant, the layout file's morphing switches, reading files into frames and deleting
// what a file placed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/configuration.h"
#include "core/data_path.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/profile.h"
#include "core/resource.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "world/gui/slider.h"
#include "world/map/map.h"
#include "world/map/map_stream.h"
#include "world/menu/menu.h"
#include "world/menu/menu_sprite.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// The four tags select the chunks read below: openMenu needs MENU and HEAD, LoadFrame takes either
// SPR or SPRI, and DeleteFromFile reads SPR alone.
constexpr std::uint32_t tagMENU = resourceTag("MENU");
constexpr std::uint32_t tagHEAD = resourceTag("HEAD");
// The trailing space pads the tag to the four characters that the other tags have.
constexpr std::uint32_t tagSPR = resourceTag("SPR ");
constexpr std::uint32_t tagSPRI = resourceTag("SPRI");
// From this engine version on, menus have neither resolution variants nor layout files.
constexpr int PlainMenuVersion = 20;
// Becomes the middle part of a platform file name in chooseMenuFile, as in "shop.win.men".
const char *const PlatformWord = "win";

// Gives a default VECTOR2 while no graph exists, so a caller that divides by a component has to
// check it first, as chooseMenuFile does.
VECTOR2 screenSize() {
  const GRAPH *graph = MAP::graph;
  return graph ? VECTOR2{graph->screenWidth, graph->screenHeight} : VECTOR2{};
}

// Also false when there is no map, which is why fillMorphingList tests for the map separately.
bool usesVariants() {
  const MAP *map = MAP::instancePtr();
  return map && map->getEngineVersion() < PlainMenuVersion;
}

// The menu rectangle of a file's "HEAD": integers before version 15, floats from it on.
struct MenuHead {
  // Also selects the coordinate format in DeleteFromFile and is handed to LoadSprite and
  // ACT_LOAD_STATE, so it must be read before any sprite.
  std::int32_t version = 0;
  float width = 0.0f;
  float height = 0.0f;
  float left = 0.0f;
  float top = 0.0f;
};

// Reads the version first because it decides how the other four fields are stored. On false, head
// may be partly filled and must not be used.
bool readHead(RESOURCE &res, MenuHead &head) {
  // The reader is bounded to chunkSize bytes starting 8 past chunkPos. Widening to 64 bits before
  // adding keeps the sums from wrapping.
  mapstream::ItemReader chunk(res, std::uint64_t(res.chunkPos) + 8, std::uint64_t(res.chunkPos) + 8 + res.chunkSize);
  if (!chunk.get(head.version))
    return false;
  // This is the order in the file: size first, then the left and top corner.
  float *fields[4] = {&head.width, &head.height, &head.left, &head.top};
  for (float *field : fields) {
    if (head.version < 15) {
      std::int32_t value = 0;
      if (!chunk.get(value))
        return false;
      *field = float(value);
    } else if (!chunk.get(*field)) {
      return false;
    }
  }
  return true;
}

// Opens the file and reads its head; false after the error record.
bool openMenu(RESOURCE &res, const STRING &fileName, MenuHead &head, const char *openError, bool namedHeadError) {
  // A failure here leaves res for the caller to close; both callers do so before returning.
  if (!res.openFile(fileName, tagMENU, false)) {
    KLOG_ERROR << openError << fileName;
    return false;
  }
  // The order of the tests matters: readHead uses the chunk position that findFirstChunk has just
  // set.
  if (!res.isOpen() || res.findFirstChunk(tagHEAD) != 0 || !readHead(res, head)) {
    if (namedHeadError)
      KLOG_ERROR << "No head section in menu: " << fileName;
    else
      KLOG_ERROR << "No HEAD section in menu";
    return false;
  }
  return true;
}

// The shift's screen anchor and the sprite's move back into the world.
VECTOR2 anchorOf(const SPRITE *sprite) { return sprite->GetViewPosition(); }

// Turns a screen anchor into a world position: the camera is added back, and z is added to y
// because the screen shows y minus z. With anchor (100, 50), camera (10, 20) and z 5 the sprite
// goes to (110, 75, 5).
void placeAnchor(SPRITE *sprite, const VECTOR2 &anchor) {
  const MAP *map = MAP::instancePtr();
  const float cx = map ? map->cameraX : 0.0f;
  const float cy = map ? map->cameraY : 0.0f;
  sprite->SetCoor(VECTOR{anchor.x + cx, anchor.y + sprite->position.z + cy, sprite->position.z}, false);
}

// Pairs the start of a key in the "morphing" section with the function it switches on.
struct MorphKind {
  const char *prefix;
  MorphEntry::Function function;
};

// Keys are matched by prefix and the first matching row wins. No prefix here begins another, so
// the order is free; a new row must keep that true or stand before the shorter one. The spelling
// "absolut" is part of what is matched.
const MorphKind morphKinds[] = {
    {"vertical_divide", &morphVerticalDivide},
    {"proportional_shift", &morphProportionalShift},
    {"horizontal_divide", &morphHorizontalDivide},
    {"horizontal_proportional_shift", &morphHorizontalProportionalShift},
    {"vertical_proportional_shift", &morphVerticalProportionalShift},
    {"horizontal_absolut_shift", &morphHorizontalAbsolutShift},
    {"vertical_absolut_shift", &morphVerticalAbsolutShift},
};

// Holds the menu's current frame and restores it on every way out.
struct FrameScope {
  FrameScope(MENU &m, std::uint32_t id) : menu(m), saved(m.currentFrame) { menu.currentFrame = id; }
  ~FrameScope() { menu.currentFrame = saved; }
  MENU &menu;
  // loadFrameFile also reads this as the id of the frame that encloses the one being loaded.
  std::uint32_t saved;
};

} // namespace

// Pushes sprites of the outer screen thirds outwards by power * extra.x and leaves the middle
// third alone. The third is judged after scaling about the centre: with w 1200 and ratio.x 1.5, an
// anchor at 760 gives u = 160 * 1.5 + 600 = 840, which is above 800, so it moves right.
void morphVerticalDivide(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power) {
  const float w = screenSize().x;
  VECTOR2 a = anchorOf(sprite);
  const float u = (a.x - w / 2.0f) * ratio.x + w / 2.0f;
  if (u > 2.0f * w / 3.0f)
    a.x += power * extra.x;
  else if (u < w / 3.0f)
    a.x -= power * extra.x;
  placeAnchor(sprite, a);
}

// Scales the distance from the screen centre, with power blending between no move (0) and the full
// ratio (1). On a 1000 wide screen with ratio.x 1.2 and power 0.5 the factor is 1.1, so x 700
// becomes 720.
void morphProportionalShift(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &, float power) {
  const VECTOR2 screen = screenSize();
  VECTOR2 a = anchorOf(sprite);
  a.x = (a.x - screen.x / 2.0f) * (1.0f + (ratio.x - 1.0f) * power) + screen.x / 2.0f;
  a.y = (a.y - screen.y / 2.0f) * (1.0f + (ratio.y - 1.0f) * power) + screen.y / 2.0f;
  placeAnchor(sprite, a);
}

// The same rule as morphVerticalDivide, applied to the upper and lower thirds of the screen
// height.
void morphHorizontalDivide(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power) {
  const float h = screenSize().y;
  VECTOR2 a = anchorOf(sprite);
  const float v = (a.y - h / 2.0f) * ratio.y + h / 2.0f;
  if (v > 2.0f * h / 3.0f)
    a.y += power * extra.y;
  else if (v < h / 3.0f)
    a.y -= power * extra.y;
  placeAnchor(sprite, a);
}

// Moves every sprite by the same amount towards smaller x, whatever its place; a negative power
// moves it the other way.
void morphHorizontalProportionalShift(SPRITE *sprite, const VECTOR2 &, const VECTOR2 &extra, float power) {
  VECTOR2 a = anchorOf(sprite);
  a.x -= power * extra.x;
  placeAnchor(sprite, a);
}

// The y counterpart: a uniform move by power * extra.y towards smaller y.
void morphVerticalProportionalShift(SPRITE *sprite, const VECTOR2 &, const VECTOR2 &extra, float power) {
  VECTOR2 a = anchorOf(sprite);
  a.y -= power * extra.y;
  placeAnchor(sprite, a);
}

// Here power is the distance itself in screen units, not a factor, so a key without its own Power
// value moves sprites by 1.
void morphHorizontalAbsolutShift(SPRITE *sprite, const VECTOR2 &, const VECTOR2 &, float power) {
  VECTOR2 a = anchorOf(sprite);
  a.x += power;
  placeAnchor(sprite, a);
}

// As above for y: power is added directly and a positive value increases y.
void morphVerticalAbsolutShift(SPRITE *sprite, const VECTOR2 &, const VECTOR2 &, float power) {
  VECTOR2 a = anchorOf(sprite);
  a.y += power;
  placeAnchor(sprite, a);
}

const std::vector<MENU::DesignProportion> &MENU::menuDesignProportions() {
  // Built once, on the first call. The order settles ties, since chooseMenuFile replaces its
  // choice only for a strictly smaller difference.
  static const std::vector<DesignProportion> proportions{
      {1024, 768, 1.3333f},
      {720, 480, 1.5f},
      {852, 480, 1.775f},
  };
  return proportions;
}

// Picks the file to load and, as a side effect, sets the design size that Load and LoadFrame
// divide by. A name that already contains ".men" is returned as it is and keeps the design size
// set earlier.
STRING MENU::chooseMenuFile(const STRING &name) {
  if (name.contains(".men"))
    return name;
  if (usesVariants()) {
    const VECTOR2 screen = screenSize();
    const float aspect = screen.y != 0.0f ? screen.x / screen.y : 0.0f;
    // On a 1280x720 screen the aspect is 1.778 and the differences are about 0.444, 0.278 and
    // 0.003, so 852x480 wins. A zero height gives aspect 0 and therefore 1024x768.
    float bestDifference = 9.9f;
    const DesignProportion *best = nullptr;
    for (const DesignProportion &p : menuDesignProportions()) {
      const float difference = std::fabs(p.ratio - aspect);
      if (difference < bestDifference) {
        bestDifference = difference;
        best = &p;
      }
    }
    if (best) {
      designWidth = best->width;
      designHeight = best->height;
      const STRING variant = name + utils::format("_%ix%i", best->width, best->height);
      KLOG_DEBUG << "menu: Try to load menu - '" << variant;
      const STRING platform = STRING(".") + PlatformWord + ".men";
      // Goes from the most specific name to the least: variant with platform, variant, then plain
      // name with platform. Existence is tested on the localized path, but the unlocalized name is
      // returned.
      for (const STRING &file : {variant + platform, variant + ".men", name + platform})
        if (utils::fileExists(utils::localizedPath(file, true)))
          return file;
    }
  }
  // Reached by menus without variants and by those for which no candidate file exists; in the
  // second case the configured size replaces the one chosen above.
  const core::Configuration *config = core::Configuration::instancePtr();
  designWidth = config ? config->getInt("menu", "DefaultX", 720) : 720;
  designHeight = config ? config->getInt("menu", "DefaultY", 480) : 480;
  textTranslateWidth = config ? config->getInt("menu", "TextTranslateTargetX", 1280) : 1280;
  calculateScale();
  return name + ".men";
}

// Loads a whole menu at the top level and returns 0 on success or 1 on failure. The file choice
// must come first because it sets the design size, and the morphing list must be filled before
// LoadFrame applies it.
int MENU::Load(const STRING &name) {
  // Menu names come from level scripts: only files inside the data folder.
  if (!isSafeDataPath(name)) {
    KLOG_ERROR << "Menu file outside the data folder: " << name;
    return 1;
  }
  const STRING file = chooseMenuFile(name);
  KLOG_INFO << "bestProportionX = " << designWidth << "   bestProportionY = " << designHeight << "  name - " << file;
  fillMorphingList(file);
  // Frame id 0 stands for the menu itself; loadFrameFile changes it while the contents of a frame
  // load.
  currentFrame = 0;
  const VECTOR2 screen = screenSize();
  const FLOAT_RECT safe{marginLeft, marginTop, screen.x - marginRight, screen.y - marginBottom};
  const float sw = safe.x2 - safe.x1;
  const float sh = safe.y2 - safe.y1;
  const float dw = float(designWidth);
  const float dh = float(designHeight);
  // A rectangle of the design size centred in the safe size. With no margins, a 1280x720 screen
  // and an 852x480 design it spans x 214 to 1066 and y 120 to 600. A design larger than the safe
  // area gives negative starts.
  const FLOAT_RECT design{(sw - dw) / 2.0f, (sh - dh) / 2.0f, (sw + dw) / 2.0f, (sh + dh) / 2.0f};
  const int result = LoadFrame(file, design, safe);
  currentFrame = 0;
  // The input that opened the menu must not act on it.
  if (MAP *map = MAP::instancePtr()) {
    map->gameInput().actionStates().clearTriggered();
    map->gameInput().clickPending = false;
  }
  return result;
}

// Rebuilds the list of morphs from the layout file beside the menu. The list is cleared first, so
// each early return leaves a menu without morphs.
void MENU::fillMorphingList(const STRING &fileName) {
  morphing.clear();
  // Only a map with a plain-menu version skips the layout file; with no map at all it is still
  // read.
  if (!usesVariants() && MAP::instancePtr())
    return;
  // Only the first ".men" is replaced, so "shop_852x480.win.men" reads "shop_852x480.win.ini".
  std::string layout(fileName.c_str(), fileName.length());
  const std::size_t at = layout.find(".men");
  if (at != std::string::npos)
    layout.replace(at, 4, ".ini");
  const STRING layoutName(layout.c_str());
  Profile profile;
  if (!profile.load(utils::localizedPath(layoutName, true))) {
    KLOG_ERROR << "Can't load menu ini: " << layoutName;
    return;
  }
  const core::List<STRING> keys = profile.getKeys("morphing");
  for (int i = 0; i < keys.size(); ++i) {
    const STRING &key = keys[i];
    // A key such as "vertical_dividePower" is the parameter of "vertical_divide". It begins with
    // the same prefix and would otherwise be taken for a switch of its own.
    if (key.contains("Power"))
      continue;
    for (const MorphKind &kind : morphKinds) {
      if (!key.startsWith(kind.prefix))
        continue;
      // Each true key adds an entry, and morphs later run in key order. A missing Power value
      // counts as 1.
      if (profile.getBool("morphing", key, false))
        morphing.push_back(MorphEntry{kind.function, profile.getFloat("morphing", key + "Power", 1.0f)});
      break;
    }
  }
}

// Reads one menu file into the current frame. It re-enters itself through loadFrameFile when a
// sprite is a frame, with that frame's unscaled and scaled rectangles as design and safe. Returns
// 0, or 1 if the file is refused or has no sprites section.
int MENU::LoadFrame(const STRING &fileName, const FLOAT_RECT &design, const FLOAT_RECT &safe) {
  MAP *const map = MAP::instancePtr();
  if (map && map->logLoadingMenuFrames)
    KLOG_DEBUG << "LoadFrame: " << fileName;
  // Presses and hover candidates refer to the menu's earlier state, so they are dropped even if
  // the load is then refused.
  primaryPress.reset();
  secondaryPress.reset();
  lastPointerPoint = {0.0f, 0.0f};
  navigator.reset();
  // A frame whose contents hold the file again would load forever (or exponentially often).
  if (std::find(loading_.begin(), loading_.end(), fileName) != loading_.end()) {
    KLOG_ERROR << "Menu frame file holds itself: " << fileName;
    return 1;
  }
  // Stops long chains of different files, which the test above lets through.
  if (int(loading_.size()) >= MaxFrameDepth) {
    KLOG_ERROR << "Menu frames nested too deep in " << fileName;
    return 1;
  }

  RESOURCE res;
  MenuHead head;
  if (!openMenu(res, fileName, head, "Can't open menu for read: ", true)) {
    res.close();
    return 1;
  }
  // Tested after opening, so a missing or headless file is logged even without a map.
  if (!map) {
    res.close();
    return 1;
  }
  const VECTOR2 screen = screenSize();
  // Moves the centre of the HEAD rectangle onto the centre of the design rectangle. A head of
  // 800x600 at (0, 0) has centre (400, 300); with the design centre at (640, 360) the offset is
  // (240, 60).
  const VECTOR2 offset{design.x1 + (design.x2 - design.x1) / 2.0f - (head.left + head.width / 2.0f),
                       design.y1 + (design.y2 - design.y1) / 2.0f - (head.top + head.height / 2.0f)};
  // Always taken from the whole screen less its margins, also for a nested frame; only offset and
  // extra depend on the rectangles passed in.
  const VECTOR2 ratio{(screen.x - marginLeft - marginRight) / float(designWidth),
                      (screen.y - marginTop - marginBottom) / float(designHeight)};
  // The spare room on each side of the design: (1280 - 852) / 2 = 214 across and (720 - 480) / 2 =
  // 120 down.
  const VECTOR2 extra{((safe.x2 - safe.x1) - (design.x2 - design.x1)) / 2.0f,
                      ((safe.y2 - safe.y1) - (design.y2 - design.y1)) / 2.0f};
  auto morph = [&](SPRITE *sprite) {
    // Iterates over a copy, so a change to morphing during the calls cannot invalidate the loop.
    for (const MorphEntry &entry : std::vector<MorphEntry>(morphing))
      if (entry.function)
        entry.function(sprite, ratio, extra, entry.power);
  };

  // Pushed before any sprite is read, because nested loads check this list. No path below returns
  // before the matching pop.
  loading_.push_back(fileName);
  int result = 0;
  if (res.findNextChunk(tagSPR) == 0) {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    for (;;) {
      // Each sprite reads only its own item.
      mapstream::ItemReader item(res);
      // listEnd marks the end of the sprites and stops the loop; null only means that this item
      // gave no sprite, and the next one is tried.
      SPRITE *sprite = map->LoadSprite(&item, head.version);
      if (sprite == MAP::listEnd())
        break;
      if (sprite) {
        VID *const vid = sprite->vid;
        // Only a diagnostic: the sprite is added either way.
        if (vid && !(vid->layerMask & 0x20))
          KLOG_DEBUG << "Possible incorrect menu sprite have SpriteType = " << vid->layerMask
                     << ",  nvid = " << vid->nVid << ", in menu file: " << fileName
                     << ", coordinates in menu (x,y,z): " << sprite->position.x << ", " << sprite->position.y << ", "
                     << sprite->position.z;
        // clipRect is stored in a different order from SetRect's arguments, so elements 1 and 2
        // change places.
        if (clipActive)
          sprite->SetRect(clipRect[0], clipRect[2], clipRect[1], clipRect[3]);
        addSprite(sprite);
        const VECTOR p = sprite->position;
        sprite->SetCoor(VECTOR{offset.x + p.x, offset.y + p.y, p.z}, false);
        // The state follows the sprite record in the same item. The handle refers to a reader that
        // lives for one pass of the loop, so it is released straight after the action.
        const int handle = storage ? storage->acquire<BaseStream>(&item) : -1;
        sprite->Action(ACT_LOAD_STATE, handle, head.version, 0);
        if (storage && handle != -1)
          storage->release(handle);
        const bool frame = isFrameSprite(sprite);
        if (frame) {
          // Folds z into y so that the frame keeps its screen place with z 0: y 300 with z 40
          // becomes y 260 with z 0.
          const VECTOR q = sprite->position;
          sprite->SetCoor(VECTOR{q.x, q.y - q.z, 0.0f}, false);
        }
        // Morphs come before layoutSprite, which measures edge distances from wherever the sprite
        // stands by then.
        morph(sprite);
        layoutSprite(sprite, design, safe);
        if (frame) {
          sprite->flags |= SPRITE::F_NOT_CLICKABLE;
          sprite->MarkNotClickable();
          // The contents file is named after the vid, with its last four characters replaced:
          // "shop.vid" gives "shop.men".
          const STRING &vidName = vid->name;
          STRING contents = vidName.left(vidName.length() >= 4 ? vidName.length() - 4 : 0) + ".men";
          if (vid->options2 & imageBit(ImageOption2::LocalizedFrameFile))
            contents = utils::localizedPath(contents, true);
          // The frame may be gone when this returns, so nothing after it in the loop touches
          // sprite.
          loadFrameFile(sprite, contents);
        }
      }
      if (res.nextItem(tagSPR) != 0)
        break;
    }
  } else if (res.findFirstChunk(tagSPRI) == 0) {
    // All SPRI records lie in one chunk and share one reader, unlike SPR items. These sprites get
    // only the offset and the morphs: they are not added to the menu, laid out or treated as
    // frames.
    mapstream::ItemReader records(res, std::uint64_t(res.chunkPos) + 8,
                                  std::uint64_t(res.chunkPos) + 8 + res.chunkSize);
    for (;;) {
      SPRITE *sprite = map->LoadSprite(&records, head.version);
      if (sprite == MAP::listEnd())
        break;
      if (!sprite)
        continue;
      const VECTOR p = sprite->position;
      sprite->SetCoor(VECTOR{offset.x + p.x, offset.y + p.y, p.z}, false);
      morph(sprite);
    }
  } else {
    // Sets the result instead of returning, so that the file is still popped from loading_.
    KLOG_ERROR << "[MENU] Can't load SPR or SPRI section in " << fileName;
    result = 1;
  }
  loading_.pop_back();
  res.close();
  return result;
}

// Fills a frame sprite from its contents file, or, for a slider element, hands the file to the
// slider. Sprites loaded meanwhile belong to this frame's id through currentFrame.
void MENU::loadFrameFile(SPRITE *frame, const STRING &fileName) {
  if (!frame || !frame->vid)
    return;
  const std::uint32_t id = frameIdOf(frame);
  {
    FrameScope scope(*this, id);
    const VID &vid = *frame->vid;
    const VECTOR2 a = frame->GetViewPosition();
    const VECTOR2 cell = vid.getFrameBox();
    const VECTOR vidScale = vid.getScale();
    const VECTOR own = frame->GetScale();
    // The nested load gets the unscaled rectangle as design and the scaled one as safe, so
    // contents adapt to the frame as a menu does to the screen. A cell 200 wide at scale 1.5 gives
    // widths 200 and 300, hence extra.x 50.
    const FLOAT_RECT unscaled{a.x - cell.x / 2.0f, a.y - cell.y / 2.0f, a.x + cell.x / 2.0f, a.y + cell.y / 2.0f};
    const float hw = cell.x / 2.0f * own.x * vidScale.x;
    const float hh = cell.y / 2.0f * own.y * vidScale.y;
    const FLOAT_RECT scaled{a.x - hw, a.y - hh, a.x + hw, a.y + hh};
    MAP *const map = MAP::instancePtr();
    if (map && map->logLoadingMenuFrames)
      KLOG_DEBUG << "FRAME spr->Vid()->vidName - " << vid.name << "   spr->ScaleX - " << own.x << "   spr->ScaleY - "
                 << own.y;
    // A slider frame that is not an element takes neither branch and loads nothing here.
    if (!frame->isSlider()) {
      frameFiles[id] = fileName;
      LoadFrame(fileName, unscaled, scaled);
    } else if (frame->isSliderElement()) {
      std::shared_ptr<gui::Slider> slider = getOrCreateSlider(frame->getTagName());
      // The slider only records the file, both rectangles and the enclosing frame's id; nothing is
      // loaded at this point.
      slider->elementFileReceived = true;
      slider->elementFile = fileName;
      slider->elementRect = unscaled;
      slider->elementScaledRect = scaled;
      slider->elementFrame = scope.saved;
    }
    // The frame may have gone with its contents' scripts.
    if (frameIds_.count(frame) && frame->IsEnabled())
      compensateFrameViewScale(frame);
  }
  // Checked again by address before any access, because the frame may no longer exist.
  if (!frameIds_.count(frame))
    return;
  if (auto *uiFrame = dynamic_cast<UIFrame *>(frame); uiFrame && frame->IsUIFrame()) {
    uiFrame->pathOffset = VECTOR{};
    uiFrame->frameGamma = Gamma();
    uiFrame->propagateGamma();
  }
}

// Removes the sprites that a file describes by reading it again and matching vid number and
// position, as no record of the loaded items is used. Position is relative to the screen centre.
// Returns 0 even when nothing matched.
int MENU::DeleteFromFile(const STRING &fileName, const VECTOR2 &position, int) {
  if (!isSafeDataPath(fileName)) {
    KLOG_ERROR << "Menu file outside the data folder: " << fileName;
    return 1;
  }
  RESOURCE res;
  MenuHead head;
  if (!openMenu(res, fileName, head, "Can't open menu resource: ", false)) {
    res.close();
    return 1;
  }
  if (res.findNextChunk(tagSPR) != 0) {
    KLOG_ERROR << "[MENU] Can't find SPR in " << fileName;
    res.close();
    return 1;
  }
  const MAP *map = MAP::instancePtr();
  const float cx = map ? map->cameraX : 0.0f;
  const float cy = map ? map->cameraY : 0.0f;
  const VECTOR2 screen = screenSize();
  const VECTOR2 offset{position.x + screen.x / 2.0f - (head.left + head.width / 2.0f),
                       position.y + screen.y / 2.0f - (head.top + head.height / 2.0f)};
  for (;;) {
    mapstream::ItemReader item(res);
    std::int32_t id = 0;
    std::int32_t number = 0;
    float xyz[3] = {};
    // An id of -1 or an item that ends early stops the whole pass, not just this item.
    bool complete = item.get(id) && id != -1 && item.get(number);
    // Coordinates as the map's sprite records store them for the file's version.
    for (int i = 0; complete && i < 3; ++i) {
      // The limit differs from the one for HEAD: a version 12 file has an integer head but float
      // coordinates.
      if (head.version > 9) {
        complete = item.get(xyz[i]);
      } else {
        std::int32_t whole = 0;
        complete = item.get(whole);
        xyz[i] = float(whole);
      }
    }
    if (!complete)
      break;
    const VECTOR q{xyz[0] + cx + offset.x, xyz[1] + cy + offset.y, xyz[2]};
    // Has no step in its header, since i restarts after a removal. Every match is removed, so one
    // record can delete several sprites.
    for (int i = 0; i < size();) {
      SPRITE *sprite = (*this)[i];
      // Each axis must differ by less than 3.6, so a sprite 3.5 away matches and one 4 away does
      // not.
      if (sprite && sprite->vidNumber() == number && std::fabs(sprite->position.x - q.x) < 3.6f &&
          std::fabs(sprite->position.y - q.y) < 3.6f && std::fabs(sprite->position.z - q.z) < 3.6f) {
        removeSprite(sprite, true);
        // Removal may take other entries with it (a frame's contents): look again from the start.
        i = 0;
        continue;
      }
      ++i;
    }
    if (res.nextItem(tagSPR) != 0)
      break;
  }
  res.close();
  return 0;
}
