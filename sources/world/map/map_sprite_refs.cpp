// The map's sprite references of the loader: map-file ids.
#include "core/log.h"
#include "core/stream.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

// Turns a four-byte little-endian id into a loaded sprite. False means a short read. The ids
// 0xFFFFFFFF and 0xFFFFFFFE set ended, while an id that cannot be resolved still returns true with
// sprite null.
bool MAP::readSpriteRef(BaseStream &stream, SPRITE *&sprite, bool &ended) {
  sprite = nullptr;
  ended = false;
  std::uint8_t bytes[4];
  if (stream.readExact(bytes, 4) != 0)
    return false;
  const std::uint32_t id = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                           (std::uint32_t(bytes[3]) << 24);
  if (id == 0xFFFFFFFFu || id == 0xFFFFFFFEu) {
    ended = true;
    return true;
  }
  auto found = loadedSprites.find(std::int32_t(id));
  if (found != loadedSprites.end() && found->second.holder)
    sprite = found->second.holder->sprite;
  return true;
}
