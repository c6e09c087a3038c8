// Paletted software images: loading of palettes and frames, broken frames, army palettes, recolouring and
// data on demand.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "software_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/vid_version_world.h"

using namespace swtest;

namespace {

// Draws frame f with the box at (0, 0) and the image's first palette.
void drawFrame(VID_SOFTWARE &image, Screen &screen, int frame, int army = 0) {
  // 1024 bytes hold 256 palette entries of four bytes, aligned so that they can be read as 32-bit
  // words. The buffer stays alive until the blit is over, because the chosen palette may lie in
  // it.
  alignas(4) std::uint8_t scratch[1024];
  image.blitFrame(frame, 0, 0, 0, screen.target(), image.choosePalette(scratch, nullptr, army, Gamma()), 0);
}

// The frames differ in index and rows, so a mix-up shows in colour, place and count: frame 0
// covers columns 1-3 of rows 0-1 (6 pixels of entry 10), frame 1 columns 0-7 of rows 2-4 (24 of
// entry 20), frame 2 columns 4-7 of row 7 (4 of entry 30).
VidFile threeFrames() {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 2, 1, 3, 10)));
  file.frames.push_back(FrameItem::of(solidFrame(2, 3, 0, 8, 20)));
  file.frames.push_back(FrameItem::of(solidFrame(7, 1, 4, 4, 30)));
  return file;
}

} // namespace

// The same three frames are stored in four ways and must end in the same memory, byte for byte.
// The first row's loaded block becomes the reference for the rows after it.
TEST(SoftwareImageLoad, RawCodedAndSplitFilesDrawAlike) {
  struct Row {
    const char *name;
    bool coded;
    std::size_t perChunk;
  };
  // Three frames at two per chunk leave a last chunk with a single frame, so the coded split row
  // also covers a chunk that is not full.
  const Row rows[] = {{"raw", false, 0}, {"coded", true, 0}, {"raw split", false, 1}, {"coded split", true, 2}};
  std::vector<std::uint8_t> reference;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VidFile file = threeFrames();
    if (row.coded)
      file.flags |= vidwriter::Coded;
    file.framesPerChunk = row.perChunk;
    test::LogCapture log;
    VID_SOFTWARE image;
    loadInto(image, fileBytes(file));
    // loadInto returns nothing, so problems while loading can be seen only in the log and in the
    // image itself.
    EXPECT_EQ(log.count("[VID]"), 0);
    ASSERT_TRUE(image.hasData());
    if (reference.empty())
      reference = image.data->frameData;
    EXPECT_EQ(image.data->frameData, reference);
    EXPECT_EQ(image.dataSize, std::int32_t(image.data->frameData.size()));

    Screen screen(8, 8);
    drawFrame(image, screen, 0);
    EXPECT_EQ(screen.at(1, 0), rampPixel(10));
    // Skip 1 and count 3 make column 3 the last drawn one, so column 4 must keep the background.
    // Two rows of three pixels give the count of 6.
    EXPECT_EQ(screen.at(3, 1), rampPixel(10));
    EXPECT_EQ(screen.at(4, 1), Screen::Background);
    EXPECT_EQ(screen.drawnCount(), 6);
    // A second screen keeps the pixels of frame 0 out of the count for frame 2.
    Screen last(8, 8);
    drawFrame(image, last, 2);
    EXPECT_EQ(last.at(4, 7), rampPixel(30));
    EXPECT_EQ(last.drawnCount(), 4);
  }
}

TEST(SoftwareImageLoad, AliasFrameDrawsItsEarlierFrameWithoutMemory) {
  VidFile one;
  one.palette = rampPalette();
  one.frames.push_back(FrameItem::of(solidFrame(1, 4, 2, 3, 77)));
  // The second file is the first plus one alias record, so any difference in loaded size could
  // come only from the alias.
  VidFile two = one;
  two.frames.push_back(FrameItem::aliasOf(0));

  VID_SOFTWARE single;
  loadInto(single, fileBytes(one));
  VID_SOFTWARE aliased;
  loadInto(aliased, fileBytes(two));
  ASSERT_TRUE(aliased.hasData());
  EXPECT_EQ(aliased.dataSize, single.dataSize);
  // An alias is resolved while loading: its offset becomes that of the frame it names, and drawing
  // needs no special case for it. The count of 12 below is four rows of three pixels.
  EXPECT_EQ(aliased.data->frameOffsets[1], aliased.data->frameOffsets[0]);
  Screen a(8, 8), b(8, 8);
  drawFrame(aliased, a, 0);
  drawFrame(aliased, b, 1);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(b.drawnCount(), 12);
}

// Frame 1 may refer only to a frame before it, which leaves 0 as its one valid target. Targets 1,
// 2 and -1 are each reported once, and the frame is left without pixels while its neighbours load
// as usual.
TEST(SoftwareImageLoad, AliasOfItselfALaterOrANegativeFrameStaysEmpty) {
  for (std::int16_t target : {std::int16_t(1), std::int16_t(2), std::int16_t(-1)}) {
    SCOPED_TRACE(target);
    VidFile file = threeFrames();
    file.frames[1] = FrameItem::aliasOf(target);
    test::LogCapture log;
    VID_SOFTWARE image;
    loadInto(image, fileBytes(file));
    EXPECT_EQ(log.count("[VID] Invalid cadr reference", core::LOG_ERROR), 1);
    Screen screen(8, 8);
    drawFrame(image, screen, 1);
    EXPECT_EQ(screen.drawnCount(), 0);
    // The screen is used again because frame 1 left it blank, so the 4 pixels counted are those of
    // frame 2 alone.
    drawFrame(image, screen, 2);
    EXPECT_EQ(screen.drawnCount(), 4);
  }
}

// A frame that does not fit its 8 by 8 box is dropped as a whole, not cut to the box, and it must
// not disturb the frame stored after it.
TEST(SoftwareImageLoad, BrokenFramesDrawNothingAndTheOthersStay) {
  struct Row {
    const char *name;
    Frame frame;
  };
  Frame wide = solidFrame(0, 1, 6, 3, 5); // ends at column 9 of 8
  Frame low = solidFrame(6, 3, 0, 2, 5);  // rows 6-8 of 8
  Frame negativeTop = solidFrame(-1, 1, 0, 2, 5);
  const Row rows[] = {
      {"span past the right edge", wide}, {"rows past the bottom", low}, {"row above the box", negativeTop}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VidFile file = threeFrames();
    file.frames[1] = FrameItem::of(row.frame);
    test::LogCapture log;
    VID_SOFTWARE image;
    loadInto(image, fileBytes(file));
    EXPECT_EQ(log.count("[VID] Broken cadr 1 for vid", core::LOG_ERROR), 1);
    // The screen is larger than the box, so a pixel at column 8 or row 8 would land on it and be
    // counted instead of being clipped away.
    Screen screen(16, 16);
    drawFrame(image, screen, 1);
    EXPECT_EQ(screen.drawnCount(), 0);
    drawFrame(image, screen, 2);
    EXPECT_EQ(screen.drawnCount(), 4);
  }
}

// The declared size is changed while the stored frame stays as it was. Whatever size is claimed,
// the loader must report it once and still find the start of frame 2.
TEST(SoftwareImageLoad, ShortAndOversizedFramesAreReported) {
  struct Row {
    const char *name;
    std::int32_t declared;
    const char *record;
  };
  // The records are compared by their beginnings: the negative size is expected with its value in
  // the message, the huge one without it.
  const Row rows[] = {{"longer than its item", 60, "[VID] Can't read cadr data "},
                      {"negative", -5, "[VID] Invalid cadr size -5"},
                      {"larger than any frame of the box", 0x40000000, "[VID] Invalid cadr size"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VidFile file = threeFrames();
    file.frames[1].declaredSize = row.declared;
    test::LogCapture log;
    VID_SOFTWARE image;
    loadInto(image, fileBytes(file));
    EXPECT_EQ(log.count(row.record, core::LOG_ERROR), 1);
    Screen screen(8, 8);
    drawFrame(image, screen, 2);
    EXPECT_EQ(screen.drawnCount(), 4);
  }
}

TEST(SoftwareImageLoad, LinkPointsFromEngineVersion20) {
  for (bool coded : {false, true}) {
    VidFile file = threeFrames();
    if (coded)
      file.flags |= vidwriter::Coded;
    // Only frame 2 carries a link point, so the other frames show what a frame without one gets.
    file.frames[2].withLinkPoint(1.5f, -2.0f, 3.0f);
    for (int version : {19, 20}) {
      SCOPED_TRACE(version);
      // The world sets the engine version and has to exist before the image loads, since the
      // version decides whether link points are kept.
      test::VidVersionWorld world(version);
      VID_SOFTWARE image;
      loadInto(image, fileBytes(file));
      if (version < 20) {
        // Under version 19 the same file leaves no list at all, which differs from a list of zero
        // points.
        EXPECT_FALSE(image.frameLinkPoints);
        continue;
      }
      ASSERT_TRUE(image.frameLinkPoints);
      // The list has an entry for every frame, with zeros where the file gave no point, so it can
      // be indexed by frame number. The values used are exact in binary, which allows comparing
      // floats for equality.
      ASSERT_EQ(image.frameLinkPoints->size(), 3u);
      EXPECT_EQ((*image.frameLinkPoints)[0].x, 0.0f);
      EXPECT_EQ((*image.frameLinkPoints)[2].x, 1.5f);
      EXPECT_EQ((*image.frameLinkPoints)[2].y, -2.0f);
      EXPECT_EQ((*image.frameLinkPoints)[2].z, 3.0f);
    }
  }
}

TEST(SoftwareImageLoad, PaletteEntriesComeOutInScreenByteOrder) {
  VidFile file;
  // Stored as blue 10, green 20, red 30.
  file.palette = std::vector<std::uint32_t>(256, 0xFF1E140Au);
  file.frames.push_back(FrameItem::of(solidFrame(0, 1, 0, 1, 0)));
  VID_SOFTWARE image;
  loadInto(image, fileBytes(file));
  Screen screen(8, 8);
  drawFrame(image, screen, 0);
  // The stored word 0xFF1E140A comes out as 0xFF0A141E. Copying it into bytes gives memory order,
  // which on a little-endian machine starts with the low byte, 0x1E = 30.
  const std::uint32_t pixel = screen.at(0, 0);
  std::uint8_t bytes[4];
  std::memcpy(bytes, &pixel, 4);
  // The screen goes to the GPU as R, G, B, A bytes.
  EXPECT_EQ(bytes[0], 30);
  EXPECT_EQ(bytes[1], 20);
  EXPECT_EQ(bytes[2], 10);
  EXPECT_EQ(bytes[3], 255);
}

TEST(SoftwareImageLoad, FourBytePaletteKeepsAlphaAndTheImageGammaIsApplied) {
  VidFile file;
  file.flags |= vidwriter::FourBytePalette;
  file.palette = std::vector<std::uint32_t>(256, 0x80102030u);
  file.frames.push_back(FrameItem::of(solidFrame(0, 1, 0, 1, 0)));
  VID_SOFTWARE image;
  // The gamma has to be set before loading, because it is worked into the palette as the file is
  // read.
  image.gamma = Gamma(0, 16, 0, 0); // red +16
  loadInto(image, fileBytes(file));
  // Written as red 0x10, green 0x20, blue 0x30, alpha 0x80; the offset lands on the word's low byte.
  std::uint32_t entry;
  // The loaded block begins with the palette, so its first four bytes are entry 0. The low byte
  // goes from 0x30 to 0x40 by the offset of 16, and alpha stays at 0x80.
  std::memcpy(&entry, image.data->frameData.data(), 4);
  EXPECT_EQ(entry, 0x80102040u);
}

TEST(SoftwareImageLoad, MissingPaletteIsReportedAndLeavesZeros) {
  VidFile file = threeFrames();
  file.palette.clear();
  test::LogCapture log;
  VID_SOFTWARE image;
  // The number is set before loading because the log record names the image by it.
  image.nVid = 42;
  loadInto(image, fileBytes(file));
  EXPECT_EQ(log.count("[VID] Can't load PAL section for 42", core::LOG_ERROR), 1);
  Screen screen(8, 8);
  drawFrame(image, screen, 0);
  // Zero is not the screen's background, which has full alpha. The pixel was therefore drawn,
  // using an entry that is zero in alpha as well as in colour.
  EXPECT_EQ(screen.at(1, 0), 0u);
}

TEST(SoftwareImageLoad, ColourWordsAreExchangedBack) {
  VidFile file;
  // The flags are assigned, not added, so the default flags of the file are gone and the pixels
  // are 16-bit colour words without a palette.
  file.flags = vidwriter::DepthTested;
  const std::uint16_t red = 0xF800;
  Frame f;
  // Pure red and pure blue turn into each other when the channels are exchanged, so a missed or
  // doubled exchange would swap columns 2 and 3.
  f.rows.push_back({Span::words(2, {vidwriter::storedRGB565(red), vidwriter::storedRGB565(0x001F)})});
  file.frames.push_back(FrameItem::of(f));
  VID_SOFTWARE image;
  image.size = VECTOR{8.0f, 8.0f, 0.0f};
  loadInto(image, fileBytes(file));
  Screen screen(8, 8);
  drawFrame(image, screen, 0);
  EXPECT_EQ(screen.at(2, 0), widenRGB565(red));
  EXPECT_EQ(screen.at(3, 0), widenRGB565(0x001F));
  // The depth buffer starts at 0, so 0x400, the depth of height 0, shows that drawing wrote the
  // depth along with the colour.
  EXPECT_EQ(screen.depthAt(2, 0), 0x400);
}

// Skip 9 puts the single pixel in column 9, which is cell 1, so x is 1 × 8 − 8 = 0 in both rows.
// The flat pixel in row 10 falls in cell row 1 and gives y = 0 with no height.
TEST(SoftwareImageLoad, FootprintFromDepth) {
  struct Row {
    const char *name;
    std::uint16_t flags;
    Span span;
    int y;
    VECTOR point;
  };
  // Box 16 × 16: a point is (cx × 8 − 8, cy × 8 − 8, height).
  const Row rows[] = {
      // Height (1056 >> 3) − 128 = 4 lifts row 2 into cell row 0.
      {"per-pixel depth", vidwriter::DepthTested | vidwriter::Paletted | vidwriter::PixelDepth,
       Span::depthIndexes(9, {1056}, {1}), 2, VECTOR{0.0f, -8.0f, 4.0f}},
      {"flat", vidwriter::DepthTested | vidwriter::Paletted, Span::indexes(9, {1}), 10, VECTOR{0.0f, 0.0f, 0.0f}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VidFile file;
    file.flags = row.flags;
    file.width = 16;
    file.height = 16;
    file.palette = rampPalette();
    Frame f;
    f.top = std::int16_t(row.y);
    f.rows.push_back({row.span});
    // Frame 0 has no rows and so adds no points. Both frames then start at point 0, and the one
    // point belongs to frame 1.
    file.frames.push_back(FrameItem::of(solidFrame(0, 0, 0, 0, 0)));
    file.frames.push_back(FrameItem::of(f));
    VID_SOFTWARE image;
    // The option must be set before loading, since the footprint points are built while the frames
    // are read.
    image.options |= imageBit(ImageOption::KeepsDepth);
    loadInto(image, fileBytes(file));
    ASSERT_EQ(image.pointCount, 1);
    ASSERT_TRUE(image.points && image.framePointStart);
    const VECTOR &p = (*image.points)[0];
    EXPECT_EQ(p.x, row.point.x);
    EXPECT_EQ(p.y, row.point.y);
    EXPECT_EQ(p.z, row.point.z);
    EXPECT_EQ((*image.framePointStart)[0], 0);
    EXPECT_EQ((*image.framePointStart)[1], 0);
    // Layer 5 is also what the UpdateLayer test expects for its footprint row.
    EXPECT_EQ(image.layer, 5);
  }
}

TEST(SoftwareImageLoad, FootprintPointsRunFromTheBottomCellRowUp) {
  VidFile file;
  file.width = 16;
  file.height = 16;
  file.palette = rampPalette();
  Frame f;
  f.rows.push_back({Span::indexes(9, {1})}); // cell (1, 0)
  // Eight empty rows push the next one down to row 9, which is in cell row 1.
  for (int r = 1; r < 9; ++r)
    f.rows.push_back({});
  // A skip counts from the end of the span before it: two pixels and a skip of 7 put the last
  // pixel in column 9. The pixels in columns 0 and 1 share a cell and give one point, so four
  // pixels make three points.
  f.rows.push_back({Span::indexes(0, {1, 1}), Span::indexes(7, {1})}); // cells (0, 1) and (1, 1)
  file.frames.push_back(FrameItem::of(f));
  VID_SOFTWARE image;
  image.options |= imageBit(ImageOption::KeepsDepth);
  loadInto(image, fileBytes(file));
  ASSERT_EQ(image.pointCount, 3);
  const float expected[3][2] = {{-8.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, -8.0f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*image.points)[std::size_t(i)].x, expected[i][0]) << i;
    EXPECT_EQ((*image.points)[std::size_t(i)].y, expected[i][1]) << i;
  }
  // The minimum is taken for each axis on its own: x comes from cell (0, 1) and y from cell (1,
  // 0), although no point lies at (-8, -8).
  EXPECT_EQ(image.pointsMinX, -8.0f);
  EXPECT_EQ(image.pointsMinY, -8.0f);
}

// Images cloned from each other share one data block. A gamma set through one of them must reach
// the others, both in the flags and in what they draw.
TEST(SoftwareImageArmies, FirstArmyGammaGrowsTheBlockOnceForTheWholeRing) {
  VID_SOFTWARE image;
  loadInto(image, fileBytes(threeFrames()));
  std::unique_ptr<VID> sharer(image.clone());
  auto *other = static_cast<VID_SOFTWARE *>(sharer.get());
  const std::size_t before = image.data->frameData.size();

  image.SetGamma(Gamma(0, 40, 0, 0), 0); // red +40 for army 0
  // The first army gamma adds room for three palettes of 256 × 4 bytes. The next army's gamma
  // finds that room already there, so the size stays the same.
  EXPECT_EQ(image.data->frameData.size(), before + 3 * 1024);
  EXPECT_NE(image.imageFlags & VID_SOFTWARE::ArmyPalettes, 0);
  EXPECT_NE(other->imageFlags & VID_SOFTWARE::ArmyPalettes, 0);
  EXPECT_EQ(other->data, image.data);
  image.SetGamma(Gamma(0, 0, 40, 0), 1);
  EXPECT_EQ(image.data->frameData.size(), before + 3 * 1024);

  // Army 0 draws redder on screen (the red byte is the word's low byte), army 2 as stored.
  Screen army0(8, 8), army2(8, 8);
  drawFrame(*other, army0, 0, 0);
  drawFrame(*other, army2, 0, 2);
  EXPECT_EQ(army2.at(1, 0), rampPixel(10));
  // Entry 10 has red 30, so adding 40 gives 70 and does not carry into the green byte. This is
  // what makes the plain addition on the whole word valid.
  EXPECT_EQ(army0.at(1, 0), rampPixel(10) + 40);
  // Armies 4-7 have no slot of their own and draw with the master palette.
  image.SetGamma(Gamma(0, 0, 0, 40), 3);
  Screen army7(8, 8);
  drawFrame(*other, army7, 0, 7);
  EXPECT_EQ(army7.at(1, 0), rampPixel(10));
  ASSERT_TRUE(image.gammaTable);
  EXPECT_EQ((*image.gammaTable)[0], Gamma(0, 40, 0, 0));
  // The clone holds the same table, not a copy with equal values.
  EXPECT_EQ(other->gammaTable, image.gammaTable);
}

// Number 4 stands for no army here but for the palette drawn with by default. A neutral gamma must
// bring blue from 30 back to 10, so each gamma starts from the stored colours and does not add to
// the one before.
TEST(SoftwareImageArmies, ArmyFourResetsTheWorkingPalette) {
  VID_SOFTWARE image;
  loadInto(image, fileBytes(threeFrames()));
  image.SetGamma(Gamma(0, 0, 0, 20), 4); // blue +20
  Screen screen(8, 8);
  drawFrame(image, screen, 0);
  EXPECT_EQ(screen.at(1, 0), rampPixel(10) + (20u << 16));
  image.SetGamma(Gamma(), 4);
  drawFrame(image, screen, 0);
  EXPECT_EQ(screen.at(1, 0), rampPixel(10));
}

TEST(SoftwareImageArmies, InvalidArmyAndUnpalettedRecolouringAreReported) {
  VID_SOFTWARE image;
  image.nVid = 7;
  loadInto(image, fileBytes(threeFrames()));
  // The capture starts after loading, so its records come from the calls below.
  test::LogCapture log;
  image.SetGamma(Gamma(0, 1, 1, 1), 5);
  EXPECT_EQ(log.count("[VID] Invalid gamma (5) for vid 7", core::LOG_ERROR), 1);

  VidFile plain;
  plain.flags = vidwriter::DepthTested;
  plain.frames.push_back(FrameItem::of(Frame{}));
  VID_SOFTWARE unpaletted;
  unpaletted.nVid = 8;
  loadInto(unpaletted, fileBytes(plain));
  unpaletted.SetReColorForArmy(0xFF00FF00u);
  // The second call is reported too. A refused colour is not remembered, so repeating it does not
  // pass for a colour already set.
  unpaletted.SetReColorForArmy(0xFF00FF00u);
  EXPECT_EQ(log.count("[VID] SetReColorForArmy for non paletted vid 8", core::LOG_ERROR), 2);
  EXPECT_EQ(unpaletted.recolorColor, 0u);
  EXPECT_TRUE(unpaletted.recolorPalettes.empty());
}

TEST(SoftwareImageArmies, RecolouringTurnsUnsaturatedRedsToTheArmyTone) {
  struct Row {
    const char *name;
    std::uint32_t stored; // file ARGB
    std::uint32_t drawn;  // screen word
  };
  // As red, green and blue, (200, 10, 190) gains 10 in each channel and becomes (210, 20, 200),
  // while (100, 5, 100) drops to (5, 5, 5). The entries (20, 10, 10) and (100, 100, 100) are left
  // alone.
  const Row rows[] = {
      {"dark stays", 0xFF140A0Au, exchangeRedBlue(0xFF140A0Au)},
      {"bright red brightens", 0xFFC80ABEu, exchangeRedBlue(0xFFD214C8u)},
      {"too green stays", 0xFF646464u, exchangeRedBlue(0xFF646464u)},
      {"dim red turns grey", 0xFF640564u, exchangeRedBlue(0xFF050505u)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VidFile file;
    file.palette = std::vector<std::uint32_t>(256, row.stored);
    file.frames.push_back(FrameItem::of(solidFrame(0, 1, 0, 1, 0)));
    VID_SOFTWARE image;
    loadInto(image, fileBytes(file));
    image.SetReColorForArmy(0xFF0000FFu);
    Screen screen(8, 8);
    drawFrame(image, screen, 0);
    EXPECT_EQ(screen.at(0, 0), row.drawn);
    // Colour 0 switches recolouring off. The stored colour must return exactly, so recolouring may
    // not overwrite the only copy of it.
    image.SetReColorForArmy(0);
    drawFrame(image, screen, 0);
    EXPECT_EQ(screen.at(0, 0), exchangeRedBlue(row.stored));
  }
}

TEST(SoftwareImageData, ReleasingOneSharerKeepsTheOtherDrawing) {
  VID_SOFTWARE image;
  image.fileName = "shared.vid";
  image.positionInRes = 12;
  loadInto(image, fileBytes(threeFrames()));
  std::unique_ptr<VID> sharer(image.clone());
  auto *other = static_cast<VID_SOFTWARE *>(sharer.get());
  // Releasing drops this image's hold on the block, which lives on as long as a sharer has it.
  image.releaseData();
  EXPECT_FALSE(image.hasData());
  ASSERT_TRUE(other->hasData());
  Screen screen(8, 8);
  drawFrame(*other, screen, 0);
  EXPECT_EQ(screen.drawnCount(), 6);
  // The released one takes the data back from its sharer.
  image.ensureData();
  EXPECT_EQ(image.data, other->data);
}

TEST(SoftwareImageData, ReleasedDataReloadsWithGammasReapplied) {
  test::TempDir dir;
  const std::string path = (dir.path() / "army.vid").string();
  const Bytes bytes = fileBytes(threeFrames());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the image reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

  VID_SOFTWARE image;
  image.fileName = path.c_str();
  RESOURCE res;
  // loadInto is not used because the position has to be remembered between reading the head and
  // loading. That is the place where a later reload picks up the file again.
  ASSERT_TRUE(openImage(res, bytes, image));
  image.rememberPositionInRes(&res);
  ASSERT_NE(image.positionInRes, 0u);
  image.Load(&res);
  image.SetGamma(Gamma(0, 40, 0, 0), 0);
  image.SetReColorForArmy(0);
  Screen before(8, 8);
  drawFrame(image, before, 0, 0);

  image.releaseData();
  EXPECT_FALSE(image.hasData());
  // The army palettes go with the block, so the flag must go too. If it stayed set, a reloaded
  // block would be taken as already grown.
  EXPECT_EQ(image.imageFlags & VID_SOFTWARE::ArmyPalettes, 0);
  image.ensureData();
  ASSERT_TRUE(image.hasData());
  // The flag returns without a new SetGamma call: the gammas outlive the release and are applied
  // again to the fresh block.
  EXPECT_NE(image.imageFlags & VID_SOFTWARE::ArmyPalettes, 0);
  Screen after(8, 8);
  drawFrame(image, after, 0, 0);
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(after.at(1, 0), rampPixel(10) + 40);
}

TEST(SoftwareImageData, UpdateLayer) {
  struct Row {
    const char *name;
    std::uint32_t state;
    std::uint32_t options;
    std::uint16_t flags;
    int layer;
  };
  // Alpha (flag 2) is set in the ground and on-top rows as well, yet they get layers 3 and 13 and
  // not 7, so those options win over it. For built terrain, alpha moves the layer from 1 to 2.
  const Row rows[] = {
      {"built terrain", 1u << 12, 0, 0, 1},
      {"built terrain with alpha", 1u << 12, 0, 2, 2},
      {"ground", 0, 1u << 30, 2, 3},
      {"on top", 0, 1u << 15, 2, 13},
      {"alpha", 0, 0, 2, 7},
      {"footprint", 0, 1u << 3, 0, 5},
      {"plain", 0, 0, 0, 6},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VID_SOFTWARE image;
    // State bits are added to those a new image has, while options and flags are replaced, so that
    // no default of theirs can choose the layer.
    image.state |= row.state;
    image.options = row.options;
    image.imageFlags = row.flags;
    image.updateLayer();
    EXPECT_EQ(image.layer, row.layer);
  }
}
