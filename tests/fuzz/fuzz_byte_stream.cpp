// libFuzzer target: any bytes through a memory stream, then read back as length-prefixed strings and
// as text lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/byte_stream.h"
#include "core/bytestring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2 || size > 1 << 20)
    return 0;
  // Two bytes shape the stream: block size and write piece size.
  const std::uint32_t blockSize = data[0];
  const std::uint32_t piece = data[1] % 64 + 1;
  const std::uint8_t *bytes = data + 2;
  const auto count = static_cast<std::uint32_t>(size - 2);

  ByteStream stream(piece, blockSize);
  for (std::uint32_t at = 0; at < count; at += piece)
    if (stream.write(bytes + at, std::min(piece, count - at)) != std::min(piece, count - at))
      std::abort();
  if (stream.size() != count || stream.tell() != count || stream.capacity() < count)
    std::abort();

  // Read back in other pieces: the same bytes.
  stream.seek(0);
  std::vector<std::uint8_t> back(count);
  const std::uint32_t readPiece = blockSize + 1;
  for (std::uint32_t at = 0; at < count; at += readPiece)
    if (stream.read(back.data() + at, std::min(readPiece, count - at)) != std::min(readPiece, count - at))
      std::abort();
  if (count && std::memcmp(back.data(), bytes, count) != 0)
    std::abort();
  std::uint8_t extra;
  if (stream.read(&extra, 1) != 0)
    std::abort();

  // Length-prefixed strings until one does not fit.
  stream.seek(0);
  STRING text;
  while (readString(stream, text)) {
    if (stream.tell() > count)
      std::abort();
  }

  // Lines: every call moves on until the end.
  stream.seek(0);
  for (std::uint32_t last = 0; stream.tell() < count; last = stream.tell()) {
    text.readLine(&stream);
    if (stream.tell() <= last || text.length() > count)
      std::abort();
  }

  // Skips back and forth, and a copy from the middle.
  stream.seek(count / 2);
  stream.skip(-static_cast<std::int32_t>(piece));
  stream.skip(static_cast<std::int32_t>(piece) * 2);
  const std::uint32_t from = stream.tell() > count ? count : stream.tell();
  stream.seek(from);
  ByteStream copy(0, blockSize);
  if (!copy.loadFrom(stream) || copy.size() != stream.size() - from || copy.tell() != 0)
    std::abort();
  return 0;
}
