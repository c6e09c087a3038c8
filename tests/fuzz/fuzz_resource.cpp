// libFuzzer target: any bytes opened as a container, then searched, walked and loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"

// The reader's one tie to the application; a fuzzed file never ends the run.
void RESOURCE::requestApplicationExit() {}

namespace {

// Walks every item of the current chunk and the following ones, loading each.
void walkItems(RESOURCE &res, std::uint32_t tag) {
  for (int steps = 0; steps < 4096; ++steps) {
    void *item = nullptr;
    const int size = res.SubLoad(&item, nullptr);
    if (size > 0 && item == nullptr)
      std::abort();
    if (size > 0 && static_cast<std::uint32_t>(size) != res.itemSize)
      std::abort();
    std::free(item);
    if (res.nextItem(tag) != 0)
      return;
  }
  std::abort(); // the walk must end long before: every step moves forward
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20)
    return 0;
  // The first byte picks the record size for Load; the rest is the file.
  const std::uint32_t recordSize = size ? data[0] : 0;
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (size > 1)
    stream->write(data + 1, static_cast<std::uint32_t>(size - 1));
  stream->seek(0);

  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, RESOURCE::ANY))
    return 0;
  if (res.formEnd > stream->size())
    std::abort();

  // Every chunk once, by "ANY ", checking it lies inside the form.
  std::uint32_t tags[64];
  unsigned int chunks = 0;
  for (int found = res.findFirstChunk(RESOURCE::ANY); found == 0; found = res.findNextChunk(RESOURCE::ANY)) {
    if (std::uint64_t{res.chunkPos} + 8 + res.chunkSize > res.formEnd)
      std::abort();
    if (res.signature == RESOURCE::SIGNATURE_RES &&
        res.itemPos + std::uint64_t{4} <= res.chunkPos + 8ull + res.chunkSize &&
        res.itemPos + 4ull + res.itemSize > res.chunkPos + 8ull + res.chunkSize)
      std::abort();
    if (chunks < 64)
      tags[chunks] = res.chunkTag;
    if (++chunks > (1u << 20))
      std::abort();
  }

  for (unsigned int i = 0; i < chunks && i < 8; ++i) {
    res.countItems(tags[i]);
    if (res.findFirstChunk(tags[i]) == 0)
      walkItems(res, tags[i]);
    void *records = nullptr;
    const int count = res.Load(tags[i], &records, recordSize);
    if (count > 0 && records == nullptr)
      std::abort();
    std::free(records);
  }

  // The stream face after all that.
  std::uint8_t buffer[16];
  res.seek(res.chunkPos);
  res.read(buffer, sizeof buffer);
  res.close();
  return 0;
}
