// Tests of the sprite-image file writer: frame layout, head and palette items, and coded frames read
// back through the container reader and the engine's decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "vid/qs1_coder.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/vid_writer.h"
#include "support/memory_stream.h"

namespace {

using vidwriter::Bytes;
using vidwriter::Frame;
using vidwriter::FrameItem;
using vidwriter::Span;
using vidwriter::VidFile;

// Writes frames and whole image files in memory and checks them in two ways. The smaller parts,
// such as rows, colours, head and palette, are compared with bytes spelled out by hand. Whole
// files are read back through RESOURCE and, when coded, through QS1_CODER, and must return the
// same frame bytes. The frames for that come from here: one record, six rows starting at row 2,
// and a seed that makes the first index of each row differ between frames.
Frame sampleFrame(std::uint8_t seed) {
  Frame f;
  f.records = {{1, 2, 3}};
  f.top = 2;
  for (int y = 0; y < 6; ++y)
    f.rows.push_back({Span::indexes(1, {std::uint8_t(seed + y), 7, 7, 7}), Span::indexes(2, {9})});
  return f;
}

} // namespace

TEST(VidWriterFrames, FrameBytesFollowTheRowLayout) {
  Frame f;
  f.records = {{-1, 2, 3}};
  f.top = 5;
  f.rows = {{Span::indexes(3, {10, 11})}, {}, {Span::depthWords(0, {-2}, {0xABCD})}};
  // Words are stored low byte first, so depth -2 becomes FE FF and colour 0xABCD becomes CD AB. A
  // row is a series of skip and count pairs with their data, closed by a pair of zeros; an empty
  // row is that closing pair alone.
  const Bytes expected = {1, 0, 0xFF, 0xFF, 2,    0,    3, 0, // one record
                          5, 0, 3,    0,                      // top, rows
                          3, 2, 10,   11,   0,    0,          // skip 3, two indexes, end of row
                          0, 0,                               // empty row
                          0, 1, 0xFE, 0xFF, 0xCD, 0xAB, 0, 0};
  EXPECT_EQ(f.bytes(), expected);
}

TEST(VidWriterFrames, RGB565IsStoredWithRedAndBlueExchanged) {
  EXPECT_EQ(vidwriter::storedRGB565(0xF800), 0x001F);
  EXPECT_EQ(vidwriter::storedRGB565(0x07E0), 0x07E0);
  // Exchanging twice gives back the input, so the same function converts in both directions.
  EXPECT_EQ(vidwriter::storedRGB565(vidwriter::storedRGB565(0x1234)), 0x1234);
}

TEST(VidWriterItems, HeadAndPaletteItems) {
  EXPECT_EQ(vidwriter::headItem(0x0109, 71, 4, 8, -8), (Bytes{0x09, 0x01, 71, 0, 4, 0, 8, 0, 0xF8, 0xFF}));
  std::vector<std::uint32_t> palette(256, 0);
  palette[1] = 0xFF1E140Au; // red 30, green 20, blue 10
  palette[2] = 0x80010203u;
  const Bytes three = vidwriter::paletteItem(palette, false);
  ASSERT_EQ(three.size(), 768u);
  EXPECT_EQ(Bytes(three.begin() + 3, three.begin() + 6), (Bytes{10, 20, 30}));
  const Bytes four = vidwriter::paletteItem(palette, true);
  ASSERT_EQ(four.size(), 1024u);
  // Entry 2 starts at byte 8 and is stored red, green, blue, alpha. The three-byte form above puts
  // blue first, so the two layouts differ in more than the alpha byte.
  EXPECT_EQ(Bytes(four.begin() + 8, four.begin() + 12), (Bytes{1, 2, 3, 0x80}));
  EXPECT_EQ(vidwriter::lightItem({0xFF000000u, 0x01000000u}), (Bytes{0, 0, 0, 0xFF, 0, 0, 0, 0x01}));
}

TEST(VidWriterItems, CodedFilesNeedAnEncoder) {
  VidFile file;
  file.flags |= vidwriter::Coded;
  file.frames = {FrameItem::of(sampleFrame(1))};
  // Asking for a coded file without a coder yields an empty result instead of raw frames under a
  // coded flag.
  EXPECT_FALSE(file.bytes().has_value());
  vidwriter::EngineCoder coder;
  EXPECT_TRUE(file.bytes(&coder).has_value());
}

// The frames come back through the container and one decoder for the whole image, across 'DATA'
// chunks, with aliases and link points in between.
TEST(VidWriterItems, CodedFramesDecodeWithTheEnginesCoder) {
  for (bool coded : {false, true}) {
    SCOPED_TRACE(coded ? "coded" : "raw");
    VidFile file;
    if (coded)
      file.flags |= vidwriter::Coded;
    std::vector<Bytes> expected;
    for (std::uint8_t i = 0; i < 5; ++i) {
      // Frame 3 repeats frame 1, and its item holds just that number as two bytes, low byte first.
      // It carries no link point.
      if (i == 3) {
        file.frames.push_back(FrameItem::aliasOf(1));
        expected.push_back({1, 0});
        continue;
      }
      file.frames.push_back(FrameItem::of(sampleFrame(std::uint8_t(i * 40))).withLinkPoint(1.5f, -2.0f, float(i)));
      expected.push_back(sampleFrame(std::uint8_t(i * 40)).bytes());
    }
    // Five frames at two per chunk make three chunks of 2, 2 and 1, so reading has to cross two
    // chunk borders.
    file.framesPerChunk = 2;
    vidwriter::EngineCoder encoder;
    const auto bytes = file.bytes(&encoder);
    ASSERT_TRUE(bytes.has_value());

    RESOURCE res;
    ASSERT_TRUE(res.open(test::memoryStream(*bytes), RESOURCE::OPEN_READ, RESOURCE::tag("VID ")));
    ASSERT_EQ(res.findFirstChunk(RESOURCE::tag("DATA")), 0);
    QS1_CODER decoder(1);
    for (std::size_t f = 0; f < expected.size(); ++f) {
      SCOPED_TRACE(f);
      std::int32_t size = 0;
      ASSERT_EQ(res.read(&size, 4), 4u);
      // The size in front of a frame is that of the decoded bytes in both modes, which is why it
      // can set the length of the buffer below.
      ASSERT_EQ(size, std::int32_t(expected[f].size()));
      Bytes frame(std::size_t(size), 0);
      if (coded)
        EXPECT_EQ(decoder.decode(frame.data(), unsigned(size), &res), size);
      else
        EXPECT_EQ(res.read(frame.data(), std::uint32_t(size)), std::uint32_t(size));
      EXPECT_EQ(frame, expected[f]);
      // The alias has no link point behind it; reading 12 bytes there would run past its item.
      if (f != 3) {
        float link[3] = {};
        ASSERT_EQ(res.read(link, 12), 12u);
        EXPECT_EQ(link[2], float(f));
      }
      // The result is 0 as long as another item follows, including one in the next chunk, and 2
      // after the last frame.
      const int next = res.nextItem(RESOURCE::tag("DATA"));
      EXPECT_EQ(next, f + 1 < expected.size() ? 0 : 2);
    }
  }
}
