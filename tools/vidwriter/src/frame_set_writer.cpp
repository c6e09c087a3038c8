// Run-length pixel streams of frame-set frames.
#include "vidwriter/frame_set_writer.h"

#include "vidwriter/vid_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vidwriter {

// Each pass emits one pair and moves past the pixels it covers. A gap of 300 transparent pixels
// becomes {255, 0} and then a pair with skip 45; 300 solid pixels become {0, 255} and {0, 45},
// each followed by its pixels.
reswriter::Bytes runStream(const std::vector<std::optional<reswriter::Bytes>> &pixels, int stride) {
  reswriter::Bytes out;
  std::size_t i = 0;
  const std::size_t n = pixels.size();
  while (i < n) {
    std::size_t skip = 0;
    while (i + skip < n && !pixels[i + skip] && skip < 255)
      ++skip;
    // Since pixel i is either missing or present, skip and count are never both zero here, which
    // keeps the closing zero pair unambiguous.
    std::size_t count = 0;
    while (i + skip + count < n && pixels[i + skip + count] && count < 255)
      ++count;
    if (skip == 0 && count == 0)
      break;
    out.push_back(std::uint8_t(skip));
    out.push_back(std::uint8_t(count));
    for (std::size_t k = 0; k < count; ++k) {
      const auto &p = *pixels[i + skip + k];
      // The stream stores no pixel size, so a single pixel of another length would shift
      // everything after it.
      if (int(p.size()) != stride)
        throw std::invalid_argument("pixel of the wrong size");
      out.insert(out.end(), p.begin(), p.end());
    }
    i += skip + count;
  }
  // Also written for an empty pixel list, whose stream is just these two bytes.
  out.push_back(0);
  out.push_back(0);
  return out;
}

reswriter::Bytes argb1555(unsigned r5, unsigned g5, unsigned b5, bool alpha) {
  // Channels are masked to five bits, so 32 becomes 0. Full red with alpha is 0xFC00, stored low
  // byte first as 00 FC.
  const unsigned v = (alpha ? 0x8000u : 0u) | ((r5 & 31) << 10) | ((g5 & 31) << 5) | (b5 & 31);
  return {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)};
}

namespace {

// Appends the value's raw bytes. The argument's type sets the width in the file, so callers cast
// wherever the field differs from the variable.
template <class T>
void put(reswriter::Bytes &out, T value) {
  // The writer runs on little-endian hosts only, as the engine does.
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

} // namespace

reswriter::Bytes frameSetData(const FrameSetFrame &frame) {
  reswriter::Bytes out;
  for (std::uint16_t i : frame.indices)
    put(out, i);
  // Points come before shadows here, although the item header gives the shadow count before the
  // point count.
  for (std::uint32_t p : frame.points)
    put(out, p);
  for (std::uint32_t s : frame.shadows)
    put(out, s);
  out.insert(out.end(), frame.pixels.begin(), frame.pixels.end());
  return out;
}

// The pixel count is not checked against w × h; the caller must pass matching sizes. Indices,
// points and shadows stay empty.
FrameSetFrame flatFrame(std::int16_t w, std::int16_t h, const std::vector<std::optional<reswriter::Bytes>> &pixels,
                        int stride, std::int16_t begX, std::int16_t begY) {
  FrameSetFrame f;
  f.sizeX = w;
  f.sizeY = h;
  f.begX = begX;
  f.begY = begY;
  f.pixels = runStream(pixels, stride);
  return f;
}

std::vector<std::uint32_t> greyPalette() {
  std::vector<std::uint32_t> p(256);
  for (std::uint32_t i = 0; i < 256; ++i)
    p[i] = 0xFF000000u | i << 16 | i << 8 | i;
  return p;
}

reswriter::Bytes frameSetItem(const FrameSetFrame &frame, bool shadowCount) {
  reswriter::Bytes out;
  // An alias item is just these four bytes; every other field of the frame is ignored.
  if (frame.alias) {
    put(out, *frame.alias);
    return out;
  }
  if (frame.linkPoint) {
    put(out, (*frame.linkPoint)[0]);
    put(out, (*frame.linkPoint)[1]);
  }
  // Counts are stored in 16 bits, so each list must stay within 65535 entries.
  put(out, std::uint16_t(frame.indices.size()));
  if (shadowCount)
    put(out, std::uint16_t(frame.shadows.size()));
  put(out, std::uint16_t(frame.points.size()));
  put(out, frame.sizeX);
  put(out, frame.sizeY);
  put(out, frame.begX);
  put(out, frame.begY);
  const reswriter::Bytes data = frameSetData(frame);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

reswriter::Bytes frameSetPalette(const std::vector<std::uint32_t> &argb) {
  // The size is fixed at 256 entries of four bytes. Missing entries stay zero, alpha included, and
  // extra ones are dropped. 0xFF102030 is stored as 30 20 10 FF.
  reswriter::Bytes out(1024, 0);
  for (std::size_t i = 0; i < std::min<std::size_t>(argb.size(), 256); ++i) {
    const std::uint32_t c = argb[i];
    out[4 * i] = std::uint8_t(c);
    out[4 * i + 1] = std::uint8_t(c >> 8);
    out[4 * i + 2] = std::uint8_t(c >> 16);
    out[4 * i + 3] = std::uint8_t(c >> 24);
  }
  return out;
}

reswriter::Bytes FrameSetFile::bytes() const {
  using reswriter::ResWriter;
  // An explicit frameCount changes only the number in 'HEAD'; the items written still follow
  // `frames`.
  const std::int16_t count = frameCount.value_or(std::int16_t(frames.size()));
  reswriter::Bytes head = headItem(flags, defaultAnimTime, count, width, height);
  put(head, format);
  put(head, meshType);
  // The optional fields are nested because they are told apart only by position: `extension` has
  // no effect without fxType, nor `directions` without `extension`. The extension adds 12 bytes
  // and the direction block another 392.
  if (fxType) {
    put(head, *fxType);
    if (extension) {
      put(head, std::int32_t(0));
      head.insert(head.end(), 8, 0);
      if (directions) {
        put(head, *directions);
        put(head, std::int32_t(0));
        head.insert(head.end(), 384, 0);
      }
    }
  }
  ResWriter file = ResWriter::res("VID ");
  file.items("HEAD", {head});
  if (!palette.empty())
    file.items("PAL ", {frameSetPalette(palette)});
  if (writeFrames && !frames.empty()) {
    std::vector<reswriter::Bytes> items;
    // The same flags word goes into 'HEAD', so the header and the item layout agree on whether a
    // shadow count is present.
    for (const FrameSetFrame &f : frames)
      items.push_back(frameSetItem(f, (flags & 0x0800) != 0));
    file.items("CADR", items);
  }
  return file.bytes();
}

} // namespace vidwriter
