// SPRITE base operations: construction, destruction, references, links, the plain virtual bodies and the primitive's
// tact.
#include "world/sprite/sprite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "sound/engine.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Whether an image file name names one of the invisible images.
bool isEmptyImageName(const STRING &name) {
  return name.contains("empty.vid") || name.contains("emptfast.vid") || name.contains("empty_fastest.vid") ||
         name.contains("emptslow.vid");
}

} // namespace

namespace {
// The sprites whose tact, command or event runs on this thread, innermost last.
thread_local std::vector<const SPRITE *> runningSprites;
} // namespace

VID *SPRITE::defaultVid() { return MAP::defaultVid(); }

// The order matters: the side goes into flags before army() is used, the start animation is chosen
// before its frame range, and the extra data block is made, if needed, before the steps that test
// for it.
SPRITE::SPRITE(VID *image, const VECTOR &point, ANGLE dir, SPRITE *creator)
    : vid(image ? image : defaultVid()), position(point) {
  VID &v = *vid;
  MAP *const map = MAP::instancePtr();
  // Without a map the version counts as 10, which leaves out the direction variants below.
  const int version = map ? map->getEngineVersion() : 10;
  const bool mapLoading = map && map->loading;
  SpriteLoadRecord *const record = spriteLoadRecord;

  if (creator && v.optionBit(ImageOption::SharesScale))
    pushVelocity = creator->pushVelocity;
  frameTime = MAP::gameClock;
  birthTime = MAP::gameClock;

  // A projectile's parameter comes from the weapon of the link that fires it.
  const WeaponRecord *weaponRecord = v.weapon;
  if (v.linkVid && v.linkVid->child[8] && v.linkVid->weaponNo != 0 && v.linkVid->weapon)
    weaponRecord = v.linkVid->weapon;
  paramValue = weaponRecord ? weaponRecord->spriteParam : 0;

  flags = F_TARGETABLE | F_SPAWNING;
  flags2 = (flags2 & 0xFFFF0000u) | F2_TURN_TO_ATTACKER;
  health = float(v.getArmyValue(0));

  if (record && record->netCreated) {
    flags |= F_NET_CREATED;
    // The mark is used up here, so the next sprite built from the same record does not inherit it.
    record->netCreated = 0;
  }

  if (v.optionBit(ImageOption::ZeroZ) && map) {
    const float ground = map->getFootprintMaxZ(vid, position, dir);
    // With a creator, the height difference is kept above the ground: a point at 60, a creator at
    // 50 and ground at 20 give 30. Without one the sprite stands at 20.
    position.z = creator ? ground + (point.z - creator->position.z) : ground;
  }

  auto spread = [&v](float max) {
    return v.stateBit(ImageState::Dynamic) ? utils::randomFloat(max) : float(utils::random()) * max / 2147483647.0f;
  };
  if (v.optionBit(ImageOption::RandomStartSpeed))
    speed = spread(v.speed);
  if (v.optionBit(ImageOption::RandomVerticalSpeed)) {
    const float s = v.speed2;
    // A spread from 0 to s maps to a speed from s down to -s; for s = 0.4, a spread of 0.1 gives
    // 0.2.
    verticalSpeed = s - 2.0f * spread(s);
  }
  if (v.optionBit(ImageOption::RandomStart)) {
    const float r2 = utils::randomFloat(4.0f);
    position.y += r2 - 2.0f;
    const float r1 = spread(4.0f);
    position.x += r1 - 2.0f;
  }

  // A load record decides first, then the creator. A sprite with neither takes the side of its
  // image's weapon, or of the linked image's weapon when its own image has weapon number 0.
  int side = 0;
  if (record) {
    side = int(record->army & 7u);
  } else if (creator) {
    side = creator->army();
  } else {
    const VID &source = (v.weaponNo == 0 && v.linkVid) ? *v.linkVid : v;
    side = source.weapon ? (source.weapon->army & 7) : 0;
  }
  flags |= std::uint32_t(side);

  // The state is stored in the image, which sprites share, so the name search is not repeated once
  // it has matched.
  if (!v.stateBit(ImageState::Empty) && isEmptyImageName(v.fileName))
    v.state |= imageBit(ImageState::Empty);

  // A record with scale 1 on all axes does not by itself cause the extra data block to be
  // allocated.
  const bool recordScaled = record && (record->scale.x != 1.0f || record->scale.y != 1.0f || record->scale.z != 1.0f);
  if (v.stateBit(ImageState::Changing) || recordScaled) {
    SpriteExtData *ext = GetExtData();
    if (record)
      ext->scale = record->scale;
  }

  // An image with frames in both 0 and 14 starts in 14 during play but in 0 while the map loads.
  // Animation 15 is the start when 0 and 2 are empty and it has frames.
  if (v.noAnimCadr[0] == 0 && v.noAnimCadr[2] == 0 && v.noAnimCadr[15] != 0)
    animation = 15;
  else if (v.noAnimCadr[14] != 0 && !mapLoading)
    animation = 14;
  else
    animation = 0;
  firstFrame = v.animFirstCadr[animation];
  const int count = v.animCadrCount[animation];
  if (version >= 20 && v.optionBit(ImageOption::FixedDirectionVariant)) {
    if (creator && creator->vid && creator->vid->optionBit(ImageOption::FixedDirectionVariant) && creator->extData)
      GetExtData()->frameDirection = creator->extData->frameDirection;
    if (extData)
      firstFrame += count * extData->frameDirection;
  }
  // Every engine version gets the range of the start animation itself.
  lastFrame = firstFrame + count - 1;
  frame = firstFrame;

  SetDirection(dir, false);

  if (animation == 0 && lastFrame > firstFrame && !v.optionBit(ImageOption::NoRandomStartFrame))
    frame += utils::randomInt(lastFrame - firstFrame);

  // This reference belongs to the collector and is given back at the end of leaveWorld. Sprites
  // with the default image get neither entry nor reference and live by what their holders count.
  if (vid != defaultVid() && MAP::collector) {
    ++noRef;
    MAP::collector->AddSprite(this);
  }
  // The rule is held back just when a collector exists and has automatic synchronizing off;
  // without a collector it applies.
  if ((v.options2 & imageBit(ImageOption2::NetworkRule)) && !(MAP::collector && !MAP::collector->autoSynchronize))
    SetNetSynchronized(true);
  CreateLink();
  // Counted under the side set above; leaveWorld takes it off again through DecreaseArmyCount.
  ++v.armyCount[army()];
  // Covers images whose slot 14 has a child or a sound although the sprite did not start in
  // animation 14.
  if (animation != 14 && (v.child[14] || v.SFX[14] != 0) && !mapLoading)
    PlayAnimationEffects(14, nullptr);
  if (v.optionBit(ImageOption::InterfaceFrame) && army() != 0)
    MarkNotClickable();
  // The same condition as MarksHeightGrid, by which leaveWorld decides whether to clear the grid
  // again.
  if ((v.optionBit(ImageOption::FootprintFromSize) || v.optionBit(ImageOption::KeepsDepth)) && !(flags & F_NO_GRID))
    v.SetGridZ(this);

  if ((v.options2 & imageBit(ImageOption2::RandomKeyPhase)) && extData) {
    // One draw sets both values so that level and start time agree: r = 500 with 6 keys and a key
    // time of 2000 gives level 3 and a start 1000 before now.
    const int r = utils::randomInt(999);
    const int keys = v.weapon ? v.weapon->lastKey : 0;
    extData->delayLevel = std::clamp(float(keys) * float(r) / 1000.0f, 0.0f, float(std::max(keys, 0)));
    const std::int64_t keyTime = v.weapon ? v.weapon->keyTime : 0;
    extData->chargeStart = MAP::gameClock - std::uint32_t(keyTime * r / 1000);
  }
}

// Builds a probe: it is not entered in the collector, takes no reference, joins no links and plays
// no effects. It is still counted for army 0, and F2_PROBE is there to tell it apart at
// destruction.
SPRITE::SPRITE(const VECTOR &point, ANGLE dir, VID *image)
    : vid(image ? image : defaultVid()), position(point), direction(dir) {
  firstFrame = vid->animFirstCadr[0];
  frame = firstFrame;
  lastFrame = firstFrame + vid->animCadrCount[0] - 1;
  frameTime = MAP::gameClock;
  birthTime = MAP::gameClock;
  flags = F_TARGETABLE | F_SPAWNING;
  flags2 = F2_PROBE | ((vid->options2 & imageBit(ImageOption2::TurnsIntoChild15)) ? 0u : F2_TURN_TO_ATTACKER);
  ++vid->armyCount[0];
}

SPRITE::~SPRITE() {
  // Set before anything else, because references dropped during the teardown can bring the count
  // to zero, and Release must then not delete again.
  flags |= F_DESTROYING;
  // A sprite destroyed while it runs is no longer looked at through its entry.
  for (const SPRITE *&running : runningSprites)
    if (running == this)
      running = nullptr;
  // The records go first, with the collector's reference: the release deletes nothing once the
  // destruction has begun, and the count left must be the world's own for the checks below.
  if (SPRITE_COLLECTOR *collector = MAP::collector; collector && (flags & F_NET_SYNC)) {
    MAP *const map = MAP::instancePtr();
    if (collector->inTactStarted || (map && map->netSyncActive))
      collector->unregisterSprite(this);
  }
  if (MAP::collector && noRef >= 0)
    leaveWorld(*MAP::collector);
  // The tag lives in the extra data, so the entry has to go before that block is deleted.
  if (MAP::collector && extData && !extData->tag.isEmpty())
    MAP::collector->RemoveTagged(this);
  // The block and the owned object belong to this object alone, whatever its count says.
  delete extData;
  extData = nullptr;
  delete ownedObject;
  ownedObject = nullptr;
  rpgParameters.reset();
}

// Takes the sprite out of everything that can reach it. The script event comes while it is still
// in the collector's lists, then holders are told, and its goal, links and collector reference go
// last.
void SPRITE::leaveWorld(SPRITE_COLLECTOR &collector) {
  const bool isDefault = vid == defaultVid();
  MAP *const map = MAP::instancePtr();
  if (!isDefault && !IsProbe() && noRef == 0) {
    KLOG_ERROR << "Reference count zero before delete " << noRef << ",  nvid = " << vid->nVid
               << "  layer = " << int(vid->layer) << "   anim = " << animation;
  }
  // Whatever ends it, a queued sprite must not be freed again by the queue.
  collector.ForgetQueued(this);
  if (extData && extData->scriptSlot >= 0 && map && map->script) {
    // Slot 3, for example, raises script variable 113 by one.
    const unsigned slot = unsigned(extData->scriptSlot) + 110u;
    map->script->SetVariableActionInt(slot, map->script->GetVariableActionInt(slot) + 1);
  }
  // A sprite with the default image was not added to the collector, so its army count is all there
  // is to undo.
  if (isDefault) {
    if (noRef != 0) {
      KLOG_ERROR << "[SPRITE] noRef (" << noRef << ") for SPRITE with EmptyVid";
    }
    vid->DecreaseArmyCount(army());
    return;
  }
  // When the collector deletes everything, the event and the grid update are skipped.
  if (!collector.deletingAll) {
    RaiseVidEvent(17, nullptr, 0);
    if (vid->spriteClass != image_class::BuiltTerrain && MarksHeightGrid())
      vid->ResetGridZ(this);
  }
  collector.RemoveSprite(this);
  // Players and groups hold references of their own; they let go before the lists are searched.
  if (map)
    map->forgetSprite(this);
  // One reference is the collector's own, so a higher count means that something still points
  // here. The searches widen from the kind lists to all listed sprites and then to every table,
  // and the later two run just if references remain.
  if (noRef > 1 || (vid->spriteClass == image_class::Unit && army() != 1))
    collector.ForEachInKindLists([this](SPRITE *other) { other->RemoveReference(this); });
  if (noRef > 1) {
    KLOG_ERROR << "Perfomance SECOND WARNING!! Active sprite list to remove reference for sprite deleted! slow "
                  "operations to reduce referals! noRef == "
               << noRef << ",  nvid = " << vid->nVid;
    int index = 0;
    for (SPRITE *other = collector.GetLastSprite(index); other; other = collector.GetPrevSprite(index))
      other->RemoveReference(this);
  }
  if (noRef > 1) {
    KLOG_ERROR << "Perfomance THIRD WARNING!! Slow_DeleteEverywhere remove reference for sprite in every table! "
                  "slow operations to reduce referals! noRef == "
               << noRef << ",  nvid = " << vid->nVid;
    collector.RemoveEverywhere(this);
    if ((flags & F_NET_SYNC) && map && map->netSyncActive)
      collector.unregisterSprite(this);
  }
  // The handles must outlast the searches above: RemoveReference resolves them to find stored
  // commands that name this sprite.
  if (auto *storage = core::PointerStorage::instancePtr())
    storage->erase(this);
  vid->DecreaseArmyCount(army());
  if (goal) {
    SPRITE *const old = goal;
    // Cleared before the release, so anything reached from the old goal's destruction finds no
    // goal here.
    goal = nullptr;
    old->Release();
  }
  // What hangs below goes with this sprite; the chain above ends here.
  if (link) {
    // The linked part's own teardown clears this sprite's link through its uplink, hence the local
    // copy. It deletes its link in turn, so the whole chain below goes.
    SPRITE *const first = link;
    first->flags2 |= F2_LINK_DELETE;
    delete first;
    link = nullptr;
  }
  if (uplink) {
    uplink->link = nullptr;
    uplink = nullptr;
  }
  if (!IsProbe())
    --noRef;
  if (map && map->getEngineVersion() != 12 && noRef != 0) {
    KLOG_ERROR << "Reference count non zero after delete " << noRef << ",  nvid = " << vid->nVid
               << "  layer = " << int(vid->layer) << "   anim = " << animation;
  }
}

// Passes the news down the link chain first, then drops its own goal, then disables the stored
// commands that name the sprite.
void SPRITE::RemoveReference(SPRITE *gone) {
  if (!gone)
    return;
  if (link)
    link->RemoveReference(gone);
  if (goal == gone) {
    if (animation == 8 && !(flags2 & F2_SHOT_MADE)) {
      // The attack goes on at the spot where the goal stood.
      MoveTowardsPoint(0, gone->position);
    } else {
      if (moveMode() == 18)
        timer = 0;
      goal = nullptr;
      gone->Release();
      if (HasOwnArmedLink())
        link->SetMoveMode(0, nullptr);
      setMoveMode(0);
    }
  }
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  if (!extData || !storage)
    return;
  // A handle matches by pointer and by type, so an entry of another type is not taken for the
  // sprite.
  auto names = [&](int handle) {
    const core::PointerStorage::Entry *entry = storage->find(handle);
    return entry && entry->pointer == gone && entry->typeId == core::TypeId<SPRITE>::typeId();
  };
  for (core::List<ACT> &list : extData->lists)
    for (int i = 0; i < list.size(); ++i) {
      ACT &act = list[i];
      const int code = act.cmd & 0xFF;
      // The list copy carries its target in its second parameter.
      const bool named =
          ((code == ACT_ATTACK_SPRITE || code == ACT_MOVE_TO_SPRITE || code == ACT_RESTORE_MOVE) && names(act.p1)) ||
          (code == ACT_COPY_LISTS && names(act.p2));
      if (named) {
        // The command is overwritten rather than removed, so the list keeps its length and order.
        act.cmd = 255;
        act.p1 = -1;
      }
    }
}

int SPRITE::vidNumber() const { return vid ? vid->nVid : -1; }

// Returns the references left. After a 0 the caller must not touch the sprite, since it may have
// been deleted; a count below zero is logged and deletes nothing.
int SPRITE::Release() {
  --noRef;
  if (noRef > 0)
    return noRef;
  if (noRef == 0) {
    // A sprite whose destructor runs already is not deleted a second time.
    if (!(flags & F_DESTROYING))
      delete this;
    return 0;
  }
  KLOG_ERROR << "[SPRITE] noRef at Release " << noRef << " nVid == " << vidNumber();
  return 0;
}

void SPRITE::MarkNotClickable() {
  for (SPRITE *s = this; s; s = s->link)
    s->flags |= F_NOT_CLICKABLE;
}

bool SPRITE::MarksHeightGrid() const {
  return (vid->optionBit(ImageOption::FootprintFromSize) || vid->optionBit(ImageOption::KeepsDepth)) &&
         !(flags & F_NO_GRID);
}

bool SPRITE::HasOwnArmedLink() const {
  return link && vid->linkVid && link->vid == vid->linkVid && link->vid->hasDrawData();
}

// Returns true when the mode fell back to 0 for want of a goal: mode 4 with null becomes 0, while
// 18 with null stays 18 and returns false.
bool SPRITE::SetMoveMode(int mode, SPRITE *newGoal) {
  if (moveMode() == 18 && mode != 18)
    timer = 0;
  if (newGoal != goal) {
    SPRITE *const old = goal;
    goal = newGoal;
    if (newGoal) {
      // The new goal is counted before the old one is released. An unchanged goal skips this
      // block, so its count does not grow.
      ++newGoal->noRef;
      frameHoldTime = 0;
    }
    if (old)
      old->Release();
  }
  // The armed link follows the same goal and takes a reference of its own.
  if (HasOwnArmedLink())
    link->SetMoveMode(mode, newGoal);
  if (mode < 16 && !goal) {
    setMoveMode(0);
    return true;
  }
  setMoveMode(mode);
  return false;
}

// The probe constructor takes no reference, so the one from SetMoveMode keeps the point alive
// until the goal changes.
void SPRITE::MoveTowardsPoint(int, const VECTOR &point) { SetMoveMode(4, new SPRITE(point, ANGLE(0), nullptr)); }

int SPRITE::AttachLink(SPRITE *s) {
  if (!s || s->uplink)
    return 1;
  // The new chain goes between this sprite and its present link: attaching S-T to A-B gives
  // A-S-T-B. A sprite that already has an uplink was refused above with 1.
  if (link) {
    SPRITE *end = s;
    while (end->link)
      end = end->link;
    end->link = link;
    link->uplink = end;
  }
  link = s;
  s->uplink = this;
  return 0;
}

void SPRITE::PlaySFX(int sound) {
  if (vid == defaultVid()) {
    KLOG_WARNING << "[SPRITE] PlaySFX for EmptyVid";
  }
  MAP *const map = MAP::instancePtr();
  if (auto *engine = sound::Engine::instancePtr())
    engine->sfxPlayAt(sound, position.x - (map ? map->cameraX : 0.0f),
                      position.y - position.z - (map ? map->cameraY : 0.0f));
}

SPRITE::RunningScope::RunningScope(SPRITE *sprite) { runningSprites.push_back(sprite); }

// Removes the last entry, so scopes must end in reverse order. This is why the destructor blanks
// an entry instead of erasing it.
SPRITE::RunningScope::~RunningScope() { runningSprites.pop_back(); }

bool SPRITE::IsRunning(const SPRITE *sprite) {
  if (!sprite)
    return false;
  // Destroying a sprite destroys its links, so a running link keeps its whole chain upward alive.
  for (const SPRITE *running : runningSprites)
    for (const SPRITE *s = running; s; s = s->uplink)
      if (s == sprite)
        return true;
  return false;
}

// True means that the script function ran and returned non-zero; an event without a function gives
// false.
bool SPRITE::RaiseVidEvent(int event, SPRITE *other, int value) {
  if (event < 0 || event >= VID::EventCount)
    return false;
  const int function = vid->scriptEvents[event];
  MAP *const map = MAP::instancePtr();
  if (function < 0 || !map || !map->script)
    return false;
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  auto reference = [storage](SPRITE *sprite) {
    return script::adoptHandle(storage ? storage->acquire<SPRITE>(sprite) : -1);
  };
  // Marks the sprite as running for the length of the call. The script may destroy it, so no
  // member is read once the function returns.
  RunningScope running(this);
  return map->script->callFunction(function, reference(this), reference(other), script::StackObject(value), nullptr) !=
         0;
}

std::shared_ptr<core::WeakHolder<SPRITE>> SPRITE::getWeakHolder() {
  // Only the factory's classes keep a holder that points at them.
  return std::make_shared<core::WeakHolder<SPRITE>>();
}

int SPRITE::GetCollisionClass() { return vid ? vid->subKind : 0; }

float SPRITE::GetMaxHealth() { return vid ? float(vid->getArmyValue(army())) : 0.0f; }

float SPRITE::GetDestructibility() { return vid ? float(vid->maxHealth) : 0.0f; }

VECTOR SPRITE::GetScale() const { return extData ? extData->scale : VECTOR{1.0f, 1.0f, 1.0f}; }

Gamma SPRITE::GetStoredGamma() const { return extData ? extData->gamma : Gamma(); }

int SPRITE::GetScriptSlot() const { return extData ? extData->scriptSlot : -1; }

int SPRITE::GetIntListSize() const { return extData ? extData->intList.size() : 0; }

bool SPRITE::IsActionListIdle(int n) const {
  if (!extData || n < 0 || n > 3)
    return true;
  const core::List<ACT> &list = extData->lists[n];
  // A list whose last command is a marker counts as idle, as do an empty list, a missing block and
  // a number outside 0 to 3.
  return list.isEmpty() || (list[list.size() - 1].cmd & 0xFF) == ACT_MARKER;
}

void SPRITE::Wait(std::uint32_t ms) {
  flags &= ~F_TIMED_WAIT_TEST;
  // A zero wait ends a running one, taking mode 18 back to 0, and otherwise leaves mode and goal
  // alone.
  if (ms == 0 && moveMode() != 18)
    return;
  timer = ms;
  setMoveMode(ms > 0 ? 18 : 0);
  goal = nullptr;
}

// Creates the block on first use and seeds it from the sprite and its image. The plain getters
// return defaults instead, so reading does not allocate.
SpriteExtData *SPRITE::GetExtData() {
  if (!extData) {
    extData = new SpriteExtData();
    extData->lastPosition = position;
    extData->lastPositionTime = MAP::gameClock;
    if (vid) {
      extData->lifetime = vid->param4;
      extData->speed = vid->speed;
    }
  }
  return extData;
}

void PRIMITIVE::Tact() {
  const int anim = (animation >= 0 && animation < VID::AnimCount) ? animation : 0;
  std::uint32_t delay = vid ? std::uint32_t(vid->animTime[anim]) : 0;
  if (extData && vid && vid->weapon) {
    // The level is cut to a whole key, so 2.7 uses key 2; a level outside the table adds no delay.
    const int key = int(extData->delayLevel);
    if (key >= 0 && key < WeaponRecord::KeyCount)
      delay += std::uint32_t(vid->weapon->frameTimeKeys[key]);
  }
  // One call advances at most one frame, and the time restarts from now, so a late call does not
  // catch up on missed frames.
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
