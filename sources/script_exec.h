// Helpers the built-in command families share (sub-commands chosen by name) and the families' entries.
#pragma once

#include <initializer_list>

#include "core/bytestring.h"
#include "core/enum_string.h"

class MAP;
class SCRIPT;

namespace script_exec {

struct NameKeyTag;
// A sub-command's name: its text and the hash of its lower-cased text.
using NameKey = upal::EnumString<NameKeyTag>;

// The position of the first key the popped name selects, or -1. A key is selected when hash and
// lower-cased text are both equal.
int selectName(const STRING &name, std::initializer_list<const NameKey *> keys);

// Sprite searches and bulk operations.
namespace searches {
void firstArmySprite(MAP &map, SCRIPT &script);
void nextArmySprite(MAP &map, SCRIPT &script);
void findSpriteAtPoint(MAP &map, SCRIPT &script);
void getSpriteUnderPoint(MAP &map, SCRIPT &script);
void findNearestSprite(MAP &map, SCRIPT &script);
void findFirstSpriteInArea(MAP &map, SCRIPT &script);
void findNextSpriteInArea(MAP &map, SCRIPT &script);
void lastActiveSprite(MAP &map, SCRIPT &script);
void prevActiveSprite(MAP &map, SCRIPT &script);
void actionByTag(MAP &map, SCRIPT &script);
void changeZUnit(MAP &map, SCRIPT &script);
void canPlace(MAP &map, SCRIPT &script);
void genocide(MAP &map, SCRIPT &script);
void replaceUnit(MAP &map, SCRIPT &script);
void findNearestSprite3D(MAP &map, SCRIPT &script);
void findSpriteByTag(MAP &map, SCRIPT &script);
} // namespace searches

// Map state, time, loading and arithmetic.
namespace map_state {
void setDamagePercent(MAP &map, SCRIPT &script);
void getSystemTime(MAP &map, SCRIPT &script);
void getServerTime(MAP &map, SCRIPT &script);
void timeConfiguration(MAP &map, SCRIPT &script);
void loadMap(MAP &map, SCRIPT &script);
void pauseGame(MAP &map, SCRIPT &script);
void getPreviousMapName(MAP &map, SCRIPT &script);
void getMapName(MAP &map, SCRIPT &script);
void mathFunction(MAP &map, SCRIPT &script);
void random(MAP &map, SCRIPT &script);
void getGameTime(MAP &map, SCRIPT &script);
void getMaxGridZ(MAP &map, SCRIPT &script);
void sin1024(MAP &map, SCRIPT &script);
void cos1024(MAP &map, SCRIPT &script);
void getMapWidth(MAP &map, SCRIPT &script);
void getMapHeight(MAP &map, SCRIPT &script);
void reloadVids(MAP &map, SCRIPT &script);
void mapChunk(MAP &map, SCRIPT &script);
void finishResourcesLoad(MAP &map, SCRIPT &script);
} // namespace map_state

} // namespace script_exec
