// The sprite command protocol: dispatch of Action, the tact's taking of listed commands, and the commands with steps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "core/saturated.h"
#include "script/pointer_storage.h"
#include "core/stream.h"
#include "core/type_id.h"
#include "world/map/map.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/session.h"
#include "world/player/player.h"
#include "rpg/processor.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "sound/engine.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Link image chains are short; a longer one is a loop in the data.
constexpr int VID_LINK_CHAIN_LIMIT = 64;

// Command parameters are plain ints, so sprites travel in them as PointerStorage handles; this
// turns one back into a pointer and acquireHandle makes one. The result can be null, which callers
// test for or pass on as no target.
SPRITE *spriteOf(int handle) { return core::PointerStorage::lookup<SPRITE>(handle); }

// Gives -1 for a null sprite or when there is no storage. Each caller has to settle who gives the
// handle back: buildUnit releases its own, while raiseScriptEvent hands it to adoptHandle.
int acquireHandle(SPRITE *sprite) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  return (storage && sprite) ? storage->acquire<SPRITE>(sprite) : -1;
}

// The hero of player 0, or null while the map, the player or the hero does not exist.
SPRITE *hero() {
  MAP *map = MAP::instancePtr();
  return (map && map->players[0]) ? map->players[0]->hero : nullptr;
}

// Without a map script each variable reads as 0, so a listed wait for the value 0 passes at once
// in that case.
int scriptActionVariable(int n) {
  MAP *map = MAP::instancePtr();
  return (map && map->script) ? map->script->GetVariableActionInt(unsigned(n)) : 0;
}

bool vidLoaded(int number) {
  MAP *map = MAP::instancePtr();
  return map && map->isVidLoaded(number);
}

// The offset the build command takes from a parameter: a negative one within the half size is no offset.
int reducedOffset(int p, float half) {
  // With a half size of 20, p = -12 gives 0, p = -50 gives -30, and p = 30 stays 30.
  const int h = int(half);
  if (p < 0)
    return -p > h ? p + h : 0;
  return p;
}

// A stored coordinate moved by a chunk's shift, wrapping like the stored 32-bit value.
std::int32_t shifted(std::int32_t value, float delta) {
  // The upper bound is the largest float below 2^31; a float any higher would not fit the int32
  // conversion on the next line.
  const float clamped = std::clamp(delta, -2147483648.0f, 2147483520.0f);
  // The sum is taken on unsigned values because signed overflow is undefined: 2147483647 moved by
  // 1 becomes -2147483648.
  return std::int32_t(std::uint32_t(value) + std::uint32_t(std::int32_t(clamped)));
}

// The acting commands that take more than a call; the dispatch below names each one.

void targetGround(SPRITE &s, int x, int y, int mode) {
  MAP *const map = MAP::instancePtr();
  const WeaponRecord *w = s.GetAimWeapon();
  VECTOR point;
  // Both branches add the ground height to y as well as to z. For y = 200 and a ground height of
  // 10, this branch gives y = 290 and z = 90, the other y = 210 and z = 29. Here the ground is
  // sampled 80 further along y.
  if (w && w->targetMask == 16) {
    const int g = map ? int(map->getMaxGridZ(VECTOR{float(x), float(y) + 80.0f, 0.0f})) : 0;
    point = VECTOR{float(x), float(y) + float(g + 80), float(g + 80)};
  } else {
    const int g = map ? int(map->getMaxGridZ(VECTOR{float(x), float(y), 0.0f})) : 0;
    point = VECTOR{float(x), float(y) + float(g), float(g + 19)};
  }
  // SetTarget reads s.goal, so it has to come after MoveToPoint.
  if (mode == -1) {
    s.MoveToPoint(point.x, point.y, point.z);
    s.SetTarget(s.goal);
  } else {
    s.MoveTowardsPoint(0, point);
  }
}

// Each test draws a new number and is reached only when the earlier ones failed, so the order of
// the branches sets their odds. If none succeeds, the sprite stays as it is.
void idleFidget(SPRITE &s) {
  auto turn = [&](int delta) {
    // The cast keeps the direction within one byte, so a turn wraps round: 32 - 64 becomes 224.
    s.TurnTowards(ANGLE(static_cast<unsigned char>(s.direction.value + delta)), s.GetFrameStepTime());
  };
  if (s.RandomInt(4) == 0) {
    s.ChangeAnimation(0, false, true);
  } else if (s.RandomInt(4) == 0) {
    s.ChangeAnimation(12, false, true);
  } else if (s.animation == 4 && s.RandomInt(2) != 0) {
    turn(-64);
  } else if (s.animation == 5 && s.RandomInt(2) != 0) {
    turn(64);
  } else if (s.RandomInt(3) == 0) {
    turn(s.RandomInt(1) == 0 ? 64 : -64);
  }
}

void stopMovement(SPRITE &s, int clearSpeeds, int clearMode) {
  s.StopMove();
  if (clearSpeeds != 0)
    s.speed = s.verticalSpeed = 0.0f;
  if (clearMode != 0)
    s.SetMoveMode(0, nullptr);
}

// The wait is ms plus a random part. With untilQuiet 1 the flag lets closeListStep end move mode
// 18 early, once neither this sprite nor the hero answers ACT_CLASS_QUERY_114 with a nonzero
// value.
void waitFor(SPRITE &s, int ms, int randomExtra, int untilQuiet) {
  if (s.speed != 0.0f)
    s.StopMove();
  s.Wait(std::uint32_t(ms + s.RandomInt(randomExtra)));
  if (untilQuiet == 1)
    s.flags |= SPRITE::F_TIMED_WAIT_TEST;
}

void setTopParams(SPRITE &s, int p1, int p2, int p3) {
  if (!s.extData)
    return;
  // The mask keeps the index within the four lists.
  core::List<ACT> &list = s.extData->lists[s.extData->currentList & 3];
  // The last slot the vector holds, which is the top while nothing was taken off since the last push.
  if (list.slots() == 0)
    return;
  ACT &top = list[list.slots() - 1];
  // -1 means leave this parameter alone, so -1 itself cannot be written with this command.
  if (p1 != -1)
    top.p1 = p1;
  if (p2 != -1)
    top.p2 = p2;
  if (p3 != -1)
    top.p3 = p3;
}

// Packs the move mode into the second byte of the command word: mode 8 gives 74 + 8 * 256 = 2122,
// which restoreMove unpacks again. The entry goes on list 0.
void saveMove(SPRITE &s) {
  // The handle stays acquired while the entry waits, so that the restore can still find the goal.
  s.PushAction(0, ACT_RESTORE_MOVE + s.moveMode() * 256, acquireHandle(s.goal), 0, 0);
  // Keeps the goal alive until the entry is taken; the Release in restoreMove is its counterpart.
  if (s.goal)
    ++s.goal->noRef;
}

// Works because taking an entry lowers the count of the list but leaves the entry in its slot, so
// raising the count brings taken entries back.
void repeatActions(SPRITE &s, int index, int variable, int value) {
  if (!s.extData)
    return;
  // Variable 0 means repeat without a condition.
  if (variable == 0 || scriptActionVariable(variable) == value) {
    // Only entries the taking left in place come back; a larger index would invent empty ones.
    core::List<ACT> &list = s.extData->lists[s.extData->currentList & 3];
    // With 5 slots and 2 entries left, index 3 sets the count to 4 and brings two entries back.
    // Index 9 is held to 5, and -1 empties the list. The 64-bit sum keeps the largest int from
    // overflowing.
    list.setCount(int(std::clamp<std::int64_t>(std::int64_t(index) + 1, 0, list.slots())));
  }
  // TakeListedActions goes on once frame is past lastFrame, or on each call with ServeEveryFrame,
  // so this puts the sprite at the end of its cycle rather than letting it play out first.
  s.frame = s.lastFrame;
}

void clearList(SPRITE &s, int n) {
  if (s.extData && n >= 0 && n < 4)
    s.extData->lists[n].clear();
}

// A handle that finds no sprite still restores the mode, with no goal. The reference taken by
// saveMove is released last, so that it holds the target while SetMoveMode installs it.
void restoreMove(SPRITE &s, int cmd, int goalHandle) {
  SPRITE *target = spriteOf(goalHandle);
  s.SetMoveMode((cmd >> 8) & 0xFF, target);
  if (target)
    target->Release();
}

// Mode 0 asks for the number of entries, any other mode for 1 when the list is busy and 0 when it
// is idle.
int listCount(const SPRITE &s, int n, int mode) {
  if (n < 0 || n > 3)
    return 0;
  if (mode == 0)
    return s.GetActionList(n).size();
  return s.IsActionListIdle(n) ? 0 : 1;
}

void setQuestStatus(const SPRITE &s, int quest, int step, int status) {
  rpg::Processor *rules = rpg::Processor::instancePtr();
  if (rules && !rules->setQuestStatus(quest, step, status)) {
    KLOG_ERROR << "Invalid quest number " << quest << "_" << step << "! sprite[" << s.vidNumber() << "]("
               << core::saturatedInt(s.position.x) << ", " << core::saturatedInt(s.position.y) << ")";
  }
}

// The link made from child image 13 goes first, so that HasOwnLink judges what remains. A
// remaining link is restored by the same command, which carries on down the chain; otherwise a new
// one is created.
void restoreHealth(SPRITE &s) {
  s.DeleteLink(s.vid ? s.vid->child[13] : nullptr);
  s.health = s.GetMaxHealth();
  if (s.HasOwnLink())
    s.link->Action(ACT_RESTORE, 0, 0, 0);
  else
    s.CreateLink();
}

// A nonzero health wins over the percentage; both zero set the health to 0.
void setHealthOrPercent(SPRITE &s, int health, int percent) {
  if (health != 0) {
    s.SetHealth(float(health));
  } else if (percent == 0) {
    s.SetHealth(0.0f);
  } else {
    const int m = int(s.GetMaxHealth());
    // The lower limit of 1 keeps a small percentage from killing: 1 percent of 50 rounds down to 0
    // and becomes 1. 33 percent of 150 gives 49. The product is 64-bit so that it cannot overflow.
    s.SetHealth(float(std::max<std::int64_t>(1, std::int64_t(m) * percent / 100)));
  }
}

// Goals are sprites, so a bare point gets a sprite without an image to stand for it. The new goal
// is in place and referenced before the old one is released.
void setGoalPoint(SPRITE &s, int x, int y, int z) {
  SPRITE *probe = new SPRITE(VECTOR{float(x), float(y), float(z)}, ANGLE(0), nullptr);
  SPRITE *const old = s.goal;
  s.goal = probe;
  ++probe->noRef;
  s.frameHoldTime = 0;
  if (old)
    old->Release();
}

// The reference count of the weapon, asked of the uplink or the hero when this sprite is one of their parts.
int reference(SPRITE &s, int cmd, int p1, int p2, int p3) {
  // Each linked sprite passes the question on unchanged, so it climbs to the top of the chain.
  if (s.uplink)
    return s.uplink->Action(cmd, p1, p2, p3);
  // With a map but no hero the answer is 0; without a map the sprite answers from its own weapon.
  if ((s.flags2 & SPRITE::F2_HERO_PART) && MAP::instancePtr()) {
    SPRITE *h = hero();
    return h ? h->PartAction(&s, cmd, p1, p2, p3) : 0;
  }
  return (s.vid && s.vid->weapon) ? s.vid->weapon->reference : 0;
}

// A negative unlink detaches and ignores the handle. Otherwise a handle that finds no sprite
// changes nothing.
void setLink(SPRITE &s, int handle, int unlink) {
  if (unlink < 0)
    s.Unlink();
  else if (SPRITE *target = spriteOf(handle))
    s.AttachLink(target);
}

void tellHero(int p1, int p2) {
  if (SPRITE *h = hero())
    h->Action(ACT_QUEUE_DIALOG, p1, p2, 0);
}

void setScriptVariable(int variable, int value, int add) {
  MAP *const map = MAP::instancePtr();
  if (map && map->script)
    map->script->SetVariableActionInt(unsigned(variable), add == 1 ? scriptActionVariable(variable) + value : value);
}

void playSound(SPRITE &s, int sound, int notPlaced) {
  if (notPlaced == 1) {
    if (auto *engine = sound::Engine::instancePtr())
      engine->sfxPlayAt(sound, 0.0f, 0.0f);
  } else {
    s.PlaySFX(sound);
  }
}

void raiseScriptEvent(SPRITE &s, int event, int p2, int p3) {
  MAP *const map = MAP::instancePtr();
  if (map && map->script) {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    map->script->callScriptEventFunction(event, script::adoptHandle(storage ? storage->acquire<SPRITE>(&s) : -1),
                                         script::StackObject(p2), script::StackObject(p3));
  }
}

void setSpawningFlag(SPRITE &s, int value) {
  if (value == 10)
    s.flags |= SPRITE::F_SPAWNING;
  else if (value == 11)
    s.flags &= ~SPRITE::F_SPAWNING;
}

int findObstacle(SPRITE &s, int x, int y, int z, bool precise) {
  VECTOR target{float(x), float(y), float(z)};
  SPRITE *obstacle = s.FindObstacleOnLine(target, precise);
  // A failed handle (-1) is returned as 0, the same answer as for a free line. The handle of a
  // found obstacle stays acquired when it is returned.
  return obstacle ? std::max(acquireHandle(obstacle), 0) : 0;
}

} // namespace

// The owner table is asked before the switch, so a code the base class does not answer is logged
// and returns 0 without reaching AccessorAction.
int SPRITE::Action(int cmd, int p1, int p2, int p3) {
  // k chooses the case, while the full word goes on to the handlers that need the upper bytes,
  // such as restoreMove.
  const int k = cmd & 0xFF;
  if (spriteCommandOwner(k) != SpriteCommandOwner::Sprite) {
    KLOG_ERROR << "Unexpected action: " << cmd << ",  nVid = " << vidNumber();
    return 0;
  }
  switch (k) {
  case ACT_ANIMATION_9:
    // Animation 8 is not interrupted by this command.
    if (GetAnimation() != 8)
      ChangeAnimation(9, false, true);
    return 0;
  case ACT_ATTACK_SPRITE: SetAttackTarget(spriteOf(p1)); return 0;
  case ACT_MOVE_TO_POINT: MoveToPoint(float(p1), float(p2), float(p3)); return 0;
  case ACT_MOVE_TO_SPRITE: SetMoveGoal(spriteOf(p1)); return 0;
  case ACT_BUILD_UNIT: return buildUnit(p1, p2, p3);
  case ACT_TARGET_GROUND: targetGround(*this, p1, p2, p3); return 0;
  case ACT_IDLE_FIDGET: idleFidget(*this); return 0;
  case ACT_STOP_MOVE: stopMovement(*this, p1, p2); return 0;
  case ACT_WAIT: waitFor(*this, p1, p2, p3); return 0;
  case ACT_TURN_TO_DIRECTION: TurnToDirection(ANGLE(static_cast<unsigned char>(p1))); return 0;
  case ACT_MOVE_TO_POINT_MARKED:
    MoveToPoint(float(p1), float(p2), float(p3));
    flags |= F_EXACT_STOP;
    return 0;
  case ACT_HEAD_FOR_SPRITE: {
    SPRITE *target = spriteOf(p1);
    // A handle that finds no sprite means head for the hero.
    SetMoveModeOwn(8, target ? target : hero());
    return 0;
  }
  case ACT_HEAD_FOR_POINT:
    SetMoveModeOwn(10, new SPRITE(VECTOR{float(p1), float(p2), float(p3)}, ANGLE(0), nullptr));
    return 0;
  case ACT_SET_DIRECTION:
    // A negative direction leaves the sprite as it is; larger values wrap to one byte, so 256
    // becomes 0.
    if (p1 >= 0)
      SetDirection(ANGLE(static_cast<unsigned char>(p1)), false);
    return 0;
  case ACT_SET_ANIMATION: ChangeAnimation(p1, false, true); return 0;
  case ACT_CHANGE_VID: return changeVid(p1, p2, p3);
  case ACT_SET_POSITION: SetCoor(VECTOR{float(p1), float(p2), float(p3)}, 0); return 0;
  case ACT_SET_TOP_PARAMS: setTopParams(*this, p1, p2, p3); return 0;
  case ACT_GET_LIST_SIZE: return GetActionList(p1).size();
  case ACT_SAVE_MOVE: saveMove(*this); return 0;
  case ACT_REPEAT_ACTIONS: repeatActions(*this, p1, p2, p3); return 0;
  case ACT_CLEAR_LIST: clearList(*this, p1); return 0;
  case ACT_RESTORE_MOVE: restoreMove(*this, cmd, p1); return 0;
  case ACT_COPY_LISTS: return copyLists(p1, p2);
  case ACT_GET_LIST_COUNT: return listCount(*this, p1, p2);
  case ACT_SET_QUEST_STATUS: setQuestStatus(*this, p1, p2, p3); return 0;
  case ACT_NOT_IMPLEMENTED: KLOG_ERROR << "Not implemented!"; return 0;
  case ACT_LOAD_STATE: return loadState(p1, p2);
  case ACT_DAMAGE: return Damage(float(p1), p2, p3, true, false, -1);
  case ACT_RESTORE: restoreHealth(*this); return 0;
  case ACT_SET_HEALTH: setHealthOrPercent(*this, p1, p2); return 0;
  case ACT_SET_GOAL_POINT: setGoalPoint(*this, p1, p2, p3); return 0;
  case ACT_GET_REFERENCE:
  case ACT_GET_REFERENCE_2: return reference(*this, cmd, p1, p2, p3);
  case ACT_SET_ARMY: SetArmy(p1); return 0;
  case ACT_SET_EXCLUDED: return setExcluded(p1, p2, p3);
  case ACT_SET_LINK: setLink(*this, p1, p2); return 0;
  case ACT_SET_UPLINK: return setUplink(p1, p2);
  case ACT_SET_MOVE_MODE: SetMoveMode(p1, spriteOf(p2)); return 0;
  // The base class has no answer of its own to these. closeListStep relies on the 0 from
  // ACT_CLASS_QUERY_114 to let a timed wait end.
  case ACT_CLASS_QUERY_114:
  case ACT_CLASS_QUERY_153:
  case ACT_CLASS_QUERY_200:
  case ACT_CLASS_QUERY_228: return 0;
  case ACT_TELL_HERO: tellHero(p1, p2); return 0;
  case ACT_IDLE:
    if (!IsDying())
      UpdateMoveAnimation();
    return 0;
  case ACT_SET_SCRIPT_VAR: setScriptVariable(p1, p2, p3); return 0;
  case ACT_DESTROY_UNIT: return destroyUnit(p1, p2, p3);
  case ACT_PLAY_SOUND: playSound(*this, p1, p2); return 0;
  case ACT_SCRIPT_EVENT: raiseScriptEvent(*this, p1, p2, p3); return 0;
  case ACT_CLASS_QUERY_160: return -1;
  case ACT_SET_FLAG_30: setSpawningFlag(*this, p1); return 0;
  case ACT_SET_ANIMATION_AND_DIRECTION:
    ChangeAnimation(p1, false, true);
    SetDirection(ANGLE(static_cast<unsigned char>(p2)), false);
    return 0;
  case ACT_SET_XY: SetCoor(VECTOR{float(p1), float(p2), position.z}, 0); return 0;
  case ACT_SET_Z: SetCoor(VECTOR{position.x, position.y, float(p1)}, 0); return 0;
  case ACT_SET_DELAY_LEVEL: SetDelayLevel(p1); return 0;
  case ACT_SET_NET_SYNC: SetNetSynchronized(p1 == 1); return 0;
  case ACT_FIND_OBSTACLE:
  case ACT_FIND_OBSTACLE_PRECISE: return findObstacle(*this, p1, p2, p3, k == ACT_FIND_OBSTACLE_PRECISE);
  default: return AccessorAction(cmd, p1, p2, p3);
  }
}

// Takes entries from the end of a list and runs at most one command or animation per call;
// conditions that hold are dropped on the way. It returns false in one case, when the sprite was
// told to destroy itself, and the caller should not go on with the sprite then.
bool SPRITE::TakeListedActions() {
  const int mode = moveMode();
  // In modes 17 and 18 nothing is taken from the lists; the end of an animation cycle just closes
  // the step.
  if (mode == 17 || mode == 18) {
    if (frame > lastFrame)
      closeListStep();
    return true;
  }
  // Commands wait for the end of the animation cycle unless the image asks to be served on each
  // frame.
  if (frame <= lastFrame && !(vid && vid->optionBit(ImageOption::ServeEveryFrame)))
    return true;
  if (!extData || (mode != 0 && mode != 8 && mode != 10)) {
    Action(ACT_IDLE, 0, 0, 0);
    return true;
  }
  MAP *const map = MAP::instancePtr();
  // The lists take turns: currentList moves on before the look, so after list 1 the next call
  // begins with list 2. Four steps visit each list once and, if all are empty, end where they
  // began.
  for (int visited = 0; visited < 4; ++visited) {
    extData->currentList = std::uint8_t((extData->currentList + 1) & 3);
    core::List<ACT> &list = extData->lists[extData->currentList];
    while (!list.isEmpty()) {
      // A marker stays on top and shuts off its list, so the entries below it are not run.
      if (list[list.size() - 1].cmd == ACT_MARKER)
        break;
      // A copy is needed because the command may push to or clear this same list while its
      // parameters are still in use.
      const ACT act = list[list.size() - 1];
      // Only the count goes down; the entry stays in its slot, which the blocked case below and
      // repeatActions both rely on.
      list.setCount(list.size() - 1);
      bool passed = false;
      if (act.cmd == ACT_WHILE_NOT_HERO_NEAR) {
        passed = map && map->isNearPlayer(act.p1, act.p2, act.p3);
      } else if (act.cmd == ACT_WHILE_NOT_QUEST) {
        rpg::Processor *rules = rpg::Processor::instancePtr();
        const int status = rules ? rules->getQuestStatus(act.p1, act.p2) : -1;
        if (status == -1) {
          KLOG_ERROR << "ERROR: SPRITE::Invalid quest number - " << act.p1 << "_" << act.p2
                     << "! sprite_nvid = " << vidNumber() << "  coor: " << position.x << ", " << position.y;
        }
        // An unknown quest, or missing rules, blocks the list even when p3 is -1, because status
        // -1 is refused by itself.
        passed = status != -1 && status == act.p3;
      } else if (act.cmd == ACT_WHILE_NOT_SCRIPT_VAR) {
        passed = scriptActionVariable(act.p1) == act.p2;
      } else if (act.cmd >= 0 && act.cmd < ACT_FIRST_COMMAND) {
        SPRITE *target = this;
        // A loaded image number in p1 sends the animation to another sprite: the nearest to the
        // map origin within 20000 when p2 and p3 are 0, else one found at that point. With p1 0 or
        // an image not loaded, this sprite changes its own.
        if (act.p1 != 0 && vidLoaded(act.p1)) {
          SPRITE_COLLECTOR *collector = MAP::collector;
          if (!collector)
            target = nullptr;
          else if (act.p2 == 0 && act.p3 == 0)
            target = collector->FindNearest(act.p1, VECTOR{0.0f, 0.0f, 0.0f}, 20000.0f);
          else
            target = collector->FindInRadius(act.p1, VECTOR{float(act.p2), float(act.p3), 0.0f}, 0.0f);
        }
        if (target)
          target->ChangeAnimation(act.cmd, false, true);
        return true;
      } else {
        if (frame > lastFrame &&
            ((!IsDying() && animation >= 7 && animation != 10) || (animation == 2 && speed == 0.0f)))
          ChangeAnimation(0, false, true);
        // Handled here and not through Action, because Action could not tell the caller that the
        // sprite is leaving.
        if (act.cmd == ACT_DESTROY_UNIT && act.p1 == -1) {
          if (MAP::collector)
            MAP::collector->QueueDelete(this);
          return false;
        }
        Action(act.cmd, act.p1, act.p2, act.p3);
        return true;
      }
      if (!passed) {
        // Blocked: the entry goes back on top and is tried again after the next cycle.
        list.setCount(list.size() + 1);
        closeListStep();
        return true;
      }
    }
  }
  Action(ACT_IDLE, 0, 0, 0);
  return true;
}

// Keeps the animation going while no command runs, then checks whether a timed wait may end.
void SPRITE::closeListStep() {
  const int mode = moveMode();
  // ACT_IDLE is UpdateMoveAnimation behind a dying check in this class, so in modes 8 and 10 a
  // dying sprite skips the update.
  if (mode == 8 || mode == 10)
    Action(ACT_IDLE, 0, 0, 0);
  else
    UpdateMoveAnimation();
  // The mode is read again because the update above may have changed it.
  if (moveMode() == 18 && (flags & F_TIMED_WAIT_TEST)) {
    SPRITE *h = hero();
    // Both the sprite and the hero have to answer 0; a missing hero counts as quiet.
    if (Action(ACT_CLASS_QUERY_114, 0, 0, 0) == 0 && (!h || h->Action(ACT_CLASS_QUERY_114, 0, 0, 0) == 0)) {
      flags &= ~F_TIMED_WAIT_TEST;
      SetMoveMode(0, nullptr);
    }
  }
}

int SPRITE::buildUnit(int p1, int p2, int p3) {
  // p1 may be replaced by a random image below, and the error should show what was asked for.
  const int given = p1;
  if (p1 == 0)
    p1 = Action(ACT_GET_RANDOM_VID, 8, 0, 0);
  MAP *const map = MAP::instancePtr();
  VID *const image = (p1 > 0 && map && map->isVidLoaded(p1)) ? map->getVid(p1) : nullptr;
  if (!image) {
    KLOG_ERROR << "ACT_BUILD_UNIT: Invalid parameter: " << given;
    return 0;
  }
  const int rx = reducedOffset(p2, image->halfSize[0]);
  const int ry = reducedOffset(p3, image->halfSize[1]);
  VECTOR point{position.x, position.y, position.z};
  if (rx != 0 || ry != 0) {
    // A negative offset scatters around the sprite: with r = -30 and an own coordinate of 100, a
    // draw of 0 gives 130 and a draw of 15 gives 100. A positive parameter is the map coordinate
    // itself.
    auto axis = [this](int r, int p, float own) {
      if (r < 0) {
        const int m = -r;
        return own + float(m) - 2.0f * float(RandomInt(m));
      }
      return float(p);
    };
    point.x = axis(rx, p2, position.x);
    point.y = axis(ry, p3, position.y);
  }
  // Despite its name, IsPlaceFree returns the sprite in the way, so a non-null result means the
  // place is taken.
  if (image->spriteClass == image_class::Unit && MAP::collector &&
      MAP::collector->IsPlaceFree(image, point, direction)) {
    const int list = extData ? extData->currentList : 0;
    // Lists are taken from the end, so the wait pushed last runs first and the build is tried
    // after it. p1 now holds the chosen image, so a random pick is not drawn again, while a random
    // offset is.
    PushAction(list, ACT_BUILD_UNIT, p1, p2, p3);
    PushAction(list, ACT_WAIT, 200, 0, 0);
    return 0;
  }
  SPRITE *const made = map->CreateSprite(image, point, direction, this, false);
  if (!made)
    return 0;
  // A marker in the lists means the entries below it are meant for the new sprite. The handle
  // exists just to carry the sprite through the copy command and is released straight after.
  if (HasPendingAction(ACT_MARKER)) {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    const int h = acquireHandle(made);
    Action(ACT_COPY_LISTS, 0, h, 0);
    if (storage && h >= 0)
      storage->release(h);
  }
  if (vid && vid->optionBit(ImageOption::SharesScale)) {
    made->SetScale(GetScale());
    made->CopyRectFrom(this);
    if (!(vid->options2 & imageBit(ImageOption2::OwnColourOffset)))
      made->SetGamma(extData ? extData->gamma : Gamma());
    if (GetScriptSlot() >= 0)
      made->SetScriptSlot(GetScriptSlot());
  }
  if (vid && (vid->param5 & (1 << 14)))
    made->SetParameters(getTagText());
  if (image->spriteClass == image_class::Unit && image->scriptEvents[19] >= 0 && MAP::collector) {
    // Asks up to three times who stands in the new unit's place and raises event 19 for each
    // blocker found, ending early once the place is free. The limit stops an endless loop when a
    // blocker stays put; finding the new unit itself uses up a turn without an event.
    for (int i = 0; i < 3; ++i) {
      SPRITE *blocker = MAP::collector->IsPlaceFree(image, made->position, made->direction);
      if (!blocker)
        break;
      if (blocker != made)
        made->RaiseVidEvent(19, blocker, 0);
    }
  }
  return 0;
}

int SPRITE::copyLists(int p1, int p2) {
  SPRITE *const target = spriteOf(p2);
  // Copying onto itself is refused, since the clearing below would wipe the source.
  if (!target || target == this)
    return 0;
  // A negative p1 copies lists 3 down to 0, any other value just list 0.
  for (int k = p1 < 0 ? 3 : 0; k >= 0; --k) {
    if (target->extData)
      target->extData->lists[k].clear();
    const core::List<ACT> &own = GetActionList(k);
    // Copies from the bottom up to the first marker, so the order is kept: A, B, marker, C gives
    // the target A, B with B on top.
    for (int i = 0; i < own.size() && own[i].cmd != ACT_MARKER; ++i)
      target->PushAction(k, own[i].cmd, own[i].p1, own[i].p2, own[i].p3);
  }
  return 0;
}

int SPRITE::changeVid(int p1, int p2, int p3) {
  MAP *const map = MAP::instancePtr();
  VID *const image = (map && map->isVidLoaded(p1)) ? map->getVid(p1) : nullptr;
  if (!image || image == vid)
    return 0;
  VID *const old = vid;
  // p3 = -1 keeps the links. Otherwise the links of the old image's chain are removed here and
  // CreateLink makes those of the new image once vid has changed.
  if (p3 != -1) {
    int guard = 0;
    for (VID *l = old->linkVid; l && guard < VID_LINK_CHAIN_LIMIT; l = l->linkVid, ++guard)
      DeleteLink(l);
  }
  flags &= ~(1u << 3);
  SPRITE_COLLECTOR *const collector = MAP::collector;
  const bool netOwned = map->netSyncActive && (flags & F_NET_SYNC) && !(flags & F_NET_CREATED);
  // Sent before the sprite leaves the collector and while it still has its old image.
  if (netOwned && collector)
    collector->pushSpriteEvent(this, 4, -1, 1);
  // The sprite leaves the collector under its old image and is added again under the new one, so
  // vid has to change between the two calls. The army counts are kept per image and move with it.
  if (collector)
    collector->RemoveSprite(this);
  old->DecreaseArmyCount(army());
  vid = image;
  ++image->armyCount[army()];
  // A negative p2 keeps the current animation number, which has to be read before the reset below.
  if (p2 < 0)
    p2 = animation;
  // The frame fields restart from animation 0 and direction 0 of the new image, where 8 frames
  // give lastFrame 7. ChangeAnimation and SetDirection at the end then bring in the wanted
  // animation and the remembered direction.
  const ANGLE remembered = direction;
  direction = ANGLE(0);
  animation = 0;
  firstFrame = 0;
  frame = 0;
  lastFrame = image->animCadrCount[0] - 1;
  if (!extData) {
    if (image->stateBit(ImageState::Changing))
      GetExtData();
  } else {
    extData->lifetime = image->param4;
    extData->speed = image->speed;
  }
  if (collector) {
    collector->AddSprite(this);
    if (flags & F_NET_SYNC)
      collector->tryRegisterSprite(
          this, 0, multiplayer::Session::instancePtr() ? multiplayer::Session::instancePtr()->localIndex() : 0);
  }
  if (p3 != -1)
    CreateLink();
  ChangeAnimation(p2, false, true);
  SetDirection(remembered, false);
  return 0;
}

int SPRITE::loadState(int p1, int p2) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  const core::PointerStorage::Entry *entry = storage ? storage->find(p1) : nullptr;
  // The storage keeps untyped pointers, so the type id has to match before the cast below is
  // valid.
  if (!entry || entry->typeId != core::TypeId<BaseStream>::typeId()) {
    KLOG_ERROR << "Incorrect pointer index!!!";
    return 0;
  }
  BaseStream &stream = *static_cast<BaseStream *>(entry->pointer);
  const int version = p2;
  SavedSpriteState state;
  // The whole record is checked before anything of the sprite changes.
  if (!readSavedSpriteState(stream, version, vid ? vid->layerMask : 0, state)) {
    KLOG_ERROR << "Invalid saved state: nVid = " << vidNumber();
    return 0;
  }
  MAP *const map = MAP::instancePtr();
  if (state.hasParamValue)
    paramValue = state.paramValue;
  if (state.listCount > 0) {
    SpriteExtData *const ext = GetExtData();
    const bool chunk = map && map->chunkMode;
    // Moves coordinates from the chunk's own rectangle to its place on the map: a shift of 1000
    // and a rectangle starting at 200 give +800.
    const float dx = chunk ? map->chunkShift[0] - float(map->chunkRect[0]) : 0.0f;
    const float dy = chunk ? map->chunkShift[1] - float(map->chunkRect[1]) : 0.0f;
    // Saved entries name sprites by their id in the save; this finds the handle the loaded sprite
    // received, or -1 for an unknown id.
    auto handleOf = [map](int id) {
      if (!map)
        return -1;
      const auto found = map->loadedSprites.find(id);
      return found == map->loadedSprites.end() ? -1 : found->second.handle;
    };
    for (int i = 0; i < state.listCount; ++i) {
      core::List<ACT> &list = ext->lists[i];
      list = state.lists[i];
      // Runs backwards because dropping a doubled marker moves the last entry into its place, and
      // that entry has already been converted by then.
      for (int j = list.size() - 1; j >= 0; --j) {
        ACT &act = list[j];
        const int code = act.cmd & 0xFF;
        if (chunk) {
          // These codes carry x and y in p1 and p2. The build and destroy codes have an image
          // number in p1, so their point sits one parameter later.
          if (code == ACT_MOVE_TO_POINT || code == ACT_TARGET_GROUND || code == ACT_WHILE_NOT_HERO_NEAR ||
              code == ACT_MOVE_TO_POINT_MARKED || code == ACT_HEAD_FOR_POINT || code == ACT_SET_XY) {
            act.p1 = shifted(act.p1, dx);
            act.p2 = shifted(act.p2, dy);
          } else if (code == ACT_BUILD_UNIT || code == ACT_DESTROY_UNIT) {
            act.p2 = shifted(act.p2, dx);
            act.p3 = shifted(act.p3, dy);
          }
        }
        // Below version 14, code 112 is rewritten to 113, with the upper bytes kept.
        if (version < 14 && code == ACT_SET_MOVE_MODE)
          act.cmd = (act.cmd & ~0xFF) | ACT_SET_LIFETIME;
        if (code == ACT_ATTACK_SPRITE || code == ACT_MOVE_TO_SPRITE || code == ACT_RESTORE_MOVE) {
          act.p1 = handleOf(act.p1);
        } else if (code == ACT_COPY_LISTS) {
          // A queued copy carries its target in p2.
          act.p2 = handleOf(act.p2);
        } else if (i > 0 && j > 0 && act.cmd == ACT_MARKER && list[j - 1].cmd == ACT_MARKER) {
          act = list[list.size() - 1];
          list.setCount(list.size() - 1);
        }
      }
    }
  }
  // An empty saved list leaves the sprite's current one as it is.
  if (!state.intList.isEmpty())
    GetExtData()->intList = state.intList;
  if (state.hasParameterLine)
    SetParameters(state.parameterLine);
  return 0;
}

// p1 switches clickability, where p3 = 1 changes just the flag, and p2 switches F_NO_GRID. The
// sprite leaves the cells and the height grid under the old flag and enters them again under the
// new one, so the flag must change between the two halves.
int SPRITE::setExcluded(int p1, int p2, int p3) {
  if (p1 != 0) {
    if (p3 == 1)
      flags |= F_NOT_CLICKABLE;
    else
      MarkNotClickable();
  } else {
    if (p3 == 1)
      flags &= ~F_NOT_CLICKABLE;
    else
      MarkClickable();
  }
  SPRITE_COLLECTOR *const collector = MAP::collector;
  const bool grid = collector && collector->HasCellGrid();
  if (grid && !(flags & F_NO_GRID)) {
    bool inCells = vid->optionBit(ImageOption::InCellLists);
    // An image that took over its data is also judged by the source image it came from, or by the
    // default image when that one is missing.
    if (!inCells && vid->stateBit(ImageState::TookOverData)) {
      MAP *const map = MAP::instancePtr();
      VID *source = map ? map->getVid(vid->sourceVidNo) : nullptr;
      inCells = (source ? source : defaultVid())->optionBit(ImageOption::InCellLists);
    }
    // The cell list holds a reference to the sprite; this Release gives back what the ++noRef
    // below takes on entry.
    if (inCells && collector->RemoveFromCell(this))
      Release();
  }
  if (MarksHeightGrid())
    vid->ResetGridZ(this);
  if (p2 != 0)
    flags |= F_NO_GRID;
  else
    flags &= ~F_NO_GRID;
  if (grid && vid->optionBit(ImageOption::InCellLists) && !(flags & F_NO_GRID)) {
    collector->AddToCell(this);
    ++noRef;
  }
  if (MarksHeightGrid())
    vid->SetGridZ(this);
  return 0;
}

// A negative p2 detaches, 0 does nothing, and a positive one is the handle of the new uplink. A
// nonzero p1 just logs the position.
int SPRITE::setUplink(int p1, int p2) {
  if (p1 != 0) {
    KLOG_ERROR << "ACT_SET_UPLINK   x = " << position.x << ",  y = " << position.y << ",  z = " << position.z;
  }
  if (p2 == 0)
    return 0;
  if (p2 < 0) {
    if (uplink) {
      uplink->link = nullptr;
      uplink = nullptr;
    }
    return 0;
  }
  SPRITE *const u = spriteOf(p2);
  // A sprite that already has an uplink must be detached first.
  if (!u || uplink || u == this)
    return 0;
  // A sprite of this chain above itself would make the chain a ring.
  for (SPRITE *s = link; s; s = s->link)
    if (s == u)
      return 0;
  // Puts this sprite's whole chain between u and its old link: u-l and this-a become u-this-a-l.
  if (SPRITE *const l = u->link) {
    l->uplink = nullptr;
    SPRITE *last = this;
    while (last->link)
      last = last->link;
    last->link = l;
    l->uplink = last;
  }
  u->link = this;
  uplink = u;
  return 0;
}

// p1 = -1 queues this sprite for deletion. For a loaded image number, p2 and p3 both 0 mean all
// its sprites, any other pair just one found at that point, so the point (0, 0) cannot be
// addressed.
int SPRITE::destroyUnit(int p1, int p2, int p3) {
  SPRITE_COLLECTOR *const collector = MAP::collector;
  if (p1 == -1) {
    if (collector)
      collector->QueueDelete(this);
    return 0;
  }
  if (p1 > 0 && vidLoaded(p1)) {
    if (!collector)
      return 0;
    if (p2 == 0 && p3 == 0) {
      // The sprites are gathered first, so the queueing does not run inside the collector's
      // search.
      std::vector<SPRITE *> found;
      collector->FindAll(p1, found);
      for (SPRITE *sprite : found)
        if (sprite)
          collector->QueueDelete(sprite);
    } else if (SPRITE *sprite = collector->FindInRadius(p1, VECTOR{float(p2), float(p3), 0.0f}, 0.0f)) {
      collector->QueueDelete(sprite);
    }
    return 0;
  }
  // Reached for 0, for negative numbers other than -1 and for images that are not loaded.
  KLOG_ERROR << "ACT_DESTROY_UNIT: Invalid parameter: " << p1;
  return 0;
}
