// Hardware image drawing: the quads a sprite's frame hands to its textures (placement, scale, clipping,
// trails, occlusion, depths and colours), and the depth pictures written into the software depth.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graph/world_double.h"
#include "opengles/helpers.h"
#include "opengles/opengles.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

// Rectangles compare and print for the expectations (found by argument lookup).
inline bool operator==(const FLOAT_RECT &a, const FLOAT_RECT &b) {
  // Compares exactly, with no tolerance: the expected corners are whole numbers, so even a
  // fraction of a pixel left unrounded fails.
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
inline std::ostream &operator<<(std::ostream &out, const FLOAT_RECT &r) {
  return out << "(" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << ")";
}

namespace {

// A texture that records the quads it is asked to draw.
class RecordingTexture : public TEXTURE {
public:
  // One recorded call. The rectangles are copies, because the pointers passed to the draw need not
  // outlive it; key has meaning only when coloured is true.
  struct Quad {
    float z1, z2;
    FLOAT_RECT rect, source;
    bool coloured;
    opengles::ColorKey key;
  };
  RecordingTexture() : TEXTURE(8, 8, AS_RGBA, TEXTURE::MemoryOnly) {}
  // Both rectangle pointers must be non-null, since they are copied at once.
  void Draw(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source, int) override {
    quads.push_back({z1, z2, *rect, *source, false, {}});
  }
  // A null key is recorded as a default ColorKey, but the quad still counts as coloured.
  void DrawColored(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source, const opengles::ColorKey *key,
                   int, bool) override {
    quads.push_back({z1, z2, *rect, *source, true, key ? *key : opengles::ColorKey{}});
  }
  // Grows in call order over successive draws, so tests that draw repeatedly clear it before each
  // one.
  std::vector<Quad> quads;
};

// The world the image asks about its sprite. Construction makes it current and destruction leaves
// no current world, so two must not overlap. describe() ignores its argument and returns a copy of
// facts, so a test sets up the next draw by changing facts and version; the remaining overrides do
// nothing or return empty answers.
class FactsWorld : public VidWorld {
public:
  FactsWorld() { VidWorld::setCurrent(this); }
  ~FactsWorld() override { VidWorld::setCurrent(nullptr); }
  int engineVersion() const override { return version; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *) const override { return facts; }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  SpriteFacts facts;
  int version = 10;
};

// Builds one piece of a frame. Slots not named here, such as SrcX, keep their default. A next of 0
// ends the chain of pieces, so each frame of the fixture is a single quad.
VID_TEXCOOR record(int texture, int w, int h, int dx, int dy, int next = 0) {
  VID_TEXCOOR r;
  r.values[VID_TEXCOOR::Texture] = texture;
  r.values[VID_TEXCOOR::Width] = w;
  r.values[VID_TEXCOOR::Height] = h;
  r.values[VID_TEXCOOR::Dx] = dx;
  r.values[VID_TEXCOOR::Dy] = dy;
  r.values[VID_TEXCOOR::Next] = next;
  return r;
}

// An 8 × 8 image of two frames (frame 1 sits 4 pixels further right), drawn from (100, 100).
class HardwareDraw : public ::testing::Test {
protected:
  void SetUp() override {
    // These settings and the clip window are shared by the whole process, so they are set to known
    // values here and reset in TearDown for whichever test runs next.
    groundSettings() = GroundSettings{};
    view.cameraPos = VECTOR2{0.0f, 0.0f};
    const float viewport[4] = {0, 0, 960, 540};
    std::copy(viewport, viewport + 4, renderer.viewport);
    opengles::softwareClipWindow() = {0, 0, 960, 540};
    image.frameBox[0] = image.frameBox[1] = 8;
    image.textureCount = image.textureCapacity = 1;
    // The recorder is handed over through the image's array; the fixture keeps a plain pointer for
    // looking at the quads and does not delete it.
    image.textures = new TEXTURE *[1] { tex };
    image.texCoorCount = 2;
    // Frame 0 spans 96..104 around the screen point; an offset of 4 moves frame 1 to 100..108.
    image.texCoor = new VID_TEXCOOR[2]{record(0, 8, 8, 0, 0), record(0, 8, 8, 4, 0)};
    world.facts.image = &image;
    world.facts.position = VECTOR{100.0f, 100.0f, 0.0f};
  }
  void TearDown() override {
    // The renderer holds a raw pointer into zbuffer, which is destroyed before the renderer
    // because it is declared later, so the pointer is dropped first.
    renderer.softwareZBuffer = nullptr;
    opengles::softwareClipWindow() = {};
    groundSettings() = GroundSettings{};
  }
  void draw() { image.Draw(sprite()); }
  // Only the address of the token is used, as a non-null handle; the sprite's data comes from
  // FactsWorld, so nothing in this file reads through it.
  static SPRITE *sprite() {
    static int token;
    return reinterpret_cast<SPRITE *>(&token);
  }
  const std::vector<RecordingTexture::Quad> &quads() const { return tex->quads; }
  // Gives the renderer a depth buffer of one 16-bit word per pixel, indexed as y × 960 + x. Zero
  // hides nothing. The pointer is taken after assign, which may move the storage; later code must
  // refill the vector in place, not resize it.
  void useDepthBuffer() {
    zbuffer.assign(960 * 540, 0);
    renderer.softwareZBuffer = zbuffer.data();
    renderer.softwareZBufferWidth = 960;
    renderer.softwareZBufferHeight = 540;
  }

  OpenGLES renderer;
  graph_test::WorldDouble view;
  // Refers to view, so it has to be declared after it; it is then also destroyed first.
  graph_test::WorldScope scope{&view};
  FactsWorld world;
  RecordingTexture *tex = new RecordingTexture;
  VID_HARDWARE image;
  std::vector<std::uint16_t> zbuffer;
};

TEST_F(HardwareDraw, NegativeFrameDrawsFrameZero) {
  for (int frame : {-3, 0, 1}) {
    tex->quads.clear();
    world.facts.frame = frame;
    draw();
    ASSERT_EQ(quads().size(), 1u) << frame;
    // A frame of -3 must give the same left edge as frame 0, 100 - 4 = 96; frame 1 adds its offset
    // of 4 and starts at 100.
    const float left = frame == 1 ? 100.0f : 96.0f;
    EXPECT_EQ(quads()[0].rect, (FLOAT_RECT{left, 96, left + 8, 104})) << frame;
    EXPECT_EQ(quads()[0].source, (FLOAT_RECT{0, 0, 8, 8})) << frame;
  }
}

TEST_F(HardwareDraw, EmptyFramesDrawNothingAndNoTrail) {
  // A trail would draw nine copies from there.
  image.options |= imageBit(ImageOption::Trail);
  world.facts.hasExtension = true;
  world.facts.lastPosition = VECTOR{68.0f, 100.0f, 0.0f};
  struct Row {
    const char *name;
    bool zeroHeight;
    bool emptyFlag;
    int drawn;
  } rows[] = {
      {"whole", false, false, 9}, {"zero-height first piece", true, false, 0}, {"flagged empty", false, true, 0}};
  for (const Row &row : rows) {
    tex->quads.clear();
    // Height and flag are both written for every row, so neither condition carries over into the
    // next one.
    image.texCoor[0].values[VID_TEXCOOR::Height] = row.zeroHeight ? 0 : 8;
    image.state =
        row.emptyFlag ? image.state | imageBit(ImageState::Empty) : image.state & ~imageBit(ImageState::Empty);
    draw();
    EXPECT_EQ(int(quads().size()), row.drawn) << row.name;
  }
}

TEST_F(HardwareDraw, TrailsRepeatAlongThePathBelowVersion15) {
  image.options |= imageBit(ImageOption::Trail);
  world.facts.hasExtension = true;
  // The number of copies grows with the distance from the last position: 32 pixels give 9, none
  // gives 1, and 300 reach the cap of 16. The capped row uses version 14, the last one with
  // trails.
  struct Row {
    const char *name;
    int version;
    float lastX;
    int copies;
  } rows[] = {{"four frames back", 10, 68.0f, 9},
              {"no movement", 10, 100.0f, 1},
              {"a long way is capped", 14, 400.0f, 16},
              {"version 15 draws once", 15, 68.0f, 1}};
  for (const Row &row : rows) {
    tex->quads.clear();
    world.version = row.version;
    world.facts.lastPosition = VECTOR{row.lastX, 100.0f, 0.0f};
    draw();
    ASSERT_EQ(int(quads().size()), row.copies) << row.name;
    // Copy 0 is at the sprite's present place, so the trail runs backwards from there, and this
    // holds whatever the number of copies.
    EXPECT_EQ(quads()[0].rect, (FLOAT_RECT{96, 96, 104, 104})) << row.name;
    if (row.copies == 9) {
      // The last of nine copies lies 32 × 8 / 9 = 28.4 pixels back: 96 - 28.4 = 67.6, which rounds
      // down to 67.
      EXPECT_EQ(quads()[8].rect.x1, 67.0f) << "eight ninths of the way back: " << row.name;
    }
  }
}

TEST_F(HardwareDraw, EightSampleOcclusionNeedsFourHidden) {
  useDepthBuffer();
  image.options |= imageBit(ImageOption::ZeroZ) | imageBit(ImageOption::Ground);
  // The samples around the screen point (100, 100) of the 8 × 8 frame.
  const int samples[8][2] = {{100, 104}, {104, 104}, {100, 108}, {108, 108},
                             {108, 100}, {108, 104}, {104, 100}, {104, 108}};
  // Hides the first samples of the list one by one. Three hidden samples still draw and four do
  // not, so the loop passes the threshold on both sides.
  for (int hidden = 0; hidden <= 5; ++hidden) {
    // Clears the marks of the previous pass, so that exactly the intended number of samples is
    // hidden.
    std::fill(zbuffer.begin(), zbuffer.end(), 0);
    for (int i = 0; i < hidden; ++i)
      zbuffer[std::size_t(samples[i][1] * 960 + samples[i][0])] = 1025; // nearer than height 0 (1024)
    tex->quads.clear();
    draw();
    EXPECT_EQ(quads().size(), hidden < 4 ? 1u : 0u) << hidden << " hidden";
  }
}

TEST_F(HardwareDraw, SinglePointOcclusionUnlessOnTop) {
  useDepthBuffer();
  // Without the two options of the eight-sample test, one value at the screen point decides. This
  // marks that single pixel, word 100 × 960 + 100 = 96100.
  zbuffer[100 * 960 + 100] = 1025;
  struct Row {
    const char *name;
    std::uint32_t options;
    int drawn;
  } rows[] = {{"hidden point", 0, 0}, {"always on top", 1u << 15, 1}};
  for (const Row &row : rows) {
    tex->quads.clear();
    // Replaces the whole option word, so the row's bit is the only difference between the two
    // draws.
    image.options = (1u << 24) | row.options;
    draw();
    EXPECT_EQ(int(quads().size()), row.drawn) << row.name;
  }
  // A higher sprite rises above the same depth value.
  image.options = imageBit(ImageOption::NoRandomStartFrame);
  world.facts.position.z = 1.0f;
  // y rises with z to keep the screen point on the marked pixel; otherwise the sprite could pass
  // merely by being tested somewhere else.
  world.facts.position.y += 1.0f;
  tex->quads.clear();
  draw();
  EXPECT_EQ(quads().size(), 1u);
}

TEST_F(HardwareDraw, ScaleNearOneDrawsAsOne) {
  // A fractional screen point where 8 × 1.0004 would reach one more pixel.
  world.facts.position.x = 100.9995f;
  // At exactly one, the right edge is 96.9995 + 8 = 104.9995 and rounds down to 104. With 8 ×
  // 1.0004 = 8.0032 it would pass 105 and widen the quad, so scales this close to one must be
  // treated as one. Doubling extends the frame by 8 on each side of the screen point.
  struct Row {
    const char *name;
    float scale;
    FLOAT_RECT rect;
  } rows[] = {{"exactly one", 1.0f, {96, 96, 104, 104}},
              {"within the tolerance", 1.0004f, {96, 96, 104, 104}},
              {"doubled", 2.0f, {92, 92, 108, 108}}};
  for (const Row &row : rows) {
    tex->quads.clear();
    world.facts.scale = VECTOR{row.scale, row.scale, 1.0f};
    draw();
    ASSERT_EQ(quads().size(), 1u) << row.name;
    EXPECT_EQ(quads()[0].rect, row.rect) << row.name;
  }
}

TEST_F(HardwareDraw, PiecesClipToTheViewAndCullOnlyWhereAsked) {
  // The window starts at x = 100 and cuts the frame 96..104 in half. The source must lose the same
  // 4 pixels on its left, or the picture would be squeezed instead of cut.
  opengles::softwareClipWindow() = {100, 0, 960, 540};
  struct Row {
    const char *name;
    int version;
    float x;
    int drawn;
    FLOAT_RECT rect, source;
  } rows[] = {{"half inside", 11, 100, 1, {100, 96, 104, 104}, {4, 0, 8, 8}},
              {"half inside, old version", 10, 100, 1, {100, 96, 104, 104}, {4, 0, 8, 8}},
              {"left of the view, clipped empty", 11, 80, 0, {}, {}},
              {"left of the view, culled", 10, 80, 0, {}, {}}};
  for (const Row &row : rows) {
    tex->quads.clear();
    world.version = row.version;
    world.facts.position.x = row.x;
    draw();
    // Fatal on purpose: the lines below index the first quad, which must exist when the row
    // expects one.
    ASSERT_EQ(int(quads().size()), row.drawn) << row.name;
    if (row.drawn) {
      EXPECT_EQ(quads()[0].rect, row.rect) << row.name;
      EXPECT_EQ(quads()[0].source, row.source) << row.name;
    }
  }
}

TEST_F(HardwareDraw, HigherSpritesAreNearerAndOnTopIsNearest) {
  image.size = VECTOR{8.0f, 8.0f, 8.0f};
  // Draws once at height z and returns the depth of the quad's first edge. It answers 0 when
  // nothing was drawn, because a fatal assertion cannot be used in a lambda that returns a value.
  // y follows z, so the screen point stays the same.
  auto depthAt = [&](float z, std::uint32_t options) {
    tex->quads.clear();
    image.options = (1u << 24) | options;
    world.facts.position = VECTOR{100.0f, 100.0f + z, z};
    draw();
    EXPECT_EQ(quads().size(), 1u);
    return quads().empty() ? 0.0f : quads()[0].z1;
  };
  const float low = depthAt(0.0f, 0), high = depthAt(20.0f, 0), top = depthAt(20.0f, 1u << 15);
  // Smaller depths are nearer: height 20 gives -(0.009766 + 0.000001) = -0.009767, and the on-top
  // option must go below even that.
  EXPECT_LT(high, low);
  EXPECT_LT(top, high);
  EXPECT_FLOAT_EQ(high, -(20.0f * 0.0004883f + 0.000001f));
  // A tall image leans: its top edge nearer than its bottom.
  image.size = VECTOR{8.0f, 8.0f, 30.0f};
  // The returned value is not needed; the call leaves its quad recorded for the comparison of both
  // edges.
  depthAt(0.0f, 0);
  EXPECT_LT(quads()[0].z1, quads()[0].z2);
}

TEST_F(HardwareDraw, ColourOffsetsAddUpUnlessPlain) {
  // Each offset fills a different constructor argument, so a sum that leaves one out or adds it
  // twice cannot match by chance.
  const Gamma own(0, 10, 0, 0), imageGamma(0, 0, 20, 0), screen(0, 0, 0, 30);
  image.gamma = imageGamma;
  renderer.GetCurrentGamma() = screen;
  // Bit 11 keeps the screen's offset out of the sum. The plain row leaves the image and screen
  // offsets set and still has to go through the uncoloured Draw.
  struct Row {
    const char *name;
    std::uint16_t flags;
    std::uint32_t options;
    bool spriteGamma;
    bool coloured;
    Gamma colour;
  } rows[] = {{"all three", 0, 1u << 24, true, true, own + imageGamma + screen},
              {"own screen colour", 0, (1u << 24) | (1u << 11), true, true, own + imageGamma},
              {"plain alpha image", 3, 1u << 24, false, false, Gamma()}};
  for (const Row &row : rows) {
    tex->quads.clear();
    image.imageFlags = row.flags;
    image.options = row.options;
    world.facts.gamma = row.spriteGamma ? own : Gamma();
    draw();
    ASSERT_EQ(quads().size(), 1u) << row.name;
    EXPECT_EQ(quads()[0].coloured, row.coloured) << row.name;
    if (row.coloured) {
      EXPECT_EQ(quads()[0].key, opengles::splitGamma(row.colour, Gamma())) << row.name;
    }
  }
}

TEST_F(HardwareDraw, DepthPicturesReachTheSoftwareDepth) {
  useDepthBuffer();
  image.imageFlags = VID_HARDWARE::DepthPictures;
  auto *depth = new TEXTURE(8, 8, AS_D16, TEXTURE::MemoryOnly);
  auto *words = reinterpret_cast<std::uint16_t *>(depth->LockPixels(nullptr, nullptr));
  // Every word differs, so each pixel of the depth buffer shows which texel it came from.
  for (int i = 0; i < 64; ++i)
    words[i] = std::uint16_t(0x1000 + i);
  // Only the array is freed; the recorder moves into the new one. The piece names texture 0, and
  // its depth picture sits at the next index.
  delete[] image.textures;
  image.textures = new TEXTURE *[2] { tex, depth };
  image.textureCount = image.textureCapacity = 2;
  draw();
  EXPECT_TRUE(quads().empty()) << "depth pieces are not batched quads";
  // Scans two pixels beyond the frame on each side, so a write outside it is caught as well.
  for (int y = 94; y < 106; ++y)
    for (int x = 94; x < 106; ++x) {
      const bool inside = x >= 96 && x < 104 && y >= 96 && y < 104;
      // Texels run row by row: pixel (97, 98) is column 1 of row 2 and must hold 0x1000 + 2 × 8 +
      // 1 = 0x1011.
      const int expected = inside ? 0x1000 + (y - 96) * 8 + (x - 96) : 0;
      ASSERT_EQ(zbuffer[std::size_t(y * 960 + x)], expected) << x << ", " << y;
    }
}

TEST_F(HardwareDraw, OutlandishPiecesAndScalesDrawNothingAndStayDefined) {
  // The piece values lie near the ends of the int range, where one more addition could overflow,
  // and a scale of 3.0e9 is itself beyond an int. Rows about scale store the ordinary width of 8.
  struct Row {
    const char *name;
    int slot, value;
    float scale;
    bool depthPictures;
  } rows[] = {{"huge width", VID_TEXCOOR::Width, 2000000000, 1.0f, false},
              {"huge place", VID_TEXCOOR::Dx, -2000000000, 1.0f, false},
              {"huge source", VID_TEXCOOR::SrcX, 2147483647, 1.0f, true},
              {"huge scale", VID_TEXCOOR::Width, 8, 3.0e9f, false},
              {"huge scale, depth pictures", VID_TEXCOOR::Width, 8, 3.0e9f, true}};
  for (const Row &row : rows) {
    tex->quads.clear();
    // Starts from a fresh record, so one row's extreme value does not reach the next.
    image.texCoor[0] = record(0, 8, 8, 0, 0);
    image.texCoor[0].values[row.slot] = row.value;
    image.imageFlags = row.depthPictures ? VID_HARDWARE::DepthPictures : 0;
    world.facts.scale = VECTOR{row.scale, row.scale, 1.0f};
    draw();
    // Accepts either outcome, no quad or one clipped to the window's width of 960; what matters is
    // that no oversized rectangle reaches the texture.
    EXPECT_TRUE(quads().empty() || quads()[0].rect.x2 - quads()[0].rect.x1 <= 960.0f) << row.name;
  }
}

} // namespace
