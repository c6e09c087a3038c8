// Built-ins that create sprites, send them commands, delete them and read their basic properties.
#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/player/player.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/target_prioritizer.h"
#include "world/menu/ui_pointer.h"
#include "vid/vid.h"

namespace script_exec::sprites {
namespace {

// What a script may command: a live sprite that is not the mouse pointer.
bool isCommandable(const SPRITE *sprite) { return sprite && sprite != UIPointer::current(); }

// What a script may delete: a commandable sprite whose destruction has not begun (its death event
// may be the caller).
bool isDeletable(const SPRITE *sprite) { return isCommandable(sprite) && !(sprite->flags & SPRITE::F_DESTROYING); }

int truncated(float value) { return int(value); }

// Pushes the property of the popped sprite, or 0 without one.
template <class Read>
void pushProperty(SCRIPT &script, Read read) {
  SPRITE *sprite = script.popObject();
  script.pushInt(sprite ? read(*sprite) : 0);
}

PLAYER *playerOf(MAP &map, int number) { return map.players[number & 7]; }

// Pushes the object an answered handle names and gives the answer's use of the handle back.
void pushAnsweredSprite(SCRIPT &script, int handle) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  SPRITE *answer = storage ? storage->get<SPRITE>(handle) : nullptr;
  if (answer)
    script.pushObject(answer);
  else
    script.pushInt(0);
  if (storage && handle != -1)
    storage->release(handle);
}

void pushAnsweredText(SCRIPT &script, int handle) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  const STRING *answer = storage ? storage->get<STRING>(handle) : nullptr;
  // The text is copied onto the stack before the handle goes.
  script.pushString(answer ? *answer : STRING());
  if (storage && handle != -1)
    storage->release(handle);
}

} // namespace

void createSprite(MAP &map, SCRIPT &script) {
  SPRITE *uplink = script.popObject();
  const int direction = script.popInt();
  const float z = float(script.popInt());
  const float y = float(script.popInt());
  const float x = float(script.popInt());
  const int number = script.popInt();
  // A number the image table does not hold would give a sprite of the default image, which the
  // registry never takes in: nothing would ever free it. No sprite is made for it.
  const bool known = number == MAP::ProgressSpriteNumber || map.getVid(number) != MAP::defaultVid();
  SPRITE *sprite =
      known ? map.CreateSprite(number, VECTOR{x, y, z}, ANGLE(static_cast<unsigned char>(direction)), uplink) : nullptr;
  if (!sprite) {
    if (!map.netSyncActive)
      KLOG_WARNING << "Can't create sprite for " << number;
    script.pushObject(nullptr);
    return;
  }
  if (MAP::isInterfaceFrameVid(sprite->vid))
    if (MENU *menu = map.getMenu()) {
      const std::uint32_t remembered = menu->currentFrame;
      menu->currentFrame = uplink ? menu->frameIdOf(uplink) : 0;
      menu->addSprite(sprite);
      menu->currentFrame = remembered;
    }
  script.pushObject(sprite);
}

void getPlayerHero(MAP &map, SCRIPT &script) {
  const PLAYER *player = playerOf(map, script.popInt());
  script.pushObject(player ? player->hero : nullptr);
}

void spriteAction(MAP &map, SCRIPT &script) {
  const int p3 = popRaw(script);
  const int p2 = popRaw(script);
  const int p1 = popRaw(script);
  const int command = script.popInt();
  SPRITE *sprite = script.popObject();
  if (!isCommandable(sprite)) {
    script.pushInt(0);
    return;
  }
  if (command >= 17) {
    int result;
    {
      SPRITE::RunningScope running(sprite);
      result = sprite->Action(command, p1, p2, p3);
    }
    switch (command) {
    case 124:
    case 140: pushAnsweredText(script, result); break;
    case 90:
    case 101:
    case 103:
    case 226: pushAnsweredSprite(script, result); break;
    default: script.pushInt(result); break;
    }
    return;
  }
  const int animation = sprite->animation;
  if (command == 8) {
    if ((animation & 2) == 0)
      sprite->ChangeAnimation(animation | 2, true, true);
  } else if (command == 9) {
    sprite->ChangeAnimation(animation & ~2, true, true);
    map.gameInput().resetActions();
  } else {
    sprite->ChangeAnimation(command, false, p1 <= 0);
  }
  script.pushInt(0);
}

void getDistanceTo(MAP &, SCRIPT &script) {
  const float y = float(script.popInt());
  const float x = float(script.popInt());
  SPRITE *sprite = script.popObject();
  script.pushInt(sprite ? truncated(sprite->GetDistanceTo(x, y)) : 60000);
}

void insertSpriteAction(MAP &, SCRIPT &script) {
  const int p3 = script.popInt();
  const int p2 = script.popInt();
  const int p1 = script.popInt();
  const int command = script.popInt();
  if (SPRITE *sprite = script.popObject())
    sprite->InsertActionAfterMarker(command, p1, p2, p3);
}

void getSpriteVid(MAP &, SCRIPT &script) {
  pushProperty(script, [](SPRITE &s) { return s.vidNumber() < 0 ? 0 : s.vidNumber(); });
}

void deleteSprite(MAP &, SCRIPT &script) {
  SPRITE *sprite = script.popObject();
  if (!isDeletable(sprite))
    return;
  // A sprite whose own tact, command or event called the script is still on the way out of it.
  if (SPRITE::IsRunning(sprite) && MAP::collector) {
    MAP::collector->QueueDelete(sprite);
    return;
  }
  delete sprite;
}

void getSpriteX(MAP &, SCRIPT &script) {
  pushProperty(script, [](SPRITE &s) { return truncated(s.GetX()); });
}

void getSpriteY(MAP &, SCRIPT &script) {
  pushProperty(script, [](SPRITE &s) { return truncated(s.GetY()); });
}

void getSpriteZ(MAP &, SCRIPT &script) {
  pushProperty(script, [](SPRITE &s) { return truncated(s.GetZ()); });
}

void getSpriteDirection(MAP &, SCRIPT &script) {
  pushProperty(script, [](SPRITE &s) { return int(s.GetDirectionRef().value); });
}

void getSpriteAnimation(MAP &, SCRIPT &script) {
  pushProperty(script, [](SPRITE &s) { return s.GetAnimation(); });
}

void getDirectionTo(MAP &, SCRIPT &script) {
  const float y = float(script.popInt());
  const float x = float(script.popInt());
  SPRITE *sprite = script.popObject();
  script.pushInt(sprite ? int(sprite->GetDirectionTo(VECTOR{x, y, 0.0f}).value) : 0);
}

void getSpriteState(MAP &, SCRIPT &script) {
  SPRITE *sprite = script.popObject();
  if (!sprite) {
    script.pushString(STRING());
    return;
  }
  // A sprite without ints still writes the list's closing byte.
  STRING ints = sprite->getIntListText();
  if (ints.isEmpty())
    ints = "\x02";
  script.pushString(ints + sprite->getActionStackText());
}

void setSpriteState(MAP &, SCRIPT &script) {
  STRING &text = MAP::scratchText();
  text = script.popString();
  SPRITE *sprite = script.popObject();
  if (!sprite)
    return;
  sprite->setIntListText(text);
  sprite->setActionStackText(text.contains("\x02") ? text.after("\x02") : text);
}

void setPlayerHero(MAP &map, SCRIPT &script) {
  SPRITE *hero = script.popObject();
  const int player = script.popInt();
  map.setPlayerHero(std::uint8_t(player & 7), hero);
}

// The sub-commands of SpriteQuery (its first operand).
namespace {
enum SpriteQueryCommand : int {
  DirectionTo = 1,
  IsAtFirstFrame = 2,
  QueueDelete = 3,
  IsTargetable = 4,
  TagTag = 5,
  SetTargetable = 6,
};
} // namespace

void spriteQuery(MAP &, SCRIPT &script) {
  script.popString();
  script.popInt();
  const float z = float(script.popInt());
  const float y = float(script.popInt());
  const float x = float(script.popInt());
  SPRITE *sprite = script.popObject();
  const int command = script.popInt();
  switch (command) {
  case DirectionTo: script.pushInt(sprite ? int(sprite->GetDirectionTo3D(VECTOR{x, y, z}).value) : 0); break;
  case IsAtFirstFrame: script.pushInt(sprite && sprite->isAtFirstFrame() ? 1 : 0); break;
  case QueueDelete:
    if (isDeletable(sprite) && MAP::collector)
      MAP::collector->QueueDelete(sprite);
    break;
  case IsTargetable: script.pushInt(sprite && sprite->IsTargetable() ? 1 : 0); break;
  case TagTag: script.pushString(sprite ? sprite->getTagTag() : STRING()); break;
  case SetTargetable:
    if (isCommandable(sprite))
      sprite->SetTargetable(x != 0.0f);
    break;
  default: break;
  }
}

void targetPriority(MAP &, SCRIPT &script) {
  const int unused = script.popInt();
  SPRITE *sprite = script.popObject();
  const STRING command = script.popString();
  script.pushInt(TargetPrioritizer::instance().executeCommand(command, sprite, unused));
}

} // namespace script_exec::sprites
