// Hardware images loaded from files made by the image writer: textures, depth pictures, pieces,
// refused sizes, DXT on both upload paths, and the data ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "opengles/gl_test.h"
#include "opengles/renderer_fixture.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/hardware_writer.h"
#include "support/memory_stream.h"

namespace {

using vidwriter::Bytes;
using vidwriter::HardwareFile;
using vidwriter::PieceRecord;
using vidwriter::SurfTexture;
using Rgba = test_support::Rgba;

// Packs the description into the bytes of a complete file. The colour coder is built with 1 for
// DXT data and 2 for everything else, while depth uses 2 in both cases. If the writer returns
// nothing, the result is an empty vector, so the failure only shows once a test tries to open it.
Bytes fileBytes(const HardwareFile &file) {
  vidwriter::EngineCoder colour((file.flags & vidwriter::Dxt) != 0 ? 1 : 2);
  vidwriter::EngineCoder depth(2);
  return file.bytes(&colour, &depth).value_or(Bytes{});
}

// Reads the head, finds the textures and loads them, as the map's image table does.
void loadInto(VID_HARDWARE &image, const Bytes &bytes) {
  // A failed ASSERT here leaves only this helper, not the test that called it, which then goes on
  // with an image that was not loaded.
  RESOURCE res;
  ASSERT_TRUE(res.open(test::memoryStream(bytes), RESOURCE::OPEN_READ, RESOURCE::tag("VID ")));
  ASSERT_EQ(res.findFirstChunk(RESOURCE::tag("HEAD")), 0);
  // The flags are the first two bytes of the HEAD chunk, so they must be read before
  // readFrameHeader continues from the same position.
  std::uint16_t flags = 0;
  res.read(&flags, 2);
  image.imageFlags = flags;
  image.readFrameHeader(res);
  // The name has to be set before the next two calls, because load messages such as the one for a
  // missing SURFACE section quote it.
  image.fileName = "test.vid";
  image.rememberPositionInRes(&res);
  image.Load(&res);
}

// Copies the bytes into 16-bit words instead of casting the pointer, which avoids alignment and
// aliasing trouble. The division drops an odd last byte; a 4 x 2 depth picture of 16 bytes gives 8
// words.
std::vector<std::uint16_t> depthWords(const TEXTURE *t) {
  std::vector<std::uint16_t> out(t->memoryCopy.size() / 2);
  std::memcpy(out.data(), t->memoryCopy.data(), out.size() * 2);
  return out;
}

Bytes wordBytes(const std::vector<std::uint16_t> &words) {
  Bytes b(words.size() * 2);
  std::memcpy(b.data(), words.data(), b.size());
  return b;
}

// Describes a piece that starts at the texture's corner and covers w x h. The next argument is the
// index of the following record in the chain; 0 ends the chain, so record 0 can't be named as a
// follower.
PieceRecord wholePiece(std::int16_t texture, std::int16_t w, std::int16_t h, std::int16_t next = 0) {
  PieceRecord r;
  r.texture = texture;
  r.width = w;
  r.height = h;
  r.next = next;
  return r;
}

class HardwareImage : public gltest::RendererTest {
protected:
  void SetUp() override {
    // GoogleTest runs TearDown even when SetUp returns early, so the restoring calls below also
    // happen when prepare has failed.
    if (!prepare(0))
      return;
    // Nearest filtering keeps each enlarged texel a flat square. With smoothing, neighbouring
    // colours would bleed into each other and the exact comparisons would fail.
    opengles::renderState().useNearestFilters();
  }
  void TearDown() override {
    opengles::renderState().restoreFilters();
    // The CPU decoding switch is global, so a test that turned it on would otherwise change how
    // later tests load their textures.
    opengles::setDxtOnCpu(false);
    opengles::spriteBatch().clear();
    RendererTest::TearDown();
  }
  // Draws the texture 10 screen pixels per texel at the top-left corner and reads texel (x, y).
  static void drawBig(TEXTURE &texture) {
    // Clearing to zero, alpha included, means the pixels read back come from this draw alone and
    // not from a texture drawn by an earlier call.
    gltest::HeadlessGl::shared().clear(0, 0, 0, 0);
    // The pixels are read straight after Draw, with no flush of the sprite batch in between.
    texture.drawImmediately = true;
    const FLOAT_RECT rect{0, 0, float(texture.width * 10), float(texture.height * 10)};
    const FLOAT_RECT source{0, 0, float(texture.width), float(texture.height)};
    opengles::renderState().enableBlend();
    opengles::setBlending(2, 3);
    texture.Draw(0, 0, &rect, &source, 0);
  }
  // Reads the centre of the texel's 10 x 10 square, away from its edges: texel (2, 0) is taken
  // from pixel (25, 5).
  static Rgba texel(int x, int y) { return gltest::HeadlessGl::shared().pixel(x * 10 + 5, y * 10 + 5); }
  // Returns the colours row by row from the top, so texel (x, y) is at y * width + x; in a 1 x 2
  // texture, index 1 is the lower texel.
  static std::vector<Rgba> texels(TEXTURE &texture) {
    drawBig(texture);
    std::vector<Rgba> out;
    for (int y = 0; y < texture.height; ++y)
      for (int x = 0; x < texture.width; ++x)
        out.push_back(texel(x, y));
    return out;
  }
};

TEST_F(HardwareImage, MissingSurfaceLogsOnceAndStillRemembersAPosition) {
  HardwareFile file;
  file.writeSurf = false;
  gltest::LogCapture log;
  VID_HARDWARE image;
  RESOURCE res;
  const Bytes bytes = fileBytes(file);
  ASSERT_TRUE(res.open(test::memoryStream(bytes), RESOURCE::OPEN_READ, RESOURCE::tag("VID ")));
  ASSERT_EQ(res.findFirstChunk(RESOURCE::tag("HEAD")), 0);
  image.fileName = "nosurf.vid";
  // Called twice on purpose: the log must hold one message afterwards, and the position must still
  // match where the reader stands.
  image.rememberPositionInRes(&res);
  image.rememberPositionInRes(&res);
  EXPECT_EQ(log.count("Can't found SURFACE section in: nosurf.vid"), 1);
  EXPECT_NE(image.positionInRes, 0u);
  EXPECT_EQ(image.positionInRes, res.tell());
}

TEST_F(HardwareImage, ZeroCountDisablesTheImage) {
  HardwareFile file;
  // Overrides only the declared count; the texture is still described, so it is the zero that
  // disables the image and not a lack of data.
  file.count = 0;
  file.textures = {SurfTexture::words(1, 1, {0xF800})};
  VID_HARDWARE image;
  loadInto(image, fileBytes(file));
  EXPECT_TRUE(image.stateBit(ImageState::Broken));
  EXPECT_EQ(image.textures, nullptr);
  EXPECT_EQ(image.texCoor, nullptr);
}

TEST_F(HardwareImage, SixteenBitPalettedAndFourBitTexturesLoadTheirColours) {
  struct Row {
    const char *name;
    std::uint16_t flags;
    SurfTexture texture;
    std::vector<Rgba> expected;
  };
  SurfTexture paletted;
  paletted.width = 2;
  paletted.height = 1;
  // Three bytes per entry: entry 0 is red and entry 1 is blue. The data {1, 0} therefore reads as
  // blue, then red.
  paletted.palette = {255, 0, 0, 0, 0, 255};
  paletted.data = {1, 0};
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
  // In the A4R4G4B4 row a nibble n widens to n * 17, so 0x80F0 has alpha 8 * 17 = 136 and green 15
  // * 17 = 255. The colour is expected back unscaled by its alpha.
  const Row rows[] = {
      {"R5G6B5", 0, SurfTexture::words(3, 1, {0xF800, 0x07E0, 0x001F}), {red, green, blue}},
      {"range coded R5G6B5",
       vidwriter::Coded,
       SurfTexture::words(6, 1, {0xF800, 0x07E0, 0x001F, 0xF800, 0x07E0, 0x001F}),
       {red, green, blue, red, green, blue}},
      {"paletted", vidwriter::Paletted, paletted, {blue, red}},
      // A4R4G4B4 words: alpha in the top nibble; the second texel half transparent green.
      {"A4R4G4B4", vidwriter::FourBitColour, SurfTexture::words(2, 1, {0xFF00, 0x80F0}), {red, {0, 255, 0, 136}}},
  };
  for (const Row &row : rows) {
    HardwareFile file;
    file.flags = row.flags;
    file.textures = {row.texture};
    file.records = {wholePiece(0, row.texture.width, 1)};
    VID_HARDWARE image;
    loadInto(image, fileBytes(file));
    // These two checks must stop the test, since the drawing below dereferences the first texture.
    ASSERT_EQ(image.textureCount, 1) << row.name;
    ASSERT_NE(image.textures[0], nullptr) << row.name;
    EXPECT_EQ(texels(*image.textures[0]), row.expected) << row.name;
  }
}

TEST_F(HardwareImage, DepthPicturesFollowTheirColourTextures) {
  for (bool coded : {false, true}) {
    HardwareFile file;
    file.flags = std::uint16_t(vidwriter::DepthPictures | (coded ? vidwriter::Coded : 0));
    // Blocks of 16 bytes, so that the coded form really is coded.
    SurfTexture a = SurfTexture::words(4, 2, std::vector<std::uint16_t>(8, 0xF800));
    // Eight words, one for each of the 4 x 2 texels, which makes 16 bytes just like the colour
    // data.
    a.depth = wordBytes({1, 2, 3, 4, 5, 6, 7, 8});
    SurfTexture b = SurfTexture::words(1, 2, {0x001F, 0x001F});
    b.depth = wordBytes({700, 800});
    file.textures = {a, b};
    // Texture indexes count the depth pictures too: colour t sits at 2t and its depth at 2t + 1.
    // The second texture is therefore named as 2, not 1.
    file.records = {wholePiece(0, 4, 2, 1), wholePiece(2, 1, 2)};
    VID_HARDWARE image;
    loadInto(image, fileBytes(file));
    ASSERT_EQ(image.textureCount, 4);
    EXPECT_EQ(image.textures[0]->format, AS_R5G6B5);
    EXPECT_EQ(image.textures[1]->format, AS_D16);
    EXPECT_EQ(depthWords(image.textures[1]), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(image.textures[2]->width, 1);
    EXPECT_EQ(depthWords(image.textures[3]), (std::vector<std::uint16_t>{700, 800}));
    // The second texture is read after the first one's depth data, so a right colour here also
    // shows that the reader consumed exactly that data, coded or plain.
    EXPECT_EQ(texels(*image.textures[2])[1], (Rgba{0, 0, 255, 255})) << coded;
  }
}

TEST_F(HardwareImage, WrongDepthSizeLeavesAZeroedPictureAndTheNextTextureLoads) {
  HardwareFile file;
  file.flags = vidwriter::DepthPictures;
  SurfTexture a = SurfTexture::words(2, 1, {0xF800, 0xF800});
  // Three words are 6 bytes, while a 2 x 1 depth picture needs 4. The 6 bytes must still be
  // skipped in the file, or the second texture would be read from the wrong place.
  a.depth = wordBytes({5, 6, 7});
  SurfTexture b = SurfTexture::words(1, 1, {0x07E0});
  b.depth = wordBytes({9});
  file.textures = {a, b};
  file.records = {wholePiece(0, 2, 1)};
  gltest::LogCapture log;
  VID_HARDWARE image;
  loadInto(image, fileBytes(file));
  EXPECT_EQ(log.count("ZBuffer: invalid size: 6"), 1);
  EXPECT_EQ(depthWords(image.textures[1]), (std::vector<std::uint16_t>{0, 0}));
  EXPECT_EQ(depthWords(image.textures[3]), (std::vector<std::uint16_t>{9}));
  EXPECT_EQ(texels(*image.textures[2])[0], (Rgba{0, 255, 0, 255}));
}

TEST_F(HardwareImage, RefusedSizesLogAndLeaveTheTextureEmpty) {
  struct Row {
    const char *name;
    std::uint16_t flags;
    // Left empty, the declared count is not overridden; a value replaces it without changing the
    // textures that are written.
    std::optional<std::int16_t> count;
    SurfTexture texture;
    const char *log;
    // Separates two outcomes: a bad texture loses only its own slot, while a bad count makes the
    // whole image broken.
    bool broken;
  };
  SurfTexture tooBig = SurfTexture::words(2, 1, {1, 2});
  tooBig.declaredSize = 131081;
  SurfTexture negative = SurfTexture::words(2, 1, {1, 2});
  negative.declaredSize = -4;
  // Only the dimensions are changed and the data stays at two words, so this texture is refused
  // for its 512 * 257 = 131584 texels and not for its data size.
  SurfTexture wide = SurfTexture::words(2, 1, {1, 2});
  wide.width = 512;
  wide.height = 257;
  const Row rows[] = {
      {"data over the read buffer", 0, {}, tooBig, "Invalid texture 2x1 of 131081 bytes", false},
      {"negative data size", 0, {}, negative, "Invalid texture 2x1 of -4 bytes", false},
      {"over the lock buffer", 0, {}, wide, "Invalid texture 512x257", false},
      {"negative count", 0, std::int16_t(-2), SurfTexture::words(1, 1, {1}), "Invalid texture count -2", true},
      {"odd count with depth", vidwriter::DepthPictures, std::int16_t(1), SurfTexture::words(1, 1, {1}),
       "Invalid texture count 1", true},
      // Counts the bytes after them cannot hold, each entry taken at its smallest.
      {"count over the file", 0, std::int16_t(30000), SurfTexture::words(1, 1, {1}), "Invalid texture count 30000",
       true},
      {"paletted count over the file", vidwriter::Paletted, std::int16_t(2), SurfTexture::words(1, 1, {1}),
       "Invalid texture count 2", true},
      {"depth count over the file", vidwriter::DepthPictures, std::int16_t(2000), SurfTexture::words(1, 1, {1}),
       "Invalid texture count 2000", true},
  };
  for (const Row &row : rows) {
    HardwareFile file;
    file.flags = row.flags;
    file.count = row.count;
    file.textures = {row.texture};
    file.records = {wholePiece(0, 1, 1)};
    gltest::LogCapture log;
    VID_HARDWARE image;
    loadInto(image, fileBytes(file));
    EXPECT_EQ(log.count(row.log), 1) << row.name;
    EXPECT_EQ(image.stateBit(ImageState::Broken), row.broken) << row.name;
    // A broken image has no texture array to rely on, so the slot is looked at only when the
    // refusal concerned a single texture.
    if (!row.broken) {
      ASSERT_NE(image.textures, nullptr) << row.name;
      EXPECT_EQ(image.textures[0], nullptr) << row.name;
    }
  }
}

TEST_F(HardwareImage, PiecesSectionSizedOverTheFileIsRefusedAndTheTexturesStay) {
  struct Row {
    const char *name;
    bool memoryForm;
    std::uint32_t declared;
  };
  // Taken as a signed 32-bit number, 0xFFFFFFF0 is -16, and 0x7FFFFFF0 overflows once a position
  // of 16 or more is added, so a careless end check could accept either. The third row declares 8
  // + 2 * 20 = 48 bytes, room for two records where one is written.
  const Row rows[] = {
      {"file records, size near 2 GiB", false, 0x7FFFFFF0u},
      {"file records, size near 4 GiB", false, 0xFFFFFFF0u},
      {"file records, a record past the end", false, 8 + 2 * 20},
      {"memory records, size near 2 GiB", true, 0x7FFFFFF0u},
  };
  for (const Row &row : rows) {
    HardwareFile file;
    file.flags = row.memoryForm ? vidwriter::MemoryRecords : 0;
    file.textures = {SurfTexture::words(1, 1, {0xF800})};
    file.records = {wholePiece(0, 1, 1)};
    file.declaredDataSize = row.declared;
    gltest::LogCapture log;
    VID_HARDWARE image;
    loadInto(image, fileBytes(file));
    EXPECT_EQ(log.count("[VID] Can't find DATA section for vid"), 1) << row.name;
    // Losing the pieces leaves no records and a count of zero, but it doesn't break the image: the
    // textures loaded before the section remain.
    EXPECT_EQ(image.texCoor, nullptr) << row.name;
    EXPECT_EQ(image.texCoorCount, 0) << row.name;
    EXPECT_FALSE(image.stateBit(ImageState::Broken)) << row.name;
    ASSERT_NE(image.textures, nullptr) << row.name;
    EXPECT_NE(image.textures[0], nullptr) << row.name;
  }
}

TEST_F(HardwareImage, FileAndMemoryRecordsReadAlikeAndBrokenChainsEmptyTheirFrame) {
  // Each record also starts a chain of its own. Record 0 goes to 2 and ends there, 1 and 3 point
  // at each other, and 4 names texture 5 when only texture 0 exists.
  std::vector<PieceRecord> records = {wholePiece(0, 4, 4, 2), wholePiece(0, 2, 2, 3), wholePiece(0, 1, 1),
                                      wholePiece(0, 3, 3, 1), wholePiece(5, 1, 1)};
  // Negative values show that both record forms keep the sign of these fields.
  records[0].raw = -7;
  records[0].srcX = -3;
  records[0].dx = 11;
  records[0].dy = -12;
  for (bool memoryForm : {false, true}) {
    HardwareFile file;
    file.flags = memoryForm ? vidwriter::MemoryRecords : 0;
    file.textures = {SurfTexture::words(1, 1, {0})};
    file.records = records;
    gltest::LogCapture log;
    VID_HARDWARE image;
    loadInto(image, fileBytes(file));
    ASSERT_EQ(image.texCoorCount, 5) << memoryForm;
    const VID_TEXCOOR &r = image.texCoor[0];
    EXPECT_EQ(r.values[VID_TEXCOOR::Raw], -7);
    EXPECT_EQ(r.srcX(), -3);
    EXPECT_EQ(r.x(), 11);
    EXPECT_EQ(r.y(), -12);
    EXPECT_EQ(r.next(), 2);
    EXPECT_EQ(image.texCoor[2].height(), 1) << "a good chain stays";
    // 1 → 3 → 1 loops; 4 names a texture the image does not have.
    EXPECT_EQ(image.texCoor[1].height(), 0);
    EXPECT_EQ(image.texCoor[3].height(), 0);
    EXPECT_EQ(image.texCoor[4].height(), 0);
    // One message for each emptied frame: 1, 3 and 4. Both members of the loop are reported, since
    // the walk fails from either start.
    EXPECT_EQ(log.count("[VID] Broken piece chain of frame"), 3) << memoryForm;
  }
}

TEST_F(HardwareImage, DxtDrawsTheSameUploadedAndDecodedOnTheCpu) {
  // Two 4 × 4 blocks side by side: red over blue with all four indexes, then a three-colour block.
  const Bytes dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4, 0x1F, 0x00, 0x00, 0xF8, 0x1B, 0x1B, 0x1B, 0x1B};
  // The first 8 bytes are 4-bit alphas, low nibble first, so 0x10 gives the first texel alpha 0
  // and the second 1 * 17 = 17. The colours are white and black, and the lowest two bits of 0xE4
  // are 0, which picks white: hence the expected {255, 255, 255, 0}.
  Bytes dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  dxt3.insert(dxt3.end(), dxt3.begin(), dxt3.end());
  struct Row {
    const char *name;
    std::uint16_t flags;
    Bytes blocks;
    Rgba first;
  };
  const Row rows[] = {{"DXT1", vidwriter::Dxt, dxt1, {255, 0, 0, 255}},
                      {"DXT3", std::uint16_t(vidwriter::Dxt | vidwriter::FourBitColour), dxt3, {255, 255, 255, 0}}};
  for (const Row &row : rows) {
    // Indexed by the cpu flag: 0 holds the uploaded result and 1 the decoded one. Entry 0 stays
    // empty when the context can't take compressed uploads.
    std::vector<Rgba> drawn[2];
    for (bool cpu : {false, true}) {
      // Must be set before loading, because the load decides whether the blocks are uploaded or
      // decoded.
      opengles::setDxtOnCpu(cpu);
      if (!cpu && !opengles::dxtUploadsCompressed())
        continue;
      HardwareFile file;
      file.flags = row.flags;
      SurfTexture t;
      t.width = 8;
      t.height = 4;
      t.data = row.blocks;
      file.textures = {t};
      file.records = {wholePiece(0, 8, 4)};
      gltest::LogCapture log;
      VID_HARDWARE image;
      loadInto(image, fileBytes(file));
      EXPECT_EQ(log.count("Load from DXT"), 1) << row.name;
      ASSERT_NE(image.textures[0], nullptr);
      EXPECT_EQ(image.textures[0]->format, (row.flags & 3) == 3 ? AS_DXT3 : AS_DXT1);
      drawn[cpu] = texels(*image.textures[0]);
    }
    // The CPU pass is not skipped, so this entry is filled on every context and can be checked
    // against a fixed colour.
    EXPECT_EQ(drawn[1][0], row.first) << row.name;
    if (drawn[0].empty())
      continue; // no S3TC in this context: the CPU path is all there is
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (std::size_t i = 0; i < drawn[0].size(); ++i) {
      // The tolerance of 2 allows for rounding: the driver and the CPU decoder may differ slightly
      // on the colours interpolated between a block's two end colours.
      EXPECT_NEAR(drawn[0][i].r, drawn[1][i].r, 2) << row.name << " " << i;
      EXPECT_NEAR(drawn[0][i].g, drawn[1][i].g, 2) << row.name << " " << i;
      EXPECT_NEAR(drawn[0][i].b, drawn[1][i].b, 2) << row.name << " " << i;
      EXPECT_NEAR(drawn[0][i].a, drawn[1][i].a, 2) << row.name << " " << i;
    }
  }
}

TEST_F(HardwareImage, DxtDataOfFullSixteenBitSizeTakesTheRowCopy) {
  HardwareFile file;
  file.flags = vidwriter::Dxt;
  // Four words are 2 * 2 * 2 = 8 bytes, which is also the size of one DXT1 block. The full 16-bit
  // size wins over the Dxt flag, so the data is read as plain R5G6B5 colours.
  file.textures = {SurfTexture::words(2, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF})};
  file.records = {wholePiece(0, 2, 2)};
  gltest::LogCapture log;
  VID_HARDWARE image;
  loadInto(image, fileBytes(file));
  EXPECT_EQ(log.count("Load from DXT"), 0);
  ASSERT_NE(image.textures[0], nullptr);
  EXPECT_EQ(image.textures[0]->format, AS_R5G6B5);
  EXPECT_EQ(texels(*image.textures[0]),
            (std::vector<Rgba>{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}));
}

TEST_F(HardwareImage, RingMembersShareTheDataUntilTheLastReleases) {
  HardwareFile file;
  file.textures = {SurfTexture::words(1, 1, {0xF800})};
  // The piece is 7 wide although the texture is 1 wide, so a value taken from the record can't be
  // mistaken for one taken from the texture.
  file.records = {wholePiece(0, 7, 1)};
  auto *image = new VID_HARDWARE();
  loadInto(*image, fileBytes(file));
  auto *copy = static_cast<VID_HARDWARE *>(image->clone());
  EXPECT_EQ(copy->dataNext, image);
  EXPECT_EQ(copy->textures, image->textures);
  EXPECT_EQ(copy->positionInRes, image->positionInRes);
  copy->fileName = image->fileName;
  // Releasing clears the pointers of this member only; the data lives on while another member of
  // the ring holds it.
  copy->releaseData();
  EXPECT_EQ(copy->textures, nullptr);
  EXPECT_NE(image->textures[0], nullptr) << "the other member still has it";
  // No file is passed, so the data can only come from the ring: the copy gets the same pointers as
  // the other member, not a second load.
  copy->acquireData();
  EXPECT_EQ(copy->textures, image->textures);
  EXPECT_EQ(copy->texCoor, image->texCoor);
  // frameValue reads the record's width only with state bit 26.
  EXPECT_FLOAT_EQ(copy->frameValue(0, 3.0f, 2.0f), 3.0f);
  copy->state |= imageBit(ImageState::PerFrameValues);
  // With the bit set, the result is the record's width times the last argument, 7 * 2 = 14;
  // without it, the second argument came back unchanged.
  EXPECT_FLOAT_EQ(copy->frameValue(0, 3.0f, 2.0f), 14.0f);
  copy->reload(nullptr);
  EXPECT_EQ(copy->textureCount, 1);
  // The original leaves first here, which makes the copy the last holder and shows that the duty
  // to free doesn't stay with the member that loaded the data.
  image->releaseData();
  EXPECT_EQ(image->textures, nullptr);
  copy->releaseData(); // the last holder frees
  EXPECT_EQ(copy->textures, nullptr);
  delete copy;
  delete image;
}

TEST_F(HardwareImage, ALeavingMemberFreesOnlyWhatNoOtherMemberHolds) {
  HardwareFile file;
  file.textures = {SurfTexture::words(1, 1, {0xF800})};
  file.records = {wholePiece(0, 1, 1)};
  for (bool otherHolds : {true, false}) {
    auto *image = new VID_HARDWARE();
    loadInto(*image, fileBytes(file));
    auto *copy = static_cast<VID_HARDWARE *>(image->clone());
    if (!otherHolds) {
      // Clearing the pointers by hand leaves the copy in the ring without a hold on the data, so
      // deleting the original has to free it.
      copy->textures = nullptr;
      copy->texCoor = nullptr;
    }
    // Under the address sanitizer a double free, a use after free or a leak fails here.
    delete image;
    if (otherHolds) {
      // Reads through the copy after the original is gone, which works only if the shared textures
      // were left alone.
      EXPECT_EQ(copy->textures[0]->width, 1);
    }
    delete copy;
  }
}

// Rows combine conditions to pin the order of the rules. Option 30 gives 4 even with mask 128,
// which alone gives 10, and with no textures, which alone gives 16. Flags 6 give 9 with two
// textures but 16 with none, so the empty image is decided before its flags.
TEST(HardwareImageLayer, FirstApplyingRuleDecides) {
  struct Row {
    const char *name;
    std::uint32_t options;
    int layerMask;
    int textureCount;
    std::uint16_t flags;
    int layer;
  };
  const Row rows[] = {
      {"option 30", 1u << 30, 128, 0, 0, 4},
      {"mask 32 with option 15", 1u << 15, 32, 1, 0, 15},
      {"mask 32 alone", 0, 32, 1, 2, 12},
      {"mask 128", 0, 128, 1, 0, 10},
      {"no textures", 0, 0, 0, 6, 16},
      {"alpha and depth", 0, 0, 2, 6, 9},
      {"depth", 0, 0, 2, 4, 0},
      {"opaque", 0, 0, 1, 1, 8},
      {"alpha with option 16", 1u << 16, 0, 1, 2, 9},
  };
  for (const Row &row : rows) {
    VID_HARDWARE image;
    image.options = row.options;
    image.layerMask = row.layerMask;
    // Only the count is set and no textures exist, so the layer has to follow from these four
    // fields alone.
    image.textureCount = row.textureCount;
    image.imageFlags = row.flags;
    image.updateLayer();
    EXPECT_EQ(image.layer, row.layer) << row.name;
  }
}

} // namespace
