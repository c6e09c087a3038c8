// VID_TEXCOOR: one piece of a hardware image frame (a prerendered ground tile among them): nine ints.
#pragma once

struct VID_TEXCOOR {
  // values[1] is the key, values[4] and values[5] the size in pixels, values[6] and values[7] the
  // world position of the tile's top-left corner.
  int values[9] = {};

  // Slots of values: a word kept as stored, the texture index, the source corner in the texture, the
  // size, the place in the frame box, and the next piece of the frame (0 ends the chain).
  enum Slot { Raw = 0, Texture = 1, SrcX = 2, SrcY = 3, Width = 4, Height = 5, Dx = 6, Dy = 7, Next = 8 };

  int key() const { return values[1]; }
  int width() const { return values[4]; }
  int height() const { return values[5]; }
  int x() const { return values[6]; }
  int y() const { return values[7]; }
  int texture() const { return values[Texture]; }
  int srcX() const { return values[SrcX]; }
  int srcY() const { return values[SrcY]; }
  int next() const { return values[Next]; }
};
