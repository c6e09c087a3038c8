// A stream over bytes in memory, at its start, as the engine's readers take a file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_stream.h"

namespace test {

inline std::shared_ptr<ByteStream> memoryStream(const std::vector<std::uint8_t> &bytes) {
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (!bytes.empty())
    stream->write(bytes.data(), std::uint32_t(bytes.size()));
  stream->seek(0);
  return stream;
}

} // namespace test
