// libFuzzer target: any bytes as a main container whose 'WEAP' items are read as weapon records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "weapon_table.h"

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
  const std::uint32_t tag = resourceTag("WEAP");
  if (res.countItems(tag) == 0)
    return 0;
  void *stored = nullptr;
  const int count = res.Load(tag, &stored, storedWeaponRecordSize(engineVersion));
  if (count > 0 && stored) {
    const auto records = convertWeaponRecords(static_cast<const std::uint8_t *>(stored), std::size_t(count),
                                              engineVersion);
    if (records.size() != std::size_t(count) || records.front().lastKey != 7)
      std::abort();
  }
  std::free(stored);
  return 0;
}
