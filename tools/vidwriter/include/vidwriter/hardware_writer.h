// Builds hardware-image files: 'HEAD', then 'SURF' (the textures, optionally with depth pictures,
// stored raw or range-coded) and 'DATA' (the pieces of every frame, in file or memory form).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vidwriter/vid_writer.h"

namespace vidwriter {

// Image flag bits a hardware image reads besides those of vid_writer.h.
constexpr std::uint16_t FourBitColour = 0x0003; // with Dxt: DXT3
constexpr std::uint16_t DepthPictures = 0x0004;
constexpr std::uint16_t MemoryRecords = 0x0010;
constexpr std::uint16_t Dxt = 0x0800;

// One texture of 'SURF'.
struct SurfTexture {
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::vector<std::uint8_t> palette;             // 768 bytes of R, G, B; written with the Paletted flag
  Bytes data;                                    // 16-bit texels, DXT blocks or palette indexes
  Bytes depth;                                   // 16-bit depths; written with the DepthPictures flag
  std::optional<std::int32_t> declaredSize;      // replaces the stored data size (broken files)
  std::optional<std::int32_t> declaredDepthSize; // replaces the stored depth size

  // A 16-bit texture from its texels, rows top to bottom.
  static SurfTexture words(std::int16_t width, std::int16_t height, const std::vector<std::uint16_t> &texels);
};

// One piece of a frame.
struct PieceRecord {
  std::int32_t raw = 0;
  std::int16_t texture = 0;
  std::int16_t srcX = 0;
  std::int16_t srcY = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t dx = 0;
  std::int16_t dy = 0;
  std::int16_t next = 0;
};

// The 'SURF' item. The entry count is the colour textures (twice that with depth pictures) unless
// given. With the Coded flag each block goes through its encoder (colour: stride 1 for DXT, else 2;
// depth: stride 2); without encoders the flag is refused.
std::optional<Bytes> surfItem(std::uint16_t flags, const std::vector<SurfTexture> &textures,
                              std::optional<std::int16_t> count, BlockEncoder *colour, BlockEncoder *depth);
// The 'DATA' item of records: 20 bytes each (file form) or nine int32 each (memory form).
Bytes pieceItem(const std::vector<PieceRecord> &records, bool memoryForm);

struct HardwareFile {
  std::uint16_t flags = 0;
  std::int16_t defaultAnimTime = 71;
  std::int16_t frameCount = 1;
  std::int16_t width = 8;
  std::int16_t height = 8;
  std::vector<SurfTexture> textures;
  std::optional<std::int16_t> count;
  std::vector<PieceRecord> records;
  bool writeSurf = true;
  bool writeData = true;
  std::optional<std::uint32_t> declaredDataSize; // replaces the stored 'DATA' chunk size (broken files)

  std::optional<Bytes> bytes(BlockEncoder *colour = nullptr, BlockEncoder *depth = nullptr) const;
};

} // namespace vidwriter
