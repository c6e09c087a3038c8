// libFuzzer target: any bytes as a map file (the first byte chooses chunk mode), read by the map's readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Loads a map from the input into one world that is built on the first run and reused afterwards.
// Each run sets the chunk settings and map size again, tries the old-type reader and, if that
// returns false, drives the step-by-step loader until it reports loaded. It aborts when a sprite
// load record is left set or a filled height grid disagrees with its columns and rows. Sprites are
// cleared last, so they do not pile up across inputs.
struct World {
  World() {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    renderer.screenWidth = 640.0f;
    renderer.screenHeight = 480.0f;
    for (int i = 0; i < 3; ++i)
      map.vids[i] = new VID();
    map.vidCount = 3;
    map.breakOnMissingVid = false;
  }
  core::PointerStorage storage;
  OpenGLES renderer;
  MAP map{&renderer};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 20)
    return 0;
  static World *world = new World();
  MAP &map = world->map;
  map.chunkMode = (data[0] & 1) != 0;
  map.chunkSize[0] = map.chunkSize[1] = 512.0f;
  map.chunkRect[0] = map.chunkRect[1] = 64;
  map.chunkRect[2] = map.chunkRect[3] = 128;
  map.width = 1024.0f;
  map.height = 768.0f;

  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (size > 1)
    stream->write(data + 1, static_cast<std::uint32_t>(size - 1));
  stream->seek(0);
  auto res = std::make_shared<RESOURCE>();
  if (res->open(stream, RESOURCE::OPEN_READ, resourceTag("MAP "))) {
    if (!map.loadOldTypeMap(res.get())) {
      map.mapLoader->start(map.chunkMode, res);
      // The cap of 1048576 ticks turns a loader that never finishes into an abort instead of a
      // hang.
      for (int i = 0; i < (1 << 20) && !map.mapLoader->loaded; ++i)
        map.mapLoader->tick();
      if (!map.mapLoader->loaded)
        std::abort();
    }
  }
  if (spriteLoadRecord != nullptr)
    std::abort();
  if (!map.heightGrid.empty() && map.heightGrid.size() != std::size_t(map.gridColumns) * std::size_t(map.gridRows))
    std::abort();
  map.loadedSprites.clear();
  if (MAP::collector)
    MAP::collector->DeleteAll();
  return 0;
}
