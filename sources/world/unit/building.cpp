// Buildings: the build order, the build progress of the idle step and the handling of sprites in the way.
#include <algorithm>

#include "world/unit/building.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// A negative offset is measured from the edge of the new unit's footprint; within it there is no spread.
std::int32_t shortened(std::int32_t p, float half) {
  // Takes the footprint's half size off a negative offset: with a half of 20, -50 becomes -30 and
  // -15 becomes 0.
  const std::int32_t h = std::int32_t(half);
  if (p >= 0)
    return p;
  // Negating in 64 bits keeps the smallest 32-bit value from overflowing.
  return std::int64_t(-std::int64_t(p)) <= h ? 0 : p + h;
}

// A negative value spreads the point around the building. With own at 500 and built at -30, a draw
// of 10 gives 510 and a draw of 20 gives 490. Each call draws again, so every new attempt can try
// another point.
float spread(std::int32_t built, float own) {
  if (built >= 0)
    return float(built);
  // INT32_MIN has no positive counterpart in 32 bits.
  const int reach = built == INT32_MIN ? INT32_MAX : -built;
  return own + float(reach) - 2.0f * float(utils::randomInt(reach));
}

bool holdsCommand(const SPRITE &s, int cmd) {
  for (const ACT &act : s.GetActionList(0))
    if (act.cmd == cmd)
      return true;
  return false;
}

} // namespace

int BUILDING::Action(int cmd, int p1, int p2, int p3) {
  switch (cmd) {
  case ACT_BUILD_UNIT: order(p1, p2, p3); return 0;
  case ACT_SAVE_MOVE:
    // An unfinished build goes back into list 0 as a command. The mode must then return to 0,
    // because order() refuses a kind while another mode is set.
    if (moveMode() == BuildingMode && buildVid) {
      PushAction(0, ACT_BUILD_UNIT, buildVid->nVid, 0, 0);
      SetMoveMode(0, nullptr);
      return 0;
    }
    return UNIT::Action(cmd, p1, p2, p3);
  case ACT_MARKER:
    PushAction(0, ACT_MARKER, p1, p2, p3);
    Action(ACT_IDLE, 0, 0, 0);
    return 0;
  case ACT_NOT_IMPLEMENTED: KLOG_ERROR << "Not implemented!"; return 0;
  case ACT_IDLE: progress(); return 0;
  default: return UNIT::Action(cmd, p1, p2, p3);
  }
}

void BUILDING::order(int number, int x, int y) {
  // A kind number of 0 asks for a random kind.
  const int v = number == 0 ? Action(ACT_GET_RANDOM_VID, 8, 0, 0) : number;
  if (v > 0 && moveMode() != 0)
    return;
  MAP *const map = MAP::instancePtr();
  if (!map || !map->isVidLoaded(v)) {
    KLOG_ERROR << "Can't create unit " << v << " in ACT_BUILD_UNIT";
    return;
  }
  buildVid = map->getVid(v);
  buildX = shortened(x, buildVid->halfSize[0]);
  buildY = shortened(y, buildVid->halfSize[1]);
  // A negative build time becomes 0; as an unsigned timer it would turn into a huge wait.
  timer = std::uint32_t(std::max(buildVid->buildTime, 0));
  SetMoveMode(BuildingMode, nullptr);
  if (!IsDying() && vid && vid->buildAnimation != 0)
    ChangeAnimation(1, false, true);
}

// Needs buildVid to be set. The height is the highest grid level under the four corners of the new
// unit's footprint, but no lower than the building's own.
VECTOR BUILDING::buildPoint() {
  VECTOR at = position;
  if (buildX != 0 || buildY != 0) {
    at.x = spread(buildX, position.x);
    at.y = spread(buildY, position.y);
  }
  if (MAP *const map = MAP::instancePtr()) {
    const float w = buildVid->halfSize[0];
    const float d = buildVid->halfSize[1];
    for (const VECTOR corner : {VECTOR{at.x - w, at.y - d, 0.0f}, VECTOR{at.x + w, at.y - d, 0.0f},
                                VECTOR{at.x - w, at.y + d, 0.0f}, VECTOR{at.x + w, at.y + d, 0.0f}})
      at.z = std::max(at.z, map->getMaxGridZ(corner));
  }
  return at;
}

void BUILDING::progress() {
  if (IsDying())
    return;
  const bool building = moveMode() == BuildingMode;
  // Animation 10 is kept while nothing is being built; otherwise the building returns to 0.
  const int wanted = (building && vid && vid->buildAnimation != 0) ? 1 : (animation == 10 ? 10 : 0);
  if (animation != wanted)
    ChangeAnimation(wanted, false, true);
  MAP *const map = MAP::instancePtr();
  // The unit is placed only once the timer reads 0.
  if (!building || timer != 0 || !buildVid || !map || !MAP::collector)
    return;
  const VECTOR place = buildPoint();
  // Null means the place is free. A blocker leaves mode and buildVid untouched, so a later idle
  // step tries again.
  SPRITE *const blocker = MAP::collector->IsPlaceFree(buildVid, place, direction);
  if (blocker) {
    pushAside(blocker, place);
    return;
  }
  placeAttempts = 0;
  SetMoveMode(0, nullptr);
  // If no sprite could be made, the order is still finished and is not repeated.
  if (SPRITE *const made = map->CreateSprite(buildVid, place, direction, nullptr, false))
    handOver(made);
  buildVid = nullptr;
  ChangeAnimation(0, false, true);
}

void BUILDING::handOver(SPRITE *made) {
  // The building's action lists are copied to the new unit only if list 0 holds command 73. The
  // sprite travels as a storage handle, which is released after the copy.
  if (holdsCommand(*this, 73)) {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    const int handle = storage ? storage->acquire<SPRITE>(made) : -1;
    Action(ACT_COPY_LISTS, 0, handle, 0);
    if (storage && handle >= 0)
      storage->release(handle);
  }
  if (vid && vid->optionBit(ImageOption::SharesScale)) {
    const VECTOR own = GetScale();
    const VECTOR theirs = made->GetScale();
    // The scales multiply: 2 on the building and 1.5 on the unit give 3.
    made->SetScale(VECTOR{own.x * theirs.x, own.y * theirs.y, own.z * theirs.z});
    // A gamma the new unit already has is kept.
    if (made->GetStoredGamma().isZero())
      made->SetGamma(GetStoredGamma());
    if (GetScriptSlot() >= 0)
      made->SetScriptSlot(GetScriptSlot());
  }
  if (vid && (vid->param5 & 0x4000))
    made->SetParameters(getTagText());
}

// Pressure grows with the failed attempts. The first 5 are only counted, the 6th and 7th also set
// the timer to 100, and from the 8th on the blocker itself may be acted on.
void BUILDING::pushAside(SPRITE *blocker, const VECTOR &place) {
  ++placeAttempts;
  if (placeAttempts <= 5)
    return;
  timer = 100;
  if (placeAttempts <= 7 || !blocker->vid)
    return;
  VID &other = *blocker->vid;
  if ((other.layerMask & (1 << 3)) && (blocker->flags & SPRITE::F_ARRIVED) == SPRITE::F_ARRIVED) {
    // The blocker is sent 1.2 times the combined half sizes away from the place: halves of 20 and
    // 10 give 36.
    const float dx = (buildVid->halfSize[0] + other.halfSize[0]) * 1.2f;
    const float dy = (buildVid->halfSize[1] + other.halfSize[1]) * 1.2f;
    static constexpr int side[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    // The draw indexes the eight directions of the table, so it has to stay within 0 to 7.
    const int r = RandomInt(7);
    blocker->Action(ACT_MOVE_TO_POINT, int(place.x + float(side[r][0]) * dx), int(place.y + float(side[r][1]) * dy),
                    int(blocker->position.z));
  } else if (placeAttempts > 30 && other.nVid != 1 && !(other.param5 & 0x200) && !blocker->IsDying()) {
    // Reached from the 31st attempt on, for blockers that could not be sent away above.
    blocker->ChangeAnimation(15, false, true);
  }
}
