// Palettes of frame-set images: army recolouring, translucency and the per-draw palette table.
#pragma once

#include <cstdint>

// A palette is 256 entries of 4 bytes: blue, green, red, alpha.
constexpr int kPaletteBytes = 1024;

struct ArmyColour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// Writes into `out` the palette with its army-marked entries (reddish, little green, blue near red)
// turned into the army colour scaled by the entry's red, plus its green as grey. Others are copied.
void recolourArmyPalette(const std::uint8_t *palette, std::uint8_t *out, const ArmyColour &army);

// Whether any entry's alpha is other than 0 and 255.
bool paletteIsTranslucent(const std::uint8_t *palette);

// Fills `table` with the palette's entries as bytes red, green, blue, alpha.
void buildPaletteTable(const std::uint8_t *palette, std::uint32_t *table);
