// SPRITE turning, directions, straight-line traces, shape overlap and the walking animations.
#include <cmath>
#include <cstdint>

#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"

using sprite_rules::angleGap;
using sprite_rules::foreshortening;
using sprite_rules::instant;

// Works out where a sprite faces and what it touches: it measures directions and distances, turns
// the sprite at its image's turn rate, walks a straight line in search of obstacles, and picks the
// movement animation. TurnTowardsGoal feeds a direction into TurnTowards, which answers with what
// is left to turn. TraceMoveLine hands sprites near its path to OverlapsVidAt, whose cheap box
// test comes before OverlapsVidPrecise. Angles count 256 steps to the full circle, so 128 is a
// half turn.
ANGLE SPRITE::GetDirectionTo(const SPRITE *s) const { return s ? GetDirectionTo(s->position) : direction; }

ANGLE SPRITE::GetDirectionTo(const VECTOR &p) const { return ANGLE(p.x - position.x, p.y - position.y); }

ANGLE SPRITE::GetDirectionAndDistance(const VECTOR &p, float *distance) const {
  const ANGLE d = GetDirectionTo(p);
  if (distance) {
    const float dx = p.x - position.x;
    const float dy = p.y - position.y;
    // The longer axis chooses between cosine and sine, which keeps the divisor away from zero.
    // With dx 30 and dy 0 the sine is used, and 30 / 1 gives 30.
    const float divisor = std::fabs(dy) > std::fabs(dx) ? d.cos() : d.sin();
    // Deltas that both round to nothing give no direction to divide by.
    if (std::lround(dx) == 0 && std::lround(dy) == 0)
      *distance = std::max(std::fabs(dx), std::fabs(dy));
    else
      *distance = std::fabs(dy) > std::fabs(dx) ? -dy / divisor : dx / divisor;
  }
  return d;
}

// Gives 0 when the target is reached or the sprite may not turn itself, 1 after an instant turn,
// and otherwise the gap that remains.
ANGLE SPRITE::TurnTowards(ANGLE target, std::uint32_t elapsed) {
  if ((flags & F_NET_CREATED) || (uplink && (uplink->flags & F_NET_CREATED)))
    return ANGLE(0);
  // A gap above a quarter turn is shortened by first flipping the sprite half way round: a gap of
  // 100 becomes 28. The code below then reads the flipped direction.
  if (link && sprite_rules::weaponOption(link->vid, 11) && vid->noAnimCadr[6] != 0 && angleGap(direction, target) > 64)
    SetDirection(direction + ANGLE(128), false);
  const ANGLE c = direction;
  if (c == target)
    return ANGLE(0);
  const float rate = vid->turnRate;
  if (rate == instant) {
    SetDirection(target, false);
    return ANGLE(1);
  }
  // A negative rate turns no better than a rate of 0.
  if (!(rate > 0.0f))
    return ANGLE(static_cast<unsigned char>(angleGap(c, target)));
  // The step is rounded to the nearest whole angle: 10 ticks at a rate of 0.25 give 3.
  int k = int(float(elapsed) * rate + 0.5f);
  if (k == 0) {
    // Steps that round to 0 would leave a slow sprite stuck, so it turns by 1 whenever the clock
    // has passed a multiple of the period during this step. At a rate of 0.01 the period is 100:
    // with 10 ticks elapsed, clock 1205 turns (1200 is later than 1195) and clock 1250 does not.
    const std::int64_t period = std::int64_t(1.0f / rate);
    const std::int64_t now = MAP::gameClock;
    // The period is 0 for rates above 1, and this test must come first to keep the remainder from
    // dividing by zero.
    if (period <= 0 || now - now % period <= now - std::int64_t(elapsed))
      return ANGLE(static_cast<unsigned char>(angleGap(c, target)));
    k = 1;
  }
  const int d = std::abs(int(c.value) - int(target.value));
  const int d2 = 256 - d;
  // Picks the shorter way round. From 250 to 10, d is 240 and d2 is 16, so the angle counts up; a
  // step of 10 gives 260, which the cast wraps to 4. An exact half turn also counts up.
  const bool down = c.value > target.value ? d < d2 : d > d2;
  const int m = std::min(d, d2);
  ANGLE next = k >= m ? target : ANGLE(static_cast<unsigned char>(down ? c.value - k : c.value + k));
  // Such a part may not swing more than 32 away from its uplink. With the uplink at 0, a turn from
  // 30 towards 100 by 5 would reach 35 and is held at 32.
  if (uplink && sprite_rules::weaponOption(vid, 11) && uplink->vid && uplink->vid->noAnimCadr[6] == 0) {
    const ANGLE u = uplink->direction;
    if (angleGap(next, u) > 32 && angleGap(target, u) > 32)
      next = down ? u - ANGLE(32) : u + ANGLE(32);
  }
  SetDirection(next, false);
  if (next == target)
    return ANGLE(0);
  return ANGLE(static_cast<unsigned char>(angleGap(direction, target)));
}

ANGLE SPRITE::TurnTowardsGoal(std::uint32_t elapsed) {
  if (!goal)
    return ANGLE(0);
  ANGLE target = GetDirectionTo(goal);
  // A sprite moving backwards keeps its back to the goal.
  if (speed < 0.0f)
    target += ANGLE(128);
  return TurnTowards(target, elapsed);
}

// Gives the first obstacle on the way to the point and moves the point to where the trace stopped.
// A free line gives null and leaves the point as it was.
SPRITE *SPRITE::TraceMoveLine(VECTOR &point) {
  if (vid->subKind == 0)
    return nullptr;
  VECTOR p = position;
  // Stops lie 8 apart on the longer of the x and y axes: a move of (40, 20) has 5 steps of (8, 4).
  const float m = std::max(std::fabs(point.x - p.x), std::fabs(point.y - p.y));
  const int n = int(m / 8.0f);
  // Shorter moves are not traced, and this also keeps m from being 0 in the divisions below.
  if (!(n >= 1))
    return nullptr;
  const VECTOR step{(point.x - p.x) * 8.0f / m, (point.y - p.y) * 8.0f / m, (point.z - p.z) * 8.0f / m};
  MAP *const map = MAP::instancePtr();
  SPRITE_COLLECTOR *const collector = MAP::collector;
  for (int i = 0; i < n; ++i) {
    if (map && map->isBelowGround(p)) {
      point = p;
      return groundMarker();
    }
    p = VECTOR{p.x + step.x, p.y + step.y, p.z + step.z};
    // Sprites are not tested at the first stop, only from the second one on.
    if (i < 1 || !collector)
      continue;
    SPRITE_COLLECTOR::RectCursor cursor;
    const float hx = vid->halfSize[0], hy = vid->halfSize[1];
    for (SPRITE *s = collector->FindFirstInRect(p.x - hx, p.y - hy, p.x + hx, p.y + hy, &cursor); s;
         s = collector->FindNextInRect(&cursor)) {
      if (s == this || !s->vid || (s->GetCollisionClass() & vid->subKind) == 0)
        continue;
      if (!s->OverlapsVidAt(vid, p, direction))
        continue;
      // The height spans must meet as well; touching ends count.
      if (p.z <= s->position.z + s->vid->size.z && s->position.z <= p.z + vid->size.z) {
        point = p;
        return s;
      }
    }
  }
  return nullptr;
}

bool SPRITE::OverlapsVidAt(VID *image, const VECTOR &point, ANGLE dir) const {
  if (!image || !vid)
    return false;
  // Images with this bit never overlap another sprite of the same image.
  if ((vid->param5 & (1 << 12)) && vid == image)
    return false;
  // The comparison is strict, so boxes that merely touch do not overlap: half widths of 10 and 6
  // need a distance under 16.
  if (!(std::fabs(position.x - point.x) < vid->halfSize[0] + image->halfSize[0] &&
        std::fabs(position.y - point.y) < vid->halfSize[1] + image->halfSize[1]))
    return false;
  return OverlapsVidPrecise(image, point, dir);
}

namespace {

// The centre offset of one box of an elongated image.
VECTOR2 boxOffset(const VID *image, ANGLE dir) {
  // The two boxes lie at plus and minus this offset, along the direction. A fileSize.y of 100 puts
  // them 27 from the centre before the vertical foreshortening.
  const float r = 0.27f * image->fileSize.y;
  return VECTOR2{-r * dir.sin(), foreshortening * r * dir.cos()};
}

bool within(float ax, float ay, float bx, float by, float wx, float wy) {
  return std::fabs(ax - bx) < wx && std::fabs(ay - by) < wy;
}

} // namespace

bool SPRITE::OverlapsVidPrecise(VID *image, const VECTOR &point, ANGLE dir) const {
  if (!image || !vid)
    return false;
  const bool ownLong = vid->optionBit(ImageOption::SquareBox);
  const bool itsLong = image->optionBit(ImageOption::SquareBox);
  // With two plain boxes the caller's box test has already decided. Calling this method without
  // that test would give true at any distance.
  if (!ownLong && !itsLong)
    return true;
  const float x = position.x, y = position.y;
  if (!ownLong) {
    const VECTOR2 o = boxOffset(image, dir);
    const float wx = 0.6f * image->fileSize.x + vid->halfSize[0];
    const float wy = 0.3f * image->fileSize.y + vid->halfSize[1];
    return within(point.x + o.x, point.y + o.y, x, y, wx, wy) || within(point.x - o.x, point.y - o.y, x, y, wx, wy);
  }
  if (!itsLong) {
    const VECTOR2 o = boxOffset(vid, direction);
    const float wx = 0.6f * vid->fileSize.x + image->halfSize[0];
    const float wy = 0.3f * vid->fileSize.y + image->halfSize[1];
    return within(x + o.x, y + o.y, point.x, point.y, wx, wy) || within(x - o.x, y - o.y, point.x, point.y, wx, wy);
  }
  const VECTOR2 o1 = boxOffset(vid, direction);
  const VECTOR2 o2 = boxOffset(image, dir);
  const float wx = 0.6f * vid->fileSize.x + 0.6f * image->fileSize.x;
  const float wy = 0.3f * vid->fileSize.y + 0.3f * image->fileSize.y;
  // Each image has two boxes here, so one hit among the four pairings is enough.
  for (float s1 : {1.0f, -1.0f})
    for (float s2 : {1.0f, -1.0f})
      if (within(x + s1 * o1.x, y + s1 * o1.y, point.x + s2 * o2.x, point.y + s2 * o2.y, wx, wy))
        return true;
  return false;
}

bool SPRITE::OverlapsVidAt3D(VID *image, const VECTOR &point, ANGLE dir) const {
  // The flat test must come first, as it also rejects a null image or vid before their sizes are
  // read.
  return OverlapsVidAt(image, point, dir) && position.z + vid->size.z >= point.z &&
         point.z + image->size.z >= position.z;
}

void SPRITE::UpdateMoveAnimation() {
  // Animation 8 is left to play until its frame has passed lastFrame.
  if ((flags & F_NET_CREATED) || IsDying() || (animation == 8 && frame <= lastFrame))
    return;
  auto become = [](SPRITE *s, int anim) {
    // Setting the running animation again is skipped, so it is not restarted.
    if (s->animation != anim)
      s->ChangeAnimation(anim, false, true);
  };
  if (speed == 0.0f) {
    if (!uplink || uplink->speed == 0.0f) {
      if (animation != 0 && animation != 10)
        ChangeAnimation(0, false, true);
      if (link && link->animation == 2)
        link->ChangeAnimation(0, false, true);
      return;
    }
    if (animation == 10)
      return;
    if (uplink->animation == 6) {
      become(this, 0);
      return;
    }
    // A resting part on a moving uplink plays 2 when it points roughly along or against the
    // uplink's direction and 0 when across it: gaps of 20 and 110 give 2, a gap of 64 gives 0.
    const int gap = angleGap(uplink->direction, direction);
    become(this, (gap < 35 || gap > 96) ? 2 : 0);
    return;
  }
  const float full = GetSpeed();
  // Without F_MOVING, a quarter of full speed or less plays 1: at a full speed of 8 that is up to
  // 2.
  if (!(flags & F_MOVING) && std::fabs(speed) <= 0.25f * std::fabs(full)) {
    become(this, 1);
    return;
  }
  if (animation == 6 && link && sprite_rules::weaponOption(link->vid, 11) &&
      angleGap(link->direction, direction) > 64) {
    if (std::fabs(speed) > std::fabs(full))
      speed = full;
    return;
  }
  become(this, 2);
}
