// MAP height grids (look-ups, ground level, footprint and path tests, ground under the pointer) and small map queries.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "world/sprite/auto_aim.h"
#include "graph/graph.h"
#include "settings/cacheable.h"
#include "core/kv_store.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

constexpr int CellSize = 8;
// Lies far below any 16-bit height, so the first height taken always raises cur and is never
// within StepLimit of it.
constexpr int NoLevel = -999999;
// Rises smaller than this count as connected ground.
constexpr int StepLimit = 7;
// The vertical foreshortening of the scaled direction tables.
constexpr float Foreshortening = 4096.0f / 5793.0f;

// Cells per side for a world extent: (extent + 7) / 8, never below one cell.
std::int32_t cellsFor(float extent) {
  // Written as a negated comparison so that NaN also yields one cell.
  if (!(extent > 0.0f))
    return 1;
  return std::max<std::int32_t>(1, std::int32_t(extent + 7.0f) / CellSize);
}

// The ground-level rule, fed one height at a time.
struct GroundLevel {
  // The highest height taken so far; r is the last level confirmed by a second height less than 7
  // away. Heights 0, 0, 50 give 0, as the lone 50 has no neighbour, and a following 48 makes it
  // 50. Order matters: 50, 0, 0 gives 50, so callers must keep their visiting order.
  int cur = NoLevel;
  int r = NoLevel;
  void take(int h) {
    if (h > cur) {
      if (h - cur < StepLimit)
        r = h;
      cur = h;
    } else if (cur - h < StepLimit) {
      r = cur;
    }
  }
  // When no two heights were close enough to confirm a level, the highest one stands.
  int level() const { return r == NoLevel ? cur : r; }
};

// Half extents hx and hy of a ground box, with the offset ox, oy of its centre from the sprite's
// point.
struct Footprint {
  float hx = 0.0f;
  float hy = 0.0f;
  float ox = 0.0f;
  float oy = 0.0f;
};

Footprint footprintOf(const VID *v, ANGLE d) {
  Footprint f;
  if (v->optionBit(ImageOption::SquareBox)) {
    f.hx = v->fileSize.x * 0.6f;
    f.hy = v->fileSize.y * 0.3f;
    // The box is pushed along the facing, with y foreshortened: a file height of 100 gives t = 27,
    // so sine 0 and cosine 1 put it about 19 units down. Callers can mirror the offset for a
    // second box.
    const float t = v->fileSize.y * 0.27f;
    f.ox = -t * d.sin();
    f.oy = Foreshortening * t * d.cos();
  } else {
    f.hx = v->size.x * 0.5f;
    f.hy = v->size.y * 0.5f;
  }
  // Trims 3 units off each side so that slight contact with a neighbouring cell does not count: a
  // half width of 8 becomes 5. Halves of 3 or less stay as they are, so none turns negative or
  // zero through this.
  if (f.hx > 3.0f)
    f.hx -= 3.0f;
  if (f.hy > 3.0f)
    f.hy -= 3.0f;
  return f;
}

} // namespace

// Width and height must be final before this call, since every cell look-up relies on the column
// and row counts set here. All earlier heights are lost.
void MAP::createHeightGrids() {
  heightGrid.clear();
  maxHeightGrid.clear();
  gridColumns = cellsFor(width);
  gridRows = cellsFor(height);
  gridLastCell = gridColumns * gridRows - 1;
  heightGrid.assign(std::size_t(gridColumns) * std::size_t(gridRows), 0);
  maxHeightGrid.assign(std::size_t(gridColumns) * std::size_t(gridRows), 0);
}

void MAP::createSpriteCollector() {
  // A world size that is absurd or smaller than the screen takes the screen's size.
  if (graph) {
    if (width > 1000000.0f || width < graph->screenWidth)
      width = graph->screenWidth;
    if (height > 1000000.0f || height < graph->screenHeight)
      height = graph->screenHeight;
  }
  delete collector;
  // Cleared so the member does not point at the deleted collector while the new one is being made.
  collector = nullptr;
  const VECTOR2 size{width, height};
  // The map owns the result and deletes it on the next call, so a custom maker must return an
  // object made with new.
  collector = collectorMaker ? collectorMaker(size) : new SPRITE_COLLECTOR(size);
  // The stencil walk hands each shadow caster to its image with the light's point.
  collector->drawStencil = [](SPRITE *sprite, const VECTOR &light) {
    if (sprite->vid)
      sprite->vid->hookC(sprite, VECTOR2{light.x, light.y});
  };
}

namespace {

// Column and row offset of a point, each clamped to the grid (NaN counts as below the grid).
int columnOf(float x, float width, int columns) {
  if (!(x >= 0.0f))
    return 0;
  // Tested before the conversion to int, so a huge coordinate cannot overflow it.
  if (x >= width)
    return columns - 1;
  return std::min(int(x) / CellSize, columns - 1);
}

int rowOffsetOf(float y, float height, int columns, int rows) {
  if (!(y >= 0.0f))
    return 0;
  if (y >= height)
    return (rows - 1) * columns;
  // The row is returned already multiplied by the column count, ready to be added to a column: y
  // 17 with 128 columns gives 256.
  return std::min(int(y) / CellSize, rows - 1) * columns;
}

} // namespace

int MAP::gridCellOf(float x, float y) const {
  const int index = columnOf(x, width, gridColumns) + rowOffsetOf(y, height, gridColumns, gridRows);
  // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
  return std::clamp(index, 0, std::max(gridLastCell, 0));
}

float MAP::getGridZ(const VECTOR &point) const {
  if (heightGrid.empty())
    return 0.0f;
  return float(heightGrid[std::size_t(gridCellOf(point.x, point.y))]);
}

float MAP::getMaxGridZ(const VECTOR &point) const {
  if (heightGrid.empty())
    return 0.0f;
  const std::size_t cell = std::size_t(gridCellOf(point.x, point.y));
  return float(std::max(heightGrid[cell], maxHeightGrid[cell]));
}

// A point exactly at ground height is not below it. Either grid being higher is enough.
bool MAP::isBelowGround(const VECTOR &point) const {
  if (heightGrid.empty())
    return false;
  const std::size_t cell = std::size_t(gridCellOf(point.x, point.y));
  return float(heightGrid[cell]) > point.z || float(maxHeightGrid[cell]) > point.z;
}

namespace {

// Visits the cells of the rectangle row by row, left to right; stops when visit returns false.
template <class Visit>
void visitRectangle(const MAP &map, float x1, float y1, float x2, float y2, Visit visit) {
  if (map.heightGrid.empty())
    return;
  const int firstColumn = columnOf(x1, map.width, map.gridColumns);
  const int lastColumn = columnOf(x2, map.width, map.gridColumns);
  // Rows are offsets to a row's first cell, hence the loop's step of gridColumns. Both ends are
  // included, and a rectangle outside the world is clamped to the border cells instead of visiting
  // none.
  const int firstRow = std::clamp(rowOffsetOf(y1, map.height, map.gridColumns, map.gridRows), 0, map.gridLastCell);
  const int lastRow = std::clamp(rowOffsetOf(y2, map.height, map.gridColumns, map.gridRows), 0, map.gridLastCell);
  for (int row = firstRow; row <= lastRow; row += map.gridColumns)
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const int cell = std::clamp(row + column, 0, map.gridLastCell);
      if (!visit(std::size_t(cell)))
        return;
    }
}

} // namespace

float MAP::getFootprintMaxZ(VID *v, const VECTOR &point, ANGLE d) const {
  if (!v)
    return getMaxGridZ(point);
  const Footprint f = footprintOf(v, d);
  GroundLevel level;
  auto take = [&](std::size_t cell) {
    // Both heights of a cell go in, so a cell whose two values differ by less than 7 can confirm a
    // level by itself.
    level.take(heightGrid[cell]);
    level.take(maxHeightGrid[cell]);
    return true;
  };
  visitRectangle(*this, point.x + f.ox - f.hx, point.y + f.oy - f.hy, point.x + f.ox + f.hx, point.y + f.oy + f.hy,
                 take);
  // The second box lies on the opposite side of the point and feeds the same level, so both ends
  // are judged as one surface.
  if (v->optionBit(ImageOption::SquareBox))
    visitRectangle(*this, point.x - f.ox - f.hx, point.y - f.oy - f.hy, point.x - f.ox + f.hx, point.y - f.oy + f.hy,
                   take);
  return float(level.level());
}

bool MAP::fitsHeightGrid(VID *v, const VECTOR &point, ANGLE d) const {
  if (!v || v->subKind == 0)
    return true;
  const Footprint f = footprintOf(v, d);
  const float x1 = point.x + f.ox - f.hx, y1 = point.y + f.oy - f.hy;
  const float x2 = point.x + f.ox + f.hx, y2 = point.y + f.oy + f.hy;
  // Without ZeroZ the sprite's own height counts: one cell above it is a failure and stops the
  // walk.
  if (!v->optionBit(ImageOption::ZeroZ)) {
    bool fits = true;
    visitRectangle(*this, x1, y1, x2, y2, [&](std::size_t cell) {
      fits = !(float(heightGrid[cell]) > point.z || float(maxHeightGrid[cell]) > point.z);
      return fits;
    });
    return fits;
  }
  GroundLevel level;
  visitRectangle(*this, x1, y1, x2, y2, [&](std::size_t cell) {
    level.take(heightGrid[cell]);
    level.take(maxHeightGrid[cell]);
    return true;
  });
  const float g = float(level.level());
  // The ground may rise by param2 or fall by param3 from the point: with z 50 and limits 10 and
  // 20, levels from 30 to 60 fit.
  return !(g - point.z > v->param2 || point.z - g > v->param3);
}

// Walks the line in steps of 12 units along its longer axis and tests the footprint at each stop.
bool MAP::isPathBlocked(const VECTOR &from, const VECTOR &to, VID *v, ANGLE d) const {
  const float m = std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y));
  const float steps = m / 12.0f;
  // A NaN or endless distance has no steps to walk.
  const int n = std::isfinite(steps) && steps < 1e6f ? int(steps) : 0;
  // Moves shorter than 12 units test only the starting point, without a footprint.
  if (n == 0)
    return isBelowGround(from);
  // Uses the unrounded step count so that each stop is exactly 12 units on: a distance of 30 gives
  // 2.5 steps, with stops at 12 and 24.
  const float factor = 1.0f / steps;
  const VECTOR step{(to.x - from.x) * factor, (to.y - from.y) * factor, (to.z - from.z) * factor};
  VECTOR point = from;
  for (int i = 0; i < n; ++i) {
    point = VECTOR{point.x + step.x, point.y + step.y, point.z + step.z};
    if (!fitsHeightGrid(v, point, d))
      return true;
  }
  return false;
}

SPRITE *MAP::findSupportSprite(const VECTOR &point, SPRITE *self) {
  if (!collector || !self)
    return nullptr;
  const int selfKind = self->vid ? self->vid->subKind : 0;
  // The collector keeps the search position itself, so no other area search may start on it inside
  // this loop.
  for (SPRITE *c = collector->FindFirstInArea(point.x - 2.0f, point.y - 2.0f, point.x + 2.0f, point.y + 2.0f); c;
       c = collector->FindNextInArea()) {
    if (c == self || !c->vid)
      continue;
    const VID *image = c->vid;
    // The two images must share a kind bit; a sprite without an image has none and finds no
    // support.
    if ((image->subKind & selfKind) == 0)
      continue;
    if (!(std::fabs(c->position.x - point.x) < image->halfSize[0] &&
          std::fabs(c->position.y - point.y) < image->halfSize[1]))
      continue;
    if (image->spriteClass == image_class::Man || (image->layerMask & 8) == 0 ||
        image->stateBit(ImageState::Speed2Was777777) || image->optionBit(ImageOption::InterfaceFrame))
      continue;
    return c;
  }
  return nullptr;
}

VECTOR &MAP::getGroundPointUnder(VECTOR &out, const VECTOR &point, SPRITE *s) {
  const float x = point.x;
  const float z0 = getMaxGridZ(point);
  // The simple answer, moving the point down the screen by the ground's height. It is final for
  // engine versions below 21, when either aim setting is on, or without a sprite.
  out = VECTOR{x, point.y + z0, z0};
  const AutoAim *aim = AutoAim::instancePtr();
  const bool aimFlags = aim && (aim->autoAimEnabled || aim->aimWhenManual);
  if (engineVersion_ < 21 || aimFlags || !s)
    return out;

  const float h = s->position.z;
  // Looks up the ground at the sprite's own height: with point y 100 and h 20 the look-up is at
  // 120, and ground of 30 gives y 130 and z 30.
  float base = point.y + h;
  const float g = getMaxGridZ(VECTOR{x, base, 0.0f});
  out = VECTOR{x, base + g - h, g};
  float step = 1.0f;
  // Searches down the screen one unit at a time, at most 199 times. k counts the whole walk while
  // step counts from the last base, so resetting step to 0 makes the next look-up base + 1.
  for (int k = 1; k < 200; ++k, step += 1.0f) {
    const float fk = float(k);
    const float yk = base + step;
    const float a = getMaxGridZ(VECTOR{x, yk, 0.0f});
    const float b = getGridZ(VECTOR{x, yk, 0.0f});
    bool support = false;
    // The ground has dropped by more than the distance walked, so the result moves there and the
    // walk restarts from it. The next branch repeats this with the lower grid alone.
    if (out.z - a > fk) {
      out.y = yk + a - h;
      out.z = a + fk;
      base = yk;
      step = 0.0f;
    } else if (out.z - b > fk) {
      out.y = yk + b - h;
      out.z = b + fk;
      base = yk;
      step = 0.0f;
    } else if (a - out.z > step) {
      if (yk > s->position.y - h)
        support = true;
      else {
        out.y = yk;
        out.z = out.z + step;
      }
    } else {
      support = true;
    }
    if (support) {
      // Only a sprite found here ends the walk early; otherwise it goes on with the result so far.
      if (SPRITE *t = findSupportSprite(VECTOR{x, yk, 0.0f}, s)) {
        out.y = yk;
        // With h 20 and k 5, a support 10 units further down than yk gives z 35; one level with it
        // or above gives 25.
        out.z = t->position.y > yk ? (t->position.y - yk) + h + fk : h + fk;
        return out;
      }
    }
  }
  return out;
}

// Matches any part of the name, with case: "level3" counts, "Level3" does not.
bool MAP::isGameModeMap(const STRING &name) {
  const std::string_view text(name.c_str());
  for (const char *word : {"survive", "addon", "level", "tutorial"})
    if (text.find(word) != std::string_view::npos)
      return true;
  return false;
}

bool MAP::isGameplayActive() const {
  if (!isGameModeMap(mapName) || paused || !isMapLoaded() || (stateFlags & LoadPending) != 0)
    return false;
  core::IKVStore *store = core::settingsStore();
  // An absent setting reads as 0, no confirmation open, while an absent store means not active.
  return store && store->getInt("temp.confirmation.active", 0) == 0;
}

bool MAP::showBuiltTerrainShadows() const {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return false;
  core::Cacheable view(store);
  // The defaults differ: shadows count as on and built terrain shadows as off, so a store with
  // neither setting gives false.
  if (view.getInt("show.shadows", 1) != 1)
    return false;
  return view.getInt("show.builded.terrain.shadows", 0) == 1;
}

bool MAP::armorPreventsHpDamage() {
  // The setting is read once and kept in two state bits, so later changes go unseen until
  // ArmorRuleRead is cleared. Only its lowest bit counts: 3 means yes, 2 means no.
  if ((stateFlags & ArmorRuleRead) == 0) {
    core::IKVStore *store = core::settingsStore();
    const int value = store ? store->getInt("temp.armor.prevents.hp.damage", 0) : 0;
    stateFlags = (stateFlags & ~ArmorRuleValue) | ((value & 1) != 0 ? ArmorRuleValue : 0u) | ArmorRuleRead;
  }
  return (stateFlags & ArmorRuleValue) != 0;
}
