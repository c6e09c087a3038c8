// The sprite batch: quads and triangles grouped by blend group, texture and colour key.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "graph/float_rect.h"
#include "opengles/helpers.h"

namespace opengles {

// A growable block of bytes from the C heap.
class ByteBuffer {
public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer &) = delete;
  ByteBuffer &operator=(const ByteBuffer &) = delete;
  ByteBuffer(ByteBuffer &&other) noexcept;
  ByteBuffer &operator=(ByteBuffer &&other) noexcept;
  ~ByteBuffer();

  // Appends count bytes; grows to twice the needed size when full.
  void append(const void *bytes, std::size_t count);
  // Room for `capacity` bytes, holding a copy of the first `count` of them.
  void assign(const void *bytes, std::size_t count, std::size_t capacity);

  unsigned char *data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// A texture and a colour key, ordered texture first, then the four colour words.
struct TextureKey {
  unsigned int texture;
  ColorKey colour;
  bool operator<(const TextureKey &other) const {
    if (texture != other.texture)
      return texture < other.texture;
    return colour < other.colour;
  }
};

using QuadMap = std::map<unsigned int, ByteBuffer>;
using ColoredQuadMap = std::map<TextureKey, ByteBuffer>;

constexpr std::size_t TexturedQuadBytes = 80;
constexpr std::size_t VertexColoredQuadBytes = 144;
constexpr int BlendGroups = 4;
constexpr int TriangleBuckets = 16;

class SpriteBatch {
public:
  SpriteBatch();
  ~SpriteBatch();
  SpriteBatch(const SpriteBatch &) = delete;
  SpriteBatch &operator=(const SpriteBatch &) = delete;

  // Queries the driver's element limits and uploads both index buffers.
  void initBuffers();
  // Deletes both index buffers (renderer shutdown).
  void releaseBuffers();

  // Blend group of a blend mode: 2 additive, 3 and 4 the late groups, anything else the default group.
  static int blendGroup(int blendMode);

  void addQuad(const float quad[20], unsigned int texture, int blendMode);
  void addVertexColoredQuad(const float quad[36], unsigned int texture, int blendMode);
  void addColoredQuad(const float quad[20], unsigned int texture, int blendMode, const ColorKey &key);

  void flushQuads(const QuadMap &map, unsigned char blend);
  void flushVertexColoredQuads(const QuadMap &map, unsigned char blend);
  void flushColoredQuads(const ColoredQuadMap &map, unsigned char blend);
  void flushTriangleBucket(const ColoredQuadMap &bucket, unsigned char blend);
  void flushMainGroups();
  void flushAll();
  void flushTriangles();
  void flushStencilQuads(const QuadMap &map);

  void clearStencilQuads();
  void clearQuadGroups();
  void clearTriangleBuckets();
  void clear();

  int maxIndexesCount = 0;
  unsigned int sequentialIndexBuffer = 0;
  unsigned int quadIndexBuffer = 0;
  QuadMap stencilQuads;
  QuadMap quads[BlendGroups];
  QuadMap vertexColoredQuads[BlendGroups];
  ColoredQuadMap coloredQuads[BlendGroups];
  ColoredQuadMap triangleBuckets[TriangleBuckets];
  std::mutex bucketMutexes[TriangleBuckets];
  bool depthPass = false;

private:
  // Buffers of the quad groups a clear emptied, reused by the next groups (each frame would
  // otherwise grow every group's buffer again from one quad).
  std::vector<ByteBuffer> spareBuffers;

  template <class Map, class Draw>
  void flushStrips(const Map &map, std::size_t quadBytes, Draw draw);
};

SpriteBatch &spriteBatch();

// Appends a stencil quad (shadow caster) with texture coordinates from the source rectangle.
void batchTexturedQuad(unsigned int texture, int width, int height, const Point3 points[4], const FLOAT_RECT &source);
// Appends triangles (five floats a vertex), turning depth and pixel texture coordinates in place
// into the batch's units. Safe on pool threads.
void batchTriangles(unsigned int texture, float *vertices, int floatCount, float width, float height,
                    const ColorKey &key);

} // namespace opengles
