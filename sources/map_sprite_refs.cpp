// The map's sprite references for the loader and the built-ins: VID numbers, map-file ids, new sprites.
#include "core/log.h"
#include "core/stream.h"
#include "map.h"
#include "sprite.h"
#include "vid/vid.h"

// The number is taken off the script's values even when it is invalid, so the values after it stay
// in step. Valid numbers run from 0 to vidCount - 1; others give null, logged only when a text is
// supplied.
VID *MAP::popVid(const char *forText) {
  const int number = popInt();
  VID *vid = (number >= 0 && number < vidCount) ? imageAt(number) : nullptr;
  if (!vid && forText && *forText)
    KLOG_DEBUG << "Script: Invalid nVid " << forText << " " << number;
  return vid;
}

// False means only that four bytes could not be read. An unknown id still returns true with a null
// sprite, so callers must test the sprite as well as ended.
bool MAP::readSpriteRef(BaseStream &stream, SPRITE *&sprite, bool &ended) {
  sprite = nullptr;
  ended = false;
  std::uint8_t bytes[4];
  if (stream.readExact(bytes, 4) != 0)
    return false;
  // The lowest byte comes first, whatever the machine's byte order: bytes 1, 2, 0, 0 give 513.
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

SPRITE *MAP::CreateSprite(VID *vid, float x, float y, float z, const ANGLE &direction, SPRITE *uplink) {
  if (!vid)
    return nullptr;
  return new PRIMITIVE(vid, VECTOR{x, y, z}, direction, uplink);
}
