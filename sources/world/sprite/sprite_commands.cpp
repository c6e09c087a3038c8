// The sprite command protocol: dispatch of Action, the tact's taking of listed commands, and the commands with steps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/log.h"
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

constexpr int Marker = 73;
// Link image chains are short; a longer one is a loop in the data.
constexpr int VID_LINK_CHAIN_LIMIT = 64;

// Codes that no row answers; they are reported and change nothing.
bool isUnassigned(int k) {
  if (k < 9 || k > 247)
    return true;
  if ((k >= 10 && k <= 31) || (k >= 64 && k <= 67) || (k >= 119 && k <= 125) || (k >= 146 && k <= 149) ||
      (k >= 167 && k <= 181) || (k >= 183 && k <= 199) || (k >= 225 && k <= 227))
    return true;
  switch (k) {
  case 36:
  case 42:
  case 43:
  case 52:
  case 73:
  case 77:
  case 79:
  case 82:
  case 83:
  case 115:
  case 117:
  case 132:
  case 133:
  case 142:
  case 152:
  case 158:
  case 159:
  case 161:
  case 163:
  case 164:
  case 223:
  case 235:
  case 238:
  case 239:
  case 243:
  case 245: return true;
  default: return false;
  }
}

SPRITE *spriteOf(int handle) { return core::PointerStorage::lookup<SPRITE>(handle); }

int acquireHandle(SPRITE *sprite) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  return (storage && sprite) ? storage->acquire<SPRITE>(sprite) : -1;
}

SPRITE *hero() {
  MAP *map = MAP::instancePtr();
  return (map && map->players[0]) ? map->players[0]->hero : nullptr;
}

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
  const int h = int(half);
  if (p < 0)
    return -p > h ? p + h : 0;
  return p;
}

// A stored coordinate moved by a chunk's shift, wrapping like the stored 32-bit value.
std::int32_t shifted(std::int32_t value, float delta) {
  const float clamped = std::clamp(delta, -2147483648.0f, 2147483520.0f);
  return std::int32_t(std::uint32_t(value) + std::uint32_t(std::int32_t(clamped)));
}

} // namespace

int SPRITE::Action(int cmd, int p1, int p2, int p3) {
  const int k = cmd & 0xFF;
  if (isUnassigned(k)) {
    KLOG_ERROR << "Unexpected action: " << cmd << ",  nVid = " << vidNumber();
    return 0;
  }
  MAP *const map = MAP::instancePtr();
  switch (k) {
  case 9:
    if (GetAnimation() != 8)
      ChangeAnimation(9, false, true);
    return 0;
  case 32: SetAttackTarget(spriteOf(p1)); return 0;
  case 33: MoveToPoint(float(p1), float(p2), float(p3)); return 0;
  case 34: SetMoveGoal(spriteOf(p1)); return 0;
  case 35: return buildUnit(p1, p2, p3);
  case 37: {
    const WeaponRecord *w = GetAimWeapon();
    VECTOR point;
    if (w && w->targetMask == 16) {
      const int g = map ? int(map->getMaxGridZ(VECTOR{float(p1), float(p2) + 80.0f, 0.0f})) : 0;
      point = VECTOR{float(p1), float(p2) + float(g + 80), float(g + 80)};
    } else {
      const int g = map ? int(map->getMaxGridZ(VECTOR{float(p1), float(p2), 0.0f})) : 0;
      point = VECTOR{float(p1), float(p2) + float(g), float(g + 19)};
    }
    if (p3 == -1) {
      MoveToPoint(point.x, point.y, point.z);
      SetTarget(goal);
    } else {
      MoveTowardsPoint(0, point);
    }
    return 0;
  }
  case 38: {
    auto turn = [&](int delta) {
      TurnTowards(ANGLE(static_cast<unsigned char>(direction.value + delta)), GetFrameStepTime());
    };
    if (RandomInt(4) == 0) {
      ChangeAnimation(0, false, true);
    } else if (RandomInt(4) == 0) {
      ChangeAnimation(12, false, true);
    } else if (animation == 4 && RandomInt(2) != 0) {
      turn(-64);
    } else if (animation == 5 && RandomInt(2) != 0) {
      turn(64);
    } else if (RandomInt(3) == 0) {
      turn(RandomInt(1) == 0 ? 64 : -64);
    }
    return 0;
  }
  case 39:
    StopMove();
    if (p1 != 0)
      speed = verticalSpeed = 0.0f;
    if (p2 != 0)
      SetMoveMode(0, nullptr);
    return 0;
  case 40:
    if (speed != 0.0f)
      StopMove();
    Wait(std::uint32_t(p1 + RandomInt(p2)));
    if (p3 == 1)
      flags |= F_TIMED_WAIT_TEST;
    return 0;
  case 41: TurnToDirection(ANGLE(static_cast<unsigned char>(p1))); return 0;
  case 44:
    MoveToPoint(float(p1), float(p2), float(p3));
    flags |= 1u << 26;
    return 0;
  case 45: {
    SPRITE *target = spriteOf(p1);
    SetMoveModeOwn(8, target ? target : hero());
    return 0;
  }
  case 46: SetMoveModeOwn(10, new SPRITE(VECTOR{float(p1), float(p2), float(p3)}, ANGLE(0), nullptr)); return 0;
  case 60:
    if (p1 >= 0)
      SetDirection(ANGLE(static_cast<unsigned char>(p1)), false);
    return 0;
  case 61: ChangeAnimation(p1, false, true); return 0;
  case 62: return changeVid(p1, p2, p3);
  case 63: SetCoor(VECTOR{float(p1), float(p2), float(p3)}, 0); return 0;
  case 68: {
    if (!extData)
      return 0;
    core::List<ACT> &list = extData->lists[extData->currentList & 3];
    // The last slot the vector holds, which is the top while nothing was taken off since the last push.
    if (list.slots() == 0)
      return 0;
    ACT &top = list[list.slots() - 1];
    if (p1 != -1)
      top.p1 = p1;
    if (p2 != -1)
      top.p2 = p2;
    if (p3 != -1)
      top.p3 = p3;
    return 0;
  }
  case 69: return GetActionList(p1).size();
  case 70:
    // The handle stays acquired while the entry waits, so that command 74 can still find the goal.
    PushAction(0, 74 + moveMode() * 256, acquireHandle(goal), 0, 0);
    if (goal)
      ++goal->noRef;
    return 0;
  case 71:
    if (extData && (p2 == 0 || scriptActionVariable(p2) == p3)) {
      // Only entries the taking left in place come back; a larger index would invent empty ones.
      core::List<ACT> &list = extData->lists[extData->currentList & 3];
      list.setCount(int(std::clamp<std::int64_t>(std::int64_t(p1) + 1, 0, list.slots())));
    }
    if (extData)
      frame = lastFrame;
    return 0;
  case 72:
    if (extData && p1 >= 0 && p1 < 4)
      extData->lists[p1].clear();
    return 0;
  case 74: {
    SPRITE *target = spriteOf(p1);
    SetMoveMode((cmd >> 8) & 0xFF, target);
    if (target)
      target->Release();
    return 0;
  }
  case 75: return copyLists(p1, p2);
  case 76:
    if (p1 < 0 || p1 > 3)
      return 0;
    if (p2 == 0)
      return GetActionList(p1).size();
    return IsActionListIdle(p1) ? 0 : 1;
  case 78: {
    rpg::Processor *rules = rpg::Processor::instancePtr();
    if (rules && !rules->setQuestStatus(p1, p2, p3)) {
      KLOG_ERROR << "Invalid quest number " << p1 << "_" << p2 << "! sprite[" << vidNumber() << "](" << int(position.x)
                 << ", " << int(position.y) << ")";
    }
    return 0;
  }
  case 80: KLOG_ERROR << "Not implemented!"; return 0;
  case 81: return loadState(p1, p2);
  case 85: return Damage(float(p1), p2, p3, true, false, -1);
  case 86:
    DeleteLink(vid ? vid->child[13] : nullptr);
    health = GetMaxHealth();
    if (HasOwnLink())
      link->Action(86, 0, 0, 0);
    else
      CreateLink();
    return 0;
  case 88:
    if (p1 != 0) {
      SetHealth(float(p1));
    } else if (p2 == 0) {
      SetHealth(0.0f);
    } else {
      const int m = int(GetMaxHealth());
      SetHealth(float(std::max<std::int64_t>(1, std::int64_t(m) * p2 / 100)));
    }
    return 0;
  case 91: {
    SPRITE *probe = new SPRITE(VECTOR{float(p1), float(p2), float(p3)}, ANGLE(0), nullptr);
    SPRITE *const old = goal;
    goal = probe;
    ++probe->noRef;
    frameHoldTime = 0;
    if (old)
      old->Release();
    return 0;
  }
  case 92:
  case 93:
    if (uplink)
      return uplink->Action(cmd, p1, p2, p3);
    if ((flags2 & (1u << 6)) && map) {
      SPRITE *h = hero();
      return h ? h->PartAction(this, cmd, p1, p2, p3) : 0;
    }
    return (vid && vid->weapon) ? vid->weapon->reference : 0;
  case 97: SetArmy(p1); return 0;
  case 98: return setExcluded(p1, p2, p3);
  case 102:
    if (p2 < 0)
      Unlink();
    else if (SPRITE *target = spriteOf(p1))
      AttachLink(target);
    return 0;
  case 104: return setUplink(p1, p2);
  case 112: SetMoveMode(p1, spriteOf(p2)); return 0;
  case 114:
  case 153:
  case 200:
  case 228: return 0;
  case 116:
    if (SPRITE *h = hero())
      h->Action(115, p1, p2, 0);
    return 0;
  case 130:
    if (!IsDying())
      UpdateMoveAnimation();
    return 0;
  case 131:
    if (map && map->script)
      map->script->SetVariableActionInt(unsigned(p1), p3 == 1 ? scriptActionVariable(p1) + p2 : p2);
    return 0;
  case 134: return destroyUnit(p1, p2, p3);
  case 135:
    if (p2 == 1) {
      if (auto *engine = sound::Engine::instancePtr())
        engine->sfxPlayAt(p1, 0.0f, 0.0f);
    } else {
      PlaySFX(p1);
    }
    return 0;
  case 136:
    if (map && map->script) {
      core::PointerStorage *storage = core::PointerStorage::instancePtr();
      map->script->callScriptEventFunction(p1, script::adoptHandle(storage ? storage->acquire<SPRITE>(this) : -1),
                                           script::StackObject(p2), script::StackObject(p3));
    }
    return 0;
  case 160: return -1;
  case 182:
    if (p1 == 10)
      flags |= 1u << 30;
    else if (p1 == 11)
      flags &= ~(1u << 30);
    return 0;
  case 201:
    ChangeAnimation(p1, false, true);
    SetDirection(ANGLE(static_cast<unsigned char>(p2)), false);
    return 0;
  case 203: SetCoor(VECTOR{float(p1), float(p2), position.z}, 0); return 0;
  case 204: SetCoor(VECTOR{position.x, position.y, float(p1)}, 0); return 0;
  case 229: SetDelayLevel(p1); return 0;
  case 240: SetNetSynchronized(p1 == 1); return 0;
  case 244:
  case 247: {
    VECTOR target{float(p1), float(p2), float(p3)};
    SPRITE *obstacle = FindObstacleOnLine(target, k == 247);
    return obstacle ? std::max(acquireHandle(obstacle), 0) : 0;
  }
  default: return AccessorAction(cmd, p1, p2, p3);
  }
}

bool SPRITE::TakeListedActions() {
  const int mode = moveMode();
  if (mode == 17 || mode == 18) {
    if (frame > lastFrame)
      closeListStep();
    return true;
  }
  if (frame <= lastFrame && !(vid && vid->optionBit(4)))
    return true;
  if (!extData || (mode != 0 && mode != 8 && mode != 10)) {
    Action(130, 0, 0, 0);
    return true;
  }
  MAP *const map = MAP::instancePtr();
  for (int visited = 0; visited < 4; ++visited) {
    extData->currentList = std::uint8_t((extData->currentList + 1) & 3);
    core::List<ACT> &list = extData->lists[extData->currentList];
    while (!list.isEmpty()) {
      if (list[list.size() - 1].cmd == Marker)
        break;
      const ACT act = list[list.size() - 1];
      list.setCount(list.size() - 1);
      bool passed = false;
      if (act.cmd == 43) {
        passed = map && map->isNearPlayer(act.p1, act.p2, act.p3);
      } else if (act.cmd == 77) {
        rpg::Processor *rules = rpg::Processor::instancePtr();
        const int status = rules ? rules->getQuestStatus(act.p1, act.p2) : -1;
        if (status == -1) {
          KLOG_ERROR << "ERROR: SPRITE::Invalid quest number - " << act.p1 << "_" << act.p2
                     << "! sprite_nvid = " << vidNumber() << "  coor: " << position.x << ", " << position.y;
        }
        passed = status != -1 && status == act.p3;
      } else if (act.cmd == 79) {
        passed = scriptActionVariable(act.p1) == act.p2;
      } else if (act.cmd >= 0 && act.cmd <= 16) {
        SPRITE *target = this;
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
        if (act.cmd == 134 && act.p1 == -1) {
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
  Action(130, 0, 0, 0);
  return true;
}

void SPRITE::closeListStep() {
  const int mode = moveMode();
  if (mode == 8 || mode == 10)
    Action(130, 0, 0, 0);
  else
    UpdateMoveAnimation();
  if (moveMode() == 18 && (flags & F_TIMED_WAIT_TEST)) {
    SPRITE *h = hero();
    if (Action(114, 0, 0, 0) == 0 && (!h || h->Action(114, 0, 0, 0) == 0)) {
      flags &= ~F_TIMED_WAIT_TEST;
      SetMoveMode(0, nullptr);
    }
  }
}

int SPRITE::buildUnit(int p1, int p2, int p3) {
  const int given = p1;
  if (p1 == 0)
    p1 = Action(59, 8, 0, 0);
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
  if (image->spriteClass == 2 && MAP::collector && MAP::collector->IsPlaceFree(image, point, direction)) {
    const int list = extData ? extData->currentList : 0;
    PushAction(list, 35, p1, p2, p3);
    PushAction(list, 40, 200, 0, 0);
    return 0;
  }
  SPRITE *const made = map->CreateSprite(image, point, direction, this, false);
  if (!made)
    return 0;
  if (HasPendingAction(Marker)) {
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    const int h = acquireHandle(made);
    Action(75, 0, h, 0);
    if (storage && h >= 0)
      storage->release(h);
  }
  if (vid && vid->optionBit(23)) {
    made->SetScale(GetScale());
    made->CopyRectFrom(this);
    if (!(vid->options2 & (1u << 7)))
      made->SetGamma(extData ? extData->gamma : Gamma());
    if (GetScriptSlot() >= 0)
      made->SetScriptSlot(GetScriptSlot());
  }
  if (vid && (vid->param5 & (1 << 14)))
    made->SetParameters(getTagText());
  if (image->spriteClass == 2 && image->scriptEvents[19] >= 0 && MAP::collector) {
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
  if (!target || target == this)
    return 0;
  for (int k = p1 < 0 ? 3 : 0; k >= 0; --k) {
    if (target->extData)
      target->extData->lists[k].clear();
    const core::List<ACT> &own = GetActionList(k);
    for (int i = 0; i < own.size() && own[i].cmd != Marker; ++i)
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
  if (p3 != -1) {
    int guard = 0;
    for (VID *l = old->linkVid; l && guard < VID_LINK_CHAIN_LIMIT; l = l->linkVid, ++guard)
      DeleteLink(l);
  }
  flags &= ~(1u << 3);
  SPRITE_COLLECTOR *const collector = MAP::collector;
  const bool netOwned = map->netSyncActive && (flags & F_NET_SYNC) && !(flags & F_NET_CREATED);
  if (netOwned && collector)
    collector->pushSpriteEvent(this, 4, -1, 1);
  if (collector)
    collector->RemoveSprite(this);
  old->DecreaseArmyCount(army());
  vid = image;
  ++image->armyCount[army()];
  if (p2 < 0)
    p2 = animation;
  const ANGLE remembered = direction;
  direction = ANGLE(0);
  animation = 0;
  firstFrame = 0;
  frame = 0;
  lastFrame = image->animCadrCount[0] - 1;
  if (!extData) {
    if (image->stateBit(1))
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
    const float dx = chunk ? map->chunkShift[0] - float(map->chunkRect[0]) : 0.0f;
    const float dy = chunk ? map->chunkShift[1] - float(map->chunkRect[1]) : 0.0f;
    auto handleOf = [map](int id) {
      if (!map)
        return -1;
      const auto found = map->loadedSprites.find(id);
      return found == map->loadedSprites.end() ? -1 : found->second.handle;
    };
    for (int i = 0; i < state.listCount; ++i) {
      core::List<ACT> &list = ext->lists[i];
      list = state.lists[i];
      for (int j = list.size() - 1; j >= 0; --j) {
        ACT &act = list[j];
        const int code = act.cmd & 0xFF;
        if (chunk) {
          if (code == 33 || code == 37 || code == 43 || code == 44 || code == 46 || code == 203) {
            act.p1 = shifted(act.p1, dx);
            act.p2 = shifted(act.p2, dy);
          } else if (code == 35 || code == 134) {
            act.p2 = shifted(act.p2, dx);
            act.p3 = shifted(act.p3, dy);
          }
        }
        if (version < 14 && code == 112)
          act.cmd = (act.cmd & ~0xFF) | 113;
        if (code == 32 || code == 34 || code == 74) {
          act.p1 = handleOf(act.p1);
        } else if (code == 75) {
          // A queued copy carries its target in p2.
          act.p2 = handleOf(act.p2);
        } else if (i > 0 && j > 0 && act.cmd == Marker && list[j - 1].cmd == Marker) {
          act = list[list.size() - 1];
          list.setCount(list.size() - 1);
        }
      }
    }
  }
  if (!state.intList.isEmpty())
    GetExtData()->intList = state.intList;
  if (state.hasParameterLine)
    SetParameters(state.parameterLine);
  return 0;
}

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
    bool inCells = vid->optionBit(6);
    if (!inCells && vid->stateBit(28)) {
      MAP *const map = MAP::instancePtr();
      VID *source = map ? map->getVid(vid->sourceVidNo) : nullptr;
      inCells = (source ? source : defaultVid())->optionBit(6);
    }
    if (inCells && collector->RemoveFromCell(this))
      Release();
  }
  if (MarksHeightGrid())
    vid->ResetGridZ(this);
  if (p2 != 0)
    flags |= F_NO_GRID;
  else
    flags &= ~F_NO_GRID;
  if (grid && vid->optionBit(6) && !(flags & F_NO_GRID)) {
    collector->AddToCell(this);
    ++noRef;
  }
  if (MarksHeightGrid())
    vid->SetGridZ(this);
  return 0;
}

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
  if (!u || uplink || u == this)
    return 0;
  // A sprite of this chain above itself would make the chain a ring.
  for (SPRITE *s = link; s; s = s->link)
    if (s == u)
      return 0;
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
  KLOG_ERROR << "ACT_DESTROY_UNIT: Invalid parameter: " << p1;
  return 0;
}
