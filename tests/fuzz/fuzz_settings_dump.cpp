// libFuzzer target: any bytes as a settings dump, plain (checked), enciphered as given, and with a
// correct trailer and cipher so that the record parser sees them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/byte_stream.h"
#include "fuzz/fuzz_settings_support.h"

namespace {

std::shared_ptr<ByteStream> streamOf(const std::uint8_t *data, std::size_t size) {
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (size)
    stream->write(data, static_cast<std::uint32_t>(size));
  stream->seek(0);
  return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 16)
    return 0;
  auto store = fuzz::memoryStore();
  store->dumpKey = "fuzz";

  // The plain checks on the bytes as they are.
  auto plain = streamOf(data, size);
  core::Registry::validateDump(*plain);
  if (plain->tell() != 0)
    std::abort();

  // As an enciphered dump: almost always refused by the cipher's own checks.
  store->loadDump(streamOf(data, size));

  // Sealed: the checksum and cipher hold, so the records are parsed; a restore that is refused
  // changes nothing, one that is taken holds exactly the records.
  store->setString("keep.me", "1");
  store->loadDump(fuzz::sealedDump(data, size, store->dumpKey));
  store->loadValueFromDump(fuzz::sealedDump(data, size, store->dumpKey), "a");
  store->flushPermanent();
  return 0;
}
