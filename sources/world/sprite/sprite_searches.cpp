// The sprite registry's searches: filter words, nearest and point searches, cursors over cells,
// layers, areas and army lists, and the walks of the drawing passes.
#include <algorithm>
#include <cmath>

#include "graph/graph.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Tells a walk to begin at the end of the next list. It must differ from -1, which a position
// reaches after index 0 has been handed out.
constexpr int Start = -2;

std::uint32_t kindBits(const VID *vid) { return std::uint32_t(vid->layerMask); }

// Approximates the length of (dx, dy) without a square root: 3 and 4 give 0.961 * 4 + 0.398 * 3 =
// 5.038.
float octagonal(float dx, float dy) {
  const float a = std::fabs(dx);
  const float b = std::fabs(dy);
  return 0.961f * std::max(a, b) + 0.398f * std::min(a, b);
}

float distance2D(const VECTOR &point, const SPRITE *sprite) {
  return octagonal(sprite->GetX() - point.x, sprite->GetY() - point.y);
}

// Applies the approximation twice, first to x and y, then to that result and the height
// difference.
float distance3D(const VECTOR &point, const SPRITE *sprite) {
  return octagonal(distance2D(point, sprite), sprite->GetZ() - point.z);
}

bool hidden(const SPRITE *sprite) { return (sprite->flags & SPRITE::F_NOT_CLICKABLE) != 0; }

// Returns a reference, so the fallback for sprites without extData must be static to outlive the
// call.
const STRING &tagOf(const SPRITE *sprite) {
  static const STRING empty;
  return sprite->extData ? sprite->extData->tag : empty;
}

// True when 0x08 or 0x10 is set and none of the other bits decode() can take from a word; the army
// lists are then searched instead of the cells.
bool armyListsOnly(std::uint32_t kindMask) { return (kindMask & 0x18) && !(kindMask & 0x6e7); }

SPRITE *pointerSprite() {
  MAP *map = MAP::instancePtr();
  return map && map->pointerHolder ? map->pointerHolder->sprite : nullptr;
}

// The higher of the map's two ground heights at a point.
float groundHeightAt(float x, float y) {
  MAP *map = MAP::instancePtr();
  return map ? map->getMaxGridZ(VECTOR{x, y, 0.0f}) : 0.0f;
}

// The menu's sprites, walked from the end.
core::List<SPRITE *> *menuSprites() {
  MAP *map = MAP::instancePtr();
  return map ? map->getMenu() : nullptr;
}

// A visit may remove sprites from the list walked: the index is clamped to its size after each one.
template <class Visit>
void walkMenuSprites(Visit &visit) {
  // If a visit at index 5 shrinks the list to 3 entries, the next index is min(5, 3) - 1 = 2,
  // still inside the list.
  if (core::List<SPRITE *> *menu = menuSprites())
    for (int i = menu->size() - 1; i >= 0; i = std::min(i, menu->size()) - 1)
      visit((*menu)[i]);
}

} // namespace

bool SPRITE_COLLECTOR::MatchesFilter(SPRITE *sprite, std::uint32_t filter) const {
  if ((filter & FILTER_NOT_MOVING) && (sprite->flags & SPRITE::F_MOVE_MODE))
    return false;
  // A class filter is decided here alone: the number is compared with the image's class, 0
  // included, and the room test below is not reached.
  if (filter & FILTER_CLASS)
    return sprite->vid && std::uint32_t(sprite->vid->spriteClass) == (filter & FILTER_NUMBER);
  if (!sprite->vid)
    return false;
  // Without the class flag, number 0 accepts every image.
  const std::uint32_t number = filter & FILTER_NUMBER;
  if (number != 0 && std::int32_t(number) != sprite->vid->nVid)
    return false;
  return !((filter & FILTER_TAKES_ROOM) && !(sprite->vid->options & imageBit(ImageOption::InCellLists)));
}

// Turns a filter word into the masks the searches use. A word that names an image takes its kinds
// from that image, not from its own kind bits.
SPRITE_COLLECTOR::Filter SPRITE_COLLECTOR::decode(std::uint32_t word) const {
  Filter filter;
  filter.word = word;
  // Bits 12 to 19 select armies, so 0x3000 means armies 0 and 1; no bit set means all eight.
  filter.armyMask = (word >> 12) & 0xff;
  if (filter.armyMask == 0)
    filter.armyMask = 0xff;
  const std::uint32_t number = word & FILTER_NUMBER;
  if (number != 0 && !(word & FILTER_CLASS)) {
    MAP *map = MAP::instancePtr();
    filter.vid = map ? map->imageAt(int(number)) : nullptr;
    if (filter.vid) {
      // Adding the flag sends a search for such an image through the collision cells rather than
      // the drawing layers.
      if (filter.vid->options & imageBit(ImageOption::InCellLists))
        filter.word |= FILTER_TAKES_ROOM;
      filter.kindMask = kindBits(filter.vid);
    }
    return filter;
  }
  // The mask leaves out word bits 28 and 31, which are therefore not kind bits.
  filter.kindMask = (word >> 20) & 0x6ff;
  if (filter.kindMask == 0)
    filter.kindMask = 0x6ff;
  return filter;
}

// Shared test of the searches; it also rejects null entries and sprites without an image, so
// callers may use `vid` of an accepted sprite unchecked.
bool SPRITE_COLLECTOR::isCandidate(SPRITE *sprite, const Filter &filter, bool linkedAllowed) const {
  if (!sprite || !sprite->vid)
    return false;
  // A sprite hanging on another one passes only if the search permits it, the word has the linked
  // flag and the word names an existing image.
  if (sprite->uplink && !(linkedAllowed && (filter.word & FILTER_LINKED) && filter.vid))
    return false;
  if (!(kindBits(sprite->vid) & filter.kindMask))
    return false;
  if (!(filter.armyMask & (1u << sprite->army())))
    return false;
  return MatchesFilter(sprite, filter.word);
}

template <class Visit>
void SPRITE_COLLECTOR::walkArmyLists(std::uint32_t armyMask, Visit &visit) {
  for (int army = 0; army < 8; ++army) {
    if (!(armyMask & (1u << army)))
      continue;
    BaseSpriteList<1> &list = armyLists[army];
    // A null entry ends this list, and the walk goes on with the next army.
    for (int i = list.size() - 1; i >= 0 && list[i]; i = std::min(i, list.size()) - 1)
      visit(list[i]);
  }
}

// Null entries are skipped here, not taken as the end of the list as in walkArmyLists().
template <class Visit>
void SPRITE_COLLECTOR::walkActiveList(Visit &visit) {
  for (int i = activeList.size() - 1; i >= 0; i = std::min(i, activeList.size()) - 1)
    if (activeList[i])
      visit(activeList[i]);
}

// Picks the smallest container that can hold the wanted sprites and keeps the closest candidate
// whose distance lies strictly between that of `after` and `radius`.
SPRITE *SPRITE_COLLECTOR::findNearest(std::uint32_t word, const VECTOR *point, SPRITE *after, float radius,
                                      bool threeD) {
  if (word == 0 || !point)
    return nullptr;
  const Filter filter = decode(word);
  const bool namesVid = (word & FILTER_NUMBER) && !(word & FILTER_CLASS);
  if (namesVid && (!filter.vid || filter.vid->GetArmiesCount() == 0))
    return nullptr;
  auto distance = threeD ? distance3D : distance2D;
  float best = radius;
  // Passing the previous result as `after` steps outwards. With distances 10, 20 and 20 the calls
  // give 10, one of the 20s, then null, as equal distances are passed over. Without `after`, -1
  // admits distance 0.
  const float floor = after ? distance(*point, after) : -1.0f;
  SPRITE *result = nullptr;
  auto consider = [&](SPRITE *sprite) {
    if (!isCandidate(sprite, filter, true))
      return;
    const float d = distance(*point, sprite);
    // Both comparisons are strict: a sprite exactly at the radius is not found, and among equals
    // the first one visited wins, so the walking order matters.
    if (floor < d && d < best) {
      best = d;
      result = sprite;
    }
  };
  // The cells return more than the radius covers; `consider` does the exact distance test.
  if (filter.word & FILTER_TAKES_ROOM) {
    RectCursor cursor;
    for (SPRITE *s =
             FindFirstInRect(point->x - radius, point->y - radius, point->x + radius, point->y + radius, &cursor);
         s; s = FindNextInRect(&cursor))
      consider(s);
  } else if (armyListsOnly(filter.kindMask)) {
    walkArmyLists(filter.armyMask, consider);
  } else if (filter.kindMask == 0x20) {
    walkMenuSprites(consider);
  } else if (filter.vid && (filter.vid->state & imageBit(ImageState::MultiFrame))) {
    walkActiveList(consider);
  } else {
    walkLayersNear(*point, radius, threeD, consider);
  }
  return result;
}

template <class Visit>
void SPRITE_COLLECTOR::walkLayersNear(const VECTOR &point, float radius, bool threeD, Visit &visit) {
  // The cells hold a sprite by (x, y - z). The distance is at least 0.961 of the larger axis
  // (0.961 squared in three dimensions), so only cells a box of that reach touches, widened by the
  // highest height registered, can hold a sprite nearer than the radius. They are walked in the
  // whole walk's order (layer by layer, cells and lists from the end), which decides ties.
  const float reach = (threeD ? radius / (0.96f * 0.96f) : radius / 0.96f) + 1.0f;
  // The negated comparisons also catch NaN. An unbounded reach cannot be turned into cell numbers,
  // so everything is walked instead. That walk uses the collector's shared layer position and
  // restarts any GetFirstOnLayer() walk in progress.
  if (!cells || !(reach < 1e30f) || !(heightReach < 1e30f)) {
    for (SPRITE *s = GetFirstOnLayer(StencilLayer); s; s = GetNextOnLayer(StencilLayer))
      visit(s);
    return;
  }
  // Cells go by y - z, so height shifts a sprite to other rows. Point y 500, reach 105 and
  // heightReach 50 give rows from y 345 to 655.
  const int firstRow = RowOf(point.y - reach - heightReach);
  const int lastRow = RowOf(point.y + reach + heightReach);
  const int firstColumn = ColumnOf(point.x - reach);
  const int lastColumn = ColumnOf(point.x + reach);
  for (int layer = 0; layer < LayerCount; ++layer)
    for (int row = lastRow; row >= firstRow; --row)
      for (int column = lastColumn; column >= firstColumn; --column) {
        BaseSpriteList<1> &list = cells[(row << shift) + column].layers[layer];
        for (int i = list.size() - 1; i >= 0 && list[i]; i = std::min(i, list.size()) - 1)
          visit(list[i]);
      }
  // Sprites outside the grid come last, as in nextLayerSprite(), so ties resolve the same way on
  // both paths.
  for (int i = nonGrid.size() - 1; i >= 0 && nonGrid[i]; i = std::min(i, nonGrid.size()) - 1)
    visit(nonGrid[i]);
}

SPRITE *SPRITE_COLLECTOR::FindNearest(std::uint32_t filter, const VECTOR *point, SPRITE *after, float radius) {
  return findNearest(filter, point, after, radius, false);
}

SPRITE *SPRITE_COLLECTOR::FindNearest3D(std::uint32_t filter, const VECTOR *point, SPRITE *after, float radius) {
  return findNearest(filter, point, after, radius, true);
}

// Takes the nearest match within 300 and then checks its box. If the point lies outside that box
// the result is null; the next nearest sprite is not tried.
SPRITE *SPRITE_COLLECTOR::FindAtPoint(std::uint32_t filter, SPRITE *after, float x, float y) {
  const VECTOR point{x, y, 0.0f};
  SPRITE *found = FindNearest(filter, &point, after, 300.0f);
  if (!found)
    return nullptr;
  // `vid` is set here because isCandidate() rejects sprites without an image.
  const float w = found->vid->halfSize[0];
  const float h = found->vid->halfSize[1];
  const bool inside =
      found->GetX() - w <= x && x <= found->GetX() + w && found->GetY() - h <= y && y <= found->GetY() + h;
  return inside ? found : nullptr;
}

// Unlike FindAtPoint(), tests the point against every candidate's drawn box and prefers small
// images. Linked sprites are never picked, whatever the word says.
SPRITE *SPRITE_COLLECTOR::PickAtPoint(std::uint32_t word, const VECTOR *point) {
  if (word == 0 || !point)
    return nullptr;
  const Filter filter = decode(word);
  const bool namesVid = (word & FILTER_NUMBER) && !(word & FILTER_CLASS);
  if (namesVid && (!filter.vid || filter.vid->GetArmiesCount() == 0))
    return nullptr;
  const float px = point->x;
  const float py = point->y;
  SPRITE *result = nullptr;
  auto consider = [&](SPRITE *sprite) {
    if (!isCandidate(sprite, filter, false))
      return;
    const VID *vid = sprite->vid;
    const float w = vid->halfSize[0];
    const float h = vid->halfSize[1];
    // On screen a sprite appears raised by its height, so the box is built around y - z.
    const float top = sprite->GetY() - sprite->GetZ();
    // The box reaches up by the image's height as well. With y 200, z 20, half height 10 and
    // size.z 30, `top` is 180 and py must lie between 140 and 190, both excluded.
    if (!(sprite->GetX() - w <= px && px <= sprite->GetX() + w && top - vid->size.z - h < py && py < top + h))
      return;
    // Being smaller on one axis is enough to replace the current result, so the visiting order can
    // affect the pick.
    if (!result || vid->size.x < result->vid->size.x || vid->size.y < result->vid->size.y)
      result = sprite;
  };
  if (filter.word & FILTER_TAKES_ROOM) {
    RectCursor cursor;
    // A sprite on raised ground has a y larger than the y it is seen at, so the lower edge is
    // moved down by the ground height at the point.
    for (SPRITE *s =
             FindFirstInRect(px - 300.0f, py - 300.0f, px + 300.0f, py + 300.0f + groundHeightAt(px, py), &cursor);
         s; s = FindNextInRect(&cursor))
      consider(s);
  } else if (armyListsOnly(filter.kindMask)) {
    walkArmyLists(filter.armyMask, consider);
  } else if (filter.kindMask == 0x20) {
    walkMenuSprites(consider);
  } else if (!(filter.kindMask & 0x80)) {
    if (filter.vid && (filter.vid->state & imageBit(ImageState::MultiFrame))) {
      walkActiveList(consider);
    } else if (cells) {
      // Looks 256 units around the point in all layers. Null entries need no check here since
      // isCandidate() refuses them.
      for (int row = RowOf(py - 256.0f); row <= RowOf(py + 256.0f); ++row)
        for (int column = ColumnOf(px - 256.0f); column <= ColumnOf(px + 256.0f); ++column)
          for (BaseSpriteList<1> &list : cells[(row << shift) + column].layers)
            for (int i = list.size() - 1; i >= 0; i = std::min(i, list.size()) - 1)
              consider(list[i]);
    }
  } else {
    // Kind 0x80 is searched through whole layers without a distance limit; a named image narrows
    // this to its own layer.
    const int first = filter.vid ? filter.vid->layer : 0;
    const int last = filter.vid ? filter.vid->layer : LayerCount - 1;
    for (int layer = first; layer <= last; ++layer) {
      int cursor = 0;
      for (SPRITE *s = GetFirstInLayer(&cursor, layer); s; s = GetNextInLayer(&cursor, layer))
        consider(s);
    }
  }
  return result;
}

// Adds to `out` without clearing it; addUnique keeps a sprite that is already there from appearing
// twice.
void SPRITE_COLLECTOR::CollectMatching(std::uint32_t word, BaseSpriteList<0> *out) {
  if (word == 0 || !out)
    return;
  const Filter filter = decode(word);
  auto collect = [&](SPRITE *sprite) {
    if (isCandidate(sprite, filter, true))
      out->addUnique(sprite);
  };
  if (filter.kindMask == 0x20) {
    walkMenuSprites(collect);
    return;
  }
  if (!cells)
    return;
  // Covers all layers of every cell, from the last cell to the first, without any position test.
  for (int c = columns * rows - 1; c >= 0; --c)
    for (BaseSpriteList<1> &list : cells[c].layers)
      for (int i = list.size() - 1; i >= 0; i = std::min(i, list.size()) - 1)
        collect(list[i]);
}

// The first match in registration list order wins. A negative vidNumber accepts any image, even a
// missing one.
SPRITE *SPRITE_COLLECTOR::FindByTag(const STRING &tag, int vidNumber) {
  for (int i = 0; i < taggedList.size(); ++i) {
    SPRITE *sprite = taggedList[i];
    if (!sprite)
      continue;
    if (vidNumber >= 0 && (!sprite->vid || sprite->vid->nVid != vidNumber))
      continue;
    if (tagOf(sprite) == tag)
      return sprite;
  }
  return nullptr;
}

void SPRITE_COLLECTOR::ActionAllByTag(const STRING &tag, int cmd, int p1, int p2, int p3) {
  // The commands may change the registered list, so the loop runs over a copy.
  const core::List<SPRITE *> copy = taggedList;
  for (int i = 0; i < copy.size(); ++i) {
    SPRITE *sprite = copy[i];
    // A command may have destroyed a later sprite of the copy: only registered ones are visited.
    if (!sprite || taggedList.indexOf(sprite) < 0)
      continue;
    // The tag is read at the moment of the visit, so a command that retags a later sprite decides
    // whether that one is reached.
    if (tagOf(sprite) == tag)
      sprite->Action(cmd, p1, p2, p3);
  }
}

// Returns what blocks the place, so null means free. Ground is asked first, then the sprites
// around the point.
SPRITE *SPRITE_COLLECTOR::IsPlaceFree(VID *vid, const VECTOR &point, ANGLE direction) {
  // A subKind of 0 shares no bit with anything, so such an image fits everywhere, even where the
  // ground would refuse it.
  if (!vid || vid->subKind == 0)
    return nullptr;
  // The ground has no sprite of its own to report, so groundBlocker() stands for it as the
  // non-null answer.
  if (groundAllows && !groundAllows(vid, point, direction))
    return groundBlocker();
  const float w = vid->halfSize[0];
  const float h = vid->halfSize[1];
  RectCursor cursor;
  for (SPRITE *s = FindFirstInRect(point.x - w, point.y - h, point.x + w, point.y + h, &cursor); s;
       s = FindNextInRect(&cursor)) {
    if (!s->vid)
      continue;
    bool overlaps;
    if (overlapsPlacement) {
      overlaps = overlapsPlacement(s, vid, point, direction);
    } else {
      // Fallback when no exact test is installed. Boxes that merely touch do not overlap: half
      // widths 10 and 15 with centres 25 apart leave the place free.
      overlaps = std::fabs(s->GetX() - point.x) < s->vid->halfSize[0] + w &&
                 std::fabs(s->GetY() - point.y) < s->vid->halfSize[1] + h;
    }
    if (!overlaps)
      continue;
    // Vertical ranges do count as meeting when they touch: a sprite at z 0 with height 30 still
    // blocks a point at z 30.
    if (!(s->GetZ() + s->vid->size.z >= point.z && point.z + vid->size.z >= s->GetZ()))
      continue;
    // Only images with a common bit block each other: 1 and 2 pass through one another, while 3 is
    // stopped by both.
    if (s->vid->subKind & vid->subKind)
      return s;
  }
  return nullptr;
}

// Sets the cursor to the top left cell and returns the first entry. The rectangle is widened by a
// cell on every side, so the results are candidates that callers must test exactly.
SPRITE *SPRITE_COLLECTOR::FindFirstInRect(float left, float top, float right, float bottom, RectCursor *cursor) {
  cursor->firstColumn = ColumnOf(left - CellSize);
  cursor->lastColumn = ColumnOf(right + CellSize);
  // Row values are kept as the index of the row's first cell: with a shift of 6, row 3 becomes 192
  // and its column 5 is cell 197.
  cursor->rowBase = RowOf(top - CellSize) << shift;
  cursor->lastRowBase = RowOf(bottom + CellSize) << shift;
  cursor->rowLastCell = cursor->rowBase + cursor->lastColumn;
  cursor->cell = cursor->rowBase + cursor->firstColumn;
  cursor->position = 0;
  return FindNextInRect(cursor);
}

// All progress lives in the cursor, so walks with separate cursors can be nested. The position is
// an index into the live list; changing that list between calls can skip or repeat entries.
SPRITE *SPRITE_COLLECTOR::FindNextInRect(RectCursor *cursor) {
  if (!cells)
    return nullptr;
  while (cursor->rowBase <= cursor->lastRowBase) {
    BaseSpriteList<1> &list = cells[cursor->cell].collision;
    if (cursor->position < list.size())
      return list[cursor->position++];
    cursor->position = 0;
    if (cursor->cell < cursor->rowLastCell) {
      ++cursor->cell;
    } else {
      // Stepping by `columns` matches the shifted row bases only while a row has exactly 1 <<
      // shift cells.
      cursor->rowBase += columns;
      cursor->rowLastCell = cursor->rowBase + cursor->lastColumn;
      cursor->cell = cursor->rowBase + cursor->firstColumn;
    }
  }
  return nullptr;
}

// Appends the raw candidates of the widened rectangle without clearing `out` or testing the box
// exactly. The walk is complete on return, so the caller can change the cells while going through
// the result.
void SPRITE_COLLECTOR::CollectInBox(float centreX, float centreY, float halfWidth, float halfHeight,
                                    std::vector<SPRITE *> &out) {
  RectCursor cursor;
  for (SPRITE *s = FindFirstInRect(centreX - halfWidth, centreY - halfHeight, centreX + halfWidth, centreY + halfHeight,
                                   &cursor);
       s; s = FindNextInRect(&cursor))
    out.push_back(s);
}

// Uses the collector's single `area` cursor: a second call abandons the walk in progress. Nested
// walks need their own RectCursor.
SPRITE *SPRITE_COLLECTOR::FindFirstInArea(float left, float top, float right, float bottom) {
  return FindFirstInRect(left, top, right, bottom, &area);
}

SPRITE *SPRITE_COLLECTOR::FindNextInArea() { return FindNextInRect(&area); }

// Restarts the one shared walk over layers 0 to lastLayer. GetNextOnLayer() continues it and
// should get the same lastLayer.
SPRITE *SPRITE_COLLECTOR::GetFirstOnLayer(int lastLayer) {
  walkLayer = 0;
  walkCell = columns * rows - 1;
  walkPosition = Start;
  return nextLayerSprite(lastLayer);
}

SPRITE *SPRITE_COLLECTOR::GetNextOnLayer(int lastLayer) { return nextLayerSprite(lastLayer); }

SPRITE *SPRITE_COLLECTOR::nextLayerSprite(int lastLayer) {
  const int last = std::min(lastLayer, LayerCount - 1);
  while (cells && walkLayer <= last) {
    if (walkCell < 0) {
      ++walkLayer;
      walkCell = columns * rows - 1;
      walkPosition = Start;
      continue;
    }
    BaseSpriteList<1> &list = cells[walkCell].layers[walkLayer];
    // Clamping covers entries removed since the last call: if index 4 was next and 3 entries
    // remain, the walk goes on at 2.
    walkPosition = walkPosition == Start ? list.size() - 1 : std::min(walkPosition, list.size() - 1);
    if (walkPosition >= 0 && list[walkPosition])
      return list[walkPosition--];
    --walkCell;
    walkPosition = Start;
  }
  // Then the sprites outside the grid, highest last.
  walkLayer = LayerCount + 1;
  // Reached with Start when the cells are used up, and with a real index on the calls after that.
  walkPosition = walkPosition == Start ? nonGrid.size() - 1 : std::min(walkPosition, nonGrid.size() - 1);
  if (walkPosition >= 0 && nonGrid[walkPosition])
    return nonGrid[walkPosition--];
  // Leaves -1 and not Start, so further calls keep returning null until GetFirstOnLayer() begins
  // anew.
  walkPosition = -1;
  return nullptr;
}

// The sprites outside the grid are tracked in the caller's cursor; the other layers use layerCell
// and layerPosition of the collector, so only one such walk can run at a time.
SPRITE *SPRITE_COLLECTOR::GetFirstInLayer(int *cursor, int layer) {
  if (layer == NonGridLayer) {
    *cursor = nonGrid.size();
  } else {
    layerCell = columns * rows - 1;
    layerPosition = Start;
  }
  return nextSingleLayerSprite(cursor, layer);
}

SPRITE *SPRITE_COLLECTOR::GetNextInLayer(int *cursor, int layer) { return nextSingleLayerSprite(cursor, layer); }

SPRITE *SPRITE_COLLECTOR::nextSingleLayerSprite(int *cursor, int layer) {
  if (layer < 0 || layer >= LayerCount)
    return nullptr;
  // The cursor holds the index last returned, or the list size at the start, so each call first
  // steps down by one.
  if (layer == NonGridLayer) {
    *cursor = std::min(*cursor, nonGrid.size()) - 1;
    if (*cursor >= 0 && nonGrid[*cursor])
      return nonGrid[*cursor];
    *cursor = 0;
    return nullptr;
  }
  while (cells && layerCell >= 0) {
    BaseSpriteList<1> &list = cells[layerCell].layers[layer];
    layerPosition = layerPosition == Start ? list.size() - 1 : std::min(layerPosition, list.size() - 1);
    if (layerPosition >= 0 && list[layerPosition])
      return list[layerPosition--];
    --layerCell;
    layerPosition = Start;
  }
  return nullptr;
}

// Packs the whole walk into the cursor: bit 31 for "all armies", the army from bit 24 up, and the
// position in the low 24 bits. With five entries in army 2 as the first non-empty list, a walk
// over all gives 0x82000004.
SPRITE *SPRITE_COLLECTOR::GetFirstInList(int *cursor, int list) {
  const bool all = list < 0;
  int index = all ? 0 : list;
  if (index > 7) {
    *cursor = 0;
    return nullptr;
  }
  const int mode = all ? int(0x80000000u) : 0;
  for (;;) {
    BaseSpriteList<1> &entries = armyLists[index];
    const int last = entries.size() - 1;
    // Lists are read from the end, so a null last entry makes the list count as empty.
    if (last >= 0 && entries[last]) {
      *cursor = mode | (index << 24) | last;
      return entries[last];
    }
    if (!all || index >= 7) {
      *cursor = mode | (index << 24);
      return nullptr;
    }
    ++index;
  }
}

SPRITE *SPRITE_COLLECTOR::GetNextInList(int *cursor) {
  const bool all = (std::uint32_t(*cursor) & 0x80000000u) != 0;
  const int mode = all ? int(0x80000000u) : 0;
  // The mask removes the bits that the sign of an "all armies" cursor shifts in: 0x82000004 gives
  // army 2.
  int index = (*cursor >> 24) & 0x1f;
  if (index >= 8)
    index = 0;
  {
    BaseSpriteList<1> &entries = armyLists[index];
    // Steps below the last position and clamps to the present size, so entries removed meanwhile
    // do not lead outside the list.
    const int position = std::min(*cursor & 0xffffff, entries.size()) - 1;
    if (position >= 0 && entries[position]) {
      *cursor = mode | (index << 24) | position;
      return entries[position];
    }
  }
  while (all && index < 7) {
    ++index;
    BaseSpriteList<1> &entries = armyLists[index];
    const int last = entries.size() - 1;
    if (last >= 0 && entries[last]) {
      *cursor = mode | (index << 24) | last;
      return entries[last];
    }
  }
  *cursor = mode | (index << 24);
  // The cursor now holds position 0, from which another call finds nothing and ends here again.
  return nullptr;
}

// Draws one layer: its sprites near the view first, then the parts of the pointer's chain that
// belong to it. With byHeight the drawing waits until all are sorted by z.
void SPRITE_COLLECTOR::CollectVisible(int layer, const VECTOR2 *topLeft, const VECTOR2 *bottomRight, bool byHeight) {
  if (layer < 0 || layer >= LayerCount)
    return;
  // Layer 0 consists of the ground sprite; its cells are not visited.
  if (layer == 0) {
    if (groundSprite)
      groundSprite->Draw();
  } else if (cells && topLeft && bottomRight) {
    const float scaleX = MAP::graph ? MAP::graph->scale.x : 1.0f;
    const float scaleY = MAP::graph ? MAP::graph->scale.y : 1.0f;
    // The margin shrinks as the view is enlarged: scale 2 gives half the margin of scale 1. The
    // test for a positive scale avoids a division by zero.
    const float m = scaleX > 0.0f ? 2.0f / (cellScaleX * scaleX) : 2.0f * CellSize;
    const float n = scaleY > 0.0f ? 2.0f / (cellScaleY * scaleY) : 2.0f * CellSize;
    BaseSpriteList<0> sorted;
    for (int row = RowOf(topLeft->y - n); row <= RowOf(bottomRight->y + n); ++row) {
      for (int column = ColumnOf(topLeft->x - m); column <= ColumnOf(bottomRight->x + m); ++column) {
        BaseSpriteList<1> &list = cells[(row << shift) + column].layers[layer];
        for (int i = 0; i < list.size() && list[i]; ++i) {
          SPRITE *sprite = list[i];
          if (hidden(sprite))
            continue;
          if (!byHeight) {
            sprite->Draw();
            continue;
          }
          // Keeps the list rising in z, so higher sprites are drawn over lower ones. A sprite goes
          // before those of equal height: z 10, 30, 10 gives the second 10, the first 10, then 30.
          int at = 0;
          while (at < sorted.size() && sorted[at]->GetZ() < sprite->GetZ())
            ++at;
          // The reference is taken before the insertion, so the sorted list has its own hold on
          // the sprite while others are drawn.
          sprite->AddRef();
          sorted.insertAt(at, sprite);
        }
      }
    }
    for (int i = 0; i < sorted.size(); ++i)
      sorted[i]->Draw();
    sorted.clear();
  }
  SPRITE *pointer = pointerSprite();
  // A pointer whose image is AlwaysTop is left out of every layer here, together with its whole
  // chain.
  if (pointer && !(pointer->vid && (pointer->vid->options & imageBit(ImageOption::AlwaysTop))))
    for (SPRITE *s = pointer; s; s = s->link)
      if (s->vid && s->vid->layer == layer && !hidden(s))
        s->Draw();
}

void SPRITE_COLLECTOR::WalkStencilLayer(const VECTOR *view, const VECTOR2 *extent, bool near) {
  if (!view || !extent)
    return;
  // With extent.x 400 the limit is 264 when near and 480 otherwise.
  const float reach = extent->x * (near ? 0.66f : 1.2f);
  if (cells) {
    // Rows are chosen by y - z, as the cells are filed, while the distance test below compares
    // plain map positions.
    const float top = view->y - view->z;
    for (int row = RowOf(top - extent->y - CellSize); row <= RowOf(top + extent->y + CellSize); ++row) {
      for (int column = ColumnOf(view->x - extent->x - CellSize); column <= ColumnOf(view->x + extent->x + CellSize);
           ++column) {
        BaseSpriteList<1> &list = cells[(row << shift) + column].layers[StencilLayer];
        for (int i = 0; i < list.size() && list[i]; ++i) {
          SPRITE *sprite = list[i];
          if (!hidden(sprite) && octagonal(sprite->GetX() - view->x, sprite->GetY() - view->y) < reach && drawStencil)
            drawStencil(sprite, *view);
        }
      }
    }
  }
  SPRITE *pointer = pointerSprite();
  // The pointer's chain gets no distance test, but each part must cast shadows, be visible and
  // have bit 0x80 of its imageFlags clear.
  if (pointer && !(pointer->vid && (pointer->vid->options & imageBit(ImageOption::AlwaysTop))))
    for (SPRITE *s = pointer; s; s = s->link)
      if (s->vid && (s->vid->options & imageBit(ImageOption::CastsShadows)) && !hidden(s) &&
          !(s->vid->imageFlags & 0x80) && drawStencil)
        drawStencil(s, *view);
}
