// Menu sprites: construction into the menu, clipping, commands, frame movement and tint, the progress bar.
#include "world/menu/menu_sprite.h"

#include <algorithm>
#include <cmath>

#include "script/pointer_storage.h"
#include "settings/registry.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Menu sprites stand in world coordinates, made from a screen point plus the camera, and share the
// map's MENU: a MenuItem adds itself to that menu when built and has itself forgotten when
// destroyed. Drawing swaps the renderer's clip rectangle for the item's own and then puts the old
// one back. A UIFrame turns position commands, movement and colour changes into differences and
// hands those to the menu. The progress bar is a plain SPRITE that keeps a percentage where others
// keep an animation and paints two rectangles from it.
constexpr std::uint32_t ClippedDrawing = imageBit(ImageOption2::ClippedDrawing);
constexpr std::uint32_t OffsetPath = imageBit(ImageOption2::OffsetPath);
constexpr std::uint32_t OffsetPathScaled = imageBit(ImageOption2::OffsetPathScaled);

// Without a map there is no camera and the point is used unchanged. With the camera at (300, 200),
// screen point (10, 20) becomes (310, 220); z is kept.
VECTOR onScreen(const VECTOR &point) {
  const MAP *map = MAP::instancePtr();
  return map ? VECTOR{point.x + map->cameraX, point.y + map->cameraY, point.z} : point;
}

// The clip rectangle the renderer keeps: left, top, right, bottom.
struct SavedClip {
  // The copy taken here is written back by the destructor, so every way out of Draw, the early
  // return without a VID included, leaves the renderer's clip as it was.
  explicit SavedClip(GRAPH *g) : graph(g) {
    if (graph)
      std::copy(std::begin(graph->clipRect), std::end(graph->clipRect), clip);
  }
  ~SavedClip() {
    if (graph)
      std::copy(std::begin(clip), std::end(clip), graph->clipRect);
  }
  GRAPH *graph;
  float clip[4] = {};
};

} // namespace

MenuItem::MenuItem(VID *image, const VECTOR &screenPoint, ANGLE dir, SPRITE *up)
    : SPRITE(image, onScreen(screenPoint), dir, up) {
  MAP *const map = MAP::instancePtr();
  MENU *const menu = map ? map->getMenu() : nullptr;
  if (!menu)
    return;
  // A new item must start neither hovered nor clicked. A menu pointer that already equals this
  // address, such as one left from an earlier object at the same place, is dropped before the item
  // is listed.
  if (menu->hoveredSprite == this)
    menu->hoveredSprite = nullptr;
  if (menu->clickedSprite == this)
    menu->clickedSprite = nullptr;
  menu->add(this);
}

MenuItem::~MenuItem() {
  MAP *const map = MAP::instancePtr();
  if (MENU *const menu = map ? map->getMenu() : nullptr) {
    // Destroyed by other means while listed: the list's reference goes with the entry.
    const bool listed = menu->indexOf(this) >= 0;
    // The list is asked before this call, since the entry may be gone after it.
    menu->forgetSprite(this);
    if (listed && noRef > 1)
      --noRef;
    map->forgetSprite(this);
  }
  boundSprite.reset();
}

// Commands 0 to 5 end here with 0 and do not reach the base sprite; whatever the switch does not
// name goes to SPRITE. BusyScope counts nested entries, so isBusy holds until the outermost Tact
// or Action has returned.
int MenuItem::Action(int cmd, int p1, int p2, int p3) {
  BusyScope busy(*this);
  switch (cmd) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 4:
  case 5: return 0;
  case ACT_GET_LINK: {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    if (!boundSprite || !boundSprite->sprite || !storage)
      return -1;
    // The caller gets an integer handle, the same form ACT_SET_LINK takes in p1. The -1 above
    // stands for no link, a holder without a sprite, or no storage.
    return storage->acquire<SPRITE>(boundSprite->sprite);
  }
  case ACT_SET_LINK: {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    // A handle that yields no sprite leaves the earlier link in place, and the command still
    // reports 0.
    if (SPRITE *other = storage ? storage->get<SPRITE>(p1) : nullptr)
      boundSprite = other->getWeakHolder();
    return 0;
  }
  case ACT_IDLE: return animationStep();
  // Only bit 0 of p1 counts: 3 sets the mark and 2 clears it. The other state bits are kept.
  case ACT_SET_MARKED: stateWord = (stateWord & ~S_MARKED) | ((p1 & 1) ? S_MARKED : 0u); return 0;
  case ACT_SET_ENABLED: stateWord = (stateWord & ~S_ENABLED) | ((p1 & 1) ? S_ENABLED : 0u); return 0;
  default: return SPRITE::Action(cmd, p1, p2, p3);
  }
}

int MenuItem::animationStep() {
  if (IsDying())
    return 0;
  const int a = GetAnimation();
  if (a == 4 || a == 5) {
    // Subtracting 2 keeps the variant in bit 0: 4 goes to 2 and 5 goes to 3.
    ChangeAnimation(a - 2, false, true);
    // Back from pressed to hovered without the hover sound again.
    flags2 |= F2_SOUND_PLAYED;
  }
  if (GetAnimation() == 14)
    ChangeAnimation(0, false, true);
  return 0;
}

void MenuItem::Tact() {
  BusyScope busy(*this);
  SPRITE::Tact();
}

// The renderer's clip: the item's own rectangle, or the whole screen.
void MenuItem::applyClip(GRAPH &graph) {
  // The item stores left, right, top, bottom while the renderer wants left, top, right, bottom, so
  // the middle two change places.
  if (HasRect()) {
    graph.clipRect[0] = float(clipRect[0]);
    graph.clipRect[1] = float(clipRect[2]);
    graph.clipRect[2] = float(clipRect[1]);
    graph.clipRect[3] = float(clipRect[3]);
  } else {
    graph.clipRect[0] = 0.0f;
    graph.clipRect[1] = 0.0f;
    graph.clipRect[2] = graph.screenWidth;
    graph.clipRect[3] = graph.screenHeight;
  }
}

void MenuItem::Draw() {
  GRAPH *const graph = MAP::graph;
  SavedClip saved(graph);
  if (graph) {
    applyClip(*graph);
  }
  if (!vid)
    return;
  // The flag sits in the VID and not in the sprite, so it is taken off right after drawing;
  // otherwise another sprite with this VID but no rectangle would be drawn clipped.
  if (HasRect())
    vid->options2 |= ClippedDrawing;
  SPRITE::Draw();
  vid->options2 &= ~ClippedDrawing;
}

// The arguments come as left, top, right, bottom but are stored as left, right, top, bottom, the
// order that the getters, applyClip and IsOutsideRect index.
void MenuItem::SetRect(int left, int top, int right, int bottom) {
  clipRect[0] = left;
  clipRect[1] = right;
  clipRect[2] = top;
  clipRect[3] = bottom;
  stateWord |= S_HAS_RECT;
}

bool MenuItem::IsOutsideRect() {
  if (!HasRect())
    return false;
  // Height is folded into y: a sprite at (100, 80) with z 30 is tested at (100, 50).
  const VECTOR2 anchor{position.x, position.y - position.z};
  const MAP *map = MAP::instancePtr();
  const VECTOR2 p = map ? map->pointToScreen(anchor) : anchor;
  // Only this one point is tested, not the sprite's extent, and a point exactly on an edge counts
  // as inside.
  return p.x < float(clipRect[0]) || p.x > float(clipRect[1]) || p.y < float(clipRect[2]) || p.y > float(clipRect[3]);
}

void MenuItem::CopyRectFrom(SPRITE *other) {
  if (!other)
    return;
  // The flag is copied with the numbers, so a source without a rectangle takes this item's away.
  // Mark and enabled bits stay.
  stateWord = (stateWord & ~S_HAS_RECT) | (other->HasRect() ? S_HAS_RECT : 0u);
  clipRect[0] = other->GetRectLeft();
  clipRect[1] = other->GetRectRight();
  clipRect[2] = other->GetRectTop();
  clipRect[3] = other->GetRectBottom();
}

int UIFrame::Action(int cmd, int p1, int p2, int p3) {
  if (cmd != ACT_SET_POSITION)
    return MenuItem::Action(cmd, p1, p2, p3);
  BusyScope busy(*this);
  MAP *const map = MAP::instancePtr();
  MENU *const menu = map ? map->getMenu() : nullptr;
  // The menu gets a difference, not a place: from (100, 50) to (120, 50) is an offset of (20, 0).
  // A change of z alone does not start a move.
  if (menu && (position.x != float(p1) || position.y != float(p2)))
    menu->moveFrame(this, VECTOR{float(p1) - position.x, float(p2) - position.y, float(p3) - position.z});
  return 0;
}

void UIFrame::Move() {
  MAP *const map = MAP::instancePtr();
  MENU *const menu = map ? map->getMenu() : nullptr;
  if (!menu)
    return;
  VECTOR target = position;
  if (moveMode() == 1) {
    target = calculateNewCoordinates();
    // The target computed above is still applied below, so the last step onto the goal is not lost
    // by stopping.
    if ((flags & F_ARRIVED) == F_ARRIVED)
      StopMove();
  }
  if (vid && (vid->options2 & OffsetPath) && extData && vid->weapon) {
    VECTOR point;
    VID::InterpolateCadrPoint(*vid->weapon, point, vid->weapon->offsetKeys, extData->delayLevel);
    if (vid->options2 & OffsetPathScaled) {
      const VECTOR s = GetScale();
      point = {point.x * s.x, point.y * s.y, point.z * s.z};
    }
    // The position already contains the point applied last, so that one is taken out as the new
    // one goes in. With x 4 before and 7 now the frame moves by 3, and the offsets do not pile up.
    target = {target.x + point.x - pathOffset.x, target.y + point.y - pathOffset.y, target.z + point.z - pathOffset.z};
    pathOffset = point;
  }
  if (target.x != position.x || target.y != position.y)
    menu->moveFrame(this, VECTOR{target.x - position.x, target.y - position.y, target.z - position.z});
  propagateGamma();
}

void UIFrame::propagateGamma() {
  const Gamma now = GetGamma();
  // Both must be zero to stop here. A colour that has just gone back to zero still has to send its
  // negative difference to the frame's sprites.
  if (now.isZero() && frameGamma.isZero())
    return;
  MAP *const map = MAP::instancePtr();
  MENU *const menu = map ? map->getMenu() : nullptr;
  if (!menu)
    return;
  Gamma delta = now;
  delta -= frameGamma;
  frameGamma = now;
  // The frame's own colour is kept aside and written back after the menu call, so passing the
  // difference on cannot change the frame itself.
  const Gamma own = extData ? extData->gamma : Gamma();
  menu->addFrameGamma(this, delta);
  GetExtData()->gamma = own;
}

void UIFrame::ShiftBy(const VECTOR2 &offset, float factor) {
  if (!extData)
    return;
  for (core::List<ACT> &list : extData->lists)
    for (int i = 0; i < list.size(); ++i) {
      ACT &act = list[i];
      if (act.cmd != ACT_MOVE_TO_POINT && act.cmd != ACT_MOVE_TO_POINT_MARKED)
        continue;
      act.p1 = int(float(act.p1) * factor + offset.x);
      // p3 is a height folded into p2, so it is taken out before scaling and put back unscaled.
      // With p2 110, p3 10, factor 2 and offset 5 the result is 100 * 2 + 10 + 5 = 215.
      act.p2 = int(float(act.p2 - act.p3) * factor + float(act.p3) + offset.y);
    }
}

ProgressSprite::ProgressSprite(VID *image, const VECTOR &point, ANGLE dir, SPRITE *up) : SPRITE(image, point, dir, up) {
  current = this;
}

ProgressSprite::~ProgressSprite() { current = nullptr; }

// The animation number is taken as a percentage, so 130 is stored as 100 and -5 as 0. Both flags
// are ignored.
void ProgressSprite::ChangeAnimation(int anim, bool, bool) { progress = std::uint8_t(std::clamp(anim, 0, 100)); }

void ProgressSprite::Draw() {
  GRAPH *const graph = MAP::graph;
  if (!graph)
    return;
  std::uint32_t background = 0xFFD7331Du;
  std::uint32_t foreground = 0xFF15E505u;
  if (core::Registry *store = core::Registry::instancePtr()) {
    // The colours are read again on each draw, so a changed registry value shows at once. The
    // casts through int keep the bit pattern.
    background = std::uint32_t(store->getInt("temp.progress.bgcolor", int(background)));
    foreground = std::uint32_t(store->getInt("temp.progress.fgcolor", int(foreground)));
  }
  const float top = GetViewPosition().y;
  const float left = 0.25f * graph->screenWidth;
  const float width = 0.5f * graph->screenWidth;
  graph->fillRect(left, top, left + width, top + 5.0f, background);
  // On a screen 800 wide the bar starts at 200 and is 400 wide; progress 25 fills 100 of it.
  const float done = float(progress) / 100.0f * width;
  if (done > 0.0f)
    graph->fillRect(left, top, left + done, top + 5.0f, foreground);
}
