// Frame-set images: loading, upload, the data lifecycle, recolouring and screen drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/thread_pool.h"
#include "graph/world_double.h"
#include "graph/vid_texcoor.h"
#include "opengles/gl_test.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/renderer_fixture.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "support/log_capture.h"
#include "surface_fixtures.h"
#include "surface_screen.h"
#include "vid/vid_hardware.h"

namespace {

using namespace surface_test;

// The palette flag goes together with the palette chunk: a file that carries the flag without the
// palette fails to load, as the missing-parts test shows.
constexpr std::uint16_t P8Flags = SurfaceKind | IsPaletteType;

// Two 2 × 2 paletted frames and an alias of the first.
FrameSetFile palettedFile() {
  FrameSetFile file;
  file.flags = P8Flags;
  file.format = AS_P8;
  file.meshType = 1;
  file.fxType = 0;
  file.palette = greyPalette();
  // The empty entry is a transparent gap in the run stream, and the last two arguments are the
  // frame's begX 1 and begY 2. The alias must come after these two so that it gets index 2, which
  // the tests rely on.
  file.frames = {flatFrame(2, 2, {px({10}), px({20}), std::nullopt, px({40})}, 1, 1, 2), flatFrame(1, 1, {px({7})}, 1),
                 aliasFrame(0)};
  return file;
}

// The smallest x of the triangles in the batch (five floats a vertex, x first).
float batchMinX() {
  // An empty batch gives back 1e9, which passes any lower-bound check. Callers should first make
  // sure that the batch holds triangles.
  float least = 1e9f;
  for (const auto &bucket : opengles::spriteBatch().triangleBuckets)
    for (const auto &entry : bucket) {
      const auto *v = reinterpret_cast<const float *>(entry.second.data);
      // The size is in bytes, so it is turned into floats first; the i + 5 bound leaves out an
      // incomplete vertex at the end.
      for (std::size_t i = 0; i + 5 <= entry.second.size / sizeof(float); i += 5)
        least = std::min(least, v[i]);
    }
  return least;
}

// With false the plain and coloured quads of all blend groups are summed. Stencil quads are not
// counted, so shadows have to be looked up through shadowQuads.
std::size_t batchBytes(bool triangles) {
  opengles::SpriteBatch &batch = opengles::spriteBatch();
  std::size_t n = 0;
  if (triangles)
    return batchTriangleBytes();
  for (int g = 0; g < opengles::BlendGroups; ++g) {
    for (const auto &entry : batch.quads[g])
      n += entry.second.size;
    for (const auto &entry : batch.coloredQuads[g])
      n += entry.second.size;
  }
  return n;
}

class SurfaceImage : public gltest::RendererTest {
protected:
  void SetUp() override {
    // The skip returns from this function only. A derived SetUp goes on running and has to ask
    // IsSkipped itself.
    if (!test_support::HeadlessGl::shared().valid())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(prepare(0));
    // The sprite batch is shared by the whole process, so entries left by an earlier test would
    // spoil the byte counts of this one.
    opengles::spriteBatch().clear();
  }
  void TearDown() override {
    opengles::spriteBatch().clear();
    RendererTest::TearDown();
  }
  // Uploads the frame keeping its texels in memory and returns them.
  static const std::uint8_t *upload(VID_SURFACE &image, int index) {
    CADR_DATA *f = image.frame(index);
    if (!f)
      return nullptr;
    // The last argument keeps the converted texels in pendingData. Without them there would be
    // nothing on the CPU side to compare.
    image.SetTextureToDevice(*f, 0, true);
    return f->texture ? f->texture->pendingData : nullptr;
  }
  static std::vector<std::uint8_t> texels(VID_SURFACE &image, int index, std::size_t bytes) {
    // The copy trusts the caller's byte count, which must not exceed what the texture holds. When
    // nothing was uploaded the result is empty, so a comparison fails cleanly instead of reading
    // through null.
    const std::uint8_t *t = upload(image, index);
    return t ? std::vector<std::uint8_t>(t, t + bytes) : std::vector<std::uint8_t>{};
  }
};

TEST_F(SurfaceImage, PalettedFramesWithAnAliasLoadAndUploadIntoTheirOwnTextures) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  test::LogCapture log(core::LOG_DEBUG);
  file.load(image);
  // The capture starts before the load, so even a debug record fails the test. The message is
  // evaluated only on failure, when there is a record to show.
  EXPECT_TRUE(log.records().empty()) << log.lines().front();
  ASSERT_EQ(image.frameCount(), 3);
  EXPECT_EQ(image.format, AS_P8);
  EXPECT_EQ(image.meshType, 1);
  ASSERT_NE(image.palette, nullptr);
  const CADR_DATA &first = *image.frame(0), &alias = *image.frame(2);
  // The alias takes over the offset, size and origin of frame 0, so both records read the same
  // stored pixels.
  EXPECT_EQ(alias.dataOffset, first.dataOffset);
  EXPECT_EQ(alias.sizeX, 2);
  EXPECT_EQ(alias.begX, 1);
  EXPECT_EQ(alias.begY, 2);
  EXPECT_EQ(image.frame(1)->sizeX, 1);

  // Grey palette entry n becomes n, n, n, 255, and the gap at the third pixel becomes four zeros,
  // transparent black.
  const std::vector<std::uint8_t> expected = {10, 10, 10, 255, 20, 20, 20, 255, 0, 0, 0, 0, 40, 40, 40, 255};
  EXPECT_EQ(texels(image, 0, 16), expected);
  EXPECT_EQ(texels(image, 2, 16), expected);
  // Sharing pixels does not mean sharing a texture: each record owns its own, so an upload of
  // frame 0 does not serve frame 2.
  EXPECT_NE(image.frame(0)->texture, image.frame(2)->texture);
  EXPECT_EQ(image.frame(0)->texture->format, AS_RGBA);
}

TEST_F(SurfaceImage, MeshNormalsAndCompressedFramesLoad) {
  {
    SurfaceFile file(meshFile());
    VID_SURFACE image;
    file.load(image);
    ASSERT_EQ(image.frameCount(), 1);
    CADR_DATA &m = *image.frame(0);
    EXPECT_EQ(image.meshType, 3);
    EXPECT_EQ(m.indexCount, 6);
    EXPECT_EQ(m.vertexCount, 4);
    m.computeZRange(image.data.get());
    EXPECT_FLOAT_EQ(m.zMin, 0.0f);
    EXPECT_FLOAT_EQ(m.zMax, 8.0f);
  }
  {
    FrameSetFile f;
    f.flags = SurfaceKind | IsNormalsType | IsMaterialType;
    f.format = AS_ARGB1555;
    Bytes p = vidwriter::argb1555(31, 0, 0);
    // The pixel record is four bytes long: two of colour, then the material, then the normal.
    // flatFrame is given that size as its pixel size.
    p.push_back(5);  // material
    p.push_back(77); // normal
    f.frames = {flatFrame(2, 1, {p, std::nullopt}, 4)};
    SurfaceFile file(f);
    VID_SURFACE image;
    file.load(image);
    ASSERT_EQ(image.frameCount(), 1);
    const std::uint8_t *t = upload(image, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(image.frame(0)->texture->height, 2) << "normals take the lower half";
    // Full red is 31 << 10 = 0x7C00. The upload leaves the top bit, which is the alpha bit of the
    // source, at zero.
    EXPECT_EQ(t[0] | t[1] << 8, 0x7C00);
  }
  {
    FrameSetFile f;
    f.format = AS_DXT1;
    FrameSetFrame block;
    block.sizeX = 4;
    block.sizeY = 4;
    block.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    f.frames = {block};
    SurfaceFile file(f);
    VID_SURFACE image;
    file.load(image);
    // Compressed blocks must pass through the upload byte for byte, with no run decoding and no
    // channel exchange.
    EXPECT_EQ(texels(image, 0, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST_F(SurfaceImage, MeshTypeZeroStaysOnlyInTheNamedFile) {
  struct Row {
    const char *name;
    std::int32_t stored;
    const char *fileName;
    std::int32_t expected;
  };
  const Row rows[] = {{"zero elsewhere", 0, "frames.vid", 1},
                      {"minus one elsewhere", -1, "frames.vid", 1},
                      {"zero in the named file", 0, "101.vid", 0},
                      {"three", 3, "frames.vid", 3}};
  // A stored 0 or -1 is read as mesh type 1; 0 survives just for 101.vid. The file is written
  // under the row's name because the rule looks at the name, here behind a folder and a backslash.
  for (const Row &row : rows) {
    FrameSetFile f = palettedFile();
    f.meshType = row.stored;
    SurfaceFile file(f, row.fileName);
    VID_SURFACE image;
    // The image table keeps names in their stored form, with backslashes.
    loadFrom(image, file.bytes, file.dir.path().string() + "\\" + row.fileName);
    EXPECT_EQ(image.meshType, row.expected) << row.name;
    EXPECT_EQ(image.frameCount(), 3) << row.name;
  }
}

TEST_F(SurfaceImage, MissingPartsAreLoggedAndLeaveNoFrames) {
  struct Row {
    const char *name;
    bool palette, frames, file;
    std::int32_t format;
    const char *message;
  };
  // The first three rows lose a part but leave the image unbroken, with one log record each.
  // Format 0 has no message to check and marks the image Broken instead.
  const Row rows[] = {{"no palette", false, true, true, AS_P8, "[VID] Failed to load PAL section ("},
                      {"no frames", true, false, true, AS_P8, "[VID] Failed to load CADR section ("},
                      {"no file", true, true, false, AS_P8, "Can't open file: "},
                      {"format 0", true, true, true, 0, nullptr}};
  for (const Row &row : rows) {
    FrameSetFile f = palettedFile();
    if (!row.palette)
      f.palette.clear();
    f.writeFrames = row.frames;
    f.format = row.format;
    SurfaceFile file(f);
    VID_SURFACE image;
    test::LogCapture log(core::LOG_DEBUG);
    // Only the name changes for the missing file. The head is still read from the bytes in memory,
    // so the failure arises when the image goes to open its own file.
    loadFrom(image, file.bytes, row.file ? file.path : file.path + ".missing");
    if (row.message) {
      EXPECT_EQ(log.count(row.message), 1) << row.name;
      EXPECT_FALSE(image.stateBit(ImageState::Broken)) << row.name;
    } else {
      EXPECT_TRUE(image.stateBit(ImageState::Broken)) << row.name << ": the image is broken";
    }
    const CADR_DATA *first = image.frame(0);
    // Either outcome is accepted, no frame record or an empty one; in both cases sizeY 0 or null
    // tells the drawing code that there is nothing to show.
    EXPECT_TRUE(!first || first->sizeY == 0) << row.name;
  }
}

TEST_F(SurfaceImage, BadFramesStayEmptyWithOneRecord) {
  FrameSetFrame badIndex = meshFrame();
  badIndex.indices[2] = 9;
  struct Row {
    const char *name;
    FrameSetFrame frame;
  };
  const Row rows[] = {{"index past the points", badIndex}, {"reference to itself", aliasFrame(1)}};
  for (const Row &row : rows) {
    FrameSetFile f = palettedFile();
    // The bad frame stands between two good ones, so the test sees both that it is emptied and
    // that loading carries on after it. At index 1, aliasFrame(1) points at itself.
    f.frames = {flatFrame(1, 1, {px({3})}, 1), row.frame, flatFrame(1, 1, {px({4})}, 1)};
    SurfaceFile file(f);
    VID_SURFACE image;
    test::LogCapture log(core::LOG_DEBUG);
    file.load(image);
    EXPECT_EQ(log.count("[VID] Bad frame 1"), 1) << row.name;
    ASSERT_EQ(image.frameCount(), 3);
    EXPECT_EQ(image.frame(1)->sizeY, 0) << row.name;
    EXPECT_EQ(image.frame(2)->sizeX, 1) << row.name << ": the next frame still loads";
  }
}

// An empty frame's tables are never checked against the data; the footprint must not walk them.
TEST_F(SurfaceImage, FootprintSkipsTheMeshOfAnEmptyFrame) {
  FrameSetFrame empty = meshFrame();
  empty.sizeY = 0;
  // Index 4000 lies far past the points. Loading accepts it because sizeY is 0, so a walk over
  // this table would read outside the data.
  empty.indices = {0, 1, 4000};
  FrameSetFile f = palettedFile();
  f.frames = {meshFrame(), empty};
  SurfaceFile file(f);
  VID_SURFACE image;
  image.options |= imageBit(ImageOption::KeepsDepth);
  file.load(image);
  ASSERT_EQ(image.frameCount(), 2);
  // The index count survives the load. Code that walks meshes must therefore test sizeY, since a
  // non-zero count does not prove that the tables were checked.
  ASSERT_EQ(image.frame(1)->indexCount, 3u);
  image.preparePoints();
  ASSERT_TRUE(image.points && image.framePointStart);
  ASSERT_EQ(image.framePointStart->size(), 2u);
  // framePointStart[1] is where the points of frame 1 begin. When that equals the total, frame 1
  // added none.
  EXPECT_EQ(image.points->size(), std::size_t((*image.framePointStart)[1])) << "the empty frame gives no points";
}

TEST_F(SurfaceImage, UploadConvertsEachSourceFormat) {
  struct Row {
    const char *name;
    std::int32_t format;
    std::uint16_t flags;
    Bytes pixel;
    Bytes texel;
  };
  constexpr std::uint16_t Normals = IsPaletteType | IsNormalsType;
  constexpr std::uint16_t NormalsMaterial = Normals | IsMaterialType;
  // Multi-byte pixels are stored low byte first: {0x34, 0x12} is 0x1234, so alpha 1, red 2, green
  // 3, blue 4, and each becomes the high half of a byte. For the 16-bit palette row, 0x12 in three
  // five-bit fields is 0x4A52, written as 0x52, 0x4A.
  const Row rows[] = {
      {"RGBA exchanges red and blue", AS_RGBA, 0, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"RGB reverses its bytes", AS_RGB, 0, {1, 2, 3}, {3, 2, 1}},
      {"A4R4G4B4 widens each channel", AS_A4R4G4B4, 0, {0x34, 0x12}, {0x20, 0x30, 0x40, 0x10}},
      {"A1R5G5B5 loses its alpha bit", AS_ARGB1555, 0, {0x1F, 0xFC}, {0x1F, 0x7C}},
      {"palette into RGBA", AS_P8, IsPaletteType, {0x90}, {0x90, 0x90, 0x90, 0xFF}},
      // Grey 0x90: five bits 0x12 in each channel.
      {"palette into 16 bits", AS_ARGB1555, IsPaletteType, {0x90, 0x00}, {0x52, 0x4A}},
      {"palette with normals", AS_P8, Normals, {0x90, 9}, {0x90, 0x90, 0x90, 0xFF, 0, 255, 8, 255}},
      {"palette with normals and material",
       AS_P8,
       NormalsMaterial,
       {0x90, 0x45, 3},
       {0x90, 0x90, 0x90, 0xFF, 0x14, 96 + 8, 0, 255}},
  };
  for (const Row &row : rows) {
    FrameSetFile f;
    f.flags = SurfaceKind | row.flags;
    f.format = row.format;
    if (row.flags & IsPaletteType)
      f.palette = greyPalette();
    f.frames = {flatFrame(1, 1, {row.pixel}, int(row.pixel.size()))};
    SurfaceFile file(f);
    VID_SURFACE image;
    file.load(image);
    // The texel length decides how much is compared. For the rows with normals the 1 × 1 frame has
    // a texture two rows high, so eight bytes cover the colour and the normal below it.
    EXPECT_EQ(texels(image, 0, row.texel.size()), row.texel) << row.name;
  }
}

TEST_F(SurfaceImage, AnOverlongStreamIsCutAndReported) {
  FrameSetFile f;
  f.format = AS_ARGB1555;
  Pixels pixels(8, vidwriter::argb1555(1, 2, 3));
  FrameSetFrame frame = flatFrame(2, 1, {}, 2);
  // Eight pixels of two bytes are 16 bytes, while the 2 × 1 frame has room for 4. These are the
  // two numbers in the expected log line.
  frame.pixels = vidwriter::runStream(pixels, 2); // eight pixels for a frame of two
  f.frames = {frame};
  SurfaceFile file(f);
  VID_SURFACE image;
  file.load(image);
  // The capture starts after the load, so the counted records come from the upload, where the
  // stream is unpacked and cut.
  test::LogCapture log(core::LOG_DEBUG);
  ASSERT_NE(upload(image, 0), nullptr);
  EXPECT_EQ(log.count("          delta = 16   MemorySize() = 4"), 1);
  EXPECT_EQ(log.count("vid->format = 25"), 1);
}

TEST_F(SurfaceImage, FlatImageFreesItsCopyOnceEveryFrameIsUploaded) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  upload(image, 0);
  upload(image, 1);
  image.tactUpkeep();
  EXPECT_NE(image.data, nullptr) << "a flat image keeps its copy while a frame lacks a texture";
  // The alias counts as a frame of its own here: until it has its texture, the stored bytes are
  // still needed.
  upload(image, 2);
  image.tactUpkeep();
  EXPECT_EQ(image.data, nullptr);
  // hasData stays true although the data pointer is null. Once every texture exists the image is
  // complete, and nothing has to be read again.
  EXPECT_TRUE(image.hasData());
  EXPECT_NE(image.surfaceFlags & VID_SURFACE::allUploaded, 0u);
  // Drawing needs nothing more than the textures.
  CADR_DATA *f = image.frame(0);
  EXPECT_TRUE(image.textureOnDemand(*f, false, false));
}

TEST_F(SurfaceImage, ReleasedDataComesBackOnDemand) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  upload(image, 0);
  // The remembered position is what lets the image find itself in its file again after a release.
  ASSERT_NE(image.positionInRes, 0u);
  image.releaseData();
  EXPECT_FALSE(image.hasData());
  // The frame records go together with the bytes, so pointers obtained from frame() before the
  // release must not be used afterwards.
  EXPECT_EQ(image.cadr, nullptr);
  image.ensureData();
  ASSERT_TRUE(image.hasData());
  ASSERT_EQ(image.frameCount(), 3);
  EXPECT_EQ(image.frame(0)->texture, nullptr) << "frames come back without textures";
  EXPECT_EQ(texels(image, 0, 4), (std::vector<std::uint8_t>{10, 10, 10, 255}));
}

TEST_F(SurfaceImage, ARingMemberTakesTheDataOfAnother) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  std::unique_ptr<VID> copy(image.clone());
  auto *other = static_cast<VID_SURFACE *>(copy.get());
  // A clone joins the ring of the source image and shares its data rather than copying it.
  EXPECT_EQ(other->data, image.data);
  image.releaseData();
  EXPECT_EQ(image.data, nullptr);
  EXPECT_NE(other->data, nullptr) << "the other member keeps the shared data";
  image.ensureData();
  // Equal pointers show that the bytes were taken from the other ring member and not read a second
  // time from the file.
  EXPECT_EQ(image.data, other->data);
}

TEST_F(SurfaceImage, CompactionKeepsMeshTablesAndRerunsOnlyAfterAFallOfMoreThan35Points) {
  FrameSetFile f;
  f.format = AS_ARGB1555;
  f.meshType = 3;
  for (int i = 0; i < 10; ++i)
    f.frames.push_back(meshFrame(std::uint8_t(i + 1)));
  SurfaceFile file(f);
  VID_SURFACE image;
  file.load(image);
  const std::int32_t full = image.dataSize;
  for (int i = 0; i < 5; ++i)
    upload(image, i);
  image.tactUpkeep();
  // The percentage is the share of frames whose pixels are still needed in memory: 5 of 10 are not
  // yet uploaded, so 50.
  EXPECT_EQ(image.cpuFramePercent, 50);
  const std::int32_t half = image.dataSize;
  EXPECT_LT(half, full);
  upload(image, 5);
  image.tactUpkeep();
  EXPECT_EQ(image.cpuFramePercent, 50) << "40 is not more than 35 below 50";
  EXPECT_EQ(image.dataSize, half);
  for (int i = 6; i < 9; ++i)
    upload(image, i);
  image.tactUpkeep();
  // One frame of ten is left, so the share falls from 50 to 10. That is 40 points, more than 35,
  // and the data is packed again.
  EXPECT_EQ(image.cpuFramePercent, 10);
  EXPECT_LT(image.dataSize, half);
  // Uploaded frames keep their mesh; the last one still uploads its own pixels.
  CADR_DATA &m = *image.frame(3);
  // zMin is put back to this value so that the next call walks the mesh tables in the compacted
  // data, rather than keeping a range found earlier.
  m.zMin = -999999.0f;
  m.computeZRange(image.data.get());
  EXPECT_FLOAT_EQ(m.zMax, 8.0f);
  const std::vector<std::uint8_t> last = texels(image, 9, 2);
  // Red 10 is 10 << 10 = 0x2800, stored low byte first. A wrong offset after compaction would show
  // the colour of another frame.
  EXPECT_EQ(last, (std::vector<std::uint8_t>{0x00, 0x28})) << "red 10 of the tenth frame";
}

TEST_F(SurfaceImage, ArmyRecolouringTurnsMarkedEntriesIntoTheArmyColour) {
  FrameSetFile f = palettedFile();
  f.palette[1] = 0xFF940A8Cu; // red 148, green 10, blue 140
  f.palette[2] = 0xFF140A14u; // red 20
  SurfaceFile file(f);
  VID_SURFACE image;
  file.load(image);
  // The clone is made before recolouring, so that there is a ring for the recoloured image to
  // leave.
  std::unique_ptr<VID> copy(image.clone());
  image.SetReColorForArmy(0xFF204060u);
  ASSERT_NE(image.armyPalette, nullptr);
  const std::uint8_t *army = image.armyPalette.get();
  // Palette entries take four bytes, blue first, so entry 1 starts at byte 4. The army colour has
  // blue 0x60, green 0x40 and red 0x20, and each channel comes out 10 higher. Entry 2 is not a
  // marked colour and keeps its bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(army + 4, army + 8),
            (std::vector<std::uint8_t>{0x60 + 10, 0x40 + 10, 0x20 + 10, 255}));
  EXPECT_EQ(std::vector<std::uint8_t>(army + 8, army + 12), (std::vector<std::uint8_t>{0x14, 0x0A, 0x14, 0xFF}));
  EXPECT_EQ(image.dataNext, &image) << "the recoloured image leaves the ring";
  // A dataNext that points to the image itself is a ring of one. Both members end up alone, as
  // there were only two.
  EXPECT_EQ(copy->dataNext, copy.get());
  auto *other = static_cast<VID_SURFACE *>(copy.get());
  EXPECT_EQ(other->armyPalette, nullptr);
}

TEST_F(SurfaceImage, AFrameIndexPastTheFramesIsLoggedAndNotDrawn) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  SpriteFacts facts;
  // Valid indices run from 0 to 2, so 3 is the first one out of range; the check has to refuse
  // equality as well.
  facts.frame = 3;
  test::LogCapture log(core::LOG_DEBUG);
  EXPECT_EQ(image.PrepareForDraw(facts), nullptr);
  EXPECT_EQ(log.count("Invalid currentCadr >= noCadr   CurrentCadr() = 3  noCadr  = 3"), 1);
  facts.frame = 1;
  EXPECT_EQ(image.PrepareForDraw(facts), image.frame(1));
}

// Screen drawing with a software depth buffer of 64 × 64.
class SurfaceScreen : public SurfaceImage {
protected:
  void SetUp() override {
    SurfaceImage::SetUp();
    // A skip or fatal failure in the base ends only the base's SetUp. Without this test the screen
    // would be set up with no GL context behind it.
    if (IsSkipped() || HasFatalFailure())
      return;
    useSmallScreen(renderer, depth);
    world.facts.position = VECTOR{20.0f, 20.0f, 0.0f};
  }
  void TearDown() override {
    // The render state outlives the test, and useGlDepth changes it, so the value noted at
    // construction is put back.
    opengles::renderState().gles3Path = savedGles3;
    SurfaceImage::TearDown();
  }
  void useGlDepth() {
    // All three settings are made together, and the assertion confirms that the renderer then no
    // longer tests against the software depth buffer.
    renderer.offscreenMode = true;
    renderer.backHardDraw = true;
    opengles::renderState().gles3Path = true;
    ASSERT_FALSE(renderer.IsSoftwareZBuffer());
  }
  // The pointer is a mere handle and must not be read through. It works because SurfaceWorld
  // ignores the sprite it is asked about and answers with its own facts.
  SPRITE *sprite() { return reinterpret_cast<SPRITE *>(&world); }

  bool savedGles3 = opengles::renderState().gles3Path;
  OpenGLES renderer;
  SurfaceWorld world;
  std::vector<std::uint16_t> depth;
};

TEST_F(SurfaceScreen, AFlatSpriteHiddenAtItsFourSamplesIsNotDrawn) {
  struct Row {
    const char *name;
    std::uint16_t depth;
    std::uint32_t options2;
    bool drawn;
  };
  // Larger depths are nearer, so 5000 hides the sprite and 0 does not. At 1124 the buffer equals
  // the sprite's own depth, and a tie counts as visible.
  const Row rows[] = {{"in front", 0, 0, true},
                      {"behind", 5000, 0, false},
                      {"behind but always drawn", 5000, 1u << 1, true},
                      {"level with it", 1124, 0, true}};
  for (const Row &row : rows) {
    SurfaceFile file(palettedFile());
    VID_SURFACE image;
    file.load(image);
    image.options2 = row.options2;
    std::fill(depth.begin(), depth.end(), row.depth);
    opengles::spriteBatch().clear();
    image.Draw(sprite());
    // A hidden sprite is turned away before its texture is made, so the test also guards against
    // uploads for nothing.
    EXPECT_EQ(image.frame(0)->texture != nullptr, row.drawn) << row.name;
    EXPECT_EQ(batchBytes(false) != 0, row.drawn) << row.name;
  }
}

TEST_F(SurfaceScreen, AnUnknownEffectIsLoggedAndStillDrawn) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  image.fxType = 5;
  test::LogCapture log(core::LOG_DEBUG);
  image.Draw(sprite());
  // The -1 is the number of an image that was not given one by an image table.
  EXPECT_EQ(log.count(": WARNING UNIMPLEMENTED fxType  = 5  nVid = -1  meshType = 1"), 1);
  EXPECT_NE(batchBytes(false), 0u);
}

TEST_F(SurfaceScreen, TheEffectsBlendModeReachesTheBatch) {
  struct Row {
    const char *name;
    int fxType;
    bool rotated;
    bool additive;
  };
  const Row rows[] = {{"plain", 0, false, false},
                      {"plain, free-rotating", 6, true, false},
                      {"additive", 2, false, true},
                      {"additive, free-rotating", 4, true, true},
                      {"unknown falls to mode 0", 5, false, false}};
  for (const Row &row : rows) {
    SurfaceFile file(palettedFile());
    VID_SURFACE image;
    file.load(image);
    image.fxType = row.fxType;
    image.noDir = 1;
    if (row.rotated)
      image.options |= imageBit(ImageOption::FreeRotation);
    world.facts.direction = row.rotated ? 40 : 0;
    opengles::spriteBatch().clear();
    image.Draw(sprite());
    std::size_t groups[opengles::BlendGroups] = {};
    for (int g = 0; g < opengles::BlendGroups; ++g) {
      for (const auto &entry : opengles::spriteBatch().quads[g])
        groups[g] += entry.second.size;
      for (const auto &entry : opengles::spriteBatch().coloredQuads[g])
        groups[g] += entry.second.size;
    }
    // Effects 2 and 4 must land in the group of blend mode 2, the others in that of mode 0.
    const int expected = opengles::SpriteBatch::blendGroup(row.additive ? 2 : 0);
    EXPECT_EQ(groups[expected], opengles::TexturedQuadBytes) << row.name;
    // The total equals a single quad as well, so no second copy went into another group.
    EXPECT_EQ(batchBytes(false), opengles::TexturedQuadBytes) << row.name;
  }
}

// Notes where the stencil mask gathers its shadow casters and the light point they are aimed by.
class MaskWorld : public graph_test::WorldDouble {
public:
  MaskWorld() {
    cameraPos = {0.0f, 0.0f};
    // The graph keeps a bare pointer to this object, which is why the destructor takes it back.
    GRAPH::setWorld(this);
  }
  ~MaskWorld() override { GRAPH::setWorld(nullptr); }
  void collectLightSources(const VECTOR &point, const VECTOR2 &size, bool near) override {
    WorldDouble::collectLightSources(point, size, near);
    at = point;
    extent = size;
    GRAPH *graph = GRAPH::current();
    // The override has to be noted during the call, because the renderer's light point is lent for
    // the mask and is given back before Draw returns.
    aimed = graph && graph->lightPointOverride;
    if (aimed)
      light = graph->lightPoint;
  }
  VECTOR at;
  VECTOR2 extent;
  bool aimed = false;
  VECTOR light;
};

TEST_F(SurfaceScreen, AStencilMaskedEffectDrawsUnderItsMaskAtOnce) {
  opengles::RenderState &state = opengles::renderState();
  const bool savedStencil = state.stencilAvailable;
  state.stencilAvailable = true;
  renderer.graphicsLevel = 5;
  renderer.stencilReference = 0;
  MaskWorld maskWorld;
  struct Row {
    const char *name;
    int fxType;
    std::uint32_t options;
    std::uint32_t spriteFlags;
    bool masked;
  };
  // A mask needs both effect 4 and option bit 12; the last two rows each lack one of them. Sprite
  // flag bit 13 merely changes where the light point comes from.
  const Row rows[] = {{"masked", 4, 1u << 12, 0, true},
                      {"masked, aimed by the sprite's speed", 4, 1u << 12, 1u << 13, true},
                      {"no mask asked", 4, 0, 0, false},
                      {"mask bit on another effect", 2, 1u << 12, 0, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SurfaceFile file(palettedFile());
    VID_SURFACE image;
    file.load(image);
    image.fxType = row.fxType;
    // Assignment replaces the options instead of adding to them, so nothing but the row's bit can
    // ask for a mask.
    image.options = row.options;
    world.facts.flags = row.spriteFlags;
    world.facts.vectorSpeed = VECTOR{3.0f, 4.0f, 5.0f};
    maskWorld.lightCollections = 0;
    maskWorld.aimed = false;
    opengles::spriteBatch().clear();
    // The renderer is shared by the rows and its reference goes up with each masked draw, so the
    // value before this draw is the base for the comparison.
    const int reference = renderer.stencilReference;
    image.Draw(sprite());
    EXPECT_EQ(maskWorld.lightCollections, row.masked ? 1 : 0);
    EXPECT_EQ(renderer.stencilReference, reference + (row.masked ? 1 : 0));
    EXPECT_FALSE(state.stencilTest) << "the stencil test ends with the draw";
    EXPECT_FALSE(renderer.lightPointOverride) << "the light point is lent for the mask only";
    // A masked quad is drawn while the stencil function holds; the others wait in the batch.
    EXPECT_EQ(batchBytes(false), row.masked ? 0u : opengles::TexturedQuadBytes);
    ASSERT_NE(image.frame(0)->texture, nullptr);
    // The flag must not stay set on the texture, or later unmasked sprites using it would miss the
    // batch.
    EXPECT_FALSE(image.frame(0)->texture->drawImmediately);
    if (!row.masked)
      continue;
    EXPECT_FLOAT_EQ(maskWorld.at.x, 20.0f);
    EXPECT_FLOAT_EQ(maskWorld.at.y, 20.0f);
    EXPECT_FLOAT_EQ(maskWorld.extent.x, 2.4f) << "1.2 times the 2-pixel quad";
    EXPECT_FLOAT_EQ(maskWorld.extent.y, 2.4f);
    EXPECT_EQ(maskWorld.aimed, row.spriteFlags != 0);
    if (maskWorld.aimed) {
      // The light point is the sprite's speed (3, 4, 5), so y is 4.
      EXPECT_FLOAT_EQ(maskWorld.light.y, 4.0f);
    }
  }
  world.facts.flags = 0;
  // The stencil switch belongs to the shared render state and would otherwise carry over into
  // later tests.
  state.stencilAvailable = savedStencil;
}

// The shadow quads in the batch's stencil list: four vertices of five floats each.
std::vector<std::vector<float>> shadowQuads() {
  std::vector<std::vector<float>> quads;
  for (const auto &entry : opengles::spriteBatch().stencilQuads) {
    const auto *v = reinterpret_cast<const float *>(entry.second.data);
    // Four vertices of five floats make 20 floats a quad. A slice holds x, y and depth of corner n
    // at 5n, 5n + 1 and 5n + 2.
    for (std::size_t i = 0; i + 20 <= entry.second.size / sizeof(float); i += 20)
      quads.emplace_back(v + i, v + i + 20);
  }
  return quads;
}

TEST_F(SurfaceScreen, TheShadowIsDrawnOutAwayFromTheLight) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  world.facts.rootPosition = world.facts.position;
  // The light is 100 to the right of the sprite, so the far corner moves 100 / 8 = 12.5 to the
  // left.
  image.hookC(sprite(), VECTOR2{120.0f, 20.0f});
  auto quads = shadowQuads();
  ASSERT_EQ(quads.size(), 1u);
  const CADR_DATA &f = *image.frame(0);
  // The quad starts at the sprite's x plus begX, less half the width of the frame box, so that the
  // box is centred on the sprite.
  const float left = 20.0f + float(f.begX) - float(image.frameBox[0]) * 0.5f;
  const float right = left + float(f.sizeX);
  const std::vector<float> &q = quads[0];
  // Corners: top left, bottom left, bottom right, top right; x first, depth third.
  EXPECT_FLOAT_EQ(std::max(q[10], q[15]), right) << "the corner nearest the light stays";
  EXPECT_FLOAT_EQ(std::min(q[0], q[5]), left - 12.5f) << "the farthest moves an eighth of the light offset";
  EXPECT_LT(q[5], left) << "the other far corner moves too";
  EXPECT_LT(q[2], q[7]) << "the top lies deeper than the foot";
  EXPECT_FLOAT_EQ(q[2], q[17]);
  EXPECT_FLOAT_EQ(q[7], q[12]);

  // The renderer's light point stands in for the one given.
  opengles::spriteBatch().clear();
  renderer.lightPointOverride = true;
  // This light is 100 to the left, whatever the argument says. The picture is mirrored: the left
  // edge stays and the right one moves out by 12.5.
  renderer.lightPoint = VECTOR{-80.0f, 20.0f, 0.0f};
  image.hookC(sprite(), VECTOR2{120.0f, 20.0f});
  // The override is taken back at once, before an assertion can end the test and before the rows
  // below draw.
  renderer.lightPointOverride = false;
  quads = shadowQuads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_FLOAT_EQ(std::min(quads[0][0], quads[0][5]), left);
  EXPECT_FLOAT_EQ(std::max(quads[0][10], quads[0][15]), right + 12.5f);

  struct Row {
    const char *name;
    int fxType;
    std::uint16_t imageFlags;
  };
  // The second row keeps the image's own flags and adds bit 2, so the alpha bit alone is what
  // suppresses the shadow.
  const Row none[] = {{"another effect", 2, image.imageFlags},
                      {"alpha-drawn image", 0, std::uint16_t(image.imageFlags | 2)}};
  for (const Row &row : none) {
    opengles::spriteBatch().clear();
    image.fxType = row.fxType;
    image.imageFlags = row.imageFlags;
    image.hookC(sprite(), VECTOR2{120.0f, 20.0f});
    EXPECT_TRUE(shadowQuads().empty()) << row.name;
  }
}

TEST_F(SurfaceScreen, AFreeRotatingShadowTurnsAwayFromTheLight) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  image.options |= imageBit(ImageOption::FreeRotation);
  world.facts.rootPosition = world.facts.position;
  // Light straight above the sprite: the shadow turns half a circle and points down.
  image.hookC(sprite(), VECTOR2{20.0f, -180.0f});
  const auto quads = shadowQuads();
  ASSERT_EQ(quads.size(), 1u);
  const std::vector<float> &q = quads[0];
  // Screen y grows downwards, so a larger y is lower. Floats 1 and 16 are the top corners, 6 and
  // 11 the matching bottom ones.
  EXPECT_GT(q[1], q[6]) << "the top corners now lie below the foot";
  EXPECT_GT(q[16], q[11]);
}

TEST_F(SurfaceScreen, MeshesAreCutWithoutAGlDepthBufferAndWholeWithOne) {
  SurfaceFile file(meshFile());
  VID_SURFACE image;
  file.load(image);
  image.frameBox[0] = image.frameBox[1] = 8;
  world.facts.position = VECTOR{30.0f, 30.0f, 0.0f};

  // The left half of the screen is nearer than the mesh.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 31; ++x)
      depth[std::size_t(y * 64 + x)] = 60000;
  // The mesh spans x from 28 to beyond the covered columns 0 to 30, so the software depth test has
  // to cut through it rather than drop or keep it whole.
  image.Draw(sprite());
  EXPECT_NE(batchBytes(true), 0u);
  EXPECT_GE(batchMinX(), 30.0f) << "the hidden left part is cut away";

  opengles::spriteBatch().clear();
  useGlDepth();
  image.Draw(sprite());
  const std::size_t whole = batchBytes(true);
  // With a GL depth buffer the mesh goes out uncut, although the software buffer still holds the
  // near left half.
  EXPECT_EQ(whole, 2u * 3u * 5u * sizeof(float)) << "both triangles, three vertices of five floats";
  EXPECT_FLOAT_EQ(batchMinX(), 28.0f);

  opengles::spriteBatch().clear();
  // Leaving offscreen mode brings the software buffer back into use; filled with 60000 throughout,
  // it now hides every part of the mesh.
  renderer.offscreenMode = false;
  std::fill(depth.begin(), depth.end(), 60000);
  image.Draw(sprite());
  EXPECT_EQ(batchBytes(true), 0u) << "wholly hidden";
}

TEST_F(SurfaceScreen, BackBufferMeshTasksEndBeforeTheBufferIsRead) {
  SurfaceFile file(meshFile());
  VID_SURFACE image;
  file.load(image);
  core::ThreadPool pool(2);
  // The pool is a local object behind a global pointer, so the pointer has to be cleared before
  // the test returns.
  setSurfaceThreadPool(&pool);
  const bool savedHardDraw = groundSettings().hardDraw;
  groundSettings().hardDraw = true;

  BackBufferTile tile(image);
  tile.draw();
  EXPECT_EQ(renderer.surfaceTasks.size(), 1u);
  // The task writes into the depth buffer from another thread. Reading the buffer before this wait
  // would race with it.
  waitAll(renderer.surfaceTasks);
  EXPECT_TRUE(renderer.surfaceTasks.empty());
  // The mesh covers (18..22, 18..22) with heights 0 and 8 above depth 1124.
  EXPECT_GE(depth[std::size_t(20 * 64 + 20)], 1124);
  // Mesh heights from 0 to 8 are added to 1124, so the pixel at (20, 20) must lie between 1124 and
  // 1132. Pixel (5, 5) is outside the mesh and stays 0.
  EXPECT_LE(depth[std::size_t(20 * 64 + 20)], 1132);
  EXPECT_EQ(depth[std::size_t(5 * 64 + 5)], 0);
  EXPECT_EQ(batchBytes(true), 2u * 3u * 5u * sizeof(float));

  groundSettings().hardDraw = savedHardDraw;
  setSurfaceThreadPool(nullptr);
}

TEST_F(SurfaceScreen, BackBufferDrawOfFreeRotatingImagesTakesTheFirstAnimationsFrame) {
  SurfaceFile file(palettedFile());
  VID_SURFACE image;
  file.load(image);
  const bool savedHardDraw = groundSettings().hardDraw;
  groundSettings().hardDraw = true;
  image.options |= imageBit(ImageOption::FreeRotation);
  // The first animation is frame 1 alone, while the tile asks for frame 2. The texture that gets
  // created shows which frame was really drawn.
  image.animFirstCadr[0] = 1;
  image.animCadrCount[0] = 1;
  BackBufferTile tile(image);
  tile.info.frame = 2;
  tile.draw();
  EXPECT_EQ(image.frame(2)->texture, nullptr);
  EXPECT_NE(image.frame(1)->texture, nullptr);
  // The tile's own index is still checked, even though the drawn frame would come from the
  // animation: 3 is logged as out of range.
  tile.info.frame = 3;
  test::LogCapture log(core::LOG_DEBUG);
  tile.draw();
  EXPECT_EQ(log.count("Invalid currentCadr >= noCadr   CurrentCadr() = 3"), 1);
  groundSettings().hardDraw = savedHardDraw;
}

} // namespace
