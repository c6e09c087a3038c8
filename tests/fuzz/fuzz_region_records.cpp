// libFuzzer target: any bytes as the stored data of a region sprite and of a terrain sprite, for every map version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/map/region.h"
#include "world/map/terrain.h"
#include "vid/vid.h"

namespace {

struct World {
  World() {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    for (int n = 1; n <= 3; ++n) {
      map.vids[n] = new VID();
      map.vids[n]->nVid = n;
    }
    map.vidCount = 4;
    map.vids[3]->spriteClass = image_class::Region;
    map.vids[3]->frameBox[0] = 64;
    map.vids[3]->frameBox[1] = 64;
  }
  core::PointerStorage storage;
  MAP map{nullptr};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static World world;
  if (size < 1 || size > 1 << 16)
    return 0;
  // The first byte picks the command (bit 7: 81, else 200) and the map version (0 to 23).
  const int cmd = (data[0] & 0x80) ? 81 : 200;
  // Bit 7 belongs to the command and is masked off first: 0x93 gives command 81 and version 19,
  // while 0x7F wraps to 127 % 24 = 7.
  const int version = (data[0] & 0x7F) % 24;
  ByteStream stream(0, 4096);
  if (size > 1)
    stream.write(data + 1, static_cast<std::uint32_t>(size - 1));
  stream.seek(0);
  // Action gets the stream as an integer handle. The storage is static and outlives the stream, so
  // the handle is released before the stream goes out of scope.
  const int handle = world.storage.acquire<BaseStream>(&stream);

  auto region = std::make_unique<REGION>(world.map.vids[3], VECTOR{512.0f, 384.0f, 0.0f}, ANGLE(), nullptr);
  region->Action(cmd, handle, version, 0);
  if (stream.tell() > stream.size())
    std::abort();
  if (!region->colourRamp.empty()) {
    // Widening before the subtraction keeps far counts exact: 2147483647 minus -2147483648 is
    // 4294967295, beyond a 32-bit int. Counts 3 and 1 give n = 2 and a ramp of 17 entries.
    const std::int64_t n = std::int64_t(region->targetCount) - std::int64_t(region->currentCount);
    if (n < 1 || n > REGION::MaxRampSteps || region->colourRamp.size() != std::size_t(8 * n + 1))
      std::abort();
  }
  for (const REGION::ImagePair &pair : region->pairs)
    if (pair.asked && !pair.asked->stateBit(ImageState::Substituted))
      std::abort();
  if (!region->recordVid)
    std::abort();
  // Draw must leave x and y exactly as they were; z is not compared.
  const VECTOR before = region->position;
  region->Draw();
  if (region->position.x != before.x || region->position.y != before.y)
    std::abort();
  region.reset();

  stream.seek(0);
  auto terrain = std::make_unique<TERRAIN>(world.map.vids[1], VECTOR{10.0f, 10.0f, 0.0f}, ANGLE(), nullptr);
  // The terrain gets the same bytes from the start, with command 200 even where bit 7 chose 81,
  // and may take at most two of them.
  terrain->Action(200, handle, version, 0);
  if (stream.tell() > 2)
    std::abort();
  world.storage.release(handle);
  return 0;
}
