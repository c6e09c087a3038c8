// Whole picture files read through the engine's file stream.
#include "core/fstream.h"
#include "images/image_files.h"

namespace image_files {

bool readFile(const char *path, std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  if (!path || !*path)
    return false;
  FSTREAM file(STRING(path), "rb");
  if (!file.isOpen())
    return false;
  const std::uint32_t size = file.size();
  bytes.resize(size);
  const bool read = size == 0 || file.read(bytes.data(), size) == size;
  file.close();
  if (!read)
    bytes.clear();
  return read;
}

} // namespace image_files
