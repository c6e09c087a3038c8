// VID_TEXCOOR: a prerendered ground tile's record of nine ints (key, size and world position among them).
#pragma once

struct VID_TEXCOOR {
  // values[1] is the key, values[4] and values[5] the size in pixels, values[6] and values[7] the
  // world position of the tile's top-left corner.
  int values[9] = {};

  int key() const { return values[1]; }
  int width() const { return values[4]; }
  int height() const { return values[5]; }
  int x() const { return values[6]; }
  int y() const { return values[7]; }
};
