// Bits per pixel of the pixel formats.
#include "opengles/as_format.h"

int GetFormatBits(AS_FORMAT format) {
  switch (format) {
  case AS_RGB: return 24;
  case AS_RGBA: return 32;
  case AS_R5G6B5:
  case AS_ARGB1555:
  case AS_A4R4G4B4:
  case AS_D16: return 16;
  case AS_P8: return 8;
  case AS_DXT1: return 4;
  case AS_DXT3:
  case AS_DXT5: return 8;
  default: return 0;
  }
}
