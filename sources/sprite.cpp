// SPRITE base operations: defaults, the extension block, the plain virtual bodies and the primitive's tact.
#include "sprite.h"

#include "map.h"
#include "sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

// Gives a sprite its starting state and answers queries from two layers: the optional extension
// block if it exists, otherwise the image or a default. GetExtData creates that block on first
// need, and the destructor deletes it. With a collector and an image the constructor registers the
// sprite, and the destructor takes it out again. PRIMITIVE adds frame stepping on the game clock.
SPRITE::SPRITE(VID *image, const VECTOR &point, ANGLE dir, SPRITE *up)
    : vid(image), uplink(up), position(point), direction(dir) {
  frameTime = MAP::gameClock;
  birthTime = MAP::gameClock;
  // The creating owner's reference, then the registry's own.
  if (MAP::collector && vid) {
    ++noRef;
    MAP::collector->AddSprite(this);
  }
}

SPRITE::~SPRITE() {
  flags |= F_DESTROYING;
  // Both the registry and the deletion queue must forget the address, or a later pass would use a
  // dead sprite.
  if (MAP::collector) {
    MAP::collector->RemoveSprite(this);
    MAP::collector->ForgetQueued(this);
  }
  delete ownedObject;
  delete extData;
}

std::shared_ptr<core::WeakHolder<SPRITE>> SPRITE::getWeakHolder() {
  // Only the factory's classes keep a holder that points at them.
  return std::make_shared<core::WeakHolder<SPRITE>>();
}

int SPRITE::GetCollisionClass() { return vid ? vid->subKind : 0; }

void SPRITE::Draw() {
  if (vid)
    vid->Draw(this);
}

float SPRITE::GetMaxHealth() { return vid ? float(vid->getArmyValue(army())) : 0.0f; }

float SPRITE::GetDestructibility() { return vid ? float(vid->maxHealth) : 0.0f; }

float SPRITE::GetSpeed() {
  float value = extData ? extData->speed : (vid ? vid->speed : 0.0f);
  if (flags2 & F2_MIRRORED)
    value = -value;
  return value;
}

VECTOR SPRITE::GetScale() const { return extData ? extData->scale : VECTOR{1.0f, 1.0f, 1.0f}; }

Gamma SPRITE::GetStoredGamma() const { return extData ? extData->gamma : Gamma(); }

int SPRITE::GetScriptSlot() const { return extData ? extData->scriptSlot : -1; }

int SPRITE::GetIntListSize() const { return extData ? extData->intList.size() : 0; }

bool SPRITE::IsActionListIdle(int n) const {
  if (!extData || n < 0 || n > 3)
    return true;
  // Idle means an empty list or a last command whose low byte is 73; list numbers outside 0 to 3
  // count as idle.
  const core::List<ACT> &list = extData->lists[n];
  return list.isEmpty() || (list[list.size() - 1].cmd & 0xFF) == 73;
}

void SPRITE::Wait(std::uint32_t ms) {
  flags &= ~F_TIMED_WAIT_TEST;
  // A wait of 0 ends a running wait (mode 18) and leaves other modes alone, though the flag above
  // is cleared either way.
  if (ms == 0 && moveMode() != 18)
    return;
  timer = ms;
  setMoveMode(ms > 0 ? 18 : 0);
  goal = nullptr;
}

SpriteExtData *SPRITE::GetExtData() {
  if (!extData) {
    extData = new SpriteExtData();
    extData->lastPosition = position;
    extData->lastPositionTime = MAP::gameClock;
    if (vid) {
      extData->lifetime = vid->param4;
      // Seeded from the image so that creating the block does not change what GetSpeed returns.
      extData->speed = vid->speed;
    }
  }
  return extData;
}

void PRIMITIVE::Tact() {
  const int anim = (animation >= 0 && animation < VID::AnimCount) ? animation : 0;
  std::uint32_t delay = vid ? std::uint32_t(vid->animTime[anim]) : 0;
  if (extData && vid && vid->weapon) {
    const int key = int(extData->delayLevel);
    // A level outside the table adds no delay.
    if (key >= 0 && key < WeaponRecord::KeyCount)
      delay += std::uint32_t(vid->weapon->frameTimeKeys[key]);
  }
  // At most one frame is advanced per call, however late it comes. With 50 ms plus a key of 30,
  // the step falls due after 80 ms.
  if (MAP::gameClock - frameTime >= delay) {
    ++frame;
    frameTime = MAP::gameClock;
    if (frame > lastFrame)
      frame = firstFrame;
  }
}

void PRIMITIVE::Draw() {
  if (vid)
    vid->Draw(this);
}
