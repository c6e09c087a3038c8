// libFuzzer target: any bytes as a map container; its 'GROU' section is read into the map's group ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_list.h"

namespace {

// Loads the GROU chunk of a MAP container into a group ring and checks the members and reference
// counts that result. One World serves the whole process, with three sprites registered under ids
// 1 to 3, so every valid member pointer is known. Each run empties the ring and brings the counts
// back to zero, because the next input starts from the same World.
struct World {
  World() {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    for (int i = 0; i < 3; ++i) {
      sprites[i] = std::make_unique<SPRITE>(nullptr, VECTOR{float(i * 8), 0.0f, 0.0f}, ANGLE(), nullptr);
      auto holder = std::make_shared<core::WeakHolder<SPRITE>>(core::WeakHolder<SPRITE>{sprites[i].get()});
      map.loadedSprites.emplace(i + 1, MAP::LoadedSprite(holder, -1));
    }
  }
  MAP map{nullptr};
  std::unique_ptr<SPRITE> sprites[3];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static World world;
  if (size > 1 << 16)
    return 0;
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (size > 0)
    stream->write(data, static_cast<std::uint32_t>(size));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, resourceTag("MAP ")))
    return 0;
  if (res.findFirstChunk(resourceTag("GROU")) != 0)
    return 0;
  Group::load(&world.map.groups, &res);
  // Every member is one of the map's sprites; the groups give every reference back.
  while (world.map.groups.next != &world.map.groups) {
    Group *group = world.map.groups.next;
    for (int i = 0; i < group->size(); ++i) {
      SPRITE *member = (*group)[i];
      if (member != world.sprites[0].get() && member != world.sprites[1].get() && member != world.sprites[2].get())
        std::abort();
    }
    // One reference is returned per entry, not per sprite, so a sprite listed twice drops by two.
    // This waits until all members have passed the pointer check.
    for (int i = 0; i < group->size(); ++i)
      --(*group)[i]->noRef;
    // The outer loop rereads the head's next pointer, so it relies on the deletion to unlink the
    // group.
    delete group;
  }
  for (const auto &sprite : world.sprites)
    if (sprite->noRef != 0)
      std::abort();
  return 0;
}
