// Frames of frame-set images: the frame record, its mesh points, checks at load and the mesh depth pass.
#pragma once

#include <cstddef>
#include <cstdint>

class TEXTURE;

struct CADR_DATA {
  std::uint32_t dataOffset = 0;
  float zMax = 10.0f;
  float zMin = -999999.0f; // not computed yet
  TEXTURE *texture = nullptr;
  std::int32_t atlasX = 0;
  std::int32_t atlasY = 0;
  std::uint16_t indexCount = 0;
  std::uint16_t shadowCount = 0;
  std::uint16_t vertexCount = 0;
  std::int16_t sizeX = 0;
  std::int16_t sizeY = 0; // 0: empty frame
  std::int16_t begX = 0;
  std::int16_t begY = 0;
  // The pixel stream was left out of a compacted copy of the data: only the texture holds the pixels.
  bool pixelsDropped = false;

  // Bytes of the index, point and shadow tables before the pixel stream.
  std::size_t tableBytes() const { return 2u * indexCount + 4u * (std::size_t(vertexCount) + shadowCount); }
  void computeZRange(const std::uint8_t *data);
};

// A mesh point: pixel position in the image area and height.
struct MeshPoint {
  int x = 0;
  int y = 0;
  float height = 0.0f;
};
// x in bits 0-9, y in 10-19, height h10 / 2^s - 32 with h10 in bits 20-29 and s in bits 30-31.
MeshPoint unpackPoint(std::uint32_t packed);
std::uint32_t packPoint(int x, int y, unsigned h10, unsigned shift);

std::uint16_t readU16(const std::uint8_t *p);
std::uint32_t readU32(const std::uint8_t *p);

// Checks a frame against the `dataSize` bytes of its image data: tables and pixel stream inside,
// mesh indices below `vertexCount`, the stream ended by its end pair. `pixelStride` 0 means
// `blockBytes` of compressed blocks follow the tables instead of a stream. Returns null when sound,
// else what is wrong.
const char *frameFault(const CADR_DATA &frame, const std::uint8_t *data, std::size_t dataSize, int pixelStride,
                       std::size_t blockBytes);

// Writes the frame's mesh depths into `scratch` (pitch entries per row, width × tileHeight) with the
// frame's image area at (ox, oy) and the depth raised by `depth`; no depth test.
void meshDepthToScratch(const CADR_DATA &frame, const std::uint8_t *data, std::uint16_t *scratch, int pitch, int width,
                        int tileHeight, int ox, int oy, int depth);
