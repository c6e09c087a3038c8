// The sprite batch: grouping, element-limit chunks and what the flushed groups look like on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gl_counter.h"
#include "gl_test.h"
#include "opengles/sprite_batch.h"
#include "renderer_fixture.h"

namespace {

using gltest::near;
using gltest::Rgba;
using opengles::ColorKey;
using opengles::SpriteBatch;
using opengles::spriteBatch;
using test_support::GlCallLog;
using test_support::HeadlessGl;

// Checks how queued sprites are grouped by blend mode, texture and colour key, how many GL draw
// calls a flush makes, and which colours reach the headless framebuffer. Geometry is queued first
// and drawn later by a flush, so the tests create a GlCallLog just before the flush they measure.
// Tests of buffer growth and index buffers use a SpriteBatch of their own. The drawing tests share
// spriteBatch(), which TearDown empties so that one test's leftover groups can't add draws to the
// next.
class Batch : public gltest::RendererTest {
protected:
  void SetUp() override { prepare(0); }
  void TearDown() override {
    spriteBatch().clear();
    RendererTest::TearDown();
  }
  // Four vertices of five floats (x, y, z, u, v) make 20 floats or 80 bytes, the unit in which the
  // size checks below count.
  void addQuad(unsigned int tex, float x1, float y1, float x2, float y2, int mode = 0) {
    float quad[20];
    gltest::quadFloats(quad, x1, y1, x2, y2);
    spriteBatch().addQuad(quad, tex, mode);
  }
  static Rgba at(int x, int y) { return HeadlessGl::shared().pixel(x, y); }
};

TEST_F(Batch, ElementLimitsOfTheDriver) {
  SpriteBatch batch;
  gltest::LogCapture log;
  batch.initBuffers();
  GLint vertices = 0, indices = 0;
  glGetIntegerv(0x80E8, &vertices);
  glGetIntegerv(0x80E9, &indices);
  // 64002 divides by both 6 and 3 (10667 quads at six strip indices, 21334 triangles), so when
  // this cap is the smallest of the three, neither way of splitting draws is left with a
  // remainder.
  const int expected = std::min({vertices, indices, 64002});
  EXPECT_EQ(batch.maxIndexesCount, expected);
  const std::string line = "GL_MAX_ELEMENTS_VERTICES  = " + std::to_string(vertices) +
                           ",  GL_MAX_ELEMENTS_INDICES = " + std::to_string(indices) +
                           ",  maxIndexesCount = " + std::to_string(expected);
  EXPECT_EQ(log.count(line), 1) << line;
  EXPECT_NE(batch.sequentialIndexBuffer, 0u);
  EXPECT_NE(batch.quadIndexBuffer, 0u);
  // Deletes GL names, so it runs while the fixture's context still exists; 0 afterwards is GL's
  // "no buffer" name.
  batch.releaseBuffers();
  EXPECT_EQ(batch.quadIndexBuffer, 0u);
}

TEST_F(Batch, NothingIsDrawnBeforeTheIndexBuffersExist) {
  // initBuffers() is deliberately not called here, so both flushes meet queued geometry without
  // any index buffer to draw it with.
  SpriteBatch batch;
  float quad[20];
  gltest::quadFloats(quad, 0, 0, 10, 10);
  batch.addQuad(quad, 3, 0);
  // Fills the bucket by hand: texture 3 belongs in bucket 3 % 16 = 3, and 60 bytes are the first
  // three of the quad's four 20-byte vertices, which is one triangle.
  batch.triangleBuckets[3][opengles::TextureKey{3, ColorKey{}}].append(quad, 60);
  GlCallLog log;
  batch.flushAll();
  batch.flushTriangles();
  EXPECT_EQ(log.count("glDrawElements"), 0);
}

// Modes 2, 3 and 4 have groups of their own, and the other values fall back to group 0. The last
// two cases show that only the low byte counts: 0x102 ends in 0x02 and gives group 1, while -1
// ends in 0xFF and gives group 0.
TEST_F(Batch, BlendModesSelectGroups) {
  const struct {
    int mode;
    int group;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {0x102, 1}, {-1, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(SpriteBatch::blendGroup(c.mode), c.group) << c.mode;
}

TEST_F(Batch, BuffersGrowGeometrically) {
  // A batch of its own: the shared one lends its earlier groups' memory to new groups.
  SpriteBatch batch;
  const unsigned int tex = 7;
  float quad[20];
  gltest::quadFloats(quad, 0, 0, 1, 1);
  // A buffer that is too small grows to twice the size it needs: 80 bytes give 160, the second
  // quad fills those exactly without growing, and the third needs 240 and gives 480.
  batch.addQuad(quad, tex, 0);
  EXPECT_EQ(batch.quads[0].at(tex).capacity, 160u);
  batch.addQuad(quad, tex, 0);
  EXPECT_EQ(batch.quads[0].at(tex).capacity, 160u);
  batch.addQuad(quad, tex, 0);
  EXPECT_EQ(batch.quads[0].at(tex).capacity, 480u);
  EXPECT_EQ(batch.quads[0].at(tex).size, 240u);
}

TEST_F(Batch, ClearedGroupsLendTheirMemoryToTheNextFrame) {
  SpriteBatch batch;
  float quad[20];
  gltest::quadFloats(quad, 0, 0, 1, 1);
  // Mode 2 is group 1. Three quads leave a 480-byte buffer there, a capacity a fresh buffer with
  // one quad would not have, so it can be recognised after clear().
  for (int i = 0; i < 3; ++i)
    batch.addQuad(quad, 7, 2);
  batch.clear();
  EXPECT_TRUE(batch.quads[1].empty());
  float other[20];
  gltest::quadFloats(other, 5, 6, 7, 8);
  // Both the texture and the group differ from before, so the spare memory is not tied to its old
  // key. The size has to restart at one quad, and the bytes must be the new quad's, not what the
  // buffer held earlier.
  batch.addQuad(other, 9, 0);
  ASSERT_EQ(batch.quads[0].size(), 1u);
  const opengles::ByteBuffer &reused = batch.quads[0].at(9);
  EXPECT_EQ(reused.size, 80u);
  EXPECT_EQ(reused.capacity, 480u) << "the cleared group's memory";
  EXPECT_EQ(std::memcmp(reused.data, other, 80), 0);
  batch.addQuad(other, 10, 0);
  EXPECT_EQ(batch.quads[0].at(10).capacity, 160u) << "no spare left: a new buffer";
}

TEST_F(Batch, TrianglesAreScaledIntoBatchUnits) {
  float vertices[15] = {0, 0, 100, 32, 16, 10, 0, 0, 64, 64, 0, 10, -2048, 0, 0};
  // Scales the caller's array in place: z is multiplied by -0.0004883, u divided by the width 64
  // and v by the height 32. The second vertex's texel (32, 16) becomes (0.5, 0.5), and z = 100
  // becomes about -0.0488.
  opengles::batchTriangles(21, vertices, 15, 64, 32, ColorKey{});
  EXPECT_FLOAT_EQ(vertices[2], -100 * 0.0004883f);
  EXPECT_FLOAT_EQ(vertices[3], 0.5f);
  EXPECT_FLOAT_EQ(vertices[4], 0.5f);
  EXPECT_FLOAT_EQ(vertices[12], 2048 * 0.0004883f);
  // Textures are spread over 16 buckets by name. 21 and 37 both land in bucket 5, which is why the
  // same reference serves for the second key further down.
  const auto &bucket = spriteBatch().triangleBuckets[21 % 16];
  const auto it = bucket.find(opengles::TextureKey{21, ColorKey{}});
  ASSERT_NE(it, bucket.end());
  EXPECT_EQ(it->second.size, 60u);
  EXPECT_EQ(std::memcmp(it->second.data, vertices, 60), 0);

  float none[1] = {};
  opengles::batchTriangles(21, none, 0, 64, 32, ColorKey{});
  EXPECT_EQ(it->second.size, 60u) << "an empty append leaves the entry as it was";
  opengles::batchTriangles(37, none, 0, 64, 32, ColorKey{});
  EXPECT_EQ(bucket.count(opengles::TextureKey{37, ColorKey{}}), 1u) << "but creates an entry for a new key";
}

TEST_F(Batch, TrianglesFromManyThreads) {
  std::vector<std::thread> threads;
  for (unsigned int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        float v[15] = {};
        // The eight threads use the keys 0, 17, 2, 16, 1, 18, 0 and 17. Some share a key, and
        // others share only a bucket, such as 0 and 16, so both concurrent appends and concurrent
        // inserts are exercised.
        opengles::batchTriangles(t % 3 + 16 * (t % 2), v, 15, 1, 1, ColorKey{});
      }
    });
  for (std::thread &t : threads)
    t.join();
  // Reading without a lock is fine only after the joins. A lost append would show up as missing
  // bytes in the expected 96000.
  std::size_t total = 0;
  for (const auto &bucket : spriteBatch().triangleBuckets)
    for (const auto &[key, buffer] : bucket)
      total += buffer.size;
  EXPECT_EQ(total, 8u * 200u * 60u);
}

TEST_F(Batch, OneDrawPerTextureAndGroup) {
  const unsigned int red = texture({255, 0, 0, 255});
  const unsigned int green = texture({0, 255, 0, 255});
  const unsigned int blue = texture({0, 0, 255, 255});
  // The three textures are queued in turn, so drawing in queue order would take 90 calls. Blue
  // uses mode 2 and therefore sits in group 1.
  for (int i = 0; i < 30; ++i) {
    addQuad(red, float(i * 10), 0, float(i * 10 + 8), 8);
    addQuad(green, float(i * 10), 20, float(i * 10 + 8), 28);
    addQuad(blue, float(i * 10), 40, float(i * 10 + 8), 48, 2);
  }
  GlCallLog log;
  spriteBatch().flushMainGroups();
  EXPECT_EQ(log.count("glDrawElements"), 3);
  EXPECT_EQ(log.count("glBindTexture"), 3);
  EXPECT_TRUE(near(at(4, 4), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(294, 24), {0, 255, 0, 255}));
  EXPECT_TRUE(near(at(4, 44), {0, 0, 255, 255}));
  // Quads are 8 wide at a spacing of 10, so x = 9 lies in the first gap and would be coloured if
  // the strip's joining triangles had any area.
  EXPECT_TRUE(near(at(9, 4), {0, 0, 0, 0})) << "between quads";
  log.reset();
  spriteBatch().flushMainGroups();
  EXPECT_EQ(log.count("glBindTexture"), 3) << "flushing keeps the geometry";
  EXPECT_EQ(log.count("glUseProgram"), 0) << "the cache skips the repeated program";
}

TEST_F(Batch, QuadStripsSplitAtTheElementLimit) {
  const int limit = spriteBatch().maxIndexesCount;
  // In a strip each quad takes 4 indices plus 2 that join it to the next, and the last quad needs
  // no joint. A limit of 64002 gives draws of 64000 indices, and (64000 + 2) / 6 = 10667 quads.
  const int perDraw = (limit - limit % 6 - 2 + 2) / 6;
  const unsigned int red = texture({255, 0, 0, 255});
  // One quad more than a draw takes: the last row of quads is drawn by a second call of 4 indices.
  for (int i = 0; i <= perDraw; ++i) {
    const float x = float(i % 96) * 10, y = float(i / 96) * 10;
    addQuad(red, x, y, x + 5, y + 5);
  }
  GlCallLog log;
  // Flushes only the plain quads of group 0, so the log holds no draws from other groups.
  spriteBatch().flushQuads(spriteBatch().quads[0], opengles::BlendAlpha);
  const auto draws = log.of("glDrawElements");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].args[0], GL_TRIANGLE_STRIP);
  EXPECT_EQ(draws[0].args[1], limit - limit % 6 - 2);
  EXPECT_EQ(draws[1].args[1], 4);
  const int last = perDraw;
  EXPECT_TRUE(near(at(last % 96 * 10 + 2, last / 96 * 10 + 2), {255, 0, 0, 255})) << "the split-off quad is drawn";
  EXPECT_TRUE(near(at(7, 2), {0, 0, 0, 0})) << "no quad joins its neighbour";
}

TEST_F(Batch, TriangleListsSplitAtTheElementLimit) {
  const int limit = spriteBatch().maxIndexesCount;
  // One triangle more than a draw can hold. With a limit of 64002 that is 21335 triangles, split
  // into 64002 and 3 indices. If the limit is not a multiple of 3, the first draw stops at the
  // multiple below it, so no triangle is cut in two.
  const int triangles = limit / 3 + 1;
  const unsigned int red = texture({255, 0, 0, 255});
  std::vector<float> vertices;
  for (int i = 0; i < triangles; ++i) {
    const float x = float(i % 96) * 10, y = float(i / 96) * 10;
    // Texture coordinates are in texels here, 0 to 4; batchTriangles divides them by the 4 × 4
    // size passed below.
    const float tri[15] = {x, y, 0, 0, 0, x, y + 6, 0, 0, 4, x + 6, y, 0, 4, 0};
    vertices.insert(vertices.end(), tri, tri + 15);
  }
  opengles::batchTriangles(red, vertices.data(), int(vertices.size()), 4, 4, ColorKey{});
  GlCallLog log;
  spriteBatch().flushTriangles();
  const auto draws = log.of("glDrawElements");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].args[0], GL_TRIANGLES);
  EXPECT_EQ(draws[0].args[1], limit - limit % 3);
  EXPECT_EQ(draws[1].args[1], triangles * 3 - (limit - limit % 3));
  const int last = triangles - 1;
  EXPECT_TRUE(near(at(last % 96 * 10 + 1, last / 96 * 10 + 1), {255, 0, 0, 255}));
}

TEST_F(Batch, AlphaAndAdditiveBlending) {
  const unsigned int half = texture({255, 255, 255, 128});
  const unsigned int dim = texture({100, 0, 0, 255});
  // An opaque blue background makes the destination's share of each blend visible, which a black
  // one would hide.
  HeadlessGl::shared().clear(0, 0, 1, 1);
  addQuad(half, 0, 0, 10, 10);
  addQuad(dim, 20, 0, 30, 10, 2);
  addQuad(dim, 20, 0, 30, 10, 2);
  spriteBatch().flushMainGroups();
  // White at alpha 128 over blue.
  EXPECT_TRUE(near(at(5, 5), {128, 128, 255, 191}, 3));
  // Two additive quads: one plus one.
  EXPECT_TRUE(near(at(25, 5), {200, 0, 255, 255}));
}

TEST_F(Batch, ColourKeysAreDrawnApart) {
  const unsigned int white = texture({200, 200, 200, 255});
  float quad[20];
  ColorKey darkRed;
  darkRed.diffuse.negative = 0x00FF0000;  // red −255: no red left
  darkRed.specular.positive = 0x00003700; // green +55
  ColorKey blueOnly = darkRed;
  blueOnly.specular.positive = 0x00000037; // blue +55 instead
  gltest::quadFloats(quad, 0, 0, 10, 10);
  spriteBatch().addColoredQuad(quad, white, 0, darkRed);
  gltest::quadFloats(quad, 20, 0, 30, 10);
  spriteBatch().addColoredQuad(quad, white, 0, blueOnly);
  EXPECT_EQ(spriteBatch().coloredQuads[0].size(), 2u) << "keys differing in the specular words stay apart";
  GlCallLog log;
  spriteBatch().flushMainGroups();
  EXPECT_EQ(log.count("glDrawElements"), 2);
  // The texel is 200 in each colour channel. The diffuse word takes red to 0, and the specular
  // word adds 55 to one channel: 200 + 55 = 255 in green here, in blue for the second quad.
  EXPECT_TRUE(near(at(5, 5), {0, 255, 200, 255}));
  EXPECT_TRUE(near(at(25, 5), {0, 200, 255, 255}));
}

TEST_F(Batch, VertexColouredQuads) {
  const unsigned int white = texture({255, 255, 255, 255});
  Gamma gamma;
  gamma.negative = 0x00FF8000; // red −255, green −128
  const opengles::Point3 points[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  opengles::batchVertexColoredQuad(white, 4, 4, points, FLOAT_RECT{0, 0, 4, 4}, gamma, 0);
  ASSERT_EQ(spriteBatch().vertexColoredQuads[0].at(white).size, opengles::VertexColoredQuadBytes);
  spriteBatch().flushMainGroups();
  // White minus the gamma's negative word: red 255 − 255 = 0, green 255 − 128 = 127, blue
  // unchanged.
  EXPECT_TRUE(near(at(5, 5), {0, 127, 255, 255}));
}

// Texels of low alpha: the exact programs keep alpha 5/255 and drop 0; the alpha-tested ones
// (triangles) also drop everything below 0.04.
TEST_F(Batch, AlphaThresholds) {
  const unsigned int faint = texture({255, 255, 255, 5});
  const unsigned int clear = texture({255, 255, 255, 0});
  const unsigned int visible = texture({255, 255, 255, 20});
  addQuad(faint, 0, 0, 10, 10);
  addQuad(clear, 20, 0, 30, 10);
  auto triangle = [](unsigned int tex, float x) {
    float v[15] = {x, 0, 0, 0, 0, x, 10, 0, 0, 4, x + 10, 0, 0, 4, 0};
    opengles::batchTriangles(tex, v, 15, 4, 4, ColorKey{});
  };
  triangle(faint, 40);
  triangle(visible, 60);
  spriteBatch().flushMainGroups();
  spriteBatch().flushTriangles();
  // Blending white at alpha 5 leaves 5 in each colour, but 5 × 5 / 255 rounds to 0 in alpha, so
  // only the colour shows that the pixel was drawn. The threshold 0.04 is about 10 of 255, between
  // the two triangles' 5 and 20.
  EXPECT_TRUE(near(at(5, 5), {5, 5, 5, 0}, 1)) << "exact: kept";
  EXPECT_EQ(at(25, 5), (Rgba{0, 0, 0, 0})) << "exact: alpha 0 dropped";
  EXPECT_EQ(at(41, 2), (Rgba{0, 0, 0, 0})) << "threshold: 5/255 dropped";
  EXPECT_TRUE(near(at(61, 2), {20, 20, 20, 2}, 1)) << "threshold: 20/255 kept";
}

TEST_F(Batch, StencilQuadsDrawWithoutBlending) {
  const unsigned int half = texture({255, 0, 0, 128});
  HeadlessGl::shared().clear(0, 0, 1, 1);
  const opengles::Point3 points[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  opengles::batchTexturedQuad(half, 4, 4, points, FLOAT_RECT{0, 0, 4, 4});
  GlCallLog log;
  spriteBatch().flushStencilQuads(spriteBatch().stencilQuads);
  EXPECT_EQ(log.count("glDrawElements"), 1);
  // The texel replaces the background unchanged, alpha included. Ordinary alpha blending would
  // have given about (128, 0, 127, 191).
  EXPECT_EQ(at(5, 5), (Rgba{255, 0, 0, 128}));
}

TEST_F(Batch, SceneWithFewDrawCalls) {
  const unsigned int a = texture({255, 0, 0, 255});
  const unsigned int b = texture({0, 255, 0, 255});
  ColorKey tint;
  tint.specular.positive = 0x00000080;
  for (int i = 0; i < 500; ++i) {
    const float x = float(i % 90) * 10, y = float(i / 90) * 10;
    // Multiples of 5 are both odd and even, so each texture appears in both groups, which makes
    // four of the five draws. The sprites end above y = 60, clear of the coloured row at y = 200.
    addQuad(i % 2 ? a : b, x, y, x + 8, y + 8, i % 5 == 0 ? 2 : 0);
  }
  float quad[20];
  for (int i = 0; i < 50; ++i) {
    gltest::quadFloats(quad, float(i) * 10, 200, float(i) * 10 + 8, 208);
    spriteBatch().addColoredQuad(quad, a, 0, tint);
  }
  GlCallLog log;
  spriteBatch().flushAll();
  // Two textures in two groups, one coloured key: five draws for 550 sprites.
  EXPECT_EQ(log.count("glDrawElements"), 5);
  EXPECT_TRUE(near(at(4, 204), {255, 0, 128, 255}));
}

} // namespace
