// Frame-set palettes: army recolouring, translucency and the red-first palette table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "vid/surface_palette.h"

namespace {

using Entry = std::array<std::uint8_t, 4>; // blue, green, red, alpha

// Puts the entry under test at index 9 and leaves the other entries all zero, so their alpha is 0
// as well.
std::vector<std::uint8_t> paletteWith(const Entry &entry) {
  std::vector<std::uint8_t> p(kPaletteBytes, 0);
  std::memcpy(p.data() + 4 * 9, entry.data(), 4);
  return p;
}

} // namespace

TEST(SurfacePalette, ArmyRecolouring) {
  struct Row {
    const char *name;
    Entry in;
    Entry out;
  };
  const ArmyColour army{200, 100, 50};
  // The grey added to each channel is the entry's green: the first row gives blue 50 + 10 = 60,
  // green 100 + 10 = 110 and red 200 + 10 = 210.
  const Row rows[] = {
      {"army marker becomes the army colour plus its green as grey", {140, 10, 148, 255}, {60, 110, 210, 255}},
      {"red at most 20 is kept", {10, 0, 20, 128}, {10, 0, 20, 128}},
      {"too much green is kept", {140, 90, 148, 255}, {140, 90, 148, 255}},
      {"blue far from red is kept", {100, 10, 148, 255}, {100, 10, 148, 255}},
      // Red below 128 scales the army colour to nothing: only the grey is left.
      {"dark marker keeps only its grey", {90, 5, 100, 255}, {5, 5, 5, 255}},
  };
  for (const Row &row : rows) {
    const auto in = paletteWith(row.in);
    // Filled with a value no row expects, so an entry that was not written can't pass for a zero
    // one.
    std::vector<std::uint8_t> out(kPaletteBytes, 0xEE);
    recolourArmyPalette(in.data(), out.data(), army);
    Entry got;
    std::memcpy(got.data(), out.data() + 4 * 9, 4);
    EXPECT_EQ(got, row.out) << row.name;
    EXPECT_EQ(out[0], 0) << row.name; // an all-zero entry is copied
  }
}

TEST(SurfacePalette, TranslucencyAndTable) {
  // Alpha 255 and alpha 0 both count as not translucent; it takes a value in between, such as 128.
  EXPECT_FALSE(paletteIsTranslucent(paletteWith({1, 2, 3, 255}).data()));
  EXPECT_FALSE(paletteIsTranslucent(paletteWith({1, 2, 3, 0}).data()));
  EXPECT_TRUE(paletteIsTranslucent(paletteWith({1, 2, 3, 128}).data()));

  std::uint32_t table[256];
  buildPaletteTable(paletteWith({1, 2, 3, 4}).data(), table);
  std::uint8_t bytes[4];
  // Copied out as bytes so that the check is on memory order: blue, green, red in the palette
  // comes out as red, green, blue.
  std::memcpy(bytes, &table[9], 4);
  EXPECT_EQ((Entry{bytes[0], bytes[1], bytes[2], bytes[3]}), (Entry{3, 2, 1, 4}));
}
