// libFuzzer target: any bytes as a main container: 'WEAP' items as weapon records, 'OBJ ' items as parameter blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "vid/parameter_block.h"
#include "world/map/weapon_table.h"

// The reader's one tie to the application; a fuzzed file never ends the run.
void RESOURCE::requestApplicationExit() {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 20)
    return 0;
  // The first byte picks the engine version, and with it the stored layout; the rest is the file.
  const int engineVersion = data[0] % 24;
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (size > 1)
    stream->write(data + 1, static_cast<std::uint32_t>(size - 1));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, resourceTag("DATA")))
    return 0;
  // Every image item long enough for the block of this version is decoded.
  const std::uint32_t objects = resourceTag("OBJ ");
  if (res.findFirstChunk(objects) == 0) {
    for (int steps = 0; steps < 4096; ++steps) {
      void *item = nullptr;
      const int length = res.SubLoad(&item, nullptr);
      if (length > 0 && std::size_t(length) >= parameterBlockSize(engineVersion)) {
        const ParameterBlock block = decodeParameterBlock(static_cast<const std::uint8_t *>(item), engineVersion);
        if (engineVersion < 15 && block.speedMax != 0.0f)
          std::abort();
      }
      std::free(item);
      if (res.nextItem(objects) != 0)
        break;
    }
  }
  const std::uint32_t tag = resourceTag("WEAP");
  if (res.countItems(tag) == 0)
    return 0;
  void *stored = nullptr;
  const int count = res.Load(tag, &stored, storedWeaponRecordSize(engineVersion));
  if (count > 0 && stored) {
    const auto records =
        convertWeaponRecords(static_cast<const std::uint8_t *>(stored), std::size_t(count), engineVersion);
    if (records.size() != std::size_t(count) || records.front().lastKey != 7)
      std::abort();
  }
  std::free(stored);
  return 0;
}
