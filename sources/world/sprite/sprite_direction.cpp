// SPRITE direction with its link chain, animation and frame range, drawing scale, colour offset and army.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "world/sprite/linker.h"
#include "world/map/map.h"
#include "sound/engine.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"

using sprite_rules::angleGap;
using sprite_rules::foreshortening;

namespace {

// Moves the frame range of the sprite's animation onto the frames of direction d.
void moveFrameRange(SPRITE &s, ANGLE d) {
  MAP *const map = MAP::instancePtr();
  const VID &v = *s.vid;
  const bool fixedVariant = map && map->getEngineVersion() >= 20 && v.optionBit(ImageOption::FixedDirectionVariant);
  if (v.noDir == 1 || fixedVariant || s.animation < 0 || s.animation >= VID::AnimCount)
    return;
  // The place within the animation survives the turn. With animFirstCadr 100, count 8 and
  // direction index 3 the range becomes 124 to 131, and a sprite that was 5 frames in continues at
  // 129.
  const int offset = s.frame - s.firstFrame;
  const int count = v.animCadrCount[s.animation];
  s.firstFrame = v.animFirstCadr[s.animation] + count * v.GetDirectionIndex(d);
  s.lastFrame = s.firstFrame + count - 1;
  s.frame = std::min(s.firstFrame + offset, s.lastFrame);
}

// (x, y) turned by the angle, its y foreshortened.
VECTOR2 turned(float x, float y, ANGLE a) {
  return VECTOR2{x * a.cos() - y * a.sin(), foreshortening * (y * a.cos() + x * a.sin())};
}

} // namespace

// Turns this sprite alone, with no collision test and no walk along the links. SetDirection uses
// it on each link it turns, which keeps the walk in a single loop instead of a recursion.
void SPRITE::applyDirection(ANGLE dir) {
  if (dir == direction)
    return;
  moveFrameRange(*this, dir);
  direction = dir;
}

// Turns the sprite, then walks its link chain, placing and turning each link until one keeps its
// own direction. The member direction holds the old angle during the walk and is set only
// afterwards; the weapon animations are matched last because they compare the new angles.
void SPRITE::SetDirection(ANGLE d, bool pivotLinks) {
  if (d == direction)
    return;
  const ANGLE old = direction;
  // The new direction is set only for the collision test and put back in either case. A blocked
  // turn therefore leaves frames, links and direction untouched.
  if (vid->optionBit(ImageOption::SquareBox)) {
    direction = d;
    const bool blocked = CollideAt(position) != nullptr;
    direction = old;
    if (blocked)
      return;
  }
  // The frame has to move first, because the walk reads c->frame to find the link point of the new
  // direction.
  moveFrameRange(*this, d);
  MAP *const map = MAP::instancePtr();
  const int version = map ? map->getEngineVersion() : 10;
  SPRITE *c = this;
  bool first = true;
  // c trails one link behind l, and the continue statements below still advance both.
  for (SPRITE *l = link; l; c = l, l = l->link, first = false) {
    const VID &cv = *c->vid;
    const ANGLE s = cv.SnapAngle(d);
    VECTOR b = cv.linkPoint;
    bool rpgPoint = false;
    // The role-playing offset replaces the image's link point for the first link only, and also
    // sets that link's height.
    if (first && (flags2 & F2_RPG_OFFSET) && rpgParameters) {
      b = rpgParameters->offset;
      rpgPoint = true;
      l->SetCoor(VECTOR{l->position.x, l->position.y, rpgParameters->offset.z + position.z}, false);
    }
    if (auto *linker = dynamic_cast<LINKER *>(l); linker && l->vid->spriteClass == image_class::Linker && !rpgPoint) {
      // A linker is placed around its master, not around the previous link. One that belongs to
      // another master is left alone, but the walk goes on past it.
      if (linker->master != this)
        continue;
      if (!l->vid->optionBit(ImageOption::FixedLinks)) {
        const VECTOR2 o = turned(linker->offsetX, linker->offsetY, s - ANGLE(linker->baseDirection));
        l->SetCoorXY(VECTOR2{position.x + o.x, position.y + o.y});
      }
      if (l->vid->turnRate == 0.0f)
        l->applyDirection(d);
      continue;
    }
    if (!l->vid->optionBit(ImageOption::FixedLinks)) {
      if (l->vid == cv.linkVid && cv.frameLinkPoints) {
        if (c->frame >= 0 && std::size_t(c->frame) < cv.frameLinkPoints->size()) {
          const VECTOR &point = (*cv.frameLinkPoints)[std::size_t(c->frame)];
          l->SetCoorXY(VECTOR2{c->position.x + point.x, c->position.y + point.y});
        }
      } else if (b.x != 0.0f || b.y != 0.0f || rpgPoint) {
        if (version < 15) {
          const VECTOR2 o = turned(cv.linkPoint.x, cv.linkPoint.y, s);
          l->SetCoorXY(VECTOR2{c->position.x + o.x, c->position.y + o.y});
        } else if (pivotLinks && first) {
          const VECTOR2 o = turned(b.x, b.y, s);
          const VECTOR before = l->position;
          l->SetCoorXY(VECTOR2{position.x + o.x, position.y + o.y});
          // The second link is shifted by as much as the first one really moved: if the first goes
          // from (100, 50) to (104, 47), the second moves by (4, -3).
          if (SPRITE *after = l->link)
            after->SetCoorXY(
                VECTOR2{after->position.x + l->position.x - before.x, after->position.y + l->position.y - before.y});
        } else {
          // This equals turned(b.x, -b.y, s), so y has the opposite sign to the branches above and
          // the two formulas cannot be swapped.
          const VECTOR2 o{b.x * s.cos() + b.y * s.sin(), foreshortening * (b.x * s.sin() - b.y * s.cos())};
          l->SetCoorXY(VECTOR2{c->position.x + o.x, c->position.y + o.y});
        }
      }
    }
    if (l->vid->turnRate == 0.0f) {
      l->applyDirection(d);
    } else if (sprite_rules::weaponOption(l->vid, 11) && cv.noAnimCadr[6] == 0 && angleGap(d, l->direction) > 32) {
      // The link keeps its angle relative to the carrier: with old 0, d 40 and the link at 90, the
      // gap of 50 exceeds 32 and the link goes to 130.
      l->applyDirection(l->direction - old + d);
    } else {
      // A link that turns by itself keeps its direction, and the links beyond it are neither moved
      // nor turned.
      break;
    }
  }
  direction = d;
  // Seen from the weapon: it joins its carrier's animation 2 only while the two directions are
  // less than 35 apart, and otherwise drops back to 0.
  if (sprite_rules::weaponOption(vid, 11) && uplink) {
    if (uplink->animation == 2 && angleGap(uplink->direction, d) < 35) {
      if (animation == 0)
        ChangeAnimation(2, false, true);
    } else if (animation == 2) {
      ChangeAnimation(0, false, true);
    }
  }
  // The same match seen from the carrier, whose turn can bring its weapon into or out of line.
  if (link && sprite_rules::weaponOption(link->vid, 11)) {
    if (animation == 2 && angleGap(link->direction, d) < 35) {
      if (link->GetAnimation() == 0)
        link->ChangeAnimation(2, false, true);
    } else if (link->animation == 2) {
      link->ChangeAnimation(0, false, true);
    }
  }
}

void SPRITE::ChangeAnimation(int a, bool soundFlag, bool toLinks) {
  // The unsigned cast turns negative numbers into huge ones, so one comparison admits just 0 to
  // 16.
  if (unsigned(a) > 16u) {
    KLOG_ERROR << "Invalid animation: " << a;
    return;
  }
  // Links come before the early return below, so they get the animation even if this sprite
  // already plays it. Animations 15 and 16 reach every link; others stop at a link that has a
  // weapon number, plays animation 8 or is dying.
  if (toLinks && link) {
    SPRITE *const l = link;
    if (a == 15 || a == 16 || (l->vid->weaponNo == 0 && l->animation != 8 && !l->IsDying()))
      l->ChangeAnimation(a, soundFlag, toLinks);
  }
  // Animation 8 is the one that may restart while it is already playing.
  if (a == animation && a != 8)
    return;
  if (a != animation)
    frameHoldTime = 0;
  if (soundFlag)
    flags2 |= F2_SOUND_PLAYED;
  else
    flags2 &= ~F2_SOUND_PLAYED;
  MAP *const map = MAP::instancePtr();
  const int version = map ? map->getEngineVersion() : 10;
  const VID &v = *vid;
  const int previous = animation;
  // Without frames of their own, animations 15 and 16 freeze the sprite on its present frame by
  // shrinking the range to it.
  if ((a == 15 || a == 16) && v.noAnimCadr[a] == 0) {
    if (frame > lastFrame)
      frame = firstFrame;
    firstFrame = lastFrame = frame;
  } else {
    ANGLE used = direction;
    // Only the choice of frames follows the motion; the member direction stays as it was.
    if (verticalSpeed != 0.0f && v.optionBit(ImageOption::FacesMotion))
      used = ANGLE(speed * direction.sin() * 1000000.0f, -(speed * direction.cos() + verticalSpeed) * 1000000.0f);
    const int k = (version >= 20 && v.optionBit(ImageOption::FixedDirectionVariant))
                      ? (extData ? extData->frameDirection : 0)
                      : v.GetDirectionIndex(used);
    // With animFirstCadr 60, count 6 and k 2 the range is 72 to 77.
    firstFrame = v.animFirstCadr[a] + v.animCadrCount[a] * k;
    lastFrame = (v.noAnimCadr[a] == 0 && a >= 13) ? firstFrame : firstFrame + v.animCadrCount[a] - 1;
    frame = firstFrame;
    // A weapon leaving animation 2 takes over its carrier's phase if both ranges are equally long:
    // a carrier at frame 43 of 40 to 47 starts the weapon 3 frames in.
    if (uplink && previous == 2 && sprite_rules::weaponOption(vid, 11) &&
        uplink->lastFrame - uplink->firstFrame == lastFrame - firstFrame)
      frame = firstFrame + (uplink->frame - uplink->firstFrame);
  }
  if (link && v.frameLinkPoints && frame >= 0 && std::size_t(frame) < v.frameLinkPoints->size()) {
    const VECTOR &point = (*v.frameLinkPoints)[std::size_t(frame)];
    link->SetCoor(VECTOR{position.x + point.x, position.y + point.y, position.z + point.z}, false);
  }
  // Time since the last frameTime is charged before frameTime is reset, or it would be lost:
  // lifetime 500 with 200 elapsed leaves 300. The value 999999 is exempt from the countdown.
  if (extData && extData->lifetime != 999999) {
    const std::int64_t spent = std::int64_t(MAP::gameClock - frameTime);
    extData->lifetime = std::int32_t(std::max<std::int64_t>(0, extData->lifetime - spent));
  }
  frameTime = MAP::gameClock;
  animation = a;
  bool leavesRegistry = false;
  if ((a == 15 || a == 16) && MAP::collector && (flags & F_NET_SYNC) && !(flags & F_NET_CREATED)) {
    MAP::collector->pushSpriteEvent(this, a == 15 ? 1 : 2, -1, 1);
    MAP *const map = MAP::instancePtr();
    leavesRegistry = (map && map->netSyncActive) || MAP::collector->inTactStarted;
  }
  if ((flags2 & F2_SOUND_PENDING) && v.SFX[a] != 0) {
    sound::Engine *const engine = sound::Engine::instancePtr();
    // If the engine has the effect flagged, the sound stays pending and a later animation change
    // tries again.
    if (!(engine && engine->isSfxFlagged(v.SFX[a]))) {
      flags2 &= ~F2_SOUND_PENDING;
      flags2 |= F2_SOUND_PLAYED;
      PlaySFX(v.SFX[a]);
    }
  }
  // Last: the release may be the sprite's final reference.
  if (leavesRegistry)
    MAP::collector->unregisterSprite(this);
}

void SPRITE::SetScale(const VECTOR &scale) {
  // Called for its side effect: extData is written directly below and must exist by then.
  GetExtData();
  SPRITE_COLLECTOR *const collector = MAP::collector;
  const bool regrid = collector && vid->layer < 3;
  const bool marks = MarksHeightGrid();
  // The registry holds references; one of our own keeps the sprite alive while it is out.
  AddRef();
  // The sprite leaves the collector and the height grid under its old scale and returns under the
  // new one, so each removal matches what was entered.
  if (regrid)
    collector->RemoveSprite(this);
  if (marks)
    vid->ResetGridZ(this);
  extData->scale = scale;
  if (regrid)
    collector->AddSprite(this);
  if (marks)
    vid->SetGridZ(this);
  --noRef;
  if (vid->optionBit(ImageOption::SharesScale)) {
    const VECTOR own = GetScale();
    const VECTOR value{own.x * vid->scale.x, own.y * vid->scale.y, own.z * vid->scale.z};
    // Each link ends with this sprite's value, even if a nearer link shares its own scale, because
    // the loop reaches the farther link afterwards.
    for (SPRITE *s = link; s; s = s->link)
      s->SetScale(value);
  }
}

void SPRITE::SetGamma(const Gamma &gamma) { GetExtData()->gamma = gamma; }

void SPRITE::AddGamma(const Gamma &gamma) {
  // With no offset of its own the sprite starts from the army's, so the stored sum contains that
  // colour and hides a later army change unless it is zero.
  const Gamma sum = GetGamma() + gamma;
  GetExtData()->gamma = sum;
}

Gamma SPRITE::GetGamma() const {
  // An all-zero offset counts as unset and gives way to the army's.
  const Gamma g = (extData && !extData->gamma.isZero()) ? extData->gamma : vid->armyGamma[army()];
  if (!extData || !vid->stateBit(ImageState::IntKeys) || !vid->weapon)
    return g;
  const WeaponRecord &w = *vid->weapon;
  const float level = std::max(extData->delayLevel, 0.0f);
  const int i = int(level);
  const float f = level - float(i);
  int track[4];
  for (int t = 0; t < 4; ++t) {
    // Linear blend between neighbouring keys: level 2.25 between keys 100 and 140 gives 110. From
    // level 7 on the last key is used, which keeps i + 1 inside the table.
    if (i < 7)
      track[t] = int(float(w.intKeys[t][i]) + float(w.intKeys[t][i + 1] - w.intKeys[t][i]) * f);
    else
      track[t] = w.intKeys[t][7];
  }
  return g + Gamma(track[3], track[0], track[1], track[2]);
}

void SPRITE::SetArmy(int newArmy) {
  // Scripts may hand any number; the lists are indexed by the masked one.
  const int a = newArmy & 7;
  const int old = army();
  SPRITE_COLLECTOR *const collector = MAP::collector;
  // This reference keeps the sprite alive while the old army's list lets go of it.
  AddRef();
  if ((vid->layerMask & ((1 << 3) | (1 << 4))) && collector) {
    collector->armyLists[old].removeRelease(this);
    // The new list needs a reference of its own, replacing the one that removeRelease gave up.
    AddRef();
    collector->armyLists[a].add(this);
  }
  flags = (flags & ~F_ARMY) | std::uint32_t(a);
  if (link)
    link->SetArmy(a);
  const int oldMax = vid->armyMaxHealth[old];
  const int newMax = vid->armyMaxHealth[a];
  if (oldMax != newMax) {
    // Health keeps its share of the maximum in 256ths, rounded down at each division: 50 of 100
    // becomes 100 of 200, but 33 of 100 becomes 65. The lower bound of 1 avoids dividing by zero.
    const std::int64_t h = (std::int64_t(health) * 256 / std::max(oldMax, 1)) * newMax / 256;
    SetHealth(float(h));
  }
  if (vid->optionBit(ImageOption::InterfaceFrame)) {
    if (a == 0) {
      flags &= ~F_NOT_CLICKABLE;
      if (link)
        MarkClickable();
    } else {
      flags |= F_NOT_CLICKABLE;
      if (link)
        MarkNotClickable();
    }
  }
  // The guard keeps the old army's count from going below zero.
  if (vid->armyCount[old] > 0)
    --vid->armyCount[old];
  ++vid->armyCount[a];
  if (a == 4 && extData)
    extData->scriptSlot = -1;
  --noRef;
}
