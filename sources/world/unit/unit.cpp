// UNIT: construction and destruction, the value slots, parameters, and the choice between two targets.
#include "world/unit/unit.h"

#include <algorithm>
#include <cctype>

#include "core/utils.h"
#include "world/map/map.h"
#include "world/map/path_finder.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/target_prioritizer.h"
#include "vid/vid.h"

namespace {

// The link image carries the weapon the unit fires (it has a projectile and a weapon number).
bool linkImageArmed(const VID *v) { return v && v->linkVid && v->linkVid->child[8] && v->linkVid->weaponNo != 0; }

} // namespace

UNIT::UNIT(VID *image, const VECTOR &point, ANGLE dir, SPRITE *uplinkSprite)
    : TERRAIN(image, point, dir, uplinkSprite) {
  // Capacity is in whole rounds and ammunition in sixty-fourths: 10 rounds are stored as 640.
  ammunition = GetAmmoCapacity() * 64;
  armor = float(vid->armorValue);
  if (image)
    collisionMask = std::uint32_t(image->subKind);
  pathFinder = std::make_shared<ai::TracePathFind>();
  // Comes last because it may hand this unit to a script function, which should find the fields
  // above filled.
  initAbility();
}

UNIT::~UNIT() {
  // The ability may still launch its finish from this unit, so it runs before the target, the
  // map's references and the army count are given up.
  if (ability && !(flags & F_NET_CREATED))
    abilityOwnerGone();
  SetTarget(nullptr);
  if (MAP *map = MAP::instancePtr())
    map->forgetSprite(this);
  const int side = army();
  // Only units that were counted are taken off, and the army's place in the counts is shifted by
  // 4.
  if ((unitFlags & UF_ARMY_COUNTED) && side < 4)
    vid->DecreaseArmyCount(side + 4);
  priorityList = core::List<std::int32_t>();
  ability.reset();
  pathFinder.reset();
}

int UNIT::GetAmmoCapacity() const {
  // The capacity is the reference value of the weapon record that arms the unit: the stored records are
  // what gives a kind its rounds.
  const VID *v = linkImageArmed(vid) ? vid->linkVid : vid;
  return v->weapon ? v->weapon->reference : 0;
}

bool UNIT::isPassiveReplica() const {
  if (!(flags & F_NET_CREATED))
    return false;
  const SPRITE_COLLECTOR *collector = MAP::collector;
  return (collector && collector->replicaControl == 1) || GetArmyRelation(0) == 2;
}

SPRITE *UNIT::turret() const {
  // A linked sprite with an image other than linkVid is not taken for the turret.
  return link && vid->linkVid && link->vid == vid->linkVid && linkImageArmed(vid) ? link : nullptr;
}

int UNIT::randomNumber() const {
  if (vid->stateBit(ImageState::Dynamic))
    return utils::randomInt(0x7FFF);
  // The mask clears the sign bit, so the number is never negative.
  return int(utils::random() & 0x7FFFFFFF);
}

// Holds one reference to the kept target. The field already has its new value when the old sprite
// is released, so nothing that follows from the release can find the old one here.
void UNIT::SetTarget(SPRITE *target) {
  if (target == keptTarget)
    return;
  SPRITE *const old = keptTarget;
  keptTarget = target;
  if (target)
    target->AddRef();
  if (old)
    old->Release();
}

void UNIT::OnDamageDealt(float amount, const HitInfo *hit) {
  // Written as a negation so that a NaN amount is refused too.
  if (!(amount > 0.0f) || !hit || !hit->attacker)
    return;
  const std::shared_ptr<UnitRPGParameters> &record = hit->attacker->rpgParameters;
  if (!record || record->sourceValueA == 0.0f || !record->holder)
    return;
  // The cast is unchecked: the record's holder must really be a weak holder of a sprite.
  SPRITE *const owner = std::static_pointer_cast<core::WeakHolder<SPRITE>>(record->holder)->sprite;
  // Health stops at the maximum: 95 of 100 with a steal of 10 ends at 100.
  if (!owner)
    return;
  // The amount only gates the effect: the steal is added as it stands.
  owner->SetHealth(std::min(owner->GetMaxHealth(), owner->health + record->sourceValueA));
}

// Draws a delay from the upper half of the given one and keeps it: 100 with a draw of 20 gives 70.
// Later calls return the same value whatever delay they pass, until randomizedDelay is 0 again.
std::uint32_t UNIT::GetRandomizedDelay(std::uint32_t delay) {
  if (randomizedDelay == 0) {
    const int half = int(delay / 2);
    randomizedDelay = std::uint16_t(std::uint32_t(half) + std::uint32_t(utils::randomInt(half)));
  }
  return randomizedDelay;
}

void UNIT::RemoveReference(SPRITE *gone) {
  // An active path finder must let go of the sprite before the base class handles the removal.
  if (gone && pathFinder && pathFinder->target == gone && pathFinder->isActive())
    pathFinder->reset();
  TERRAIN::RemoveReference(gone);
}

bool UNIT::isPriorityTarget(SPRITE *s) const {
  if (!s)
    return false;
  if (s == TargetPrioritizer::instance().sprite())
    return true;
  // The list holds kind numbers, so every sprite of the leading kind counts.
  return priorityList.size() > 0 && s->vidNumber() == priorityList[0];
}

// Decides in order: the prioritizer's sprite, then the place in the priority list, then age. Each
// win stamps targetSwitchTime; keeping the current target does not.
bool UNIT::IsBetterTarget(SPRITE *current, SPRITE *candidate) {
  if (!current || !candidate)
    return false;
  auto wins = [this]() {
    targetSwitchTime = MAP::gameClock;
    return true;
  };
  if (SPRITE *const preferred = TargetPrioritizer::instance().sprite()) {
    if (candidate == preferred)
      return wins();
    if (current == preferred)
      return false;
  }
  const int currentVid = current->vidNumber();
  const int candidateVid = candidate->vidNumber();
  if (currentVid != candidateVid) {
    // The kind found first wins. With the list 12, 7, a candidate of kind 12 replaces a current 7,
    // and a listed kind beats an unlisted one. Two sprites of one kind go on to the age test.
    for (int i = 0; i < priorityList.size(); ++i) {
      if (priorityList[i] == currentVid)
        return false;
      if (priorityList[i] == candidateVid)
        return wins();
    }
  }
  // Otherwise the older sprite is preferred.
  if (candidate->birthTime < current->birthTime)
    return wins();
  return false;
}

void UNIT::Convert(SPRITE *victim, SPRITE * /*shooter*/) {
  if (victim)
    victim->Action(ACT_CHANGE_VID, conversionVid, -1, 0);
}

bool UNIT::CanConvert(SPRITE * /*shooter*/) {
  if (conversionVid == 0)
    return false;
  // The chance counts in thousandths: 250 succeeds about one time in four.
  return utils::randomInt(999) <= int(conversionChance);
}

// A negative maxHealth means no own maximum is set.
float UNIT::GetMaxHealth() { return maxHealth >= 0 ? float(maxHealth) : TERRAIN::GetMaxHealth(); }

// Takes a leading unit number off the text and passes on the rest: "n12 abc" sets 12 and leaves
// "abc". At most three digits are read, so "n1234" gives 123 and leaves "4".
void UNIT::SetParameters(const STRING &text) {
  if (vid->stateBit(ImageState::BuiltTerrain) && !vid->optionBit(ImageOption::InCellLists)) {
    TERRAIN::SetParameters(text);
    return;
  }
  const char *s = text.c_str();
  const unsigned n = text.length();
  unsigned digits = 0;
  if (n >= 2 && s[0] == 'n')
    while (digits < 3 && 1 + digits < n && std::isdigit(static_cast<unsigned char>(s[1 + digits])))
      ++digits;
  if (digits == 0) {
    TERRAIN::SetParameters(text);
    return;
  }
  int number = 0;
  for (unsigned i = 0; i < digits; ++i)
    number = number * 10 + (s[1 + i] - '0');
  // The letter and its digits become blanks; the blanks and line ends that then lead are dropped.
  unsigned start = 1 + digits;
  while (start < n && (s[start] == ' ' || s[start] == '\t' || s[start] == '\r' || s[start] == '\n'))
    ++start;
  SetUnitNumber(number);
  TERRAIN::SetParameters(STRING(s + start, n - start));
}

void UNIT::SetInvulnerable(int value) {
  if (value)
    unitFlags |= UF_INVULNERABLE;
  else
    unitFlags &= ~UF_INVULNERABLE;
}

bool UNIT::IsInvulnerable() {
  // Without an ability the flag has no effect.
  if (!ability)
    return false;
  return abilityActive() || (unitFlags & UF_INVULNERABLE) != 0;
}

// The comparison is strict: a cooldown started at 1000 ends at 1400 and is over from 1401.
bool UNIT::IsCooldownOver() { return cooldownEnd < MAP::gameClock; }

void UNIT::StartCooldown() { cooldownEnd = MAP::gameClock + 400; }

void UNIT::PrepareForNet() { ability.reset(); }

bool UNIT::pathFinderActive() const { return pathFinder && pathFinder->isActive(); }

bool UNIT::pathFinderTurning() const { return pathFinderActive() && pathFinder->isTurning(); }

void UNIT::startPathFinder() {
  if (!pathFinder || !goal)
    return;
  pathFinder->startPoint = position;
  pathFinder->startTime = MAP::gameClock;
  pathFinder->setTarget(goal);
  pathFinder->done = false;
  // The goal's present position is recorded beside the goal itself, before the search starts.
  pathFinder->goalPoint = goal->position;
  pathFinder->start(this);
}

void UNIT::resetPathFinder() {
  if (pathFinder)
    pathFinder->reset();
}
