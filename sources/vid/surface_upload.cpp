// Conversion of frame-set frames' stored pixels into texture texels.
#include "vid/surface_upload.h"

#include <algorithm>
#include <cstring>

namespace {

bool isDxt(AS_FORMAT f) { return f == AS_DXT1 || f == AS_DXT3 || f == AS_DXT5; }

// Writing byte by byte fixes the low byte first and needs no alignment of p.
void put16(std::uint8_t *p, unsigned v) {
  p[0] = std::uint8_t(v & 0xFF);
  p[1] = std::uint8_t(v >> 8);
}

// One stream pixel into one texel of the upper half and, for paletted normals, one of the lower.
struct PixelWriter {
  AS_FORMAT format;
  std::uint32_t flags;
  // Read only when IsPaletteType is set.
  const std::uint32_t *table;
  AS_FORMAT texture;
  int texelBytes;
  bool fourBits; // the 4444 form of 16-bit palette textures

  void upper(const std::uint8_t *px, std::uint8_t *t) const {
    // The palette flag takes precedence over the stored format, which is not looked at here.
    if (flags & IsPaletteType) {
      std::uint8_t e[4];
      std::memcpy(e, &table[px[0]], 4); // red, green, blue, alpha
      // In both 16-bit forms red takes the lowest bits and blue the higher ones. In the 4444 form,
      // red 255, green 128, blue 0 and alpha 255 pack to 0xF08F; the other form drops alpha and
      // leaves bit 15 clear.
      if (texelBytes == 4)
        std::memcpy(t, e, 4);
      else if (fourBits)
        put16(t, ((e[3] >> 4) << 12) | ((e[2] >> 4) << 8) | ((e[1] >> 4) << 4) | (e[0] >> 4));
      else
        put16(t, ((e[2] >> 3) << 10) | ((e[1] >> 3) << 5) | (e[0] >> 3));
      return;
    }
    switch (format) {
    // Stored pixels have blue first, so bytes 0 and 2 change places.
    case AS_RGBA: t[0] = px[2], t[1] = px[1], t[2] = px[0], t[3] = px[3]; break;
    case AS_RGB: t[0] = px[2], t[1] = px[1], t[2] = px[0]; break;
    // Each four-bit channel is widened by × 16, so 15 becomes 240, alpha included. Four bytes are
    // written, matching the RGBA target that uploadFormat picks.
    case AS_A4R4G4B4: {
      const unsigned v = readU16(px);
      t[0] = std::uint8_t(((v >> 8) & 15) * 16), t[1] = std::uint8_t(((v >> 4) & 15) * 16);
      t[2] = std::uint8_t((v & 15) * 16), t[3] = std::uint8_t(((v >> 12) & 15) * 16);
      break;
    }
    default: put16(t, readU16(px) & 0x7FFF); break;
    }
  }

  // Paletted frames with normals: material and normal bytes into the lower half.
  void lower(const std::uint8_t *px, std::uint8_t *t) const {
    // The extra bytes follow the colour pixel, material before normal, in the order
    // streamPixelStride counts them.
    const int base = GetFormatBits(format) / 8;
    const bool material = flags & IsMaterialType;
    const unsigned m = material ? px[base] : 0;
    const unsigned n = px[base + (material ? 1 : 0)];
    if (texelBytes == 4) {
      if (material) {
        // The material byte is split: its low six bits go here and its top two into bits 3 and 4
        // of the next byte. Material 0xC5 gives 20 here and adds 24 there.
        t[0] = std::uint8_t((m & 0x3F) * 4);
        t[1] = std::uint8_t(std::min(n * 32 + ((m >> 3) & 0x18), 255u));
      } else {
        t[0] = 0;
        t[1] = std::uint8_t(std::min(n * 32, 255u));
      }
      t[2] = std::uint8_t(n & 0xF8);
      t[3] = 255;
    } else {
      // Both forms put the normal byte in bits 7 to 14 and set bit 15; the material's lowest bit
      // is lost in the shift.
      put16(t, material ? (((n * 256 + m) >> 1) | 0x8000) : ((n << 7) | 0x8000));
    }
  }
};

} // namespace

int streamPixelStride(AS_FORMAT format, std::uint32_t imageFlags) {
  return GetFormatBits(format) / 8 + ((imageFlags & IsMaterialType) ? 1 : 0) + ((imageFlags & IsNormalsType) ? 1 : 0) +
         ((imageFlags & IsZBufferType) ? 2 : 0);
}

// Widths 1 to 4 give 4, and 5 gives 8.
int frameRowWidth(int sizeX, std::uint32_t imageFlags) {
  if (!(imageFlags & PaddedRows))
    return sizeX;
  int w = 4;
  while (w < sizeX)
    w *= 2;
  return w;
}

AS_FORMAT uploadFormat(AS_FORMAT format) { return format == AS_P8 || format == AS_A4R4G4B4 ? AS_RGBA : format; }

// DXT frames are copied as blocks; the others are unpacked from {skip, count} pairs. The early
// returns leave the texture memory untouched and report zero bytes written.
UploadOutcome convertFrameTexels(const CADR_DATA &frame, const std::uint8_t *data, std::size_t dataSize,
                                 AS_FORMAT format, std::uint32_t imageFlags, const std::uint32_t *paletteTable,
                                 const UploadTarget &target) {
  UploadOutcome out;
  const int texelBytes = GetFormatBits(target.format) / 8;
  // Negative sizes count as zero, and bits are multiplied out before dividing so formats under 8
  // bits per texel keep their size.
  out.limit = std::size_t(std::max(target.width, 0)) * std::size_t(std::max(target.height, 0)) *
              std::size_t(GetFormatBits(target.format)) / 8;
  std::uint8_t *mem = target.memory;
  const std::size_t start = std::size_t(frame.dataOffset) + frame.tableBytes();
  if (!mem || start > dataSize || ((imageFlags & IsPaletteType) && !paletteTable))
    return out;
  const std::uint8_t *src = data + start;
  const std::uint8_t *end = data + dataSize;

  if (isDxt(format)) {
    out.written = std::size_t(frame.sizeX) * std::size_t(frame.sizeY) * std::size_t(GetFormatBits(format)) / 8;
    // The copy is bounded by the frame, the texture and the stored data. A short stream alone does
    // not count as cut; the rest is zeroed.
    const std::size_t n = std::min({out.written, out.limit, std::size_t(end - src)});
    std::memcpy(mem, src, n);
    out.cut = out.written > out.limit;
    if (!out.cut)
      std::memset(mem + n, 0, out.limit - n);
    return out;
  }
  // This follows the DXT branch because that branch never needs whole bytes per texel.
  if (texelBytes == 0)
    return out;

  const bool anyExtra = imageFlags & (IsNormalsType | IsMaterialType | IsZBufferType);
  const PixelWriter writer{format,        imageFlags, paletteTable,
                           target.format, texelBytes, target.format == AS_A4R4G4B4 && !anyExtra};
  const bool normals = (imageFlags & IsPaletteType) && (imageFlags & IsNormalsType);
  const std::size_t lowerOffset = std::size_t(frame.sizeY) * target.pitch;
  const int stride = streamPixelStride(format, imageFlags);
  // With normals the lower half belongs to them: colour texels stop where it starts.
  const std::size_t upperLimit = normals ? std::min(lowerOffset, out.limit) : out.limit;

  // Skipped positions are never written below, so their zeros come from here.
  std::memset(mem, 0, out.limit);
  // It is not reset at row ends, so the target pitch has to match the stream's row width. With
  // 4-byte texels and a pitch of 32, position 10 is byte 40: row 1, column 2.
  std::size_t k = 0; // texel position in the line
  std::size_t furthest = 0;
  while (end - src >= 2) {
    const unsigned skip = src[0], count = src[1];
    src += 2;
    if (skip == 0 && count == 0)
      break;
    k += skip;
    for (unsigned i = 0; i < count && end - src >= stride; ++i, ++k, src += stride) {
      const std::size_t at = k * std::size_t(texelBytes);
      // Recorded before the limit test, so texels that are not written still show up in `written`
      // and `cut`.
      furthest = std::max(furthest, at + std::size_t(texelBytes));
      if (at + std::size_t(texelBytes) <= upperLimit)
        writer.upper(src, mem + at);
      // The lower half has its own bound, so a texture too short for it loses only those texels
      // that do not fit.
      if (normals && lowerOffset + at + std::size_t(texelBytes) <= out.limit)
        writer.lower(src, mem + lowerOffset + at);
    }
  }
  out.written = furthest;
  out.cut = furthest > upperLimit;
  return out;
}
