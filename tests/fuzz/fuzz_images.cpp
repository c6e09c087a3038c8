// libFuzzer target: any bytes as a PNG or TGA picture (the first byte chooses), decoded in full.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/log.h"
#include "fuzz/fuzz_file_support.h"
#include "images/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 20)
    return 0;
  static const bool quiet = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    return true;
  }();
  (void)quiet;
  const std::string path = fuzz::fileWith(data + 1, size - 1);
  char *pixels = nullptr;
  unsigned int width = 0, height = 0, bytesPerPixel = 0;
  bool loaded;
  if (data[0] & 1) {
    loaded = TGALoad(path.c_str(), &pixels, &width, &height, &bytesPerPixel);
  } else {
    loaded = PNGLoad(path.c_str(), &pixels, &width, &height);
    bytesPerPixel = 4;
  }
  if (loaded != (pixels != nullptr))
    std::abort();
  if (loaded) {
    if (width == 0 || height == 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
      std::abort();
    // Every pixel byte is there to read.
    volatile char sum = 0;
    const std::size_t bytes = std::size_t(width) * height * bytesPerPixel;
    for (std::size_t i = 0; i < bytes; i += 61)
      sum = static_cast<char>(sum + pixels[i]);
    sum = static_cast<char>(sum + pixels[bytes - 1]);
  }
  std::free(pixels);
  return 0;
}
