// Built-ins that find sprites, walk the registry's lists and act on many sprites at once.
#include "core/utils.h"
#include "world/map/map.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace script_exec::searches {
namespace {

// Starts with the sprite it is given and moves the collector's cursor on until one has a kind
// whose layerMask shares a bit with the stored mask, or the list ends in null. With mask 6 a
// layerMask of 2 passes and one of 8 is skipped; mask 0 matches nothing.
SPRITE *skipToKind(SPRITE_COLLECTOR &collector, SPRITE *sprite) {
  while (sprite && (!sprite->vid || !(std::uint32_t(sprite->vid->layerMask) & collector.scriptArmyMask)))
    sprite = collector.GetNextInList(&collector.scriptArmyCursor);
  return sprite;
}

// Script operands are whole numbers, so coordinates and radii reach the searches without
// fractions.
float popFloat(SCRIPT &script) { return float(script.popInt()); }

} // namespace

// Begins a walk over one list. The mask and cursor are kept in the collector, not in the script,
// so there is one such walk at a time: starting another, even from a different script, replaces
// both.
void firstArmySprite(MAP &, SCRIPT &script) {
  const std::uint32_t mask = std::uint32_t(script.popInt());
  const int list = script.popInt();
  SPRITE *found = nullptr;
  if (SPRITE_COLLECTOR *collector = MAP::collector) {
    collector->scriptArmyMask = mask;
    found = skipToKind(*collector, collector->GetFirstInList(&collector->scriptArmyCursor, list));
  }
  script.pushObject(found);
}

// Goes on from the cursor and mask that firstArmySprite stored, so that built-in has to run first.
// It takes no operands, and null marks the end of the list.
void nextArmySprite(MAP &, SCRIPT &script) {
  SPRITE *found = nullptr;
  if (SPRITE_COLLECTOR *collector = MAP::collector)
    found = skipToKind(*collector, collector->GetNextInList(&collector->scriptArmyCursor));
  script.pushObject(found);
}

// The previous sprite lies on top and may be null; it is passed to the collector as it is.
void findSpriteAtPoint(MAP &, SCRIPT &script) {
  SPRITE *previous = script.popObject();
  const float y = popFloat(script);
  const float x = popFloat(script);
  const std::uint32_t filter = std::uint32_t(script.popInt());
  script.pushObject(MAP::collector ? MAP::collector->FindAtPoint(filter, previous, x, y) : nullptr);
}

void getSpriteUnderPoint(MAP &, SCRIPT &script) {
  const float y = popFloat(script);
  const float x = popFloat(script);
  const std::uint32_t filter = std::uint32_t(script.popInt());
  // This search takes a full vector, but the script gives just x and y, so z is set to 0.
  const VECTOR point{x, y, 0.0f};
  script.pushObject(MAP::collector ? MAP::collector->PickAtPoint(filter, &point) : nullptr);
}

void findNearestSprite(MAP &, SCRIPT &script) {
  SPRITE *previous = script.popObject();
  const float radius = popFloat(script);
  const float y = popFloat(script);
  const float x = popFloat(script);
  const std::uint32_t filter = std::uint32_t(script.popInt());
  const VECTOR point{x, y, 0.0f};
  script.pushObject(MAP::collector ? MAP::collector->FindNearest(filter, &point, previous, radius) : nullptr);
}

// Differs from findNearestSprite in taking z as one more operand, between y and the radius. A
// script that leaves it out would shift the operands below it.
void findNearestSprite3D(MAP &, SCRIPT &script) {
  SPRITE *previous = script.popObject();
  const float radius = popFloat(script);
  const float z = popFloat(script);
  const float y = popFloat(script);
  const float x = popFloat(script);
  const std::uint32_t filter = std::uint32_t(script.popInt());
  const VECTOR point{x, y, z};
  script.pushObject(MAP::collector ? MAP::collector->FindNearest3D(filter, &point, previous, radius) : nullptr);
}

// The script gives left, top, right, bottom, and they are popped in the opposite order.
void findFirstSpriteInArea(MAP &, SCRIPT &script) {
  const float bottom = popFloat(script);
  const float right = popFloat(script);
  const float top = popFloat(script);
  const float left = popFloat(script);
  script.pushObject(MAP::collector ? MAP::collector->FindFirstInArea(left, top, right, bottom) : nullptr);
}

// The call has no arguments, so the search can continue only from what the collector itself
// remembers; findFirstSpriteInArea has to come first.
void findNextSpriteInArea(MAP &, SCRIPT &script) {
  script.pushObject(MAP::collector ? MAP::collector->FindNextInArea() : nullptr);
}

void lastActiveSprite(MAP &, SCRIPT &script) {
  SPRITE *found = nullptr;
  if (SPRITE_COLLECTOR *collector = MAP::collector) {
    // Sets the index one past the last entry, so that getPrev begins with the end of the list.
    // With 5 entries the index starts at 5 and the last entry is number 4.
    collector->scriptActiveIndex = collector->activeList.size();
    found = collector->activeList.getPrev(collector->scriptActiveIndex);
  }
  script.pushObject(found);
}

// Continues backwards from the index kept in the collector, which lastActiveSprite must have set.
// Nested walks share that index and disturb each other.
void prevActiveSprite(MAP &, SCRIPT &script) {
  SPRITE_COLLECTOR *collector = MAP::collector;
  SPRITE *found = collector ? collector->activeList.getPrev(collector->scriptActiveIndex) : nullptr;
  script.pushObject(found);
}

void actionByTag(MAP &, SCRIPT &script) {
  const int p3 = script.popInt();
  const int p2 = script.popInt();
  const int p1 = script.popInt();
  const int command = script.popInt();
  // A copy: the commands may run script code that reuses the stack slot of the text.
  const STRING tag = script.popString();
  if (MAP::collector)
    MAP::collector->ActionAllByTag(tag, command, p1, p2, p3);
}

void changeZUnit(MAP &map, SCRIPT &script) {
  const float z = popFloat(script);
  VID *vid = popKind(map, "for ChangeZUnit");
  SPRITE_COLLECTOR *collector = MAP::collector;
  if (!vid || !collector)
    return;
  // Walks backwards and clamps the index to the present size in case the list shrinks meanwhile.
  // If i is 5 and the list is down to 3 entries, the next index is min(5, 3) - 1 = 2, still inside
  // the list; plain i - 1 would be 4.
  for (int i = collector->activeList.size() - 1; i >= 0; i = std::min(i, collector->activeList.size()) - 1) {
    SPRITE *sprite = collector->activeList[i];
    if (!sprite || sprite->vid != vid)
      continue;
    const VECTOR to{sprite->GetX(), sprite->GetY(), z};
    // The collector is told of the move while the sprite still holds its old position; the new one
    // is stored right after. Swapping the two lines would hide the old place from ChangeCoor.
    collector->ChangeCoor(sprite, to);
    sprite->position = to;
  }
}

// Tests the spot for the kind facing direction 0 and pushes the sprite that testSpritePosition
// returns, or null for an unknown kind.
void canPlace(MAP &map, SCRIPT &script) {
  const float z = popFloat(script);
  const float y = popFloat(script);
  const float x = popFloat(script);
  VID *vid = popKind(map, "for CanPlace");
  script.pushObject(vid ? testSpritePosition(MAP::collector, vid, x, y, z, ANGLE(0)) : nullptr);
}

// A missing kind or collector makes this a no-op, and nothing is pushed.
void genocide(MAP &map, SCRIPT &) {
  VID *vid = popKind(map, "for Genocide");
  if (vid && MAP::collector)
    MAP::collector->DeleteAllWithVid(vid);
}

void replaceUnit(MAP &map, SCRIPT &) {
  // The replacement is the upper operand, so it is popped before the old kind. Both are taken
  // before the checks.
  VID *replacement = popKind(map, "for Replace Unit 2");
  VID *old = popKind(map, "for Replace Unit 1");
  SPRITE_COLLECTOR *collector = MAP::collector;
  if (!replacement || !old || !collector)
    return;
  // New sprites land behind the walk's position and are not visited again.
  for (int i = collector->activeList.size() - 1; i >= 0; i = std::min(i, collector->activeList.size()) - 1) {
    SPRITE *sprite = collector->activeList[i];
    // Entries of the active list can be null and are passed over, as are sprites of other kinds.
    if (!sprite || sprite->vid != old)
      continue;
    // The new sprite takes over position and direction only, and it has no uplink. It is created
    // while the old one is still in place.
    const ANGLE direction = sprite->direction;
    map.CreateSprite(replacement, sprite->GetX(), sprite->GetY(), sprite->GetZ(), direction, nullptr);
    // Out of every list now, freed at the end of the tact: script or sprite code may still hold it.
    sprite->AddRef();
    // Removal shortens the list under the walk, which the clamp in the loop header allows for. The
    // sprite itself stays valid until the queue is worked off.
    collector->RemoveSprite(sprite);
    collector->QueueDelete(sprite);
  }
}

void findSpriteByTag(MAP &, SCRIPT &script) {
  const int number = script.popInt();
  const STRING tag = script.popString();
  script.pushObject(MAP::collector ? MAP::collector->FindByTag(tag, number) : nullptr);
}

} // namespace script_exec::searches
