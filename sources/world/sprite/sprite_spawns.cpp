// The sprites an animation spawns: debris, produced units, menu items and the projectiles of shots.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "script/pointer_storage.h"
#include "core/utils.h"
#include "core/weak_holder.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/map/region.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

constexpr float foreshortening = 4096.0f / 5793.0f;
constexpr int LinkChainLimit = 16;
// The end-of-life damage a shot carries in its integer list starts with this mark.
constexpr int ShotDamageMark = 123456;

float paramFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

bool isClass(const SPRITE *s, int spriteClass) { return s && s->vid && s->vid->spriteClass == spriteClass; }

// 0 .. x from the generator the image asks for.
float randomUpTo(const VID *image, float x) {
  if (image->stateBit(14))
    return utils::randomFloat(x);
  return float(double(utils::random()) * double(x) / 2147483647.0);
}

// An offset (sideways a, forward b) turned by the direction onto the foreshortened ground.
struct Offset {
  float dx = 0.0f;
  float dy = 0.0f;
  float sideX = 0.0f;
  float sideY = 0.0f;
};

Offset turned(float a, float b, ANGLE d) {
  const float c = d.cos();
  const float s = d.sin();
  Offset o;
  o.sideX = a * c;
  o.sideY = foreshortening * a * s;
  o.dx = o.sideX + b * s;
  o.dy = o.sideY - foreshortening * b * c;
  return o;
}

bool inMode4or5(const SPRITE *s) { return s->moveMode() == 4 || s->moveMode() == 5; }

} // namespace

SPRITE *SPRITE::FindMuzzleObstacle(const VECTOR &from, const VECTOR &to, VID *projectile) {
  SPRITE_COLLECTOR *const collector = MAP::collector;
  if (!projectile || projectile->subKind == 0 || !collector)
    return nullptr;
  MAP *const map = MAP::instancePtr();
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float dz = to.z - from.z;
  const int n = int(std::max(std::fabs(dx), std::fabs(dy)) / 6.0f);
  for (int k = 1; k < n; ++k) {
    const float f = float(k) / float(n);
    const VECTOR p{from.x + dx * f, from.y + dy * f, from.z + dz * f};
    const bool aboveGround = !(map && map->isBelowGround(p));
    SPRITE_COLLECTOR::RectCursor cursor;
    for (SPRITE *c = collector->FindFirstInRect(p.x - 2.0f, p.y - 2.0f, p.x + 2.0f, p.y + 2.0f, &cursor); c;
         c = collector->FindNextInRect(&cursor)) {
      if (c == this || !c->vid || !(c->vid->subKind & projectile->subKind) || isClass(c, 7) || isClass(c, 2) ||
          c->vid->stateBit(21) || c->vid->optionBit(17))
        continue;
      if (aboveGround) {
        if (!c->OverlapsVidAt(projectile, p, direction) || p.z > c->position.z + c->vid->size.z ||
            c->position.z > p.z + projectile->size.z)
          continue;
      }
      return c;
    }
  }
  return nullptr;
}

SPRITE *SPRITE::SpawnAnimationSprites() {
  const int A = animation;
  if (A < 0 || A >= VID::AnimCount)
    return nullptr;
  VID *const I = vid;
  VID *const C = I->child[A];
  const int volley = std::abs(I->animParamD[A]);
  int N = volley;
  int start = 0;
  if (!C || C->stateBit(16))
    return nullptr;
  MAP *const map = MAP::instancePtr();
  SPRITE_COLLECTOR *const collector = MAP::collector;
  const float a = paramFloat(I->animParamA[A]);
  const float b = paramFloat(I->animParamB[A]);
  const float c = paramFloat(I->animParamC[A]);

  ANGLE D(0);
  if (!C->optionBit(25))
    D = I->SnapAngle((A == 7 && spawnContext) ? spawnContext->direction : direction);

  // A soldier's weapon does not fire into what stands right at its muzzle.
  if (goal && A == 8 && (isClass(uplink, 7) || (uplink && isClass(uplink->uplink, 7)))) {
    if (!I->child[8])
      return nullptr;
    const VECTOR from{position.x, position.y, position.z + paramFloat(I->animParamC[8])};
    const Offset o = turned(-paramFloat(I->animParamA[8]), paramFloat(I->animParamB[8]), D);
    const VECTOR to{from.x + o.dx, from.y + o.dy, from.z};
    if (FindMuzzleObstacle(from, to, C->child[8])) {
      uplink->SetMoveMode(0, nullptr);
      return nullptr;
    }
  }

  if (link && link->vid && (I->options2 & (1u << 8)) && link->vid->child[A])
    link->SpawnAnimationSprites();

  // Two barrels take turns: one projectile per attack animation.
  if (N == 2 && I->weapon && (I->weapon->options & (1u << 4))) {
    if (flags & (1u << 3)) {
      flags2 &= ~F2_SOUND_PLAYED;
      start = 1;
    } else {
      N = 1;
    }
    flags ^= 1u << 3;
  }

  bool fresh = true;
  const std::uint32_t now = MAP::gameClock;
  const std::uint32_t frameTimeMs = GetAnimationFrameTime();
  std::int64_t late = std::int64_t(now) - std::int64_t(frameHoldTime) - std::int64_t(frameTimeMs);
  if (frameHoldTime == 0 || late <= 0) {
    frameHoldTime = now;
  } else {
    // Frames that came late fire the volleys they missed at once.
    if (UsesFireRateRule() && frameTimeMs != 0 && late > std::int64_t(frameTimeMs)) {
      Action(93, -N, 0, 0);
      N *= 2;
      fresh = false;
      late %= std::int64_t(frameTimeMs);
    }
    frameHoldTime = now - std::uint32_t(late);
  }

  SPRITE *const hero = map ? map->localHero() : nullptr;
  const bool heroPart = (flags2 & F2_HERO_PART) && map;
  bool extra = false;
  if ((flags2 & F2_EXTRA_SHOT) && goal && A == 8) {
    if (flags2 & F2_EXTRA_ON_BURST_END)
      extra = extData && extData->weaponState == -1;
    else if (uplink)
      extra = uplink->CanConvert(this);
    else if (flags2 & F2_HERO_PART)
      extra = hero && hero->CanConvert(this);
    else
      extra = CanConvert(nullptr);
    if (extra) {
      ++N;
      fresh = false;
    }
  }

  if ((flags & F_NET_CREATED) && (I->reverseMask & (1u << A)))
    return nullptr;
  if (!(flags & F_SPAWNING))
    return nullptr;

  const bool sharedShots = (collector && collector->replicaControl == 1) || GetArmyRelation(0) == 2;
  if (GetAnimation() == 8) {
    // Shots of sprites another machine owns come from that machine.
    if ((flags & F_NET_CREATED) && sharedShots)
      return nullptr;
    if (heroPart && hero && (hero->flags & F_NET_CREATED))
      return nullptr;
    if (!heroPart && uplink && (uplink->flags & F_NET_CREATED) && sharedShots)
      return nullptr;
  }

  SPRITE *made = nullptr;
  VECTOR lastAim{0.0f, 0.0f, 0.0f};
  bool recoilDue = false;
  bool drain = false;
  const std::uint32_t elapsed = MAP::gameClock - MAP::previousGameClock;
  for (int i = start; i < N; ++i) {
    made = nullptr;
    const VECTOR P = position;
    float z = position.z + c;

    Offset o;
    if (I->childVid[A] < 0) {
      auto *region = isClass(this, 23) ? dynamic_cast<REGION *>(this) : nullptr;
      if (region && a == 0.0f && b == 0.0f) {
        if (region->regionFlags & REGION::F_EVERYWHERE) {
          const float r2 = randomUpTo(C, map ? map->getHeight() : 0.0f);
          const float r1 = randomUpTo(C, map ? map->getWidth() : 0.0f);
          o.dx = r1 - position.x;
          o.dy = r2 - (position.y - position.z);
        } else {
          const float rh = randomUpTo(C, region->height);
          const float rw = randomUpTo(C, region->width);
          o.dx = region->width / 2.0f - rw;
          o.dy = region->height / 2.0f - rh + position.z;
        }
      } else {
        const float ra = randomUpTo(C, 2.0f * a) - a;
        const float rb = b - randomUpTo(C, 2.0f * b);
        o = turned(ra, rb, D);
      }
    } else if (N == 1 && (C->spriteClass == 8) && a == 0.0f && b == c) {
      o.dx = a;
      o.dy = b;
    } else if (fresh && i == 1 && N == 2) {
      o = turned(-a, b, D);
    } else if (fresh && i == 2 && N == 3) {
      o.dx = b * D.sin();
      o.dy = b * D.cos();
    } else {
      o = turned(a, b, D);
    }
    const VECTOR Q{P.x + o.dx, P.y + o.dy, z};

    if (A == 8 && !goal)
      continue;

    ANGLE E = direction;
    if (C->optionBit(0)) {
      E = ANGLE(static_cast<unsigned char>(C->stateBit(14) ? utils::randomInt(255) : int(utils::random() % 256)));
    } else if (A == 7 && spawnContext) {
      E = spawnContext->direction;
    } else if ((I->optionBit(19) || C->optionBit(19)) && extData) {
      const float mx = std::round(position.x - extData->lastPosition.x);
      const float my = std::round((position.y - position.z) - (extData->lastPosition.y - extData->lastPosition.z));
      if (mx != 0.0f || my != 0.0f)
        E = ANGLE(mx, my);
      else
        E = ANGLE(direction.sin() * speed, -(direction.cos() * speed + verticalSpeed));
    }

    // A produced unit needs room; the image's collision event may clear it.
    if ((C->spriteClass == 2) && collector) {
      SPRITE *blocker = collector->IsPlaceFree(C, Q, E);
      if (blocker && blocker != this) {
        if (C->scriptEvents[19] == 0)
          continue;
        for (int attempt = 0; attempt < 3 && blocker && blocker != this; ++attempt) {
          RaiseVidEvent(19, blocker, 0);
          blocker = collector->IsPlaceFree(C, Q, E);
        }
        if (blocker && blocker != this)
          continue;
      }
    }

    if (I->optionBit(16))
      z += ANGLE(static_cast<unsigned char>((now / 8) % 256)).sin() * I->bobAmplitude;

    if (!map)
      continue;
    if (C->spriteClass == 10) {
      MENU *const menu = map->getMenu();
      const std::uint32_t savedFrame = menu ? menu->currentFrame : 0;
      if (menu)
        menu->currentFrame = menu->frameOf(this);
      made = map->CreateSprite(C, VECTOR{Q.x - map->cameraX, Q.y - map->cameraY, z}, E, this, false);
      if (menu) {
        if (made)
          menu->addSprite(made);
        menu->currentFrame = savedFrame;
      }
    } else {
      made = map->CreateSprite(C, VECTOR{Q.x, Q.y, z}, E, this, false);
    }
    if (!made)
      continue;

    if (rpgParameters && !(C->spriteClass == 10)) {
      int guard = 0;
      for (SPRITE *m = made; m && guard < LinkChainLimit; m = m->link, ++guard)
        m->rpgParameters = rpgParameters;
    }

    if (GetAnimation() == 8 && sharedShots) {
      bool synchronised;
      if (flags & F_NET_SYNC) {
        synchronised = true;
      } else if (heroPart) {
        synchronised = hero && (hero->flags & F_NET_SYNC);
      } else {
        SPRITE *top = this;
        for (int guard = 0; top->uplink && guard < LinkChainLimit; ++guard)
          top = top->uplink;
        synchronised = (top->flags & F_NET_SYNC) != 0;
      }
      if (synchronised)
        made->SetNetSynchronized(true);
    }

    if (IsDying() && (paramValue & (1 << 16))) {
      made->CopyStateFrom(this);
      if (made->link && (made->link->paramValue & (1 << 16)))
        made->link->CopyStateFrom(this);
    }
    if (I->options2 & (1u << 5))
      made->flags = (made->flags & ~F_NOT_CLICKABLE) | (flags & F_NOT_CLICKABLE);
    if (I->options2 & (1u << 6))
      made->SetParameters(getTagText());

    if (I->optionBit(23)) {
      const VECTOR own = GetScale();
      made->SetScale(VECTOR{own.x * I->scale.x, own.y * I->scale.y, own.z * I->scale.z});
      made->CopyRectFrom(this);
      if (IsDying() || animation == 0) {
        if (!(I->options2 & (1u << 7)))
          made->SetGamma(extData ? extData->gamma : Gamma());
        if (C->layerMask & 8) {
          if (GetScriptSlot() >= 0)
            made->SetScriptSlot(GetScriptSlot());
          const core::List<ACT> &orders = GetActionList(0);
          core::PointerStorage *const storage = core::PointerStorage::instancePtr();
          if (orders.size() > 0 && orders[0].cmd != 73 && storage) {
            const int handle = storage->acquire<SPRITE>(made);
            Action(75, 0, handle, 0);
            storage->release(handle);
          }
        }
      }
    }
    if (I->param5 & (1 << 14))
      made->SetParameters(getTagText());

    if (!(goal && A == 8))
      continue;

    bool converted = false;
    if (extra) {
      if (uplink)
        uplink->Convert(made, this);
      else if (flags2 & F2_HERO_PART) {
        if (hero)
          hero->Convert(made, this);
      } else
        Convert(made, nullptr);
      extra = false;
      converted = true;
    }
    inheritRPGParameters();
    if (rpgParameters) {
      if (rpgParameters->rangeEnd != 0) {
        // A shot with a range rule counts its own distance.
        auto own = std::make_shared<UnitRPGParameters>(*rpgParameters);
        own->rangeEnabled = converted ? 0 : 1;
        if (converted)
          own->rangeEnd = 0;
        made->rpgParameters = own;
      } else {
        made->rpgParameters = rpgParameters;
      }
    }
    drain = rpgParameters && rpgParameters->sourceValueB > 0.0f;

    const WeaponRecord *const w = I->weapon;
    if (w && (w->options & (1u << 5)) && goal->vid != defaultVid()) {
      made->SetAttackTarget(goal);
    } else {
      VECTOR aim = lastAim;
      if (fresh || i < volley) {
        float spread;
        const float word8 = w ? w->word8 : 0.0f;
        if (map->getEngineVersion() < 15) {
          spread = word8;
        } else {
          const float ex = std::fabs(goal->position.x - position.x);
          const float ey = std::fabs(goal->position.y - position.y);
          const float d = std::max(ex, ey) + 0.5f * std::min(ex, ey);
          if (I->stateBit(27)) {
            spread = GetAdvancedAim(d);
            recoilDue = true;
          } else {
            spread = d < 100.0f ? 0.0f : d / 266.0f * word8;
          }
        }
        auto draw = [&] {
          return VECTOR{goal->position.x + o.sideX + randomUpTo(C, 2.0f * spread) - spread,
                        goal->position.y + o.sideY + randomUpTo(C, 2.0f * spread) - spread, goal->position.z};
        };
        aim = draw();
        for (int retry = 0; retry < 5 && map->isBelowGround(aim); ++retry)
          aim = draw();
        if (goal->vid && goal->vid != defaultVid()) {
          aim.z += goal->vid->size.z / 2.0f;
          aim.x += goal->direction.sin() * goal->speed * float(elapsed);
          aim.y -= goal->direction.cos() * goal->speed * float(elapsed);
        }
        lastAim = aim;
      }
      SPRITE *const probe = new SPRITE(aim, ANGLE(0), nullptr);
      ++probe->noRef;
      made->SetAttackTarget(probe);
      probe->Release();
    }
    made->StartMove();
    if (I->death_DamageMax > 0.0f) {
      made->AddIntListItem(ShotDamageMark);
      made->AddIntListItem(int(I->range));
      made->AddIntListItem(int(std::fabs(I->death_DamageMin)));
      made->AddIntListItem(int(std::fabs(I->death_DamageMax)));
      made->AddIntListItem(int(std::uint32_t(int(I->deathRadius)) << 10));
    }
  }

  if (recoilDue)
    ApplyShootRecoil();
  if (drain && rpgParameters && rpgParameters->holder) {
    auto holder = std::static_pointer_cast<core::WeakHolder<SPRITE>>(rpgParameters->holder);
    if (SPRITE *const h = holder->sprite)
      h->SetHealth(h->health - rpgParameters->sourceValueB);
  }

  if (A == 8 && !(flags & (1u << 3))) {
    flags2 |= F2_SHOT_MADE;
    if (inMode4or5(this)) {
      if (uplink && uplink->goal == goal && inMode4or5(uplink))
        uplink->SetMoveMode(0, nullptr);
      SetMoveMode(0, nullptr);
      (uplink ? uplink : this)->Think();
    }
  }
  return made;
}
