// PNG and TGA decoding into pixel buffers, and the files the decoders refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "core/log.h"
#include "image_fixtures.h"
#include "images/image_files.h"
#include "support/log_capture.h"

namespace {

using namespace image_fixtures;

struct Decoded {
  bool ok = false;
  std::vector<std::uint8_t> pixels;
  unsigned width = 0, height = 0, bytesPerPixel = 0;
};

Decoded png(const std::string &path) {
  Decoded d;
  char *pixels = reinterpret_cast<char *>(1);
  d.ok = PNGLoad(path.c_str(), &pixels, &d.width, &d.height);
  if (d.ok) {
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
    d.pixels.assign(pixels, pixels + std::size_t(d.width) * d.height * d.bytesPerPixel);
    std::free(pixels);
  }
  return d;
}

TEST(PngLoad, RgbaAsStored) {
  const std::string path = tempPath("rgba.png");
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
    std::ifstream in(cut, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    writeBytes(cut, all.str().substr(0, 50));
  }
  const struct {
    std::string path;
    const char *message;
  } cases[] = {{notPng, "Not a png file: "},
               {cut, "Can't decode png file: "},
               {tempPath("missing.png"), "Can't open png file: "}};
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
  std::uint32_t statedLength;
};

std::string pngOf(const std::vector<Chunk> &chunks) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  auto u32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out += static_cast<char>(v >> shift);
  };
  for (const Chunk &c : chunks) {
    u32(c.statedLength);
    const std::string typed = c.type + c.data;
    out += typed;
    u32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size())));
  }
  return out;
}

std::string header(std::uint32_t width, std::uint32_t height) {
  std::string data;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      data += static_cast<char>(v >> shift);
  data += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, not interlaced
  return data;
}

// A few bytes that state a large chunk or a large picture are refused before libpng takes room
// for what they state.
TEST(PngLoad, SizesTheFileCannotHoldAreRefusedBeforeDecoding) {
  const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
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
      {"huge_picture", pngOf({{"IHDR", header(60000, 60000), 13}, {"IDAT", idat, 9}, {"IEND", "", 0}}),
       " (too short for a picture of 60000 x 60000)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath(std::string(c.name) + ".png");
    writeBytes(path, c.file);
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_FALSE(png(path).ok);
    EXPECT_TRUE(log.hasPrefix("Can't decode png file: " + path + c.reason)) << testing::PrintToString(log.lines());
  }
}

TEST(TgaLoad, BothOriginsAndDepths) {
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
  writeTga(rle, 2, 2, 32, pixels, true, 10);
  const std::string cut = tempPath("cut.tga");
  writeTga(cut, 4, 4, 32, pixels, true, 2, 40);
  const std::string header = tempPath("header.tga");
  writeBytes(header, "abc");
  const std::string empty = tempPath("empty.tga");
  writeTga(empty, 0, 3, 32, {}, true);
  for (const std::string &path : {sixteen, rle, cut, header, empty, tempPath("missing.tga")}) {
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_FALSE(tga(path).ok) << path;
    EXPECT_FALSE(log.records().empty()) << path;
  }
}

} // namespace
