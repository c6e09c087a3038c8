// PNG decoding through libpng into 8-bit RGBA.
#include "images/image_files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

bool PNGLoad(const char *path, char **pixels, unsigned int *width, unsigned int *height) {
  *pixels = nullptr;
  std::FILE *file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) {
    KLOG_ERROR << "Can't open png file: " << (path ? path : "");
    return false;
  }
  png_byte signature[8] = {};
  const bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                     png_sig_cmp(signature, 0, sizeof signature) == 0;
  if (!isPng) {
    std::fclose(file);
    KLOG_ERROR << "Not a png file: " << path;
    return false;
  }
  std::rewind(file);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) {
    std::fclose(file);
    KLOG_ERROR << "Can't decode png file: " << path << " (" << image.message << ")";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  const std::size_t bytes = std::size_t(image.width) * image.height * 4;
  char *buffer = bytes ? static_cast<char *>(std::malloc(bytes)) : nullptr;
  if (!buffer) {
    png_image_free(&image);
    std::fclose(file);
    KLOG_ERROR << "Not enough memory for png file: " << path << " (" << image.width << " x " << image.height << ")";
    return false;
  }
  const bool decoded = png_image_finish_read(&image, nullptr, buffer, 0, nullptr) != 0;
  std::fclose(file);
  if (!decoded) {
    std::free(buffer);
    KLOG_ERROR << "Can't decode png file: " << path << " (" << image.message << ")";
    png_image_free(&image);
    return false;
  }
  *pixels = buffer;
  *width = image.width;
  *height = image.height;
  return true;
}
