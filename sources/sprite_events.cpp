// SPRITE image events: the level-script function bound to an event of the sprite's image.
#include "core/pointer_storage.h"
#include "core/type_id.h"
#include "map.h"
#include "script/script.h"
#include "sprite.h"
#include "vid/vid.h"

namespace {

// A script value that refers to the sprite (the null reference for none).
script::StackObject spriteValue(SPRITE *sprite) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  const int handle = storage && sprite ? storage->acquire(sprite, core::TypeId<SPRITE>::typeId()) : -1;
  return script::adoptHandle(handle);
}

} // namespace

bool SPRITE::RaiseVidEvent(int event, SPRITE *other, int value) {
  if (!vid || event < 0 || event >= VID::EventCount)
    return false;
  const int function = vid->scriptEvents[event];
  if (function < 0)
    return false;
  MAP *map = MAP::instancePtr();
  if (!map || !map->script)
    return false;
  const script::StackObject self = spriteValue(this);
  const script::StackObject second = spriteValue(other);
  const script::StackObject third(value);
  return map->script->callFunction(function, self, second, third) != 0;
}
