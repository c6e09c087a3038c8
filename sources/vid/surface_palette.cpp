// Army recolouring, translucency and palette tables of frame-set images.
#include "vid/surface_palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Independent passes over 256 four-byte palette entries. Recolouring keeps the blue, green, red,
// alpha order, so its output can go to the translucency test or to buildPaletteTable, which swaps
// red and blue.
void recolourArmyPalette(const std::uint8_t *palette, std::uint8_t *out, const ArmyColour &army) {
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t *in = palette + 4 * i;
    std::uint8_t *o = out + 4 * i;
    const unsigned b = in[0], g = in[1], r = in[2];
    const double f = r / 148.0;
    // The limits grow with red: at r = 148 an entry is recoloured if green is at most 80 and blue
    // within 30 of red.
    if (r <= 20 || g > unsigned(f * 80.0) || std::abs(int(r) - int(b)) > int(f * 30.0)) {
      std::memcpy(o, in, 4);
      continue;
    }
    const unsigned scale = unsigned(r * 0.0078125);
    auto channel = [&](unsigned c) { return std::uint8_t(std::min(std::min(c * scale, 255u) + g, 255u)); };
    o[0] = channel(army.blue);
    o[1] = channel(army.green);
    o[2] = channel(army.red);
    o[3] = 255;
  }
}

bool paletteIsTranslucent(const std::uint8_t *palette) {
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t a = palette[4 * i + 3];
    if (a != 0 && a != 255)
      return true;
  }
  return false;
}

void buildPaletteTable(const std::uint8_t *palette, std::uint32_t *table) {
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t *in = palette + 4 * i;
    // Copying bytes fixes their order in memory whatever the machine's byte order.
    const std::uint8_t entry[4] = {in[2], in[1], in[0], in[3]};
    std::memcpy(&table[i], entry, 4);
  }
}
