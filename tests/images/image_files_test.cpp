// PNG and TGA decoding into pixel buffers, and the files the decoders refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "core/log.h"
#include "opengles/image_utils.h"
#include "image_fixtures.h"
#include "images/image_files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace image_fixtures;

// A decoded picture held by value: the helpers below copy the loader's buffer into it and free
// that buffer, so tests have nothing to release. After a refusal the pixels stay empty. png()
// leaves bytesPerPixel at 0, because PNGLoad has no such result.
struct Decoded {
  bool ok = false;
  std::vector<std::uint8_t> pixels;
  unsigned width = 0, height = 0, bytesPerPixel = 0;
};

Decoded png(const std::string &path) {
  Decoded d;
  // Starts as a non-null dummy, so the null check in the failure branch proves that PNGLoad itself
  // cleared the pointer. Starting from null would let that check pass without the loader doing
  // anything.
  char *pixels = reinterpret_cast<char *>(1);
  d.ok = PNGLoad(path.c_str(), &pixels, &d.width, &d.height);
  if (d.ok) {
    // PNGLoad is expected to deliver four bytes per pixel whatever the file stores. The cast makes
    // the whole product std::size_t instead of unsigned.
    d.pixels.assign(pixels, pixels + std::size_t(d.width) * d.height * 4);
    std::free(pixels);
  } else {
    EXPECT_EQ(pixels, nullptr);
  }
  return d;
}

Decoded tga(const std::string &path) {
  Decoded d;
  char *pixels = nullptr;
  d.ok = TGALoad(path.c_str(), &pixels, &d.width, &d.height, &d.bytesPerPixel);
  if (d.ok) {
    // Unlike PNG, the pixel size follows the file's depth, so the length uses the value the loader
    // reported: a 2 × 2 picture of 24 bits gives 12 bytes.
    d.pixels.assign(pixels, pixels + std::size_t(d.width) * d.height * d.bytesPerPixel);
    std::free(pixels);
  }
  return d;
}

TEST(PngLoad, RgbaAsStored) {
  const std::string path = tempPath("rgba.png");
  // The second pixel is full green at alpha 64. Getting it back unchanged shows that colours are
  // not multiplied by alpha.
  const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 64};
  ASSERT_TRUE(writePng(path, 2, 1, PNG_FORMAT_RGBA, pixels));
  const Decoded d = png(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.height, 1u);
  EXPECT_EQ(d.pixels, pixels);
}

TEST(PngLoad, OpaqueAlphaAddedToRgbAndGrey) {
  const std::string rgb = tempPath("rgb.png");
  // One pixel wide and two high, so the added alpha bytes must land after each pixel, at positions
  // 3 and 7.
  ASSERT_TRUE(writePng(rgb, 1, 2, PNG_FORMAT_RGB, {10, 20, 30, 40, 50, 60}));
  Decoded d = png(rgb);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
  const std::string grey = tempPath("grey.png");
  ASSERT_TRUE(writePng(grey, 1, 1, PNG_FORMAT_GRAY, {255}));
  d = png(grey);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(PngLoad, RefusedFiles) {
  const std::string notPng = tempPath("not.png");
  writeBytes(notPng, "GIF89a.......");
  const std::string cut = tempPath("cut.png");
  ASSERT_TRUE(writePng(cut, 16, 16, PNG_FORMAT_RGBA, std::vector<std::uint8_t>(16 * 16 * 4, 7)));
  {
    // The whole file has to be in memory before writeBytes opens the same path, because opening it
    // for output empties it. The first 50 bytes keep the signature (8) and the IHDR chunk (25), so
    // this file passes the signature check and fails later, with a different message from the
    // other two.
    std::ifstream in(cut, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    writeBytes(cut, all.str().substr(0, 50));
  }
  const struct {
    std::string path;
    const char *message;
  } cases[] = {
      {notPng, "Not a png file: "}, {cut, "Error during setjmp: "}, {tempPath("missing.png"), "Not a png file: "}};
  for (const auto &c : cases) {
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_FALSE(png(c.path).ok) << c.path;
    EXPECT_TRUE(log.hasPrefix(c.message + c.path)) << c.message;
  }
}

// A PNG file chunk by chunk; a chunk's stated length may differ from its data.
struct Chunk {
  std::string type;
  std::string data;
  // Written as given and never compared with data.size(), which lets a case claim far more bytes
  // than it supplies.
  std::uint32_t statedLength;
};

// Writes the 8-byte signature, then for each chunk its length, type, data and CRC. Nothing is
// checked or added, so callers supply IHDR and IEND themselves when a case needs them.
std::string pngOf(const std::vector<Chunk> &chunks) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // PNG numbers are big-endian, so the highest byte goes out first: 13 becomes 0, 0, 0, 13.
  auto u32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out += static_cast<char>(v >> shift);
  };
  for (const Chunk &c : chunks) {
    u32(c.statedLength);
    // The CRC covers the type and the data but not the length. It therefore matches the bytes
    // really present even when the stated length is false, and the length alone is what the loader
    // can object to.
    const std::string typed = c.type + c.data;
    out += typed;
    u32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size())));
  }
  return out;
}

// The 13 data bytes of an IHDR chunk: width and height in four big-endian bytes each, then five
// bytes of format.
std::string header(std::uint32_t width, std::uint32_t height) {
  std::string data;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      data += static_cast<char>(v >> shift);
  // The explicit length 5 keeps the three zero bytes. Built from the bare literal, the string
  // would end at the first zero and the header would have 10 bytes instead of 13.
  data += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, not interlaced
  return data;
}

// A few bytes that state a large chunk or a large picture are refused before libpng takes room
// for what they state.
TEST(PngLoad, SizesTheFileCannotHoldAreRefusedBeforeDecoding) {
  // The length is given because the data contains zero bytes; it must equal the 9 stated for the
  // IDAT chunks below.
  const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
  // The cut at 33 + 9 keeps the signature and IHDR (8 + 25), then the next chunk's length and type
  // (4 + 4) and one of its four CRC bytes. The huge picture is within the side limit but would
  // need 16000 × 16000 × 4 = 1,024,000,000 bytes from nine bytes of data. The last case is one
  // pixel over the limit of 16384.
  const struct {
    const char *name;
    std::string file;
    const char *reason;
  } cases[] = {
      {"chunk_past_end", pngOf({{"IHDR", header(5, 3), 13}, {"zTXt", "k", 0x49001a44u}}),
       " (a chunk runs past the end of the file)"},
      // The file ends inside the chunk's CRC.
      {"last_chunk_cut", pngOf({{"IHDR", header(5, 3), 13}, {"zTXt", "", 0x49001a44u}}).substr(0, 33 + 9),
       " (a chunk runs past the end of the file)"},
      {"huge_picture", pngOf({{"IHDR", header(16000, 16000), 13}, {"IDAT", idat, 9}, {"IEND", "", 0}}),
       " (too short for the picture it states)"},
      {"past_side_limit", pngOf({{"IHDR", header(16385, 1), 13}, {"IDAT", idat, 9}, {"IEND", "", 0}}),
       " (a picture of 16385 x 1 is larger than 16384 on a side)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath(std::string(c.name) + ".png");
    writeBytes(path, c.file);
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_FALSE(png(path).ok);
    // The reason is matched as well as the path, so a case refused on different grounds fails
    // here.
    EXPECT_TRUE(log.hasPrefix("Error during setjmp: " + path + c.reason)) << testing::PrintToString(log.lines());
  }
}

// Every colour type and depth comes out as 8-bit R, G, B, A.
TEST(PngLoad, EveryColourTypeBecomesRgba8) {
  using picturewriter::Bytes;
  // Three R, G, B entries. The index row {2, 0, 1} used below visits them out of order, so the
  // first pixel must be 70, 80, 90.
  const Bytes palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  // The 16-bit rows expect the high byte of each sample: 0x1234 becomes 0x12 and 0xABCD becomes
  // 0xAB. Grey is repeated into R, G and B, and files without transparency get alpha 255.
  const struct {
    const char *name;
    Bytes file;
    Bytes rgba;
  } cases[] = {
      {"rgba", picturewriter::png(2, 1, 4, {1, 2, 3, 0, 4, 5, 6, 200}), {1, 2, 3, 0, 4, 5, 6, 200}},
      {"rgb", picturewriter::png(2, 1, 3, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"grey", picturewriter::png(2, 1, 1, {7, 9}), {7, 7, 7, 255, 9, 9, 9, 255}},
      {"grey_alpha", picturewriter::png(1, 1, 2, {7, 33}), {7, 7, 7, 33}},
      {"palette",
       picturewriter::pngPalette(3, 1, palette, {}, {2, 0, 1}),
       {70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 255}},
      // Entries past the transparency table stay opaque.
      {"palette_trns",
       picturewriter::pngPalette(3, 1, palette, {0, 128}, {2, 0, 1}),
       {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}},
      {"rgb16", picturewriter::png16(1, 1, 3, {0x1234, 0xABCD, 0xFF00}), {0x12, 0xAB, 0xFF, 255}},
      {"rgba16", picturewriter::png16(1, 1, 4, {0x0102, 0x0304, 0x0506, 0x8000}), {1, 3, 5, 0x80}},
      {"grey16", picturewriter::png16(1, 1, 1, {0x4321}), {0x43, 0x43, 0x43, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Stops when the writer produced nothing, so that a failure further down points at the loader
    // and not at the fixture.
    ASSERT_FALSE(c.file.empty());
    const std::string path = tempPath(std::string(c.name) + ".png");
    ASSERT_TRUE(picturewriter::save(path, c.file));
    const Decoded d = png(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width * d.height * 4, c.rgba.size());
    EXPECT_EQ(d.pixels, c.rgba);
  }
}

// Names from data are Windows-style and were written on a file system that ignores letter case (the
// map lowers the case of image names, so the extension comes in lower case).
TEST(LoadImage, WindowsNamesOpenHostFilesOfAnyCase) {
  test::TempDir dir(true);
  std::filesystem::create_directories(dir / "vid");
  ASSERT_TRUE(picturewriter::save((dir / "vid" / "frame_00.png").string(), picturewriter::png(1, 1, 3, {9, 8, 7})));
  ASSERT_TRUE(
      picturewriter::save((dir / "vid" / "frame_01.tga").string(), picturewriter::tga(1, 1, 24, {4, 5, 6}, false)));
  // Both names need the backslash turned into a directory separator and the case matched to the
  // files made above. The expected sizes differ because the PNG gains an alpha byte while the
  // 24-bit TGA keeps three channels.
  const struct {
    const char *name;
    std::vector<std::uint8_t> pixels;
  } cases[] = {{"Vid\\Frame_00.png", {9, 8, 7, 255}}, {"VID\\frame_01.tga", {4, 5, 6}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    unsigned w = 0, h = 0;
    int channels = 0;
    char *pixels = opengles::loadImage(STRING(c.name), &w, &h, &channels);
    ASSERT_NE(pixels, nullptr);
    // The pictures are 1 × 1, so the channel count is also the length of the whole buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + channels), c.pixels);
    std::free(pixels);
  }
}

// Pictures larger than 16384 on a side are refused before their buffer is taken.
TEST(PictureLoad, SideLimit) {
  // The limit is inclusive and applies to each side separately, so exactly 16384 loads and 16385
  // fails as a width or as a height. One-pixel strips keep the files small.
  const struct {
    const char *name;
    unsigned width, height;
    bool loads;
  } cases[] = {{"at_limit", 16384, 1, true}, {"wide", 16385, 1, false}, {"tall", 1, 16385, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = tempPath(std::string(c.name) + ".png");
    ASSERT_TRUE(picturewriter::save(
        p, picturewriter::png(c.width, c.height, 1, std::vector<std::uint8_t>(std::size_t(c.width) * c.height))));
    const std::string t = tempPath(std::string(c.name) + ".tga");
    ASSERT_TRUE(picturewriter::save(
        t, picturewriter::tga(c.width, c.height, 24, std::vector<std::uint8_t>(std::size_t(c.width) * c.height * 3),
                              true)));
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_EQ(png(p).ok, c.loads);
    EXPECT_EQ(tga(t).ok, c.loads);
    // One capture spans both loads: an accepted pair must log nothing, and a refused pair must
    // leave at least one record. TGALoad refuses silently, so the record is expected from the PNG
    // side.
    EXPECT_EQ(log.records().empty(), c.loads);
  }
}

TEST(TgaLoad, BothOriginsAndDepths) {
  // All values differ, so a missed row flip or a swap of red and blue would show. The writer takes
  // the top row first for either origin, hence the same expected pixels both times. The 2 × 1
  // picture below has a single row and so checks only channel order and depth.
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 2 × 2
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};               // 2 × 1
  for (bool topLeft : {false, true}) {
    const std::string p24 = tempPath("image24.tga");
    writeTga(p24, 2, 2, 24, rgb, topLeft);
    Decoded d = tga(p24);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytesPerPixel, 3u);
    EXPECT_EQ(d.pixels, rgb) << "top-left origin: " << topLeft;
    const std::string p32 = tempPath("image32.tga");
    writeTga(p32, 2, 1, 32, rgba, topLeft);
    d = tga(p32);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytesPerPixel, 4u);
    EXPECT_EQ(d.pixels, rgba);
  }
  // Calls TGALoad without the bytes-per-pixel argument, which is optional. It reads the 32-bit
  // file left by the last pass of the loop.
  char *pixels = nullptr;
  unsigned w = 0, h = 0;
  ASSERT_TRUE(TGALoad(tempPath("image32.tga").c_str(), &pixels, &w, &h));
  std::free(pixels);
}

TEST(TgaLoad, RefusedFiles) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 9);
  const std::string sixteen = tempPath("sixteen.tga");
  writeTga(sixteen, 2, 2, 16, std::vector<std::uint8_t>(16, 0), true);
  const std::string rle = tempPath("rle.tga");
  // Image type 10 is run-length encoded true colour; only the type differs from an accepted file,
  // as the pixel data is still written plainly.
  writeTga(rle, 2, 2, 32, pixels, true, 10);
  const std::string cut = tempPath("cut.tga");
  // A 4 × 4 picture of 32 bits needs 64 pixel bytes. Cutting the file to 40 leaves at most 22
  // after the 18-byte header, so the header reads well but the pixels run out.
  writeTga(cut, 4, 4, 32, pixels, true, 2, 40);
  const std::string header = tempPath("header.tga");
  writeBytes(header, "abc");
  const std::string empty = tempPath("empty.tga");
  writeTga(empty, 0, 3, 32, {}, true);
  // Refusals are silent (the caller logs the picture it could not read); the size is stored as
  // soon as the header is read, so only the missing and headerless files leave it untouched.
  const struct {
    std::string path;
    unsigned width, height;
  } cases[] = {{sixteen, 2, 2},  {rle, 2, 2},   {cut, 4, 4},
               {header, 77, 77}, {empty, 0, 3}, {tempPath("missing.tga"), 77, 77}};
  for (const auto &c : cases) {
    test::LogCapture log(core::LOG_DEBUG);
    // The non-null dummy and the 77s are markers: the pointer must be cleared on every refusal,
    // while a size still at 77 shows that no header was read.
    char *out = reinterpret_cast<char *>(1);
    unsigned w = 77, h = 77;
    EXPECT_FALSE(TGALoad(c.path.c_str(), &out, &w, &h)) << c.path;
    EXPECT_EQ(out, nullptr) << c.path;
    EXPECT_EQ(w, c.width) << c.path;
    EXPECT_EQ(h, c.height) << c.path;
    EXPECT_TRUE(log.records().empty()) << c.path;
  }
  // The renderer's loader names the file it could not read.
  test::LogCapture log(core::LOG_DEBUG);
  unsigned w = 0, h = 0;
  EXPECT_EQ(opengles::loadImage(STRING(tempPath("missing.tga").c_str()), &w, &h), nullptr);
  EXPECT_TRUE(log.hasPrefix("Can't read image: " + tempPath("missing.tga")));
}

} // namespace
