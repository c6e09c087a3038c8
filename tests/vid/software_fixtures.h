// Test helpers for software images: files from the image writer loaded as the map loads them, and a
// small software screen with its depth buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "images/spans.h"
#include "vid/vid_software.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/vid_writer.h"
#include "support/memory_stream.h"

namespace swtest {

using vidwriter::Bytes;
using vidwriter::Frame;
using vidwriter::FrameItem;
using vidwriter::Span;
using vidwriter::VidFile;

// Opens the file and reads its head into the image; the container is left after 'HEAD'.
inline bool openImage(RESOURCE &res, const Bytes &bytes, VID &image) {
  if (!res.open(test::memoryStream(bytes), RESOURCE::OPEN_READ, RESOURCE::tag("VID ")) ||
      res.findFirstChunk(RESOURCE::tag("HEAD")) != 0)
    return false;
  std::uint16_t flags = 0;
  res.read(&flags, 2);
  image.imageFlags = flags;
  image.readFrameHeader(res);
  return true;
}

// Loads bytes into an image prepared by the caller (options, size, gamma ...).
inline void loadInto(VID &image, const Bytes &bytes) {
  RESOURCE res;
  if (openImage(res, bytes, image))
    image.Load(&res);
}

inline Bytes fileBytes(const VidFile &file) {
  vidwriter::EngineCoder coder;
  return file.bytes((file.flags & vidwriter::Coded) != 0 ? &coder : nullptr).value_or(Bytes{});
}

// A palette whose entry i stores blue i, green 2i, red 3i (as the 'PAL ' entries are written).
inline std::vector<std::uint32_t> rampPalette() {
  std::vector<std::uint32_t> p(256);
  for (std::uint32_t i = 0; i < 256; ++i)
    p[i] = 0xFF000000u | ((3 * i) & 0xFF) << 16 | ((2 * i) & 0xFF) << 8 | i;
  return p;
}

// The drawn pixel of ramp palette entry i: the stored red and blue come out exchanged in the word.
constexpr std::uint32_t rampPixel(std::uint32_t i) {
  return 0xFF000000u | (i & 0xFF) << 16 | ((2 * i) & 0xFF) << 8 | ((3 * i) & 0xFF);
}

// A frame of one row per entry of `rows`: `skip` blank pixels, then `count` pixels of index `index`.
inline Frame solidFrame(std::int16_t top, int rows, std::uint8_t skip, std::uint8_t count, std::uint8_t index) {
  Frame f;
  f.top = top;
  for (int r = 0; r < rows; ++r)
    f.rows.push_back({Span::indexes(skip, std::vector<std::uint8_t>(count, index))});
  return f;
}

struct Screen {
  static constexpr std::uint32_t Background = 0xFF000000u;
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint16_t> depth;

  Screen(int w, int h)
      : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), Background),
        depth(std::size_t(w) * std::size_t(h), 0) {}

  SoftwareTarget target() { return clipped(0, 0, width, height); }
  SoftwareTarget clipped(int left, int top, int right, int bottom) {
    SoftwareTarget t;
    t.pixels = pixels.data();
    t.pitch = width;
    t.depth = depth.data();
    t.depthPitch = width;
    t.left = left;
    t.top = top;
    t.right = right;
    t.bottom = bottom;
    return t;
  }
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  std::uint16_t depthAt(int x, int y) const { return depth[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  int drawnCount() const {
    int n = 0;
    for (std::uint32_t p : pixels)
      n += p != Background;
    return n;
  }
};

// The facts of a sprite standing at (x, y), height z, on a frame.
inline SpriteFacts spriteAt(float x, float y, float z, int frame, int army = 0) {
  SpriteFacts facts;
  facts.position = VECTOR{x, y, z};
  facts.frame = frame;
  facts.army = army;
  return facts;
}

} // namespace swtest
