// Frame-set upload conversion: one row per source and texture format, normals, padding and overlong streams.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "vid/surface_upload.h"
#include "vidwriter/frame_set_writer.h"

using reswriter::Bytes;

namespace {

// Converts run-coded frame pixels into texture memory and compares the resulting bytes. The tests
// pass a pixel stream to upload(), which takes its palette from here, sizes a buffer exactly for
// the texture and hands both to convertFrameTexels; the outcome and the buffer come back together
// as Uploaded. Entry 9 is the one non-zero palette entry, so the paletted rows use index 9. It is
// copied in as bytes, which keeps red first in memory whatever the byte order of the machine.
std::vector<std::uint32_t> table() {
  std::vector<std::uint32_t> t(256, 0);
  const std::uint8_t entry[4] = {0x12, 0x34, 0x56, 0x78}; // red, green, blue, alpha
  std::memcpy(&t[9], entry, 4);
  return t;
}

struct Uploaded {
  UploadOutcome outcome;
  Bytes memory;
};

Uploaded upload(const Bytes &data, const CADR_DATA &frame, AS_FORMAT format, std::uint32_t flags, AS_FORMAT texture,
                int width, int height) {
  const auto pal = table();
  const int texelBits = GetFormatBits(texture);
  Uploaded u;
  // Filled with 0xEE so that a texel the conversion never wrote cannot pass for one it cleared to
  // zero. The size is worked out in bits because DXT1 has four per texel: 4 × 4 × 4 / 8 = 8 bytes.
  u.memory.assign(std::size_t(width * height * texelBits / 8), 0xEE);
  UploadTarget target{u.memory.data(), std::size_t(width * texelBits / 8), texture, width, height};
  u.outcome = convertFrameTexels(frame, data.data(), data.size(), format, flags, pal.data(), target);
  return u;
}

CADR_DATA frameOf(int w, int h) {
  CADR_DATA c;
  c.sizeX = std::int16_t(w);
  c.sizeY = std::int16_t(h);
  return c;
}

} // namespace

TEST(SurfaceUpload, EveryConversion) {
  struct Row {
    const char *name;
    AS_FORMAT format;
    std::uint32_t flags;
    AS_FORMAT texture;
    Bytes pixel;
    Bytes upper;
    Bytes lower; // empty: no lower half
  };
  const std::uint32_t P = IsPaletteType;
  // The 16-bit values are stored low byte first. As 555, the entry's 0x12, 0x34, 0x56 shrink to 2,
  // 6 and 10 with red lowest: 10 << 10 | 6 << 5 | 2 = 0x28C2. As 4444, the high nibbles of all
  // four bytes give 0x7531. In the other direction 0xA123 widens by a shift of four, so alpha 10
  // becomes 160.
  const Row rows[] = {
      {"RGBA swaps its first and third bytes", AS_RGBA, 0, AS_RGBA, {1, 2, 3, 4}, {3, 2, 1, 4}, {}},
      {"RGB reverses its bytes", AS_RGB, 0, AS_RGB, {1, 2, 3}, {3, 2, 1}, {}},
      {"A4R4G4B4 widens to RGBA", AS_A4R4G4B4, 0, AS_RGBA, {0x23, 0xA1}, {16, 32, 48, 160}, {}},
      {"16-bit clears bit 15", AS_ARGB1555, 0, AS_ARGB1555, {0x21, 0x84}, {0x21, 0x04}, {}},
      {"palette into RGBA", AS_P8, P, AS_RGBA, {9}, {0x12, 0x34, 0x56, 0x78}, {}},
      {"palette into 16 bits as 555", AS_P8, P, AS_ARGB1555, {9}, {0xC2, 0x28}, {}},
      {"palette into 4444", AS_P8, P, AS_A4R4G4B4, {9}, {0x31, 0x75}, {}},
      {"palette with material and normals",
       AS_P8,
       P | IsMaterialType | IsNormalsType,
       AS_RGBA,
       {9, 93, 5},
       {0x12, 0x34, 0x56, 0x78},
       {116, 168, 0, 255}},
      {"palette with normals", AS_P8, P | IsNormalsType, AS_RGBA, {9, 13}, {0x12, 0x34, 0x56, 0x78}, {0, 255, 8, 255}},
      {"16-bit palette with material and normals",
       AS_P8,
       P | IsMaterialType | IsNormalsType,
       AS_A4R4G4B4,
       {9, 93, 5},
       {0xC2, 0x28},
       {0xAE, 0x82}},
      {"16-bit palette with normals", AS_P8, P | IsNormalsType, AS_ARGB1555, {9, 13}, {0xC2, 0x28}, {0x80, 0x86}},
      {"depth bytes are skipped", AS_P8, P | IsZBufferType, AS_RGBA, {9, 0xFF, 0xFF}, {0x12, 0x34, 0x56, 0x78}, {}},
  };
  for (const Row &row : rows) {
    const int stride = streamPixelStride(row.format, row.flags);
    // Checks the table row itself: the pixel must hold as many bytes as the format and flags call
    // for, for example three for an index followed by two depth bytes.
    ASSERT_EQ(int(row.pixel.size()), stride) << row.name;
    // Two pixels: a transparent one, then the pixel.
    const Bytes data = vidwriter::runStream({std::nullopt, row.pixel}, stride);
    const bool lower = !row.lower.empty();
    // Normals go into a second half below the colours, so the texture is twice the frame's height
    // for those rows.
    const Uploaded u = upload(data, frameOf(2, 1), row.format, row.flags, row.texture, 2, lower ? 2 : 1);
    const std::size_t tb = row.upper.size();
    EXPECT_FALSE(u.outcome.cut) << row.name;
    EXPECT_EQ(Bytes(u.memory.begin(), u.memory.begin() + tb), Bytes(tb, 0)) << row.name << ": skipped texel";
    EXPECT_EQ(Bytes(u.memory.begin() + tb, u.memory.begin() + 2 * tb), row.upper) << row.name;
    if (lower) {
      // Texel 3 is column 1 of row 1, directly below the drawn pixel in the 2 × 2 texture.
      EXPECT_EQ(Bytes(u.memory.begin() + 3 * tb, u.memory.begin() + 4 * tb), row.lower) << row.name;
    }
  }
}

TEST(SurfaceUpload, CompressedBlocksAreCopiedAsStored) {
  Bytes blocks;
  for (int i = 0; i < 8; ++i)
    blocks.push_back(std::uint8_t(i * 17));
  // A 4 × 4 DXT1 image is a single 8-byte block. Its bytes are all different and none equals the
  // 0xEE fill, so lost or swapped ones show up.
  const Uploaded u = upload(blocks, frameOf(4, 4), AS_DXT1, 0, AS_DXT1, 4, 4);
  EXPECT_EQ(u.memory, blocks);
  EXPECT_FALSE(u.outcome.cut);
}

TEST(SurfaceUpload, AnOverlongStreamIsCutAtTheTextureEnd) {
  // Six pixels for a 2 × 2 texture.
  std::vector<std::optional<Bytes>> px;
  for (std::uint8_t i = 0; i < 6; ++i)
    px.push_back(Bytes{i, 0, 0, 255});
  const Bytes data = vidwriter::runStream(px, 4);
  const Uploaded u = upload(data, frameOf(2, 2), AS_RGBA, 0, AS_RGBA, 2, 2);
  EXPECT_TRUE(u.outcome.cut);
  // Counts the bytes the whole stream stands for, 6 × 4, and not those stored; the limit is 2 × 2
  // × 4.
  EXPECT_EQ(u.outcome.written, 24u);
  EXPECT_EQ(u.outcome.limit, 16u);
  EXPECT_EQ(u.memory.size(), 16u);
  // Pixel 3 carries its number in its first byte, which the RGBA conversion swaps into the third.
  EXPECT_EQ(u.memory[3 * 4 + 2], 3); // the last texel that fits
}

TEST(SurfaceUpload, PaddedRowsRoundUpToAPowerOfTwo) {
  struct Row {
    int sizeX;
    std::uint32_t flags;
    int width;
  };
  // Padding also has a minimum of 4, so a width of 1 gives 4; a width that is already a power of
  // two, such as 64, stays as it is.
  const Row rows[] = {{3, 0, 3}, {3, PaddedRows, 4}, {1, PaddedRows, 4}, {5, PaddedRows, 8}, {64, PaddedRows, 64}};
  for (const Row &row : rows)
    EXPECT_EQ(frameRowWidth(row.sizeX, row.flags), row.width) << row.sizeX << " flags " << row.flags;
}
