// The per-frame update of a sprite: culling, weapon keys, movement, child trails, timers, the frame step with its
// events, sounds, spawns and thinking, the end of life, the command lists and the lifetime.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "core/saturated.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "world/map/region.h"
#include "sound/engine.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Compared for equality as "no value set": a thinkPeriod of this turns periodic thinking off, a
// lifetime of this does not run down, and a keyTime of this makes tactWeaponKeys derive the span
// itself.
constexpr std::int32_t Never = 999999;
// A running timer at or above this value is in the reload sound phase; falling below it completes
// the reload in tactTimer.
constexpr std::uint32_t TimerBase = 99000;
constexpr std::uint32_t F2_SOUND_STARTED = 1u << 1;
constexpr std::uint32_t F2_RELOAD_SOUND = 1u << 8;
constexpr std::uint32_t F2_VANISH = 1u << 11;
constexpr std::uint32_t F2_QUIET = 1u << 15;
constexpr float CullRadius = 2000.0f;
constexpr std::uint32_t TrailIntervalCap = 30000;
// A script that keeps switching animations from their start events must not hold the tact forever.
constexpr int AnimationStartLimit = 32;

float asFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The last multiple of the period at or before now lies after `since`.
bool periodPassed(std::uint32_t now, std::uint32_t period, std::uint32_t since) { return now - now % period > since; }

void playSound(SPRITE &s, int sound) {
  if (sound != 0)
    s.PlaySFX(sound);
}

} // namespace

// Movement, child emission, the timer and attacks run on each tact that gets past culling;
// everything after tactFrameDue runs once per frame step. frameTime holds the clock of the last
// completed step, so code that measures elapsed time must come before it is set to now near the
// end.
void SPRITE::Tact() {
  MAP *const map = MAP::instancePtr();
  if ((flags & F_DESTROYING) || !vid || !map)
    return;
  RaiseVidEvent(22, this, 0);

  // An idle sprite far from the player skips the rest of its tact, but event 22 has already been
  // raised. With net sync active it must also be far from every participant; without it, culling
  // needs players[0] to have a hero.
  if (GetAnimation() == 0 && timer == 0 && moveMode() == 0 && Action(ACT_GET_LIST_COUNT, 0, 0, 0) == 0 &&
      (vid->layerMask & 0x21) == 0 && !map->isNearPlayer(core::saturatedInt(position.x), core::saturatedInt(position.y), int(CullRadius))) {
    if (map->netSyncActive) {
      if (!map->isNearParticipant(core::saturatedInt(position.x), core::saturatedInt(position.y), int(CullRadius)))
        return;
    } else if (map->players[0] && map->players[0]->hero) {
      return;
    }
  }

  if (map->getEngineVersion() < 12)
    rewriteOldThinkPeriods();

  // Taken before keys, movement and timers can switch the animation; tactFrameDue compares against
  // it.
  const int a0 = GetAnimation();
  const std::uint32_t now = MAP::gameClock;
  const std::uint32_t dt = now - MAP::previousGameClock;

  if ((vid->state & WeaponKeyStateBits) && extData)
    tactWeaponKeys();

  // Move runs on every tact, so it sees the previous tick in frameTime instead of the last frame
  // step. The saved value must come back, because thinking, lifetime and frame timing below still
  // measure from it.
  if (!uplink) {
    const std::uint32_t kept = frameTime;
    frameTime = MAP::previousGameClock;
    Move();
    frameTime = kept;
  }

  tactChildEmission(dt);

  if (moveMode() == 7) {
    if (!goal || TurnTowards(goal->direction, dt).value == 0)
      SetMoveModeOwn(0, nullptr);
  }

  tactTimer(dt);

  if (vid->stateBit(ImageState::Armed) && !IsDying())
    AttackTact();

  if (!tactFrameDue(a0))
    return;

  // Animation start events; a script answer other than 0 ends the tact.
  for (int guard = 0;
       guard < AnimationStartLimit && (frame == firstFrame || vid->optionBit(ImageOption::ServeEveryFrame)); ++guard) {
    // The event number is the animation itself. If the handler switches animation without ending
    // the tact, the loop raises the new animation's event too, provided the loop condition still
    // holds.
    const int anim = GetAnimation();
    if (RaiseVidEvent(anim, nullptr, 0))
      return;
    if (GetAnimation() == anim)
      break;
  }

  // Read again because the events may have switched the animation; an index outside the tables
  // falls back to 0.
  const int anim = (animation >= 0 && animation < VID::AnimCount) ? animation : 0;
  const int sound = vid->SFX[anim];
  if (sound != 0) {
    const sound::Engine *engine = sound::Engine::instancePtr();
    const bool repeating = engine && engine->isSfxFlagged(sound);
    // An unflagged sound plays once until its started bit is cleared, while a flagged one is
    // requested again on each frame step.
    if (!(flags2 & F2_SOUND_STARTED) && !repeating) {
      flags2 |= F2_SOUND_STARTED;
      PlaySFX(sound);
    }
    if (repeating)
      PlaySFX(sound);
  }

  SPRITE *spawned = nullptr;
  const VID *child = vid->child[anim];
  const WeaponRecord *ownWeapon = vid->weapon;
  // AnimatesParent children are left to tactChildEmission, and an attack that has made its shot
  // does not spawn again.
  if (child && !child->optionBit(ImageOption::AnimatesParent) && !(anim == 8 && (flags2 & F2_SHOT_MADE))) {
    // The sign of animParamD picks the frame and its magnitude the count: -3 spawns three on the
    // last frame.
    const bool atLast = vid->optionBit(ImageOption::SpawnOnLastFrame) || vid->animParamD[anim] < 0;
    const int edge = atLast ? lastFrame : firstFrame;
    if (anim == 8 && ownWeapon && (ownWeapon->options & (1u << 4))) {
      // Two-barrel weapons fire twice per animation: for frames 0 to 7 at frame 4 and at the edge
      // frame. With a volley of two, alternateBarrels flips flag bit 3 on each call, and
      // finishVolley marks the shot made only once that bit is clear again, so the first barrel
      // does not block the second.
      if (frame == (firstFrame + lastFrame + 1) / 2 || frame == edge)
        spawned = SpawnAnimationSprites();
    } else if (vid->optionBit(ImageOption::ServeEveryFrame) || frame == edge) {
      spawned = SpawnAnimationSprites();
    }
  }

  // An armed link's weapon sets the period, yet the sprite's own weapon decides whether thinking
  // waits for the last frame.
  const WeaponRecord *thinking = HasArmedLink() ? link->vid->weapon : ownWeapon;
  if (thinking && thinking->thinkPeriod != Never) {
    std::uint32_t period = std::uint32_t(thinking->thinkPeriod);
    if (vid->options2 & imageBit(ImageOption2::RandomWeaponDelay))
      period = GetRandomizedDelay(period);
    // Due when a multiple of the period lies after the last step: with period 1000, last step 1950
    // and now 2010, 2000 is later than 1950. Testing for zero first avoids a modulo by zero.
    const bool due = period == 0 || periodPassed(now, period, frameTime);
    if (due && (frame == lastFrame || !(ownWeapon && (ownWeapon->options & (1u << 10)))))
      Think();
  }

  ++frame;

  // A dying animation without frames ends on its first step. The frame is put back in range before
  // EndOfLife, and deletion is queued because this method is still running on the sprite.
  if (IsDying() && (frame > lastFrame || vid->animCadrCount[anim] == 0)) {
    frame = lastFrame;
    EndOfLife(spawned);
    if (MAP::collector)
      MAP::collector->QueueDelete(this);
    return;
  }

  if (position.z < -10000.0f) {
    KLOG_ERROR << "[SPRITE] Invalid Z coord (" << core::saturatedInt(position.z) << ") for " << vid->nVid << "(" << vid->name << ")";
    if (MAP::collector)
      MAP::collector->QueueDelete(this);
    return;
  }

  if (!TakeListedActions())
    return;

  // Runs down by the time since the last frame step, not since the last tact. On expiry the sprite
  // is either queued for deletion or switched to animation 15.
  if (extData && extData->lifetime != Never && !IsDying()) {
    const std::int64_t elapsed = std::int64_t(now - frameTime);
    if (elapsed < extData->lifetime) {
      extData->lifetime -= std::int32_t(elapsed);
    } else if (flags2 & F2_VANISH) {
      if (MAP::collector)
        MAP::collector->QueueDelete(this);
      return;
    } else {
      ChangeAnimation(15, false, !(flags2 & F2_QUIET));
    }
  }

  // Also relies on the old frameTime. giveShotRPGParameters gives a ranged shot its own copy of
  // these values, so its distance does not add to the shooter's.
  if (rpgParameters && rpgParameters->rangeEnabled && speed != 0.0f)
    rpgParameters->travelled += std::fabs(float(now - frameTime) * speed);

  frameTime = now;
  if (frame > lastFrame)
    frame = firstFrame;

  if (link && vid->frameLinkPoints && frame >= 0 && std::size_t(frame) < vid->frameLinkPoints->size()) {
    const VECTOR &p = (*vid->frameLinkPoints)[std::size_t(frame)];
    link->SetCoor(VECTOR{position.x + p.x, position.y + p.y, position.z + p.z}, false);
  }

  // The old marks are removed before the new frame's are set; during the first 2000 clock units
  // this is repeated even if the frame stays the same.
  if (MarksHeightGrid() && extData && (extData->gridFrame != frame || now - birthTime < 2000u)) {
    vid->ResetGridZ(this);
    vid->SetGridZ(this);
  }
}

// Writes into the weapon record the image points to, not into the sprite, so whatever shares that
// record gets the new period.
void SPRITE::rewriteOldThinkPeriods() {
  WeaponRecord *const armedRecord = HasArmedLink() ? link->vid->weapon : nullptr;
  if (vid->nVid == 290) {
    if (WeaponRecord *r = armedRecord ? armedRecord : vid->weapon)
      r->thinkPeriod = 0;
  } else if (vid->nVid == 905) {
    if (vid->weapon)
      vid->weapon->thinkPeriod = 1500;
  } else if (vid->spriteClass == image_class::Unit && (vid->layerMask & (1 << 3))) {
    if (WeaponRecord *r = armedRecord ? armedRecord : vid->weapon) {
      r->thinkPeriod = 1000;
      if (r->options & (1u << 20))
        r->thinkPeriod = 10;
    }
  }
}

void SPRITE::tactWeaponKeys() {
  const WeaponRecord *w = vid->weapon;
  if (!w)
    return;
  SpriteExtData &x = *extData;
  const std::uint32_t now = MAP::gameClock;
  // A start later than the clock would wrap the unsigned subtraction below, so the charge
  // restarts.
  if (x.chargeStart > now) {
    x.chargeStart = now;
    x.delayLevel = 0.0f;
  }
  std::uint32_t e = now - x.chargeStart;
  std::int64_t d = w->keyTime;
  bool keyed = true;
  // Without a key time, the span is the dying animation's length or the whole lifetime, rebuilt as
  // what remains plus what has elapsed. With neither, the level stays as it was.
  if (d == Never) {
    const int anim = (animation >= 0 && animation < VID::AnimCount) ? animation : 0;
    if (IsDying() && lastFrame != firstFrame) {
      const std::uint32_t t = std::uint32_t(vid->animTime[anim]);
      d = std::int64_t(lastFrame - firstFrame + 1) * t;
      // Progress within a frame is capped at one frame time: at 50 per frame, frame 3 counted from
      // the first gives 170 after 20 units and 200 after 70.
      e = now - frameTime > t ? std::uint32_t(frame - firstFrame + 1) * t
                              : std::uint32_t(frame - firstFrame) * t + (now - frameTime);
    } else if (x.lifetime != Never) {
      d = std::int64_t(x.lifetime) + e;
    } else {
      keyed = false;
    }
  }
  const int last = std::clamp(w->lastKey, 0, WeaponRecord::KeyCount - 1);
  if (keyed && d != 0) {
    const double span = double(d);
    // The search resumes from the current key, so restarting a cycle must also reset delayLevel to
    // 0.
    int i = std::max(int(x.delayLevel), 0) + 1;
    while (i < last && double(e) >= double(std::uint32_t(std::int64_t(span * double(w->keyStarts[i])))))
      ++i;
    i -= 1;
    if (i >= last) {
      x.delayLevel = float(last);
    } else {
      const double width = double(w->keyStarts[i + 1] - w->keyStarts[i]) * span;
      // A key of no width holds the level at its start.
      const double level = width == 0.0 ? double(i) : (double(e) - span * double(w->keyStarts[i])) / width + i;
      x.delayLevel = float(std::min(level, double(w->lastKey)));
    }
  }
  if (w->keyTime != Never && e > std::uint32_t(w->keyTime)) {
    x.chargeStart = now;
    x.delayLevel = 0.0f;
  }
  if (vid->stateBit(ImageState::FloatKeys)) {
    const float level = x.delayLevel;
    const int k = int(level);
    float value = w->floatKeys[last];
    if (k >= 0 && k < last)
      value = w->floatKeys[k] + (w->floatKeys[k + 1] - w->floatKeys[k]) * (level - float(k));
    x.speed = value + vid->speed;
  }
}

void SPRITE::tactChildEmission(std::uint32_t dt) {
  const int anim = (animation >= 0 && animation < VID::AnimCount) ? animation : 0;
  const VID *child = vid->child[anim];
  if (!child)
    return;
  MAP *const map = MAP::instancePtr();
  if (vid->spriteClass == image_class::Region && asFloat(vid->animParamA[anim]) == 0.0f &&
      asFloat(vid->animParamB[anim]) == 0.0f) {
    const auto *region = dynamic_cast<const REGION *>(this);
    if (!region || child->size.x == 0.0f || child->size.y == 0.0f)
      return;
    const bool everywhere = (region->regionFlags & REGION::F_EVERYWHERE) != 0;
    const float w = everywhere ? map->width : region->width;
    const float h = everywhere ? map->height : region->height;
    // The number of child-sized tiles that fit the area raises the spawn chance. A 400 by 200
    // region with 100 by 100 children gives 8, and a dt of 20 then draws from random(1000 / 20 /
    // 8), which is random(6).
    const float count = w * h / child->size.x / child->size.y;
    const std::uint32_t n = count >= 1.0f ? std::uint32_t(std::min(count, 4.0e9f)) : 0u;
    if (n != 0 && dt != 0 && utils::random(1000u / dt / n) == 0)
      SpawnAnimationSprites();
    return;
  }
  if (!child->optionBit(ImageOption::AnimatesParent) || !extData)
    return;
  const std::uint32_t now = MAP::gameClock;
  const std::uint32_t interval = std::max(extData->spawnInterval, 1u);
  if (!periodPassed(now, interval, MAP::previousGameClock))
    return;
  // The next interval is the longer of the times taken to travel one child width or height: size
  // 20 by 20 at speeds 0.1 and 0.05 gives 200 and 400, so 400. A zero component gives the cap.
  const float a = speed * direction.sin();
  const float b = -direction.cos() * speed - (verticalSpeed - child->speed2);
  float next = float(TrailIntervalCap);
  if (a != 0.0f && b != 0.0f)
    next = std::min(std::max(std::fabs(child->size.x / a), std::fabs(child->size.y / b)), float(TrailIntervalCap));
  std::uint32_t value = std::uint32_t(next);
  // Halved because alternateBarrels lets a two-projectile volley release one per call.
  if (anim == 8 && vid->weapon && (vid->weapon->options & (1u << 4)))
    value /= 2;
  extData->spawnInterval = std::max(std::min(value, TrailIntervalCap), 1u);
  SpawnAnimationSprites();
}

void SPRITE::tactTimer(std::uint32_t dt) {
  if (timer == 0)
    return;
  // A timer that runs out also ends move mode 18 and returns before the reload handling.
  if (dt >= timer) {
    timer = 0;
    if (moveMode() == 18) {
      flags &= ~F_TIMED_WAIT_TEST;
      SetMoveMode(0, nullptr);
    }
    return;
  }
  timer -= dt;
  if (!extData || extData->weaponState >= 0)
    return;
  // With dt 16, a timer at 99020 drops to 99004 and plays sound 9; the next tact reaches 98988,
  // stops it, plays sound 10 and reports the reload. The flag makes that crossing happen once.
  if (timer >= TimerBase) {
    flags2 |= F2_RELOAD_SOUND;
    playSound(*this, vid->SFX[9]);
  } else if (flags2 & F2_RELOAD_SOUND) {
    flags2 &= ~F2_RELOAD_SOUND;
    if (sound::Engine *engine = sound::Engine::instancePtr())
      engine->sfxStop(vid->SFX[9]);
    playSound(*this, vid->SFX[10]);
    OnWeaponReloaded();
  }
}

bool SPRITE::tactFrameDue(int a0) {
  const std::uint32_t now = MAP::gameClock;
  std::uint32_t base = frameTime;
  if (frameHoldTime != 0 && UsesFireRateRule()) {
    // Until the shot is made, a held fire-rate weapon steps on every tact unless its image sets
    // FireRateRule. Otherwise the wait counts from frameHoldTime, which catchUpLateFrames moves on
    // with each volley.
    if (!((flags2 & F2_SHOT_MADE) || (vid->options2 & imageBit(ImageOption2::FireRateRule))))
      return true;
    base = frameHoldTime;
  } else if (GetAnimation() == 8 && !(flags2 & F2_SHOT_MADE) && frame == firstFrame) {
    return true;
  }
  // A sprite born on this tick waits for a later one, unless an attack case above has already
  // returned true.
  if (birthTime == now || now - base < GetAnimationFrameTime())
    return false;
  // With this image flag, an animation switched earlier in the same tact does not step until a
  // later one.
  return !(GetAnimation() != a0 && (vid->imageFlags & (1u << 6)));
}
