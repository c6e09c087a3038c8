// Units on a map with a registry, constants and a recording level script, made the way the factory makes
// them, plus walled height grids for the path-finding tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "world/map/path_finder.h"
#include "world/sprite/target_prioritizer.h"
#include "world/unit/unit.h"
#include "world/sprite/sprite_motion_fixture.h"
#include "worldwriter/map_writer.h"

namespace world_test {

using UnitMade = core::WeakController<UNIT, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

inline bool samePoint(const VECTOR &a, const VECTOR &b) { return !(a != b); }

class UnitTest : public MotionTest {
protected:
  ~UnitTest() override {
    TargetPrioritizer::instance().clear();
    for (UNIT *u : units)
      delete u;
  }
  // An image of class 2 that moves at 0.1 units per millisecond, starts and stops at once, turns at once,
  // takes room with mask 1 and has a frame for every direction (so standing units keep their facing).
  VID *unitKind(int number, VidSpec spec = VidSpec()) {
    spec.spriteClass = image_class::Unit;
    VID *v = mover(number, spec);
    v->turnRate = 999999.0f;
    v->accel = 999999.0f;
    v->accel2 = 999999.0f;
    v->speed = 0.1f;
    v->noDir = 256;
    return v;
  }
  // A unit the test owns; deleted with the fixture.
  UNIT *unit(VID *image, float x, float y, ANGLE dir = ANGLE()) {
    UNIT *u = new UnitMade(image, VECTOR{x, y, 0.0f}, dir, nullptr);
    units.push_back(u);
    return u;
  }
  // Sets the unit moving along its direction at the image's speed.
  static void drive(UNIT *u) {
    u->flags |= SPRITE::F_MOVING;
    u->speed = u->vid->speed;
  }
  // One movement step of the given length.
  void step(UNIT *u, std::uint32_t ms = 16) { tact(u, ms); }
  // A world of 8-unit cells with walls raised to 100 (sprites stand at height 0).
  void walledWorld(std::size_t columns, std::size_t rows, const std::vector<worldwriter::GridWall> &walls) {
    map.width = float(columns * 8);
    map.height = float(rows * 8);
    map.createHeightGrids();
    map.heightGrid = worldwriter::walledGrid(columns, rows, walls, 100);
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{map.width, map.height});
  }

  std::vector<UNIT *> units;
};

} // namespace world_test
