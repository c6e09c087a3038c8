// AS_FORMAT: pixel-format numbers of textures, sprite images and their files.
#pragma once

#include <cstdint>

#include "core/bytestring.h"

enum AS_FORMAT : std::uint32_t {
  AS_RGB = 20,
  AS_RGBA = 21,
  AS_R5G6B5 = 23,
  AS_ARGB1555 = 25,
  AS_A4R4G4B4 = 26,
  AS_P8 = 41,
  AS_D16 = 80,
  AS_DXT1 = 0x31545844,
  AS_DXT3 = 0x33545844,
  AS_DXT5 = 0x35545844,
  AS_A8 = 1001,
};

// The format's display name ("AS_RGBA", "R5G6B5", …; "Unknown" for anything else).
STRING GetFormatName(AS_FORMAT format);
// Bits per pixel; 0 for formats without a fixed pixel size.
int GetFormatBits(AS_FORMAT format);
