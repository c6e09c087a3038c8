// Writes the seed files of the sprite-image items fuzz target into the folder given as argument.
#include <algorithm>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"
#include "vidwriter/vid_writer.h"
#include "worldwriter/world_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::Bytes;

namespace {

// Engine version, the container's length (16 bits), the container, then the image file.
bool seed(const std::string &folder, const char *name, std::uint8_t engine, std::uint16_t flags,
          const std::vector<Bytes> &items) {
  // The container is one 'MAP ' resource whose 'OBJ ' items are the sprite images under test; each
  // item's file name decides whether it reaches the image part that follows.
  const Bytes container = reswriter::ResWriter::res("MAP ").items("OBJ ", items).bytes();
  vidwriter::VidFile file;
  file.flags = flags;
  const Bytes image = *file.bytes();
  Bytes data(3 + container.size() + image.size());
  data[0] = engine;
  data[1] = std::uint8_t(container.size());
  // Low byte first, as fuzz_vids puts it back together: a container of 300 bytes is stored as 44
  // and 1, and 44 | 1 << 8 is 300 again. Two bytes hold at most 65535, so containers must stay
  // below that.
  data[2] = std::uint8_t(container.size() >> 8);
  // The inner copy returns the end of the container, which is where the image begins.
  std::copy(image.begin(), image.end(), std::copy(container.begin(), container.end(), data.begin() + 3));
  return reswriter::saveFile(folder + "/" + name, data);
}

Bytes item(int n, std::uint8_t engine, const char *file, int spriteClass = 6) {
  worldwriter::StoredParameters p;
  p.spriteClass = spriteClass;
  // The parameter block grows with the engine version: 10 gives 688 bytes, 15 gives 696 and 20
  // gives 704. Pass the same version here as to seed(), or the block won't fit the version byte.
  return worldwriter::objItem(n, "seed", p, engine >= 20 ? 704 : engine >= 15 ? 696 : 688, file);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= seed(folder, "plain_shared", 10, vidwriter::Paletted, {item(1, 10, "x.vid"), item(2, 10, "x.vid")});
  ok &= seed(folder, "hardware", 10, vidwriter::Texture | vidwriter::Alpha | vidwriter::PixelDepth,
             {item(3, 10, "x.vid"), item(4095, 10, "x.vid")});
  // The second item names a file the target doesn't put in its folder, where only x.vid is linked.
  ok &= seed(folder, "surface", 20, vidwriter::Surface, {item(5, 20, "x.vid"), item(6, 20, "p.png")});
  ok &= seed(folder, "light_terrain", 15, vidwriter::Light, {item(7, 15, "x.vid", 8), item(8, 15, "gone.tga")});
  return ok;
}
