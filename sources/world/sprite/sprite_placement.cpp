// SPRITE placement tests and collisions, corner steering, and the start and stop of a movement.
#include <cmath>
#include <vector>

#include "world/map/constant.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_rules.h"
#include "world/menu/ui_pointer.h"
#include "vid/vid.h"

using sprite_rules::instant;

namespace {

// Clears a vector's x and y.
void clearPush(VECTOR &v) { v = VECTOR{}; }

// The plane velocity of a sprite, with its push velocity from the version that has one.
VECTOR2 velocityOf(const SPRITE *s, bool withPush) {
  // At heading 0 and speed 2 this gives (0, -2), the same axes as the movement step uses.
  VECTOR2 v{s->speed * s->direction.sin(), -s->speed * s->direction.cos()};
  if (withPush) {
    v.x += s->pushVelocity.x;
    v.y += s->pushVelocity.y;
  }
  return v;
}

float limitUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

} // namespace

// The sprite returned here stands for the ground: the placement tests give it back when the height
// grid refuses a point, and callers compare with it to tell ground from a real sprite.
SPRITE *SPRITE::groundMarker() {
  if (UIPointer *pointer = UIPointer::current())
    return pointer;
  return MAP::collector ? MAP::collector->groundBlocker() : nullptr;
}

namespace {

// Walks the candidates of the collector's rectangle around p that pass the shared overlap test.
template <class Visit>
SPRITE *forEachCandidate(SPRITE *self, const VECTOR &p, Visit visit) {
  // The visitor returns true to end the walk with that candidate and false to go on; null means
  // that no visit ended it.
  SPRITE_COLLECTOR *const collector = MAP::collector;
  if (!collector)
    return nullptr;
  const VID &v = *self->vid;
  std::vector<SPRITE *> found;
  SPRITE_COLLECTOR::RectCursor cursor;
  for (SPRITE *c = collector->FindFirstInRect(p.x - v.halfSize[0], p.y - v.halfSize[1], p.x + v.halfSize[0],
                                              p.y + v.halfSize[1], &cursor);
       c; c = collector->FindNextInRect(&cursor)) {
    if (c == self || !c->vid)
      continue;
    // Men of the sprite's own army are passed over, unless its image has InCellLists.
    if (c->vid->spriteClass == image_class::Man && c->army() == self->army() && !v.optionBit(ImageOption::InCellLists))
      continue;
    if (!c->OverlapsVidAt(self->vid, p, self->direction))
      continue;
    // The two height ranges must meet, and touching counts: a sprite from 0 to 10 meets one that
    // starts at 10.
    if (!(p.z <= c->position.z + c->vid->size.z && c->position.z <= p.z + v.size.z))
      continue;
    found.push_back(c);
  }
  // The visit may damage or move the candidates, so the walk over the cells is finished first.
  for (SPRITE *c : found)
    if (visit(c))
      return c;
  return nullptr;
}

} // namespace

// Compares the image's subKind and leaves the ground out, unlike FindPlacementBlocker, which asks
// the height grid first and uses GetCollisionClass. Neither one pushes, damages or raises events,
// so both can be used to try out points.
SPRITE *SPRITE::FindCollidingSprite(const VECTOR &p) {
  const int own = vid->subKind;
  return forEachCandidate(this, p, [own](SPRITE *c) { return (c->vid->subKind & own) != 0; });
}

SPRITE *SPRITE::FindPlacementBlocker(const VECTOR &p) {
  if (vid->subKind == 0)
    return nullptr;
  MAP *const map = MAP::instancePtr();
  if (map && !map->fitsHeightGrid(vid, p, direction))
    return groundMarker();
  const int own = vid->subKind;
  return forEachCandidate(this, p, [own](SPRITE *c) { return (c->GetCollisionClass() & own) != 0; });
}

// Tests a point and also carries out the collision: candidates may be damaged, pushed or slowed
// and event 19 may be raised. Calling it twice for one step would apply all this twice. Ground is
// reported before any candidate is touched.
SPRITE *SPRITE::CollideAt(const VECTOR &p) {
  if (vid->subKind == 0)
    return nullptr;
  MAP *const map = MAP::instancePtr();
  if (map && !map->fitsHeightGrid(vid, p, direction))
    return groundMarker();
  const WeaponRecord &body = sprite_rules::bodyRecord(this);
  const float m = body.mass;
  const float k = body.pushStrength;
  const bool withPush = map && map->getEngineVersion() >= 15;
  const bool rams = (body.options & (1u << 8)) != 0;
  SPRITE *result = nullptr;
  SPRITE *marker = groundMarker();
  forEachCandidate(this, p, [&](SPRITE *c) {
    // A candidate of another collision class does not stop the sprite, but it may still be hurt in
    // passing; the walk then goes on.
    if ((c->GetCollisionClass() & vid->subKind) == 0) {
      // Collision hits name no attacker: handle 0 belongs to whatever object was stored first.
      if (c->vid->optionBit(ImageOption::HurtWhenPushed) || sprite_rules::weaponOption(vid, 17) ||
          ((c->paramValue & (1 << 5)) && k != 0.0f))
        c->Damage(5.0f, -1, 0, true, false, -1);
      return false;
    }
    // With a script for event 19 the script replaces the push and ram rules: the first candidate
    // ends the walk and blocks only if it also overlaps in three dimensions.
    if (vid->scriptEvents[19] >= 0) {
      RaiseVidEvent(19, c, 0);
      result = c->OverlapsVidAt3D(vid, p, direction) ? c : nullptr;
      return true;
    }
    const float mc = sprite_rules::bodyRecord(c).mass;
    // An immovable candidate takes no push; it only ends the push of the sprite that runs into it.
    if (c == marker || mc == instant) {
      clearPush(pushVelocity);
    } else if (m != instant && (c->vid->spriteClass != image_class::Man || mc < k) && m + mc != 0.0f) {
      // Two weightless sprites exchange nothing: the momentum would divide by zero.
      const VECTOR2 v = velocityOf(this, withPush);
      const VECTOR2 vc = velocityOf(c, withPush);
      const VECTOR2 v0 = velocityOf(this, false);
      const VECTOR2 vc0 = velocityOf(c, false);
      const float e = rams ? 0.8f : 0.5f;
      const float n = 1.0f / (m + mc);
      // The velocity from the sprite's own drive is taken off, because only the rest is stored as
      // push. Each axis is limited to the range from -1 to 1.
      c->pushVelocity.x = limitUnit((e * m * (vc.x - v.x) + m * v.x + mc * vc.x) * n - vc0.x);
      c->pushVelocity.y = limitUnit((e * m * (vc.y - v.y) + m * v.y + mc * vc.y) * n - vc0.y);
      // The moving sprite's own push changes only when it already has one; its drive is left alone
      // here.
      if (pushVelocity.x != 0.0f || pushVelocity.y != 0.0f) {
        pushVelocity.x = limitUnit((0.5f * mc * (vc.x - v.x) + m * v.x + mc * vc.x) * n - v0.x);
        pushVelocity.y = limitUnit((0.5f * mc * (vc.y - v.y) + m * v.y + mc * vc.y) * n - v0.y);
      }
    }
    // Without option 8 the first candidate of a matching class ends the walk and blocks. A ramming
    // sprite goes on and hits each one.
    if (!rams) {
      result = c;
      return true;
    }
    if (mc != 0.0f) {
      // Speed 1, own mass 2 and other mass 4 give 550 + 1 = 551. A zero mass is kept out of the
      // division by the check above.
      c->Damage((std::fabs(speed) + 10.0f) * 100.0f * m / mc + 1.0f, -1, 0, true, false, -1);
      if (m < mc)
        c->speed *= 0.5f;
    }
    // Asked after the damage: a candidate that is dying no longer blocks, so a ram can break
    // through. With several survivors the last one is returned.
    if (!c->IsDying())
      result = c;
    return false;
  });
  return result;
}

// Turns a wanted point into one the sprite can take. Null means that p, perhaps changed, may be
// used; a returned sprite means that the move is refused. The order is: collide, ask the script,
// get out of the ground, slide along one axis, keep the height, and push out of an overlap.
SPRITE *SPRITE::ResolveMove(VECTOR &p, bool fineStep) {
  if (vid->subKind == 0 || !(p != position))
    return nullptr;
  MAP *const map = MAP::instancePtr();
  const float x = position.x, y = position.y, z = position.z;
  SPRITE *const marker = groundMarker();
  auto fits = [&](const VECTOR &at) { return !map || map->fitsHeightGrid(vid, at, direction); };
  SPRITE *b = CollideAt(p);
  if (b) {
    // A handled event cancels the step, yet null is returned: p is the present position, so the
    // caller sees a move that leads nowhere. Ground is passed to the event as null.
    if (RaiseVidEvent(19, b == marker ? nullptr : b, 0)) {
      p = position;
      return nullptr;
    }
    auto refuse = [&]() {
      p = position;
      clearPush(pushVelocity);
      verticalSpeed = 0.0f;
      return b;
    };
    // The sprite does not fit even where it stands, so sliding cannot help. It looks for a free
    // point further along the wanted way, or along its link's heading.
    if (b == marker && !fits(position)) {
      if (map && (map->debugFlags & 1u) &&
          (vid->spriteClass == image_class::Unit || vid->spriteClass == image_class::Man))
        SetGamma(Gamma(0, -255, -255, 255));
      VECTOR v;
      if (fineStep) {
        // The wanted offset is stretched into a search stride: a fine step of 0.5 gives a stride
        // of 4, tried again and again while the estimated distance is below 32.
        v = VECTOR{8.0f * (p.x - x), 8.0f * (p.y - y), 0.0f};
      } else if (link) {
        v = VECTOR{link->direction.sin(), -link->direction.cos(), 0.0f};
      } else {
        v = VECTOR{32.0f * (p.x - x), 32.0f * (p.y - y), 0.0f};
      }
      if (v.isZero())
        return b;
      p = VECTOR{x + v.x, y + v.y, z};
      while (sprite_rules::octagonal(p.x - x, p.y - y) < 32.0f) {
        if (fits(p)) {
          SPRITE *c = FindCollidingSprite(p);
          if (!c)
            return nullptr;
          if (c != marker) {
            const ANGLE a = GetDirectionTo(c);
            // A sprite standing on the way out gets a small push of 0.1 away from this one, so the
            // way may be free in a later tact. This sprite waits where it is.
            c->pushVelocity = VECTOR{a.sin() * 0.1f, -a.cos() * 0.1f, c->pushVelocity.z};
          }
          p = position;
          clearPush(pushVelocity);
          verticalSpeed = 0.0f;
          return c;
        }
        const VECTOR further{p.x + v.x, p.y + v.y, p.z};
        // A step too small to change the point would never leave the loop.
        if (!(further != p))
          break;
        p = further;
      }
      return b;
    }
    // Sliding drops one axis at a time: from (10, 10) to (12, 13) it tries (10, 13) first, then
    // (12, 10). The trials use FindPlacementBlocker, so they cause no further hits.
    if (p.y != y && !FindPlacementBlocker(VECTOR{x, p.y, p.z})) {
      p.x = x;
    } else if (p.x != x && !FindPlacementBlocker(VECTOR{p.x, y, p.z})) {
      p.y = y;
    } else if (b == marker) {
      return refuse();
    } else if (p.z != z && !FindPlacementBlocker(VECTOR{p.x, p.y, z})) {
      p.z = z;
      verticalSpeed = 0.0f;
    } else if ((b->GetCollisionClass() & vid->subKind) == 0 || !b->OverlapsVidAt3D(vid, position, direction) ||
               !fits(p) || (flags & F_NET_CREATED)) {
      // A replica stands where its owner's update set it down, though on what stops it there (positions travel
      // in whole units): pushed out, it would stand half a size off at every update.
      return refuse();
    } else if (!b->IsDying() && !IsDying() && map && (map->debugFlags & 1u)) {
      SetGamma(Gamma(0, 255, -255, -255));
      return b;
    } else {
      // Cosine for x and sine for y point at a right angle to the heading. At heading 0 with half
      // widths of 10 and 6, the sprite goes 16 units towards positive x. If that place is taken,
      // it stays put.
      p = VECTOR{x + (b->vid->halfSize[0] + vid->halfSize[0]) * direction.cos(),
                 y + (b->vid->halfSize[1] + vid->halfSize[1]) * direction.sin(), z};
      if (FindCollidingSprite(p) || !fits(p))
        p = position;
    }
    // Reached by each move that was bent rather than refused; the push loses half its strength.
    pushVelocity = VECTOR{pushVelocity.x * 0.5f, pushVelocity.y * 0.5f, pushVelocity.z * 0.5f};
  }
  if (vid->optionBit(ImageOption::ZeroZ) && map) {
    const float g = map->getFootprintMaxZ(vid, p, direction);
    // A falling sprite is only lifted when it is below the ground; one without gravity is set on
    // the ground from either side.
    if (p.z < g ||
        !(vid->optionBit(ImageOption::FallsFirstGravity) || vid->optionBit(ImageOption::FallsSecondGravity))) {
      p.z = g;
      verticalSpeed = 0.0f;
      // The height has just changed, so sprites at the new height have not been tested yet. A
      // ramming sprite may pass one that is dying.
      if (SPRITE *c = FindCollidingSprite(p)) {
        if (!(sprite_rules::bodyRecord(this).options & (1u << 8)) || !c->IsDying()) {
          p = position;
          return c;
        }
      }
    }
  }
  return nullptr;
}

SPRITE *SPRITE::FindObstacleOnLine(VECTOR &p, bool precise) {
  if (vid->subKind == 0)
    return nullptr;
  const VECTOR d{p.x - position.x, p.y - position.y, p.z - position.z};
  // Steps are counted on the longer of x and y, so a purely vertical line finds nothing.
  const float m = std::max(std::fabs(d.x), std::fabs(d.y));
  if (!(m > 0.0f))
    return nullptr;
  MAP *const map = MAP::instancePtr();
  const float factor = precise ? 0.25f : 0.125f;
  const int n = int(m * factor);
  VECTOR point = position;
  // The point is tested before it advances, so the walk begins at the sprite's own position and
  // leaves the end point out. A length of 100 gives 25 steps of 4 units when precise, otherwise 12
  // steps of 8.
  for (int i = 0; i < n; ++i) {
    if (map && map->isBelowGround(point)) {
      p = point;
      return groundMarker();
    }
    const float q = m * factor;
    point = VECTOR{point.x + d.x / q, point.y + d.y / q, point.z + d.z / q};
  }
  // The second pass uses strides fitted to the image: for a size of 20 by 12 and a length of 100
  // the stride is 12 and count is 8.
  const float s = precise ? 4.0f : std::max(8.0f, std::min(vid->size.x, vid->size.y));
  const int count = int(m / s);
  SPRITE_COLLECTOR *const collector = MAP::collector;
  if (!collector)
    return nullptr;
  const VECTOR e{d.x / (m / s), d.y / (m / s), d.z / (m / s)};
  // The first stride is skipped, so a line shorter than two strides tests no sprites.
  for (int i = 2; i <= count; ++i) {
    const VECTOR at{position.x + float(i) * e.x, position.y + float(i) * e.y, position.z + float(i) * e.z};
    SPRITE_COLLECTOR::RectCursor cursor;
    for (SPRITE *c = collector->FindFirstInRect(at.x - vid->halfSize[0], at.y - vid->halfSize[1],
                                                at.x + vid->halfSize[0], at.y + vid->halfSize[1], &cursor);
         c; c = collector->FindNextInRect(&cursor)) {
      if (c == this || !c->vid || (c->vid->subKind & vid->subKind) == 0)
        continue;
      if (c->vid->spriteClass == image_class::Man || c->vid->spriteClass == image_class::Unit)
        continue;
      if (!c->OverlapsVidAt(vid, at, direction))
        continue;
      if (at.z <= c->position.z + c->vid->size.z && c->position.z <= at.z + vid->size.z) {
        // The caller gets the tested point at which the overlap was found, not the obstacle's own
        // position.
        p = at;
        return c;
      }
    }
  }
  return nullptr;
}

// Picks a slanting heading when a corner ahead is blocked and the opposite side is free. Angles
// run from 0 to 255, with 0 to negative y and 64 to positive x. Headings between the four bands,
// such as 32 to 48, come back unchanged.
ANGLE SPRITE::SteerAroundCorner(ANGLE d) {
  const float x = position.x, y = position.y, z = position.z;
  const float w = vid->size.x / 2.0f, h = vid->size.y / 2.0f;
  auto blocked = [&](float px, float py) { return FindPlacementBlocker(VECTOR{px, py, z}) != nullptr; };
  auto choose = [&](VECTOR2 a1, VECTOR2 f1, unsigned char r1, VECTOR2 a2, VECTOR2 f2, unsigned char r2) -> ANGLE {
    if (blocked(a1.x, a1.y) && !blocked(f1.x, f1.y))
      return ANGLE(r1);
    if (blocked(a2.x, a2.y) && !blocked(f2.x, f2.y))
      return ANGLE(r2);
    return d;
  };
  const int v = d.value;
  // Heading to positive y, for example 128: when the corner at smaller x is blocked and the side
  // at larger x is free, 88 leads forward and away from it; 168 is the mirrored case.
  if (v >= 97 && v <= 159)
    return choose({x - w, y + h}, {x + w, y}, 88, {x + w, y + h}, {x - w, y}, 168);
  if (v <= 31 || v >= 225)
    return choose({x - w, y - h}, {x + w, y}, 40, {x + w, y - h}, {x - w, y}, 216);
  if (v >= 49 && v <= 79)
    return choose({x + w, y + h}, {x, y - h}, 40, {x + w, y - h}, {x, y + h}, 88);
  if (v >= 177 && v <= 207)
    return choose({x - w, y + h}, {x, y - h}, 216, {x - w, y - h}, {x, y + h}, 168);
  return d;
}

void SPRITE::TurnAroundCorner(ANGLE d, std::uint32_t time) {
  const float x = position.x, y = position.y, z = position.z;
  const float p2 = vid->param2, p3 = vid->param3;
  // The doubled values hold only while the points are tested. They must be restored before
  // TurnTowards and on every way out, so a return added in between would leave the image changed.
  vid->param2 = p2 * 2.0f;
  vid->param3 = p3 * 2.0f;
  auto blocked = [&](float px, float py) { return FindPlacementBlocker(VECTOR{px, py, z}) != nullptr; };
  auto pair = [&](VECTOR2 first, VECTOR2 second) { return blocked(first.x, first.y) && !blocked(second.x, second.y); };
  ANGLE chosen = d;
  const int v = d.value;
  if (v >= 113 && v <= 143) {
    // The probes are fixed offsets, 24 across and 12 ahead, whatever the image size. Both points
    // of a pair lie ahead, so the turn goes to the free side of the path.
    if (pair({x - 24, y + 12}, {x + 24, y + 12}))
      chosen = ANGLE(88);
    else if (pair({x + 24, y + 12}, {x - 24, y + 12}))
      chosen = ANGLE(168);
  } else if (v <= 15 || v >= 241) {
    if (pair({x - 24, y - 12}, {x + 24, y - 12}))
      chosen = ANGLE(40);
    else if (pair({x + 24, y - 12}, {x - 24, y - 12}))
      chosen = ANGLE(216);
  } else if (v >= 49 && v <= 79) {
    if (pair({x + 12, y + 24}, {x + 12, y - 24}))
      chosen = ANGLE(40);
    else if (pair({x + 12, y - 24}, {x + 12, y + 24}))
      chosen = ANGLE(88);
  } else if (v >= 177 && v <= 207) {
    if (pair({x - 12, y + 24}, {x - 12, y - 24}))
      chosen = ANGLE(216);
    else if (pair({x - 12, y - 24}, {x - 12, y + 24}))
      chosen = ANGLE(168);
  }
  vid->param2 = p2;
  vid->param3 = p3;
  TurnTowards(chosen, time);
}

// Prepares vertical speed, animation and flags for a movement. False means that nothing was
// started: a net-created sprite, no speed, or a goal already reached in x and y.
bool SPRITE::StartMove() {
  if ((flags & F_NET_CREATED) || GetSpeed() == 0.0f)
    return false;
  // The flag is cleared at each start, so whoever wants an exact stop has to set it after this
  // call.
  flags &= ~F_EXACT_STOP;
  const CONSTANT *constants = MAP::constants;
  if (goal) {
    const VECTOR g = goal->position;
    if (g.x == position.x && g.y == position.y)
      return false;
    float r = 0.0f;
    bool haveDistance = false;
    if (!(vid->param5 & (1 << 13))) {
      // These sprites do not turn step by step, so they face the goal at once. The same call
      // yields the distance, which is then not worked out again below.
      const bool facesAtOnce =
          (vid->spriteClass == image_class::Cannon && vid->noDir == 1 && vid->turnRate == instant) ||
          (vid->noDir == 1 && !vid->optionBit(ImageOption::FreeRotation) && vid->turnRate == 0.0f) ||
          vid->optionBit(ImageOption::RandomSpawnDirection);
      if (facesAtOnce) {
        SetDirection(GetDirectionAndDistance(g, &r), false);
        haveDistance = true;
      }
    }
    if ((vid->layerMask & (1 << 9)) || vid->spriteClass == image_class::Cannon) {
      if (!haveDistance)
        GetDirectionAndDistance(g, &r);
      // The formulas below divide by the distance.
      if (r == 0.0f)
        return false;
      const float v = vid->speed;
      const float dz = g.z - position.z;
      float t = 0.0f;
      if (v == instant || v == 0.0f) {
        // An image speed of 0 would divide by zero: no vertical speed, as for an instant one.
        t = 0.0f;
      } else if (vid->optionBit(ImageOption::FallsFirstGravity) || vid->optionBit(ImageOption::FallsSecondGravity)) {
        const float gravity =
            constants ? (vid->optionBit(ImageOption::FallsFirstGravity) ? constants->gravity1 : constants->gravity2)
                      : 0.0f;
        // The flight takes r / v, and the start speed must make up for gravity and the height
        // difference in that time. With r 200, v 2, gravity 0.01 and dz 10 this is 0.5 + 0.1 =
        // 0.6; the factor below makes it 0.66.
        t = r * gravity / v * 0.5f + v * dz / r;
        t *= t > 0.0f ? 1.1f : 0.9f;
      } else if (vid->optionBit(ImageOption::Guided)) {
        t = vid->speed2;
      } else if (vid->param2 == 0.0f && vid->spriteClass != image_class::Cannon) {
        t = 0.0f;
      } else if (vid->accel == instant) {
        t = v * dz / r;
      } else {
        // Speeding up from rest costs time, counted as extra distance: v 2 and accel 0.02 add 100,
        // so r 200 becomes 300, and a dz of 30 gives a vertical speed of 0.2.
        const float divisor = vid->accel != 0.0f ? v * v * 0.5f / vid->accel + r : r;
        t = v * dz / divisor;
      }
      // The absolute values keep the lower limit below the upper one even if speed2 is negative;
      // std::clamp requires that order.
      verticalSpeed = std::clamp(t, -std::fabs(vid->speed2), std::fabs(vid->speed2));
    } else if (!vid->optionBit(ImageOption::FallsFirstGravity) && !vid->optionBit(ImageOption::FallsSecondGravity)) {
      verticalSpeed = g.z > position.z ? vid->speed2 : (g.z < position.z ? -vid->speed2 : 0.0f);
    }
  }
  if (!(flags & F_MOVING) && !IsDying() && GetAnimation() != 3) {
    // A sprite at rest plays animation 3 first if it has frames, a child or a sound for it;
    // otherwise it goes straight to its walk.
    if (speed == 0.0f && (vid->noAnimCadr[3] != 0 || vid->child[3] || vid->SFX[3] != 0)) {
      ChangeAnimation(3, false, true);
      if (vid->optionBit(ImageOption::RandomStart))
        frame += RandomInt(lastFrame - firstFrame);
    } else {
      int walk = 2;
      if (link && sprite_rules::weaponOption(link->vid, 11) && vid->noAnimCadr[6] != 0 &&
          sprite_rules::angleGap(link->direction, direction) > 64)
        walk = 6;
      ChangeAnimation(walk, false, true);
    }
  }
  // Other sprites keep their present speed here and gain the rest in calculateNewCoordinates,
  // which speeds them up only while F_MOVING is set.
  if (vid->accel == instant)
    speed = GetSpeed();
  flags &= ~F_ARRIVED;
  flags |= F_MOVING;
  return true;
}

// Ends the movement and gives up the goal in modes 0 and 1; other modes keep both goal and mode,
// but the moving and arrived flags are cleared for them too.
void SPRITE::StopMove() {
  if (flags & F_NET_CREATED)
    return;
  const int mode = moveMode();
  if (mode == 0 && goal) {
    SPRITE *const old = goal;
    goal = nullptr;
    old->Release();
  } else if (mode == 1) {
    if ((flags & F_EXACT_STOP) && goal) {
      speed = 0.0f;
      flags &= ~F_EXACT_STOP;
      // The goal is still needed for its position, so the exact placement comes before its
      // release.
      SetCoor(goal->position, false);
    }
    // SetCoor can raise events and deal damage, so the goal is checked again. The member is
    // emptied before Release, so it never points at a sprite whose reference is already given
    // back.
    if (goal) {
      SPRITE *const old = goal;
      goal = nullptr;
      old->Release();
    }
    setMoveMode(0);
  }
  flags &= ~(F_ARRIVED | F_MOVING);
  MAP *const map = MAP::instancePtr();
  if (map && map->getEngineVersion() < 15)
    verticalSpeed = 0.0f;
  // With any other accel2 the speed stays, and calculateNewCoordinates brakes it over the next
  // tacts because F_MOVING is now clear.
  if (vid->accel2 == instant) {
    speed = 0.0f;
    verticalSpeed = 0.0f;
  }
}
