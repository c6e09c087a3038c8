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
  if (image->stateBit(ImageState::Dynamic))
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
      if (c == this || !c->vid || !(c->vid->subKind & projectile->subKind) || isClass(c, image_class::Man) ||
          isClass(c, image_class::Unit) || c->vid->stateBit(ImageState::Speed2Was777777) ||
          c->vid->optionBit(ImageOption::InterfaceFrame))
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

namespace {

// One pass of an animation's spawns: the spawner, the image it makes and what the volley's steps share.
struct SpawnPass {
  SPRITE &spawner;
  const int animation;
  VID *const image;
  VID *const child;
  MAP *const map;
  SPRITE_COLLECTOR *const collector;
  // The animation's offsets: sideways, forward and up.
  const float sideways;
  const float forward;
  const float up;
  // The spawner's direction snapped to its image's variants (0 for fixed links).
  ANGLE facing{0};
  const int volley;
  int count;
  int first = 0;
  // False once late frames or an extra shot changed the volley: then the offsets no longer alternate.
  bool fresh = true;
  bool extraShot = false;
  std::uint32_t now = 0;
  SPRITE *hero = nullptr;
  bool heroPart = false;
  bool sharedShots = false;
  VECTOR lastAim{0.0f, 0.0f, 0.0f};
  bool recoilDue = false;
  bool drain = false;
  std::uint32_t elapsed = 0;

  bool shoots() const { return animation == 8; }
  bool aimsAtGoal() const { return spawner.goal && shoots(); }
};

// A soldier's weapon does not fire into what stands right at its muzzle; then the soldier stops.
bool muzzleBlocked(SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  VID *const image = pass.image;
  const VECTOR from{self.position.x, self.position.y, self.position.z + paramFloat(image->animParamC[8])};
  const Offset muzzle = turned(-paramFloat(image->animParamA[8]), paramFloat(image->animParamB[8]), pass.facing);
  const VECTOR to{from.x + muzzle.dx, from.y + muzzle.dy, from.z};
  if (!self.FindMuzzleObstacle(from, to, pass.child->child[8]))
    return false;
  self.uplink->SetMoveMode(0, nullptr);
  return true;
}

// Two barrels take turns: one projectile per attack animation.
void alternateBarrels(SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  if (self.flags & (1u << 3)) {
    self.flags2 &= ~SPRITE::F2_SOUND_PLAYED;
    pass.first = 1;
  } else {
    pass.count = 1;
  }
  self.flags ^= 1u << 3;
}

// Frames that came late fire the volleys they missed at once.
void catchUpLateFrames(SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  const std::uint32_t frameTimeMs = self.GetAnimationFrameTime();
  std::int64_t late = std::int64_t(pass.now) - std::int64_t(self.frameHoldTime) - std::int64_t(frameTimeMs);
  if (self.frameHoldTime == 0 || late <= 0) {
    self.frameHoldTime = pass.now;
    return;
  }
  if (self.UsesFireRateRule() && frameTimeMs != 0 && late > std::int64_t(frameTimeMs)) {
    self.Action(ACT_GET_REFERENCE_2, -pass.count, 0, 0);
    pass.count *= 2;
    pass.fresh = false;
    late %= std::int64_t(frameTimeMs);
  }
  self.frameHoldTime = pass.now - std::uint32_t(late);
}

// An attack may add one converted shot; who converts it depends on what carries the weapon.
void decideExtraShot(SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  if (!(self.flags2 & SPRITE::F2_EXTRA_SHOT) || !pass.aimsAtGoal())
    return;
  if (self.flags2 & SPRITE::F2_EXTRA_ON_BURST_END)
    pass.extraShot = self.extData && self.extData->weaponState == -1;
  else if (self.uplink)
    pass.extraShot = self.uplink->CanConvert(&self);
  else if (self.flags2 & SPRITE::F2_HERO_PART)
    pass.extraShot = pass.hero && pass.hero->CanConvert(&self);
  else
    pass.extraShot = self.CanConvert(nullptr);
  if (pass.extraShot) {
    ++pass.count;
    pass.fresh = false;
  }
}

// Shots of sprites another machine owns come from that machine.
bool shotsComeFromElsewhere(const SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  if (self.GetAnimation() != 8)
    return false;
  if ((self.flags & SPRITE::F_NET_CREATED) && pass.sharedShots)
    return true;
  if (pass.heroPart && pass.hero && (pass.hero->flags & SPRITE::F_NET_CREATED))
    return true;
  return !pass.heroPart && self.uplink && (self.uplink->flags & SPRITE::F_NET_CREATED) && pass.sharedShots;
}

// Where spawn i of the volley appears, relative to the spawner: anywhere in a region, scattered around the
// animation's offsets, or at the offsets (mirrored for the second of two, straight ahead for the third of three).
Offset spawnOffset(const SpawnPass &pass, int i) {
  SPRITE &self = pass.spawner;
  const float a = pass.sideways;
  const float b = pass.forward;
  const ANGLE facing = pass.facing;
  Offset offset;
  if (pass.image->childVid[pass.animation] < 0) {
    auto *region = isClass(&self, image_class::Region) ? dynamic_cast<REGION *>(&self) : nullptr;
    if (region && a == 0.0f && b == 0.0f) {
      if (region->regionFlags & REGION::F_EVERYWHERE) {
        const float y = randomUpTo(pass.child, pass.map ? pass.map->getHeight() : 0.0f);
        const float x = randomUpTo(pass.child, pass.map ? pass.map->getWidth() : 0.0f);
        offset.dx = x - self.position.x;
        offset.dy = y - (self.position.y - self.position.z);
      } else {
        const float y = randomUpTo(pass.child, region->height);
        const float x = randomUpTo(pass.child, region->width);
        offset.dx = region->width / 2.0f - x;
        offset.dy = region->height / 2.0f - y + self.position.z;
      }
    } else {
      const float side = randomUpTo(pass.child, 2.0f * a) - a;
      const float ahead = b - randomUpTo(pass.child, 2.0f * b);
      offset = turned(side, ahead, facing);
    }
  } else if (pass.count == 1 && (pass.child->spriteClass == image_class::BuiltTerrain) && a == 0.0f && b == pass.up) {
    offset.dx = a;
    offset.dy = b;
  } else if (pass.fresh && i == 1 && pass.count == 2) {
    offset = turned(-a, b, facing);
  } else if (pass.fresh && i == 2 && pass.count == 3) {
    offset.dx = b * facing.sin();
    offset.dy = b * facing.cos();
  } else {
    offset = turned(a, b, facing);
  }
  return offset;
}

// The direction a spawn starts in: random, the spawn context's, the spawner's motion, or the spawner's own.
ANGLE spawnDirection(const SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  VID *const child = pass.child;
  if (child->optionBit(ImageOption::RandomSpawnDirection))
    return ANGLE(static_cast<unsigned char>(child->stateBit(ImageState::Dynamic) ? utils::randomInt(255)
                                                                                 : int(utils::random() % 256)));
  if (pass.animation == 7 && SPRITE::spawnContext)
    return SPRITE::spawnContext->direction;
  if ((pass.image->optionBit(ImageOption::FacesMotion) || child->optionBit(ImageOption::FacesMotion)) && self.extData) {
    const VECTOR &last = self.extData->lastPosition;
    const float mx = std::round(self.position.x - last.x);
    const float my = std::round((self.position.y - self.position.z) - (last.y - last.z));
    if (mx != 0.0f || my != 0.0f)
      return ANGLE(mx, my);
    return ANGLE(self.direction.sin() * self.speed, -(self.direction.cos() * self.speed + self.verticalSpeed));
  }
  return self.direction;
}

// A produced unit needs room; the image's collision event may clear it.
bool roomForUnit(const SpawnPass &pass, const VECTOR &at, ANGLE direction) {
  SPRITE *const self = &pass.spawner;
  SPRITE *blocker = pass.collector->IsPlaceFree(pass.child, at, direction);
  if (!blocker || blocker == self)
    return true;
  if (pass.child->scriptEvents[19] == 0)
    return false;
  for (int attempt = 0; attempt < 3 && blocker && blocker != self; ++attempt) {
    self->RaiseVidEvent(19, blocker, 0);
    blocker = pass.collector->IsPlaceFree(pass.child, at, direction);
  }
  return !blocker || blocker == self;
}

// Menu items are made in screen space and join the spawner's menu frame.
SPRITE *createSpawn(const SpawnPass &pass, const VECTOR &at, ANGLE direction) {
  MAP *const map = pass.map;
  SPRITE *const self = &pass.spawner;
  if (pass.child->spriteClass != image_class::Menu)
    return map->CreateSprite(pass.child, at, direction, self, false);
  MENU *const menu = map->getMenu();
  const std::uint32_t savedFrame = menu ? menu->currentFrame : 0;
  if (menu)
    menu->currentFrame = menu->frameOf(self);
  SPRITE *const made =
      map->CreateSprite(pass.child, VECTOR{at.x - map->cameraX, at.y - map->cameraY, at.z}, direction, self, false);
  if (menu) {
    if (made)
      menu->addSprite(made);
    menu->currentFrame = savedFrame;
  }
  return made;
}

// A shot is synchronised when the sprite that carries the weapon is.
bool shotSynchronised(const SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  if (self.flags & SPRITE::F_NET_SYNC)
    return true;
  if (pass.heroPart)
    return pass.hero && (pass.hero->flags & SPRITE::F_NET_SYNC);
  SPRITE *top = &self;
  for (int guard = 0; top->uplink && guard < LinkChainLimit; ++guard)
    top = top->uplink;
  return (top->flags & SPRITE::F_NET_SYNC) != 0;
}

// What a spawn takes over from its spawner: role-playing values, synchronisation, state, clickability, tag,
// scale, colour offset, script slot and orders.
void passOnSpawnerState(const SpawnPass &pass, SPRITE *made) {
  SPRITE &self = pass.spawner;
  VID *const image = pass.image;
  if (self.rpgParameters && !(pass.child->spriteClass == image_class::Menu)) {
    int guard = 0;
    for (SPRITE *m = made; m && guard < LinkChainLimit; m = m->link, ++guard)
      m->rpgParameters = self.rpgParameters;
  }

  if (self.GetAnimation() == 8 && pass.sharedShots && shotSynchronised(pass))
    made->SetNetSynchronized(true);

  if (self.IsDying() && (self.paramValue & (1 << 16))) {
    made->CopyStateFrom(&self);
    if (made->link && (made->link->paramValue & (1 << 16)))
      made->link->CopyStateFrom(&self);
  }
  if (image->options2 & imageBit(ImageOption2::TakesNotClickable))
    made->flags = (made->flags & ~SPRITE::F_NOT_CLICKABLE) | (self.flags & SPRITE::F_NOT_CLICKABLE);
  if (image->options2 & imageBit(ImageOption2::TakesTag))
    made->SetParameters(self.getTagText());

  if (image->optionBit(ImageOption::SharesScale)) {
    const VECTOR own = self.GetScale();
    made->SetScale(VECTOR{own.x * image->scale.x, own.y * image->scale.y, own.z * image->scale.z});
    made->CopyRectFrom(&self);
    if (self.IsDying() || self.animation == 0) {
      if (!(image->options2 & imageBit(ImageOption2::OwnColourOffset)))
        made->SetGamma(self.extData ? self.extData->gamma : Gamma());
      if (pass.child->layerMask & 8) {
        if (self.GetScriptSlot() >= 0)
          made->SetScriptSlot(self.GetScriptSlot());
        const core::List<ACT> &orders = self.GetActionList(0);
        core::PointerStorage *const storage = core::PointerStorage::instancePtr();
        if (orders.size() > 0 && orders[0].cmd != ACT_MARKER && storage) {
          const int handle = storage->acquire<SPRITE>(made);
          self.Action(ACT_COPY_LISTS, 0, handle, 0);
          storage->release(handle);
        }
      }
    }
  }
  if (image->param5 & (1 << 14))
    made->SetParameters(self.getTagText());
}

// The extra shot is converted by whatever carries the weapon.
void convertShot(SpawnPass &pass, SPRITE *made) {
  SPRITE &self = pass.spawner;
  if (self.uplink)
    self.uplink->Convert(made, &self);
  else if (self.flags2 & SPRITE::F2_HERO_PART) {
    if (pass.hero)
      pass.hero->Convert(made, &self);
  } else
    self.Convert(made, nullptr);
  pass.extraShot = false;
}

// The shot's role-playing values; a shot with a range rule counts its own distance.
void giveShotRPGParameters(SpawnPass &pass, SPRITE *made, bool converted) {
  SPRITE &self = pass.spawner;
  self.inheritRPGParameters();
  const std::shared_ptr<UnitRPGParameters> &rpg = self.rpgParameters;
  if (rpg) {
    if (rpg->rangeEnd != 0) {
      auto own = std::make_shared<UnitRPGParameters>(*rpg);
      own->rangeEnabled = converted ? 0 : 1;
      if (converted)
        own->rangeEnd = 0;
      made->rpgParameters = own;
    } else {
      made->rpgParameters = rpg;
    }
  }
  pass.drain = rpg && rpg->sourceValueB > 0.0f;
}

// The point a shot flies at: the goal scattered by the weapon's spread, lifted to its middle and led by its
// motion. Later shots of a volley that came late reuse the last point.
VECTOR aimPoint(SpawnPass &pass, const Offset &offset, int i) {
  SPRITE &self = pass.spawner;
  SPRITE *const goal = self.goal;
  if (!(pass.fresh || i < pass.volley))
    return pass.lastAim;
  const WeaponRecord *const weapon = pass.image->weapon;
  const float aimSpread = weapon ? weapon->aimSpread : 0.0f;
  float spread;
  if (pass.map->getEngineVersion() < 15) {
    spread = aimSpread;
  } else {
    const float ex = std::fabs(goal->position.x - self.position.x);
    const float ey = std::fabs(goal->position.y - self.position.y);
    const float distance = std::max(ex, ey) + 0.5f * std::min(ex, ey);
    if (pass.image->stateBit(ImageState::AdvancedAim)) {
      spread = self.GetAdvancedAim(distance);
      pass.recoilDue = true;
    } else {
      spread = distance < 100.0f ? 0.0f : distance / 266.0f * aimSpread;
    }
  }
  VID *const child = pass.child;
  auto draw = [&] {
    return VECTOR{goal->position.x + offset.sideX + randomUpTo(child, 2.0f * spread) - spread,
                  goal->position.y + offset.sideY + randomUpTo(child, 2.0f * spread) - spread, goal->position.z};
  };
  VECTOR aim = draw();
  for (int retry = 0; retry < 5 && pass.map->isBelowGround(aim); ++retry)
    aim = draw();
  if (goal->vid && goal->vid != SPRITE::defaultVid()) {
    aim.z += goal->vid->size.z / 2.0f;
    aim.x += goal->direction.sin() * goal->speed * float(pass.elapsed);
    aim.y -= goal->direction.cos() * goal->speed * float(pass.elapsed);
  }
  pass.lastAim = aim;
  return aim;
}

// A shot homes on the goal when its weapon guides it, else flies at a probe sprite at the aim point; it carries
// the image's end-of-life damage.
void launchShot(SpawnPass &pass, SPRITE *made, const Offset &offset, int i) {
  SPRITE &self = pass.spawner;
  VID *const image = pass.image;
  bool converted = false;
  if (pass.extraShot) {
    convertShot(pass, made);
    converted = true;
  }
  giveShotRPGParameters(pass, made, converted);

  const WeaponRecord *const weapon = image->weapon;
  if (weapon && (weapon->options & (1u << 5)) && self.goal->vid != SPRITE::defaultVid()) {
    made->SetAttackTarget(self.goal);
  } else {
    SPRITE *const probe = new SPRITE(aimPoint(pass, offset, i), ANGLE(0), nullptr);
    ++probe->noRef;
    made->SetAttackTarget(probe);
    probe->Release();
  }
  made->StartMove();
  if (image->death_DamageMax > 0.0f) {
    made->AddIntListItem(ShotDamageMark);
    made->AddIntListItem(int(image->range));
    made->AddIntListItem(int(std::fabs(image->death_DamageMin)));
    made->AddIntListItem(int(std::fabs(image->death_DamageMax)));
    made->AddIntListItem(int(std::uint32_t(int(image->deathRadius)) << 10));
  }
}

// Spawn i of the volley; null when it was skipped or could not be made.
SPRITE *spawnOne(SpawnPass &pass, int i) {
  SPRITE &self = pass.spawner;
  float z = self.position.z + pass.up;
  const Offset offset = spawnOffset(pass, i);
  const VECTOR at{self.position.x + offset.dx, self.position.y + offset.dy, z};

  if (pass.shoots() && !self.goal)
    return nullptr;
  const ANGLE direction = spawnDirection(pass);
  if (pass.child->spriteClass == image_class::Unit && pass.collector && !roomForUnit(pass, at, direction))
    return nullptr;

  if (pass.image->optionBit(ImageOption::Bobs))
    z += ANGLE(static_cast<unsigned char>((pass.now / 8) % 256)).sin() * pass.image->bobAmplitude;
  if (!pass.map)
    return nullptr;
  SPRITE *const made = createSpawn(pass, VECTOR{at.x, at.y, z}, direction);
  if (!made)
    return nullptr;
  passOnSpawnerState(pass, made);
  if (pass.aimsAtGoal())
    launchShot(pass, made, offset, i);
  return made;
}

// After the volley: the recoil, the role-playing drain of the shooter's holder, and a soldier that fired on the
// move stops and thinks again.
void finishVolley(SpawnPass &pass) {
  SPRITE &self = pass.spawner;
  if (pass.recoilDue)
    self.ApplyShootRecoil();
  const std::shared_ptr<UnitRPGParameters> &rpg = self.rpgParameters;
  if (pass.drain && rpg && rpg->holder) {
    auto holder = std::static_pointer_cast<core::WeakHolder<SPRITE>>(rpg->holder);
    if (SPRITE *const h = holder->sprite)
      h->SetHealth(h->health - rpg->sourceValueB);
  }

  if (pass.shoots() && !(self.flags & (1u << 3))) {
    self.flags2 |= SPRITE::F2_SHOT_MADE;
    if (inMode4or5(&self)) {
      if (self.uplink && self.uplink->goal == self.goal && inMode4or5(self.uplink))
        self.uplink->SetMoveMode(0, nullptr);
      self.SetMoveMode(0, nullptr);
      (self.uplink ? self.uplink : &self)->Think();
    }
  }
}

} // namespace

SPRITE *SPRITE::SpawnAnimationSprites() {
  const int anim = animation;
  if (anim < 0 || anim >= VID::AnimCount)
    return nullptr;
  VID *const image = vid;
  VID *const child = image->child[anim];
  const int volley = std::abs(image->animParamD[anim]);
  if (!child || child->stateBit(ImageState::NoSpawn))
    return nullptr;
  SpawnPass pass{*this,
                 anim,
                 image,
                 child,
                 MAP::instancePtr(),
                 MAP::collector,
                 paramFloat(image->animParamA[anim]),
                 paramFloat(image->animParamB[anim]),
                 paramFloat(image->animParamC[anim]),
                 ANGLE(0),
                 volley,
                 volley};

  if (!child->optionBit(ImageOption::FixedLinks))
    pass.facing = image->SnapAngle((anim == 7 && spawnContext) ? spawnContext->direction : direction);

  if (pass.aimsAtGoal() &&
      (isClass(uplink, image_class::Man) || (uplink && isClass(uplink->uplink, image_class::Man)))) {
    if (!image->child[8] || muzzleBlocked(pass))
      return nullptr;
  }

  if (link && link->vid && (image->options2 & imageBit(ImageOption2::LinksSpawn)) && link->vid->child[anim])
    link->SpawnAnimationSprites();

  if (pass.count == 2 && image->weapon && (image->weapon->options & (1u << 4)))
    alternateBarrels(pass);

  pass.now = MAP::gameClock;
  catchUpLateFrames(pass);

  pass.hero = pass.map ? pass.map->localHero() : nullptr;
  pass.heroPart = (flags2 & F2_HERO_PART) && pass.map;
  decideExtraShot(pass);

  if ((flags & F_NET_CREATED) && (image->reverseMask & (1u << anim)))
    return nullptr;
  if (!(flags & F_SPAWNING))
    return nullptr;

  pass.sharedShots = (pass.collector && pass.collector->replicaControl == 1) || GetArmyRelation(0) == 2;
  if (shotsComeFromElsewhere(pass))
    return nullptr;

  pass.elapsed = MAP::gameClock - MAP::previousGameClock;
  SPRITE *made = nullptr;
  for (int i = pass.first; i < pass.count; ++i)
    made = spawnOne(pass, i);
  finishVolley(pass);
  return made;
}
