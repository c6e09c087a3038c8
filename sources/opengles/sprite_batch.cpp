// The sprite batch: grouping, index buffers and chunked strip and triangle draws.
#include "opengles/sprite_batch.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/log.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"

namespace opengles {

namespace {

// Collects quads and triangles as raw vertex bytes in maps keyed by texture, or by texture and
// colour, and draws each map entry later in as few GL calls as the index limit allows. Adding
// fills the maps, flushing just reads them and clearing empties them, so a flush without a clear
// draws the same content again. Nothing is drawn until initBuffers has run with a GL context
// current. The maps are sorted, so a group is drawn in texture order and not in the order of the
// calls.
constexpr int DefaultMaxIndexes = 64002;
constexpr std::size_t TexturedVertexBytes = 20;

unsigned char *allocate(std::size_t bytes) {
  void *p = std::malloc(bytes ? bytes : 1);
  if (!p)
    throw std::bad_alloc();
  return static_cast<unsigned char *>(p);
}

template <class Map, class Key>
void appendTo(Map &map, const Key &key, const void *element, std::size_t bytes) {
  auto it = map.find(key);
  if (it == map.end())
    map[key].assign(element, bytes, bytes * 2);
  else
    it->second.append(element, bytes);
}

// The same with a new key's buffer taken from `spare` (emptied, its memory kept) when one is there.
template <class Map, class Key>
void appendTo(Map &map, const Key &key, const void *element, std::size_t bytes, std::vector<ByteBuffer> &spare) {
  auto it = map.find(key);
  if (it != map.end()) {
    it->second.append(element, bytes);
  } else if (spare.empty()) {
    map[key].assign(element, bytes, bytes * 2);
  } else {
    ByteBuffer &buffer = map[key];
    buffer = std::move(spare.back());
    spare.pop_back();
    // The reused buffer still has the size of the group it came from; without this reset that
    // group's quads would be drawn again.
    buffer.size = 0;
    buffer.append(element, bytes);
  }
}

// Empties the map; its buffers' memory goes to `spare` for the next frame's groups.
template <class Map>
void recycle(Map &map, std::vector<ByteBuffer> &spare) {
  // Bounds the idle buffers; those beyond it stay in the map and are freed by the clear below.
  constexpr std::size_t kept = 256;
  for (auto &entry : map)
    if (spare.size() < kept && entry.second.capacity != 0)
      spare.push_back(std::move(entry.second));
  map.clear();
}

} // namespace

ByteBuffer::ByteBuffer(ByteBuffer &&other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      capacity(std::exchange(other.capacity, 0)) {}

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&other) noexcept {
  if (this != &other) {
    std::free(data);
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    capacity = std::exchange(other.capacity, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data); }

// The old block is freed before `bytes` is read, so on growth `bytes` must not point into this
// buffer. With 80-byte quads and a start capacity of 160, the second quad fits, while the third
// needs 240 and grows the block to 480.
void ByteBuffer::append(const void *bytes, std::size_t count) {
  const std::size_t needed = size + count;
  if (capacity < needed) {
    unsigned char *grown = allocate(needed * 2);
    if (size)
      std::memcpy(grown, data, size);
    std::free(data);
    data = grown;
    capacity = needed * 2;
  }
  if (count)
    std::memcpy(data + size, bytes, count);
  size = needed;
}

// Copies before freeing the old block, so `bytes` may lie inside this buffer, unlike in append.
void ByteBuffer::assign(const void *bytes, std::size_t count, std::size_t newCapacity) {
  unsigned char *block = allocate(std::max(newCapacity, count));
  if (count)
    std::memcpy(block, bytes, count);
  std::free(data);
  data = block;
  size = count;
  capacity = std::max(newCapacity, count);
}

SpriteBatch::SpriteBatch() = default;

SpriteBatch::~SpriteBatch() {
  clear();
  releaseBuffers();
}

void SpriteBatch::initBuffers() {
  // Preset because a query the driver rejects leaves the variable untouched, and the default then
  // stands.
  GLint vertices = DefaultMaxIndexes;
  GLint indices = DefaultMaxIndexes;
  glGetIntegerv(0x80E8 /* GL_MAX_ELEMENTS_VERTICES */, &vertices);
  glGetIntegerv(0x80E9 /* GL_MAX_ELEMENTS_INDICES */, &indices);
  // A limit too small for one strip quad would stall the chunking; such answers count as unknown.
  if (vertices < 6)
    vertices = DefaultMaxIndexes;
  if (indices < 6)
    indices = DefaultMaxIndexes;
  // The sequential buffer uses one vertex per index, so the lower limit counts. The cap of 64002
  // also keeps the indices within GLushort: the sequential ones end at 64001, the strip's at
  // 42668.
  maxIndexesCount = std::min({int(vertices), int(indices), DefaultMaxIndexes});
  KLOG_INFO << "GL_MAX_ELEMENTS_VERTICES  = " << vertices << ",  GL_MAX_ELEMENTS_INDICES = " << indices
            << ",  maxIndexesCount = " << maxIndexesCount;

  std::vector<GLushort> sequential(static_cast<std::size_t>(maxIndexesCount));
  for (int i = 0; i < maxIndexesCount; ++i)
    sequential[std::size_t(i)] = GLushort(i);
  if (sequentialIndexBuffer == 0)
    glGenBuffers(1, &sequentialIndexBuffer);
  renderState().bindElementArrayBuffer(int(sequentialIndexBuffer));
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sequential.size() * 2), sequential.data(), GL_STATIC_DRAW);

  std::vector<GLushort> strip;
  strip.reserve(std::size_t(maxIndexesCount) + 6);
  for (int k = 0; 6 * k < maxIndexesCount; ++k) {
    const int b = 4 * k;
    // The corners go out as 0, 1, 3, 2; the repeated b + 2 and the next quad's first corner b + 4
    // form zero-area triangles that join the quads into one strip. Quad 0 gives 0, 1, 3, 2, 2, 4
    // and quad 1 goes on with 4, 5, 7, 6, 6, 8.
    for (int index : {b, b + 1, b + 3, b + 2, b + 2, b + 4})
      strip.push_back(GLushort(index));
  }
  if (quadIndexBuffer == 0)
    glGenBuffers(1, &quadIndexBuffer);
  renderState().bindElementArrayBuffer(int(quadIndexBuffer));
  // The loop above rounds up to whole quads, so the list can be longer than the limit; the surplus
  // is not uploaded.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(maxIndexesCount) * 2, strip.data(), GL_STATIC_DRAW);
}

void SpriteBatch::releaseBuffers() {
  for (unsigned int *name : {&sequentialIndexBuffer, &quadIndexBuffer}) {
    // A zero name means already released, so the destructor may follow an explicit release.
    if (*name == 0)
      continue;
    glDeleteBuffers(1, name);
    renderState().bufferDeleted(int(*name));
    *name = 0;
  }
}

int SpriteBatch::blendGroup(int blendMode) {
  // Just the low byte counts: 0x102 lands in group 1 as 2 does.
  switch (blendMode & 0xFF) {
  case 2: return 1;
  case 3: return 2;
  case 4: return 3;
  default: return 0;
  }
}

// Like the two add methods below, this changes spareBuffers without a lock, so these calls must
// not run in parallel.
void SpriteBatch::addQuad(const float quad[20], unsigned int texture, int blendMode) {
  appendTo(quads[blendGroup(blendMode)], texture, quad, TexturedQuadBytes, spareBuffers);
}

void SpriteBatch::addVertexColoredQuad(const float quad[36], unsigned int texture, int blendMode) {
  appendTo(vertexColoredQuads[blendGroup(blendMode)], texture, quad, VertexColoredQuadBytes, spareBuffers);
}

void SpriteBatch::addColoredQuad(const float quad[20], unsigned int texture, int blendMode, const ColorKey &key) {
  appendTo(coloredQuads[blendGroup(blendMode)], TextureKey{texture, key}, quad, TexturedQuadBytes, spareBuffers);
}

// N quads take 6N - 2 indices, as the last one needs no joining pair. With a limit of 64002, 20000
// quads make 119998 indices: the first draw takes 64000 (10667 quads) and the second the remaining
// 55996 (9333 quads). An empty buffer gives -2 and draws nothing.
template <class Map, class Draw>
void SpriteBatch::flushStrips(const Map &map, std::size_t quadBytes, Draw draw) {
  // Without index buffers (before initBuffers) there is nothing to draw with.
  if (maxIndexesCount < 6)
    return;
  const int limit = maxIndexesCount - maxIndexesCount % 6 - 2;
  for (const auto &[key, buffer] : map) {
    int indexCount = int(buffer.size / quadBytes) * 6 - 2;
    const unsigned char *vertices = buffer.data;
    while (indexCount > 0) {
      const int chunk = indexCount > maxIndexesCount ? limit : indexCount;
      draw(key, vertices, chunk);
      // Also skips the joining pair between the chunks, which keeps the rest in the form 6N - 2.
      // The vertex pointer moves on instead of the index offset, so each chunk starts again at
      // index 0.
      indexCount -= chunk + 2;
      vertices += std::size_t((chunk + 2) / 6) * quadBytes;
    }
  }
}

void SpriteBatch::flushQuads(const QuadMap &map, unsigned char blend) {
  flushStrips(map, TexturedQuadBytes, [&](unsigned int texture, const void *vertices, int count) {
    drawTexturedElements(texture, vertices, quadIndexBuffer, count, blend, true, false, depthPass);
  });
}

void SpriteBatch::flushVertexColoredQuads(const QuadMap &map, unsigned char blend) {
  flushStrips(map, VertexColoredQuadBytes, [&](unsigned int texture, const void *vertices, int count) {
    drawVertexColoredElements(texture, vertices, quadIndexBuffer, count, blend, depthPass);
  });
}

void SpriteBatch::flushColoredQuads(const ColoredQuadMap &map, unsigned char blend) {
  flushStrips(map, TexturedQuadBytes, [&](const TextureKey &key, const void *vertices, int count) {
    drawColoredElements(key.texture, vertices, quadIndexBuffer, count, blend, true, false, depthPass, key.colour);
  });
}

// Takes no bucket lock, so the batchTriangles calls that fill this bucket must have finished.
// Chunks are cut at whole triangles.
void SpriteBatch::flushTriangleBucket(const ColoredQuadMap &bucket, unsigned char blend) {
  if (maxIndexesCount < 6)
    return;
  const int limit = maxIndexesCount - maxIndexesCount % 3;
  for (const auto &[key, buffer] : bucket) {
    int vertexCount = int(buffer.size / TexturedVertexBytes);
    const unsigned char *vertices = buffer.data;
    while (vertexCount > 0) {
      const int chunk = vertexCount > maxIndexesCount ? limit : vertexCount;
      if (key.colour.isZero())
        drawTexturedElements(key.texture, vertices, sequentialIndexBuffer, chunk, blend, false, true, depthPass);
      else
        drawColoredElements(key.texture, vertices, sequentialIndexBuffer, chunk, blend, false, true, depthPass,
                            key.colour);
      vertexCount -= chunk;
      vertices += std::size_t(chunk) * TexturedVertexBytes;
    }
  }
}

void SpriteBatch::flushMainGroups() {
  flushQuads(quads[0], BlendAlpha);
  flushQuads(quads[1], BlendAdditive);
  flushVertexColoredQuads(vertexColoredQuads[0], BlendAlpha);
  flushVertexColoredQuads(vertexColoredQuads[1], BlendAdditive);
  flushColoredQuads(coloredQuads[0], BlendAlpha);
  flushColoredQuads(coloredQuads[1], BlendAdditive);
}

// Blend modes 3 and 4 also use alpha blending; their own groups put them after the additive quads.
void SpriteBatch::flushAll() {
  flushMainGroups();
  for (int group = 2; group < BlendGroups; ++group) {
    flushQuads(quads[group], BlendAlpha);
    flushVertexColoredQuads(vertexColoredQuads[group], BlendAlpha);
    flushColoredQuads(coloredQuads[group], BlendAlpha);
  }
}

void SpriteBatch::flushTriangles() {
  for (const ColoredQuadMap &bucket : triangleBuckets)
    flushTriangleBucket(bucket, BlendAlpha);
}

void SpriteBatch::flushStencilQuads(const QuadMap &map) {
  const ShaderProgram &program = alphaTestedProgram();
  flushStrips(map, TexturedQuadBytes, [&](unsigned int texture, const void *vertices, int count) {
    RenderState &state = renderState();
    state.disableBlend();
    state.setActiveTexture(GL_TEXTURE0);
    state.bindTexture(int(texture));
    state.useProgram(program.program);
    // With no array buffer bound, GL reads the attribute pointers below as addresses in client
    // memory instead of buffer offsets. The index buffer is the opposite case: it is bound, so the
    // null given to glDrawElements means offset 0.
    state.bindArrayBuffer(0);
    state.bindElementArrayBuffer(int(quadIndexBuffer));
    const char *base = static_cast<const char *>(vertices);
    glVertexAttribPointer(GLuint(program.positionLocation), 3, GLenum(floatType()), GL_FALSE, 20, base);
    glEnableVertexAttribArray(GLuint(program.positionLocation));
    glVertexAttribPointer(GLuint(program.texCoordLocation), 2, GLenum(floatType()), GL_FALSE, 20, base + 12);
    glEnableVertexAttribArray(GLuint(program.texCoordLocation));
    state.setSamplerUnitZero(program.textureLocation);
    glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, nullptr);
  });
}

void SpriteBatch::clearStencilQuads() { stencilQuads.clear(); }

void SpriteBatch::clearQuadGroups() {
  for (int group = 0; group < BlendGroups; ++group) {
    recycle(quads[group], spareBuffers);
    recycle(vertexColoredQuads[group], spareBuffers);
    recycle(coloredQuads[group], spareBuffers);
  }
}

void SpriteBatch::clearTriangleBuckets() {
  for (ColoredQuadMap &bucket : triangleBuckets)
    bucket.clear();
}

void SpriteBatch::clear() {
  clearStencilQuads();
  clearQuadGroups();
  clearTriangleBuckets();
}

SpriteBatch &spriteBatch() {
  static SpriteBatch batch;
  return batch;
}

void batchTexturedQuad(unsigned int texture, int width, int height, const Point3 points[4], const FLOAT_RECT &source) {
  float quad[20];
  quadVertices(quad, width, height, points, source);
  appendTo(spriteBatch().stencilQuads, texture, quad, TexturedQuadBytes);
}

// Rewrites the caller's vertices before copying them, so passing the same array twice would scale
// it twice. Width and height must not be zero.
void batchTriangles(unsigned int texture, float *vertices, int floatCount, float width, float height,
                    const ColorKey &key) {
  // Thirteen floats give two vertices; the last three are neither scaled nor copied.
  const int vertexCount = floatCount > 0 ? floatCount / 5 : 0;
  for (int i = 0; i < vertexCount; ++i) {
    float *v = vertices + i * 5;
    v[2] = -v[2] * 0.0004883f;
    v[3] = v[3] / width;
    v[4] = v[4] / height;
  }
  // Whole vertices only: a trailing partial vertex would desynchronise every later draw of the entry.
  const std::size_t bytes = std::size_t(vertexCount) * TexturedVertexBytes;
  SpriteBatch &batch = spriteBatch();
  // Textures 3, 19 and 35 share bucket 3, so threads wait for each other just when their textures
  // fall together. Different keys still need the lock, because an insertion changes the whole map.
  const unsigned int bucket = texture % TriangleBuckets;
  std::lock_guard<std::mutex> lock(batch.bucketMutexes[bucket]);
  appendTo(batch.triangleBuckets[bucket], TextureKey{texture, key}, vertices, bytes);
}

} // namespace opengles
